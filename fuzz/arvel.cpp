// SPDX-License-Identifier: MIT
// arvel's whole run in process on arbitrary standard input (in arbitrary
// blocks) with options and ranges drawn from the input: it ends with 0 or 255,
// writes nothing before its writing phase, and on a plain run without -u
// writes exactly the Records that the reading rules give, each once.
#include "arvel/arvel.h"
#include "tests/ref/arvel.h"
#include "fuzz/fuzzkit.h"
#include "tests/kit/inproc.h"

#include <array>

using namespace vemda;
using namespace vemda::arvel;

namespace {

constexpr std::array<const char*, 14> OPTIONS{"-", "-f", "-r", "-n", "-u", "-k", "-kf", "-ru",
                                              "-v", "-?", "-x", "--", "-nk", "-fn"};
constexpr size_t PLAINOPTIONS = 8;  // these only set flags and go on

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider fdp(data, size);
    std::vector<size_t> sizes = drawblocks(fdp);
    bool fail = fdp.ConsumeBool();
    bool writefail = fdp.ConsumeIntegral<uint8_t>() < 16;
    size_t outlimit = fdp.ConsumeIntegralInRange<size_t>(0, 4096);

    std::vector<std::string> args{"arvel"};
    bool plain = !writefail;
    std::string letters;
    for (int n = fdp.ConsumeIntegralInRange(0, 3); n > 0; --n) {
        size_t k = fdp.ConsumeIntegralInRange<size_t>(0, OPTIONS.size() - 1);
        args.emplace_back(OPTIONS[k]);
        letters += OPTIONS[k];
        plain = plain && k < PLAINOPTIONS;
    }
    Order order;
    order.fold = letters.find('f') != std::string::npos;
    order.keys = letters.find('k') != std::string::npos;
    order.numeric = letters.find('n') != std::string::npos;
    order.reverse = letters.find('r') != std::string::npos;
    bool unique = letters.find('u') != std::string::npos;
    plain = plain && !(order.numeric && (order.keys || order.fold));

    int nranges = 0;
    for (int n = fdp.ConsumeIntegralInRange(0, MAXKEYS + 1); n > 0; --n) {
        if (fdp.ConsumeIntegral<uint8_t>() < 16) {
            args.push_back(fdp.ConsumeRandomLengthString(8));
            // Under -k it is a range that may be refused; else one that
            // begins with a dash may be taken for options.
            plain = plain && !order.keys && !args.back().starts_with('-');
            continue;
        }
        int start = fdp.ConsumeIntegralInRange(1, 2048);
        int end = fdp.ConsumeIntegralInRange(1, 2048);
        args.push_back(std::to_string(start) + "-" + std::to_string(end));
        if (order.keys && nranges < MAXKEYS) {
            order.table.kstart[nranges] = static_cast<int16_t>(start);
            order.table.kend[nranges] = static_cast<int16_t>(end);
        }
        ++nranges;
    }
    for (int k = nranges; k < MAXKEYS; ++k)
        order.table.kstart[k] = -1;
    plain = plain && (!order.keys || (nranges >= 1 && nranges <= MAXKEYS));
    std::string input = fdp.ConsumeRemainingBytesAsString();

    InProc how{input, sizes, fail, writefail ? outlimit : SIZE_MAX, NOWATCHDOG};
    auto [out, err, code, timed_out] = runinproc(ARVEL, arvel::run, args, how);

    FUZZ_CHECK(code == 0 || code == 255);
    FUZZ_CHECK(code == 0 || !err.empty());
    const std::string writeerror = "arvel: write error\n";
    FUZZ_CHECK(code == 0 || out.empty() || err.ends_with(writeerror));

    if (!plain)
        return 0;
    Result want = ref::arvelrun(input, order);
    if (fail && input.find('\x1a') == std::string::npos) {
        // The failure comes once every byte is read: it may take the place of
        // a limit met at the very end, but nothing is written.
        FUZZ_CHECK(code == 255);
        FUZZ_CHECK(out.empty());
        FUZZ_CHECK(err == "arvel: read error\n" || (want.code == 255 && err == want.err));
        return 0;
    }
    FUZZ_CHECK(err == want.err);
    FUZZ_CHECK(code == want.code);
    // Which Records -u leaves out is the order's business; without it every
    // Record comes out once.
    if (unique)
        FUZZ_CHECK(out.size() <= want.out.size());
    else
        FUZZ_CHECK(out == want.out);
    return 0;
}
