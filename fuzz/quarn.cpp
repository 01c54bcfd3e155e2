// SPDX-License-Identifier: MIT
// quarn's whole run in process on arbitrary standard input (in arbitrary
// blocks) with options and patterns drawn from the input: it ends with 0 or
// 255, searching runs of plain lines in place gives byte for byte what
// reading Record by Record gives, and so does any number of threads over
// chunks of any size.
#include "fuzz/fuzzkit.h"
#include "tests/kit/inproc.h"
#include "quarn/quarn.h"

#include <array>

using namespace vemda;
using namespace vemda::quarn;

namespace {

// Option groups that take effect; no letter shows the help, whose pause would
// wait on a terminal.
constexpr std::array<const char*, 12> OPTIONS{"-", "-a", "-c", "-f", "-n", "-x", "-cn", "-XA", "-fn", "-axn", "-fc", "-v"};
constexpr std::array<const char*, 20> PATTERNS{
    "the", "t?e", "^the", "e$", "[0-9][0-9]*", "x*", "^", "", "\\n&", "^$", "[^a-z ]", "a*a*a*b", "&", "T",
    "th[a-z]*e", "[", "e&th", "he&", " th", "e t",
};

Result runone(Body body, const std::vector<std::string>& args, const std::string& input,
              const std::vector<size_t>& sizes, bool fail)
{
    return runinproc(QUARN, body, args, {input, sizes, fail, SIZE_MAX, NOWATCHDOG});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider fdp(data, size);
    PipelineChoice many = drawpipeline(fdp);
    std::vector<size_t> sizes = drawblocks(fdp);
    bool fail = fdp.ConsumeBool();

    std::vector<std::string> args{"quarn"};
    for (int n = fdp.ConsumeIntegralInRange(0, 2); n > 0; --n)
        args.emplace_back(OPTIONS[fdp.ConsumeIntegralInRange<size_t>(0, OPTIONS.size() - 1)]);
    size_t first = args.size();
    for (int n = fdp.ConsumeIntegralInRange(0, MAXPATS + 1); n > 0; --n) {
        size_t k = fdp.ConsumeIntegralInRange<size_t>(0, PATTERNS.size());
        std::string pat = k < PATTERNS.size() ? PATTERNS[k] : fdp.ConsumeRandomLengthString(160);
        args.push_back(pat.substr(0, pat.find('\0')));  // an argument ends at its NUL
    }
    // A first pattern that begins with "-" would be an option group; escaped,
    // it is the same pattern.
    if (args.size() > first && args[first].starts_with('-'))
        args[first].insert(0, "\\");
    if (args.size() == 1)
        args.emplace_back("-");  // no arguments at all shows the help
    std::string input = fdp.ConsumeRemainingBytesAsString();

    Result fast = withpipeline(1, 1 << 20, [&] { return runone(quarn::run, args, input, sizes, fail); });
    Result threaded = withpipeline(many.threads, many.chunk, [&] { return runone(quarn::run, args, input, sizes, fail); });
    Result exact = runone(quarn::runexact, args, input, sizes, fail);

    FUZZ_CHECK(fast.code == 0 || fast.code == 255);
    FUZZ_CHECK(fast.code == 0 ? fast.err.empty() : !fast.err.empty());
    FUZZ_CHECK(fast.code == exact.code);
    FUZZ_CHECK(fast.err == exact.err);
    FUZZ_CHECK(fast.out == exact.out);
    FUZZ_CHECK(threaded.code == fast.code);
    FUZZ_CHECK(threaded.err == fast.err);
    FUZZ_CHECK(threaded.out == fast.out);
    return 0;
}
