// SPDX-License-Identifier: MIT
#include "tests/allocfail.h"

#include "tests/e2e.h"
#include "tests/memio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

using namespace vemda;

namespace {

struct Outcome {
    std::string out, err;
    int code;
    long allocations;
};

// One run in process with the first `allow` allocations of the program
// allowed and every later one failing.
Outcome runallowing(const Program& prog, void (*body)(const Program&, Streams, int, const char* const[]),
                    const std::vector<std::string>& args, const std::string& input, long allow)
{
    Outcome o;
    // Room for all output beforehand: the sinks must not allocate.
    o.out.reserve(1 << 20);
    o.err.reserve(4096);
    TextIn in(memsource(input));
    TextOut out(memsink(o.out));
    TextOut err(memsink(o.err));
    long before = 0;
    o.code = runargs(prog, body, args, {in, out, err}, [&before, allow] {
        before = allocationsmade();
        failallocationsafter(allow);
    });
    failallocationsafter(NEVER);
    o.allocations = allocationsmade() - before;
    return o;
}

} // namespace

void sweepallocations(const Program& prog, void (*body)(const Program&, Streams, int, const char* const[]),
                      const std::vector<std::string>& args, const std::string& input,
                      const std::vector<std::string>& messages)
{
    Outcome normal = runallowing(prog, body, args, input, std::numeric_limits<long>::max());
    ASSERT_EQ(normal.code, 0) << normal.err;
    ASSERT_LE(normal.out.size(), normal.out.capacity());
    for (long allow = 0; allow < normal.allocations; ++allow) {
        SCOPED_TRACE("allocation " + std::to_string(allow) + " of " + std::to_string(normal.allocations));
        Outcome r = runallowing(prog, body, args, input, allow);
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
