// SPDX-License-Identifier: MIT
// colpik's whole run in process on arbitrary standard input (in arbitrary
// blocks) with options and ranges drawn from the input: it ends with 0 or 255,
// writes only lines of at most 2047 characters, on a plain cut writes exactly
// what the rules give, and writes the same with any number of threads over
// chunks of any size.
#include "colpik/colpik.h"
#include "tests/ref/colpik.h"
#include "fuzz/fuzzkit.h"
#include "tests/kit/inproc.h"

#include <array>

using namespace vemda;
using namespace vemda::colpik;

namespace {

constexpr std::array<const char*, 8> OPTIONS{"-", "-t", "-T", "-tt", "-v", "-?", "-x", "--"};
constexpr size_t PLAINOPTIONS = 4;  // these set the trim flag (all but the lone dash) and go on

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider fdp(data, size);
    PipelineChoice many = drawpipeline(fdp);
    std::vector<size_t> sizes = drawblocks(fdp);
    bool fail = fdp.ConsumeBool();

    std::vector<std::string> args{"colpik"};
    bool plain = true, trim = false;
    for (int n = fdp.ConsumeIntegralInRange(0, 2); n > 0; --n) {
        size_t k = fdp.ConsumeIntegralInRange<size_t>(0, OPTIONS.size() - 1);
        args.emplace_back(OPTIONS[k]);
        plain = plain && k < PLAINOPTIONS;
        trim = trim || (k > 0 && k < PLAINOPTIONS);
    }
    std::vector<std::pair<int, int>> ranges;
    for (int n = fdp.ConsumeIntegralInRange(0, MAXKEYS + 1); n > 0; --n) {
        if (fdp.ConsumeIntegral<uint8_t>() < 16) {
            args.push_back(fdp.ConsumeRandomLengthString(8));
            plain = false;
            continue;
        }
        int start = fdp.ConsumeIntegralInRange(1, 2048);
        int end = fdp.ConsumeIntegralInRange(1, 2048);
        ranges.emplace_back(start, end);
        args.push_back(std::to_string(start) + "-" + std::to_string(end));
    }
    plain = plain && !ranges.empty() && ranges.size() <= static_cast<size_t>(MAXKEYS);
    std::string input = fdp.ConsumeRemainingBytesAsString();

    auto runonce = [&] { return runinproc(COLPIK, colpik::run, args, {input, sizes, fail, SIZE_MAX, NOWATCHDOG}); };
    Result one = withpipeline(1, 1 << 20, runonce);
    FUZZ_CHECK(withpipeline(many.threads, many.chunk, runonce) == one);
    const std::string& out = one.out;
    const std::string& err = one.err;
    int code = one.code;

    FUZZ_CHECK(code == 0 || code == 255);
    FUZZ_CHECK(code == 0 ? err.empty() : !err.empty() && err.back() == '\n');
    FUZZ_CHECK(out.empty() || out.back() == '\n');
    for (size_t pos = 0, nl; (nl = out.find('\n', pos)) != std::string::npos; pos = nl + 1)
        FUZZ_CHECK(nl - pos <= LINEMAX);

    if (!plain)
        return 0;
    ref::ColpikRef want = ref::colpikref(input, ranges, trim);
    const std::string toobig = "colpik: output line would be too big\n";
    if (fail && input.find('\x1a') == std::string::npos) {
        // The failure comes once every byte is read: it may take the place of
        // the last line, or of its too-big error, but never alter a line.
        FUZZ_CHECK(code == 255);
        FUZZ_CHECK(err == "colpik: read error\n" || (want.toobig && err == toobig));
        FUZZ_CHECK(want.out.compare(0, out.size(), out) == 0);
        return 0;
    }
    FUZZ_CHECK(out == want.out);
    FUZZ_CHECK(err == (want.toobig ? toobig : ""));
    FUZZ_CHECK(code == (want.toobig ? 255 : 0));
    return 0;
}
