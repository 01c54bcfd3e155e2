// SPDX-License-Identifier: MIT
// tallen in process on arguments drawn from the input: it ends with 0 or 255,
// and a run of count N writes exactly N lines (N kept small), each the prefix
// and the next number as "%s%04d\n" gives them.
#include "tallen/tallen.h"
#include "fuzz/fuzzkit.h"
#include "tests/kit/inproc.h"
#include "common/numtext.h"

#include <array>
#include <cinttypes>
#include <limits>

using namespace vemda;
using namespace vemda::tallen;

namespace {

constexpr std::array<const char*, 6> OPTIONS{"-v", "-V", "-?", "-vv", "-", "4111-89-0079"};
constexpr int64_t MOSTLINES = 3000;

int64_t number(const std::string& text)
{
    return numtext(text.c_str(), std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider fdp(data, size);
    bool writefail = fdp.ConsumeIntegral<uint8_t>() < 16;
    size_t outlimit = fdp.ConsumeIntegralInRange<size_t>(0, 4096);
    std::vector<std::string> args{"tallen"};
    for (int n = fdp.ConsumeIntegralInRange(0, 4); n > 0; --n) {
        if (fdp.ConsumeBool())
            args.emplace_back(OPTIONS[fdp.ConsumeIntegralInRange<size_t>(0, OPTIONS.size() - 1)]);
        else
            args.push_back(fdp.ConsumeRandomLengthString(32));
    }
    // Argument texts end at their first NUL, as on a command line.
    for (std::string& a : args)
        a.resize(strnlen(a.c_str(), a.size()));
    bool isrun = args.size() == 3 && !streqi(args[1].c_str(), "-V") && !streqi(args[1].c_str(), "-?");
    int64_t count = isrun ? number(args[2]) : 0;
    if (count > MOSTLINES)
        return 0;

    InProc how{"", {TextIn::BLOCK}, false, writefail ? outlimit : SIZE_MAX, NOWATCHDOG};
    auto [out, err, code, timed_out] = runinproc(TALLEN, tallen::run, args, how);

    FUZZ_CHECK(code == 0 || code == 255);
    FUZZ_CHECK(code == 0 ? err.empty() : err == "tallen: write error\n");
    if (!isrun || writefail)
        return 0;

    FUZZ_CHECK(code == 0);
    std::string first = args[1].substr(0, ARGBUF - 1);
    std::string prefix = first.substr(0, PREFIXLEN);
    int64_t start = first.size() > PREFIXLEN ? number(first.substr(PREFIXLEN)) : 0;
    std::string want;
    char line[64];
    for (int64_t n = start; n < start + count; ++n) {
        std::snprintf(line, sizeof line, "%s%04" PRId64 "\n", prefix.c_str(), n);
        want += line;
    }
    FUZZ_CHECK(out == want);
    // Line by line, whatever the prefix holds: count lines of prefix, digits
    // and a newline.
    size_t pos = 0;
    for (int64_t n = 0; n < count; ++n) {
        FUZZ_CHECK(out.compare(pos, prefix.size(), prefix) == 0);
        size_t nl = out.find('\n', pos + prefix.size());
        FUZZ_CHECK(nl != std::string::npos && nl - pos - prefix.size() >= 4);
        pos = nl + 1;
    }
    FUZZ_CHECK(pos == out.size());
    return 0;
}
