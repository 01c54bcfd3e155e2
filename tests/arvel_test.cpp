// SPDX-License-Identifier: MIT
#include "arvel/arvel.h"
#include "tests/kit/check.h"
#include "tests/kit/gen.h"
#include "tests/kit/inproc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

using namespace vemda;
using namespace vemda::arvel;

namespace {

// Checks the sort from two sides: readrecs is called directly for its counts, error codes and
// stored Records, and the whole program runs on small inputs whose output, messages and exit code
// must match exactly. A runcases row holds arguments, standard input, standard output, standard
// error and exit code. Where Records compare equal, the expected order pins what the sort does
// with them. The count line counts Records read, even when -u writes fewer.
const std::string HELP = testdata("help/arvel.txt");
const std::string VERSION = testdata("version/arvel.txt");
const std::string INVALID = "arvel: invalid option\n" + HELP;

std::string lines(int n) { return "arvel: " + std::to_string(n) + " input lines\n"; }

// Since 7 and 1000 share no factor, values repeat only after 1000 lines.
std::string numbered(int n)
{
    std::string text;
    char line[16];
    for (int i = 0; i < n; ++i) {
        std::snprintf(line, sizeof line, "%03d\n", (i * 7) % 1000);
        text += line;
    }
    return text;
}

TEST(Arvel, ReadrecsLimitsAndContents)
{
    // Every Record of numbered() takes 5 bytes in the store.
    struct {
        std::string in;
        size_t capacity;
        int want;
    } cases[] = {
        {"", SIZE_MAX, 0},
        {"b\na\n&x\n", SIZE_MAX, 2},
        {numbered(6000), SIZE_MAX, 6000},
        {numbered(6001), SIZE_MAX, -1},
        {numbered(6000), 6000 * 5, 6000},
        {numbered(6001), 6000 * 5, -1},  // the table is full before the store
        {numbered(6000), 6000 * 5 - 1, -2},
        {numbered(3), 14, -2},
        {numbered(3), 15, 3},
    };
    for (const auto& c : cases) {
        TextIn in(memsource(c.in, 1000));
        // Store and table are new for each case, so earlier Records take no room. Three Records
        // need 3 * 5 = 15 bytes, so 14 gives -2.
        RecordStore store(c.capacity);
        RecTab tab{};
        EXPECT_EQ(readrecs(in, store, tab), c.want) << c.in.size() << " bytes, capacity " << c.capacity;
    }

    // Four lines make three Records: the "&" line joins the one before it, "&" and both newlines
    // kept, and a last line without a newline still counts.
    TextIn in(memsource("b\na\n&x\nlast"));
    RecordStore store;
    RecTab tab{};
    ASSERT_EQ(readrecs(in, store, tab), 3);
    EXPECT_STREQ(tab[0], "b\n");
    EXPECT_STREQ(tab[1], "a\n&x\n");
    EXPECT_STREQ(tab[2], "last");
}

TEST(Arvel, ReadrecsReadErrorIsNotTheEnd)
{
    // Two whole lines are there to read, yet a count of 2 would let a failed read pass for short
    // input.
    TextIn in(memsource("a\nb\n", 2, true));
    RecordStore store;
    RecTab tab{};
    EXPECT_THROW(readrecs(in, store, tab), ReadError);
}

TEST(Arvel, OptionsAndChecks)
{
    std::vector<std::string> eleven(11, "1-2");
    eleven.insert(eleven.begin(), "-k");
    // Option letters act from left to right: -vx shows the version, -xv stops at x. Conflicts are
    // checked only after the scan, so -nkv still shows the version; -nkf reports the clash with
    // -k, not the one with -f.
    runcases("arvel", {
        {{"-v"}, "b\na\n", VERSION, "", 0},
        {{"-vx"}, "", VERSION, "", 0},
        {{"-xv"}, "", INVALID, "", 0},
        {{"-?"}, "", HELP, "", 0},
        {{"-r?"}, "", HELP, "", 0},
        {{"--"}, "b\na\n", INVALID, "", 0},
        {{"-f", "-q"}, "b\na\n", INVALID, "", 0},
        {{"-"}, "b\na\n", "a\nb\n", lines(2), 0},
        {{"-", "-r"}, "b\na\n", "b\na\n", lines(2), 0},  // a lone dash sets nothing; the scan goes on
        {{"1-5", "-r"}, "b\na\n", "a\nb\n", lines(2), 0},  // after an operand -r is no option
        {{"1-5"}, "b\na\n", "a\nb\n", lines(2), 0},
        {{"-nk"}, "b\na\n", "", "arvel: -n and -k don't go together\n", 255},
        {{"-n", "-k", "1-2"}, "b\na\n", "", "arvel: -n and -k don't go together\n", 255},
        {{"-nkf"}, "b\na\n", "", "arvel: -n and -k don't go together\n", 255},
        {{"-nkv"}, "b\na\n", VERSION, "", 0},
        {{"-fn"}, "b\na\n", "", "arvel: -n and -f don't go together\n", 255},
        {{"-k"}, "b\na\n", "", "arvel: missing keys\n", 255},
        {{"-kf"}, "b\na\n", "", "arvel: missing keys\n", 255},
        {{"-k", "1-5", "-r"}, "b\na\n", "", "arvel: error in dokey -4\n", 255},
        {{"-k", "0-5"}, "b\na\n", "", "arvel: error in dokey -5\n", 255},
        {{"-k", "1-2", "0-3", "x"}, "b\na\n", "", "arvel: error in dokey -5\n", 255},
        {eleven, "b\na\n", "", "arvel: more than 10 keys\n", 255},
        {{"-KF", "1-1"}, "b\nA\na\n", "A\na\nb\n", lines(3), 0},
    });
}

TEST(Arvel, InputFailures)
{
    // Each line stays under the 134 characters at which lines are cut. Nineteen continuation lines
    // bring the Record to 101 + 19 * 102 = 2039, within the limit of 2047; the twentieth passes
    // it.
    std::string piece(100, 'x');
    std::string toolong = piece + "\n";
    for (int i = 0; i < 20; ++i)
        toolong += "&" + piece + "\n";  // 2121 characters in one Record
    runcases("arvel", {
        {{}, "", "", "arvel: empty input file\n", 255},
        {{"-k", "1-2"}, "", "", "arvel: empty input file\n", 255},
        {{}, "\x1a" "after\n", "", "arvel: empty input file\n", 255},
        {{}, "a\n" + toolong, "", "fgetsc: continued line too long", 255},
        {{}, numbered(6001), "", "arvel: too much input. Lines(-1) or char(-2): -1\n", 255},
    });
}

TEST(Arvel, WholeLines)
{
    // Cut after 134 characters, this line becomes two Records. The second, 66 characters and a
    // newline, sorts first because the newline is below 'm'.
    std::string l200(200, 'm');
    // Characters compare as signed: \x80 (-128) sorts before \xe9 (-23), before letters and even
    // before the end of a shorter Record. With -f letters count as capitals, so 'B' (66) precedes
    // '_' (95) although 'b' (98) follows it. The Record that -u keeps need not be the first read:
    // -fu leaves abc, not Abc.
    runcases("arvel", {
        {{}, "only\n", "only\n", lines(1), 0},
        {{}, "b\na\nc\n", "a\nb\nc\n", lines(3), 0},
        {{"-r"}, "b\na\nc\n", "c\nb\na\n", lines(3), 0},
        {{}, "a\nZ\nb\nA\n", "A\nZ\na\nb\n", lines(4), 0},
        {{}, "ab\na\na_\n", "a\na_\nab\n", lines(3), 0},
        {{"-f"}, "ab\na\na_\n", "a\nab\na_\n", lines(3), 0},
        {{"-fu"}, "b\nAbc\nabc\naBc\n", "abc\nb\n", lines(4), 0},
        {{"-u"}, "x\ny\nx\nx\n", "x\ny\n", lines(4), 0},
        {{"-ru"}, "x\ny\nx\nx\n", "y\nx\n", lines(4), 0},
        {{}, "a\n\xe9t\xe9\n~\n\x80\n", "\x80\n\xe9t\xe9\na\n~\n", lines(4), 0},
        {{}, "b\na", "ab\n", lines(2), 0},  // the last line has no newline
        {{}, "a\nb", "a\nb", lines(2), 0},
        {{}, "c\n\nb\n", "\nb\nc\n", lines(3), 0},
        {{}, "m\na\n&z\n&y\nb\n", "a\n&z\n&y\nb\nm\n", lines(3), 0},
        {{"-r"}, "a\n&z\nb\n&y\n", "b\n&y\na\n&z\n", lines(2), 0},
        {{}, "c\r\nb\r\na\x1a" "z\n", "ab\nc\n", lines(3), 0},
        {{}, std::string("b\0x\na\n", 6), "a\nb", lines(2), 0},
        {{}, "n\n" + l200 + "\n", l200.substr(134) + "\n" + l200.substr(0, 134) + "n\n", lines(3), 0},
        {{}, "a\x80\nb\na", "a\x80\nab\n", lines(3), 0},
        {{"-r"}, "a\x80\nb\na", "b\naa\x80\n", lines(3), 0},
    });
}

TEST(Arvel, KeyColumns)
{
    // Columns count from 1 and run on through a joined line's newline: in "x\n&b\n" column 4 is b.
    // A later key decides only when the earlier ones tie. The empty range 3-2 makes all Records
    // equal, so -u leaves one. Equal Records may change places: a0, a2, a3 come out as a0, a3, a2.
    runcases("arvel", {
        {{"-k", "1-3"}, "abcz\nabca\naaa\n", "aaa\nabcz\nabca\n", lines(3), 0},
        {{"-uk", "1-3"}, "abcz\nabca\naaa\n", "aaa\nabcz\n", lines(3), 0},
        {{"-k", "5-6", "1-2"}, "bb..aa\naa..bb\ncc..aa\n", "bb..aa\ncc..aa\naa..bb\n", lines(3), 0},
        {{"-k", "3-2"}, "c\nb\na\n", "c\nb\na\n", lines(3), 0},
        {{"-uk", "3-2"}, "c\nb\na\n", "c\n", lines(3), 0},
        {{"-kf", "1-1"}, "b\nA1\na2\n", "A1\na2\nb\n", lines(3), 0},
        {{"-ukf", "1-1"}, "b\na2\nA1\n", "a2\nb\n", lines(3), 0},
        {{"-k", "3-3"}, "abc\nab\n", "ab\nabc\n", lines(2), 0},
        {{"-k", "4-4"}, "abcd\nab\n", "ab\nabcd\n", lines(2), 0},
        {{"-uk", "5-2048"}, "abc\nxy\nq\n", "abc\n", lines(3), 0},
        {{"-k", "2-2"}, "a\x80\na\x7f\n", "a\x80\na\x7f\n", lines(2), 0},
        {{"-rk", "2-3", "1-1"}, "xab\nyab\nzaa\n", "yab\nxab\nzaa\n", lines(3), 0},
        {{"-k", "1-1"}, "a0\nb1\na2\na3\n", "a0\na3\na2\nb1\n", lines(4), 0},
        {{"-k", "2-2", "2-2"}, "b2\na1\n", "a1\nb2\n", lines(2), 0},
        {{"-k", "4-5"}, "x\n&b\nx\n&a\n", "x\n&a\nx\n&b\n", lines(2), 0},
    });
}

TEST(Arvel, NumericKeys)
{
    // Numbers wrap at 16 bits: 70000 - 65536 = 4464, so "70000 a" equals "4464 b". The pair 30000
    // and -30000 catches a comparison by 16-bit subtraction, where 60000 would wrap to -5536.
    runcases("arvel", {
        {{"-n"}, "10\n9\n-3\n", "-3\n9\n10\n", lines(3), 0},
        {{"-n"}, "  42 a\n+5\n007\n-7x\n", "-7x\n+5\n007\n  42 a\n", lines(4), 0},
        {{"-n"}, "x\n-1\n+1\n", "-1\nx\n+1\n", lines(3), 0},
        {{"-n"}, "30000\n-30000\n", "-30000\n30000\n", lines(2), 0},
        {{"-nr"}, "-30000\n30000\n", "30000\n-30000\n", lines(2), 0},
        {{"-n"}, "70000 a\n4464 b\n-5 c\n4465\n4463\n4464 a\n",
         "-5 c\n4463\n70000 a\n4464 b\n4464 a\n4465\n", lines(6), 0},
        {{"-nu"}, "70000 a\n4464 b\n-5 c\n4465\n4463\n4464 a\n", "-5 c\n4463\n70000 a\n4465\n", lines(6), 0},
        {{"-nu"}, "3 b\n3 a\n1\n", "1\n3 b\n", lines(3), 0},
        {{"-n"}, "2\n\n&1\n1\n", "\n&1\n1\n2\n", lines(3), 0},
    });
}

TEST(Arvel, SixThousandRecords)
{
    // A permutation of 0..5999 comes back in order; one Record more is refused.
    std::string in, want;
    char line[16];
    // 2011 and 6000 share no factor, so each value comes up once; the last is 5999 * 2011 % 6000 =
    // 3989.
    for (int i = 0; i < 6000; ++i) {
        std::snprintf(line, sizeof line, "%04d\n", (i * 2011) % 6000);
        in += line;
        std::snprintf(line, sizeof line, "%04d\n", i);
        want += line;
    }
    // The last line, 3989, takes a continuation line along.
    std::string continued = want;
    // The 5 steps over four digits and a newline. Joined to its Record, "&x" adds no 6001st, so
    // the limit is not passed.
    continued.insert(continued.find("3989\n") + 5, "&x\n");
    runcases("arvel", {
        {{}, in, want, lines(6000), 0},
        {{}, in + "x\n", "", "arvel: too much input. Lines(-1) or char(-2): -1\n", 255},
        {{}, in + "&x\n", continued, lines(6000), 0},
    });
}

TEST(Arvel, StreamFailures)
{
    // The count line still comes before the write error, and a directory as input must not be
    // taken for an empty file.
    runstreamcases("arvel", {
        {STDOUT_FULL, {}, "b\na\n", "", lines(2) + "arvel: write error\n", 255},
        {STDIN_DIRECTORY, {}, "", "", "arvel: read error\n", 255},
    });
}

} // namespace
