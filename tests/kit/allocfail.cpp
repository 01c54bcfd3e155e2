// SPDX-License-Identifier: MIT
#include "tests/kit/allocfail.h"

#include "tests/kit/check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

using namespace vemda;

namespace {

struct Swept {
    Result result;
    long allocations;
};

// Disarms the failures however the run ends.
struct Disarm {
    ~Disarm() { failallocationsafter(NEVER); }
};

// One run in process with the first `allow` allocations of the program
// allowed and every later one failing.
Swept runallowing(const Program& prog, Body body, const std::vector<std::string>& args, const std::string& input,
                  long allow)
{
    Swept o;
    Result& r = o.result;
    // Room for all output beforehand: the sinks must not allocate.
    r.out.reserve(1 << 20);
    r.err.reserve(4096);
    TextIn in(memsource(input));
    TextOut out(memsink(r.out));
    TextOut err(memsink(r.err));
    long before = 0;
    {
        Disarm disarm;
        r.code = runstreams(prog, body, args, {in, out, err}, INPROC_TIMEOUT_MS, [&before, allow] {
            before = allocationsmade();
            failallocationsafter(allow);
        });
    }
    o.allocations = allocationsmade() - before;
    return o;
}

} // namespace

void sweepallocations(const Program& prog, Body body, const std::vector<std::string>& args, const std::string& input,
                      const std::vector<std::string>& messages)
{
    Swept first = runallowing(prog, body, args, input, std::numeric_limits<long>::max());
    const Result& normal = first.result;
    ASSERT_EQ(normal.code, 0) << normal.err;
    ASSERT_LE(normal.out.size(), normal.out.capacity());
    for (long allow = 0; allow < first.allocations; ++allow) {
        SCOPED_TRACE("allocation " + std::to_string(allow) + " of " + std::to_string(first.allocations));
        Result r = runallowing(prog, body, args, input, allow).result;
        // Some allocations the run can do without (a worker thread, one
        // more chunk in flight): then it does all its work as before.
        if (r.code == 0) {
            EXPECT_TRUE(samebytes(r.out, normal.out));
            EXPECT_EQ(r.err, normal.err);
            continue;
        }
        EXPECT_EQ(r.code, 255);
        // What the program wrote to standard error before is still there.
        auto ending = [&r, &normal](const std::string& m) {
            return r.err.ends_with(m) && normal.err.starts_with(r.err.substr(0, r.err.size() - m.size()));
        };
        EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), ending)) << r.err;
        EXPECT_TRUE(normal.out.starts_with(r.out));
    }
}
