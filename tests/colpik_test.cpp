// SPDX-License-Identifier: MIT
#include "colpik/colpik.h"
#include "tests/kit/check.h"
#include "tests/kit/gen.h"
#include "tests/kit/tempfile.h"

#include <gtest/gtest.h>

using namespace vemda;
using namespace vemda::colpik;

namespace {

// Checks colpik on two levels: getfield is called directly on a table of ranges, and the built
// program is run with arguments and input and judged by output, error output and exit code. The
// help and version texts come from test data and are the expected output of the option cases. The
// last tests build large inputs and work out the expected output line by line beside them.
const std::string HELP = testdata("help/colpik.txt");
const std::string VERSION = testdata("version/colpik.txt");
// Built from HELP, so it must stay below it: constants of one source file are initialized in the
// order they stand.
const std::string INVALID = "colpik: invalid option\n" + HELP;

// Positions count from 1 and the end is included. An end past the line is cut to it; a start of 0
// or past the line, or an end before the start, gives an empty field.
TEST(Colpik, GetfieldTable)
{
    struct {
        std::string_view line;
        int start, end;
        std::string_view field;
    } cases[] = {
        {"abcde", 1, 5, "abcde"}, {"abcde", 3, 10, "cde"}, {"abcde", 5, 5, "e"}, {"abcde", 6, 9, ""},
        {"abcde", 3, 2, ""},      {"abcde", 0, 3, ""},     {"", 1, 1, ""},       {"abcde", 2048, 2048, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(getfield(c.line, c.start, c.end), c.field) << c.start << "-" << c.end;
}

TEST(Colpik, OptionsAndMessages)
{
    std::vector<std::string> eleven(11, "1-2");
    // The first bad key decides the message: with "0-3" before "x" the error is the same -5 as for
    // "0-3" alone.
    runcases("colpik", {
        {{}, "abc\n", HELP, "", 0},
        {{"-v"}, "", VERSION, "", 0},
        {{"-tv", "1-2"}, "", VERSION, "", 0},
        {{"-?"}, "", HELP, "", 0},
        {{"-x", "1-2"}, "abc\n", INVALID, "", 0},
        {{"--", "1-2"}, "", INVALID, "", 0},
        {{"-t"}, "abc\n", HELP, "", 0},
        {{"1-2", "-t"}, "abc\n", "", "colpik: error in dokey -4\n", 255},
        {{"0-3"}, "abc\n", "", "colpik: error in dokey -5\n", 255},
        {{"1-2", "0-3", "x"}, "abc\n", "", "colpik: error in dokey -5\n", 255},
        {eleven, "abc\n", "", "colpik: more than 10 keys\n", 255},
    });
}

TEST(Colpik, EachLineGivesItsFieldsInTheOrderGiven)
{
    std::string l3000(3000, 'x');
    // Under -t blanks go from the end of the joined line, not of each field: "a  " and " c  \t"
    // give "a   c". The "\x1a" literal is split because the d of "dropped" would count as a hex
    // digit.
    runcases("colpik", {
        {{"1-5", "8-12", "6-7"}, "0123456789abcdef\n", "01234789ab56\n", "", 0},
        {{"3-10"}, "abcde\nab\n\n", "cde\n\n\n", "", 0},
        {{"3-2", "1-1"}, "abc\n", "a\n", "", 0},
        {{"1-2", "1-2", "2-3"}, "abc\n", "ababbc\n", "", 0},
        {{"1-3"}, "abcdef", "abc\n", "", 0},
        {{"1-9"}, "a\r\nb\rc\r\n\x1a" "dropped\n", "a\nbc\n", "", 0},
        {{"1-9"}, std::string("ab\0cd\nef\n", 9), "ab\nef\n", "", 0},
        {{"2048-2048"}, "abc\n", "\n", "", 0},
        {{"1-2047"}, l3000 + "\n", l3000.substr(0, 2047) + "\n" + l3000.substr(2047) + "\n", "", 0},
        {{"2-3"}, "\xff\xfe\xfd\n", "\xfe\xfd\n", "", 0},
        {{"-t", "1-3", "5-9"}, "a  b c  \t\n    \nxy\xff \n", "a   c\n\nxy\xff\n", "", 0},
        {{"-T", "1-4"}, "ab  \n", "ab\n", "", 0},
        {{"1-4"}, "ab  \n", "ab  \n", "", 0},
    });
}

TEST(Colpik, OutputLineLimit)
{
    // A line of 2047 characters and its newline is read as two lines.
    std::string full(2047, 'a');
    std::string line(2046, 'b');
    // The last case would give 3 + 2046 + 2 = 2051 characters, over the 2047 that the second just
    // reaches; the line before it is still written.
    runcases("colpik", {
        {{"1-2047"}, full + "\n", full + "\n\n", "", 0},
        {{"1-2046", "1-1"}, line + "\n", line + "b\n", "", 0},
        {{"1-3", "1-2046", "1-2"}, "ok\n" + line + "\nnever\n", "okokok\n", "colpik: output line would be too big\n",
         255},
    });
}

TEST(Colpik, StreamFailures)
{
    runstreamcases("colpik", {
        {STDOUT_FULL, {"1-3"}, "abcdef\n", "", "colpik: write error\n", 255},
        {STDOUT_FULL, {"-v"}, "abcdef\n", "", "colpik: write error\n", 255},
        {STDIN_DIRECTORY, {"1-3"}, "", "", "colpik: read error\n", 255},
    });
}

TEST(Colpik, LargeInputInOnePass)
{
    // Lines cross the 64 KiB block boundaries at every offset.
    std::string in, want;
    for (int i = 0; i < 40000; ++i) {
        std::string line = std::to_string(i * 7919) + std::string(static_cast<size_t>(i % 97), '.') + "\n";
        in += line;
        want += line.substr(0, std::min<size_t>(line.size() - 1, 4)) + "\n";
    }
    Result r = runbinary("colpik", {"1-4"}, in);
    expectrun(r, want, "", 0);
}

TEST(Colpik, ManyShortLinesEachCutMany)
{
    // Up to 64 lines end in one 64-byte block, and ten fields make each
    // output line many times its input line: the output buffer must hold
    // what a whole block gives.
    std::string in, want;
    // Three lines are 1 + 3 + 3 = 7 bytes in and 1 + 21 + 21 = 43 bytes out.
    for (int i = 0; i < 100000; ++i) {
        in += i % 3 == 0 ? "\n" : "ab\n";
        want += i % 3 == 0 ? "\n" : "abababababababababab\n";
    }
    std::vector<std::string> ranges(10, "1-2");
    Result r = runbinary("colpik", ranges, in);
    expectrun(r, want, "", 0);
}

} // namespace
