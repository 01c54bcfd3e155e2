// SPDX-License-Identifier: MIT
// splitkey, dokey and the range-argument steps on arbitrary argument texts
// (the input split into arguments at NUL bytes), checked against a plain
// reading of the rules with numbers of unlimited range.
#include "fuzz/fuzzkit.h"
#include "common/ranges.h"

#include <algorithm>
#include <cstdint>
#include <string>

using namespace vemda;

namespace {

// The name here must match the "prog: " that opens each message expected below.
const Program PROG{"prog", "prog last change", nullptr};

// The number a text spells: blanks, one sign, digits; no digit is 0.
int64_t value(std::string_view t)
{
    size_t i = 0;
    while (i < t.size() && (t[i] == ' ' || (t[i] >= '\t' && t[i] <= '\r')))
        ++i;
    bool negative = i < t.size() && t[i] == '-';
    if (i < t.size() && (t[i] == '+' || t[i] == '-'))
        ++i;
    int64_t v = 0;
    // The cap keeps v * 10 from overflowing however many digits follow, and lies far enough above
    // INT16_MAX that a capped number still counts as out of range.
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i)
        v = std::min<int64_t>(v * 10 + (t[i] - '0'), 1'000'000'000);
    return negative ? -v : v;
}

struct Expected {
    int result;      // of dokey
    int64_t n1, n2;  // the numbers, when both are well formed
};

// Bad form gives -4 and a number outside 1 to 2048 gives -5. "12-2049" gives -5 with both numbers
// kept, since splitkey still has to deliver them.
Expected expected(std::string_view arg)
{
    // The first dash separates, so only the second number can carry a minus sign: "5--3" splits
    // into "5" and "-3" and ends as -4, while "5--0" reads as 5 and 0 and ends as -5.
    size_t dash = arg.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash > 5)
        return {-4, 0, 0};
    std::string_view second = arg.substr(dash + 1);
    if (second.empty() || second.size() > 6)
        return {-4, 0, 0};
    int64_t a = value(arg.substr(0, dash));
    int64_t b = value(second);
    if (a < 0 || b < 0)
        return {-4, 0, 0};
    return {a >= 1 && a <= 2048 && b >= 1 && b <= 2048 ? 0 : -5, a, b};
}

// splitkey delivers int16_t, so "5-40000" is expected to give 5 and 32767.
int16_t saturated(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> args;
    for (size_t pos = 0;;) {
        size_t nul = input.find('\0', pos);
        // At the last argument nul is npos, and substr cuts the huge count to what is left. Empty
        // input still gives one empty argument.
        args.push_back(input.substr(pos, nul - pos));
        if (nul == std::string::npos)
            break;
        pos = nul + 1;
    }

    // Too many arguments outranks a bad one, and among bad ones the first counts, so message is
    // set only while empty.
    std::string message;  // what the range-argument steps must end with
    if (args.size() > static_cast<size_t>(MAXKEYS))
        message = "prog: more than 10 keys\n";
    for (size_t i = 0; i < args.size(); ++i) {
        const char* text = args[i].c_str();
        Expected want = expected(args[i]);

        int16_t n1 = 0, n2 = 0;
        int split = splitkey(text, n1, n2);
        // splitkey judges form alone: "0-5" passes here although dokey refuses it with -5.
        FUZZ_CHECK(split == (want.result == -4 ? -1 : 0));
        if (split == 0)
            FUZZ_CHECK(n1 == saturated(want.n1) && n2 == saturated(want.n2));

        // Arguments past the last slot wrap round, so dokey still gets a valid index.
        int slot = static_cast<int>(i % MAXKEYS);
        RangeTable table;
        // No accepted number is below 1, so a -1 that changed betrays a store to another slot or
        // by a refused range.
        std::fill(std::begin(table.kstart), std::end(table.kstart), int16_t{-1});
        std::fill(std::begin(table.kend), std::end(table.kend), int16_t{-1});
        int result = dokey(table, text, slot);
        FUZZ_CHECK(result == 0 || result == -4 || result == -5);
        FUZZ_CHECK(result == want.result);
        for (int k = 0; k < MAXKEYS; ++k) {
            if (k == slot && result == 0) {
                FUZZ_CHECK(table.kstart[k] >= 1 && table.kstart[k] <= MAXCOL);
                FUZZ_CHECK(table.kend[k] >= 1 && table.kend[k] <= MAXCOL);
                FUZZ_CHECK(table.kstart[k] == want.n1 && table.kend[k] == want.n2);
            } else {
                FUZZ_CHECK(table.kstart[k] == -1 && table.kend[k] == -1);
            }
        }
        if (message.empty() && result != 0)
            message = "prog: error in dokey " + std::to_string(result) + "\n";
    }

    // These pointers borrow from args, which must stay unchanged until readranges is done.
    std::vector<const char*> argv;
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    try {
        RangeTable table = readranges(PROG, static_cast<int>(argv.size()), argv.data());
        // Getting here means that nothing was thrown, so no error may have been expected.
        FUZZ_CHECK(message.empty());
        for (size_t k = 0; k < static_cast<size_t>(MAXKEYS); ++k) {
            if (k < args.size()) {
                Expected want = expected(args[k]);
                FUZZ_CHECK(table.kstart[k] == want.n1 && table.kend[k] == want.n2);
            } else {
                // A start of -1 marks an unused slot; its end is left unchecked.
                FUZZ_CHECK(table.kstart[k] == -1);
            }
        }
    } catch (const ProgramExit& e) {
        FUZZ_CHECK(e.code == 255 && e.message.text() == message);
    }
    return 0;
}
