// SPDX-License-Identifier: MIT
#include "tests/kit/check.h"
#include "tallen/tallen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>

using namespace vemda;
using namespace vemda::tallen;

namespace {

// These three are set up in the order they are written, before the tests run. USAGE is built from
// HELP, so HELP has to stay above it.
const std::string HELP = testdata("help/tallen.txt");
const std::string VERSION = testdata("version/tallen.txt");
const std::string USAGE = "usage: tallen 4111-89-0079 27 >foo\n" + HELP;

// The run as the C library's "%s%04d\n" writes it.
std::string printed(const std::string& prefix, int64_t start, int64_t count)
{
    // The width of 4 counts the minus sign, so -5 comes out as -005. The callers pass prefixes of
    // at most 8 characters, which with a 64-bit number, the newline and the NUL fit the 64 bytes;
    // snprintf would cut a longer line short. A count of zero or less gives an empty string.
    std::string s;
    char line[64];
    for (int64_t n = start; n < start + count; ++n) {
        std::snprintf(line, sizeof line, "%s%04" PRId64 "\n", prefix.c_str(), n);
        s += line;
    }
    return s;
}

TEST(Tallen, SeqtextFormat)
{
    struct {
        int64_t n;
        std::string_view text;
    } cases[] = {
        {0, "0000"},         {79, "0079"},   {9999, "9999"}, {10000, "10000"}, {12345, "12345"},
        {-5, "-005"},        {-1, "-001"},   {-999, "-999"}, {-1000, "-1000"}, {2147483648, "2147483648"},
        {-2147483648, "-2147483648"}, {INT64_MIN, "-9223372036854775808"},
    };
    for (const auto& c : cases) {
        // INT64_MIN needs the most room of these cases: a sign and 19 digits, 20 characters.
        char buf[SEQMAX];
        size_t n = seqtext(buf, c.n);
        // The view takes its length from the return value, so the text needs no NUL and a wrong
        // length fails the comparison.
        EXPECT_EQ(std::string_view(buf, n), c.text);
    }
}

TEST(Tallen, CommandLine)
{
    // Each row holds the arguments, standard input, expected output, expected error text and exit
    // status. An option counts only when it is the whole first argument: -v wins over whatever
    // follows, while -vv is an ordinary prefix. Without an option, any number of arguments but two
    // gives the usage text, with status 0.
    runcases("tallen", {
        {{}, "", USAGE, "", 0},
        {{"4111-89-0079"}, "", USAGE, "", 0},
        {{"4111-89-0079", "27", "5"}, "", USAGE, "", 0},
        {{"-v"}, "", VERSION, "", 0},
        {{"-V", "1", "2", "3"}, "", VERSION, "", 0},
        {{"-v", "27"}, "", VERSION, "", 0},
        {{"-?"}, "", HELP, "", 0},
        {{"-?", "1"}, "", HELP, "", 0},
        {{"-vv", "2"}, "", "-vv0000\n-vv0001\n", "", 0},
        {{"-?-?-?-?5", "1"}, "", "-?-?-?-?0005\n", "", 0},
    });
}

TEST(Tallen, TheNumbersCountOnFromTheOneGivenAfterThePrefix)
{
    // The first argument splits after 8 characters. The rest is read as blanks, an optional sign
    // and digits up to the first other character, and gives 0 when no digit is found: "4111-89-
    // \t+42" starts at 42, "4111-89-x79" at 0. For the 19-character limit, ABCDEFGH00000000012345
    // keeps 11 characters after the prefix, 00000000012, and so starts at 12.
    runcases("tallen", {
        {{"4111-89-0079", "3"}, "", "4111-89-0079\n4111-89-0080\n4111-89-0081\n", "", 0},
        {{"4111-89-", "2"}, "", "4111-89-0000\n4111-89-0001\n", "", 0},
        {{"ABCDEFGH12", "2"}, "", "ABCDEFGH0012\nABCDEFGH0013\n", "", 0},
        {{"4111-89-0079abc", "1"}, "", "4111-89-0079\n", "", 0},
        {{"4111-89-x79", "1"}, "", "4111-89-0000\n", "", 0},
        {{"4111-89- \t+42", "1"}, "", "4111-89-0042\n", "", 0},
        {{"PREFIX..9999", "2"}, "", "PREFIX..9999\nPREFIX..10000\n", "", 0},
        {{"PREFIX..-5", "1"}, "", "PREFIX..-005\n", "", 0},
        {{"PREFIX..-2", "4"}, "", "PREFIX..-002\nPREFIX..-001\nPREFIX..0000\nPREFIX..0001\n", "", 0},
        {{"PREFIX..-1001", "2"}, "", "PREFIX..-1001\nPREFIX..-1000\n", "", 0},
        {{"4111-89-0079", "0"}, "", "", "", 0},
        {{"4111-89-0079", "-3"}, "", "", "", 0},
        {{"4111-89-0079", "many"}, "", "", "", 0},
        {{"4111-89-0079", ""}, "", "", "", 0},
        {{"4111-89-0079", " +2x"}, "", "4111-89-0079\n4111-89-0080\n", "", 0},
        {{"4111-89-0079", "27x"}, "", printed("4111-89-", 79, 27), "", 0},
        // Shorter than 8 characters: all of it is the prefix and the run starts at 0.
        {{"AB", "2"}, "", "AB0000\nAB0001\n", "", 0},
        {{"AB12", "1"}, "", "AB120000\n", "", 0},
        {{"", "2"}, "", "0000\n0001\n", "", 0},
        // Only the first 19 characters count.
        {{"ABCDEFGH00000000012345", "1"}, "", "ABCDEFGH0012\n", "", 0},
        {{"ABCDEFGH00123456789", "1"}, "", "ABCDEFGH123456789\n", "", 0},
        // Numbers saturate at the 32-bit limits, and the sequence goes on past them.
        {{"ABCDEFGH99999999999", "2"}, "", "ABCDEFGH2147483647\nABCDEFGH2147483648\n", "", 0},
        {{"ABCDEFGH-9999999999", "1"}, "", "ABCDEFGH-2147483648\n", "", 0},
        {{"ABCDEFGH32766", "3"}, "", "ABCDEFGH32766\nABCDEFGH32767\nABCDEFGH32768\n", "", 0},
    });
}

TEST(Tallen, LongRuns)
{
    // Every count ends after exactly that many lines, past the 16-bit limits too.
    struct {
        // start repeats by hand the number that follows the 8-character prefix in first, so the
        // two must be changed together. The last case runs from -40000 to 40000, through zero and
        // past both signed 16-bit limits; 70000 lines from 0 also pass 65535.
        std::string first;
        int64_t start, count;
    } cases[] = {
        {"4111-89-0079", 79, 30000}, {"LOG/89: 1", 1, 32767}, {"LOG/89: 0", 0, 32768}, {"LOG/89: 0", 0, 70000},
        {"LOG/89: -40000", -40000, 80001},
    };
    for (const auto& c : cases) {
        Result r = runbinary("tallen", {c.first, std::to_string(c.count)});
        SCOPED_TRACE(c.first + " " + std::to_string(c.count));
        expectrun(r, printed(c.first.substr(0, 8), c.start, c.count), "", 0);
    }
}

TEST(Tallen, WriteError)
{
    // Long and short outputs must fail alike: the first run would be 790000 bytes, the others are
    // one short text each. With no arguments the usage text goes to standard output, so a full
    // device turns its status 0 into 255.
    runstreamcases("tallen", {
        {STDOUT_FULL, {"X-", "100000"}, "", "", "tallen: write error\n", 255},
        {STDOUT_FULL, {"-v"}, "", "", "tallen: write error\n", 255},
        {STDOUT_FULL, {}, "", "", "tallen: write error\n", 255},
    });
}

} // namespace
