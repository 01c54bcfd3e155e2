// SPDX-License-Identifier: MIT
// colpik against hostile input: every case ends with its exact output and
// exit code, and nothing but the rules decides what comes out.
#include "tests/ref/colpik.h"
#include "tests/kit/allocfail.h"
#include "colpik/colpik.h"
#include "tests/kit/check.h"
#include "tests/kit/gen.h"
#include "tests/kit/tempfile.h"

#include <gtest/gtest.h>

using namespace vemda;
using namespace vemda::colpik;

namespace {

const std::string VERSION = testdata("version/colpik.txt");

// The output of a line with no newline, cut into pieces of 2047 characters,
// when each piece gives the line cut(piece).
template <typename Cut>
std::string perpiece(const std::string& line, Cut cut)
{
    std::string out;
    for (size_t pos = 0; pos < line.size(); pos += 2047)
        out += std::string(cut(line.substr(pos, 2047))) + "\n";
    return out;
}

TEST(ColpikHostile, RandomBytes)
{
    // Raw random bytes end at their first Ctrl-Z; with Ctrl-Z taken out, the
    // whole megabyte goes through, carriage returns, NULs and bytes above 127
    // included. None of these ranges can overflow an output line.
    std::string raw = randombytes(1 << 20, 1);
    std::string noeof = withoutctrlz(raw);
    struct {
        std::vector<std::string> args;
        std::vector<std::pair<int, int>> ranges;
        bool trim;
        const std::string& in;
    } cases[] = {
        {{"1-2047"}, {{1, 2047}}, false, raw},
        {{"1-2047"}, {{1, 2047}}, false, noeof},
        {{"-t", "5-9", "1-3", "2000-2047", "3-2"}, {{5, 9}, {1, 3}, {2000, 2047}, {3, 2}}, true, noeof},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + (&c.in == &raw ? " on raw bytes" : " without Ctrl-Z"));
        ref::ColpikRef want = ref::colpikref(c.in, c.ranges, c.trim);
        ASSERT_FALSE(want.toobig);
        Result r = runbinary("colpik", c.args, c.in);
        expectrun(r, want.out, "", 0);
    }
}

TEST(ColpikHostile, ByteToCleanAfterCleanLines)
{
    // Clean lines are cut as they were read up to the line that holds a
    // carriage return, a Ctrl-Z or a NUL: the byte is put at each offset of a
    // 64-byte block, at line starts and ends among them, far enough in that
    // the clean lines before it are cut where they lie.
    std::string text;
    for (int i = 0; text.size() < 2000; ++i)
        text += std::string(static_cast<size_t>(i * 37 % 71), static_cast<char>('a' + i % 26)) + " \n";
    struct {
        std::vector<std::string> args;
        std::vector<std::pair<int, int>> ranges;
        bool trim;
    } cuts[] = {
        {{"2-9"}, {{2, 9}}, false},
        {{"-t", "1-5", "30-40", "10-20"}, {{1, 5}, {30, 40}, {10, 20}}, true},
    };
    for (char c : {'\r', '\x1a', '\0'})
        for (size_t at = 1024; at < 1024 + 64; ++at)
            for (const auto& cut : cuts) {
                std::string in = text;
                in.insert(at, 1, c);
                ref::ColpikRef want = ref::colpikref(in, cut.ranges, cut.trim);
                Result r = runbinary("colpik", cut.args, in);
                expectrun(r, want.out, "", 0);
                if (::testing::Test::HasFailure())
                    FAIL() << "byte " << int(c) << " at " << at << " under " << cut.args.back();
            }
}

TEST(ColpikHostile, RandomRangesOnText)
{
    // Text as most text is, cut by random ranges: fields that run past the
    // line, start after it, are wider than a few bytes or end at the input's
    // last byte, and output lines that grow too big. Some texts have carriage
    // returns; now and then a line holds a NUL or is longer than a piece, in
    // among the plain lines.
    for (uint64_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Gen gen(seed);
        std::vector<std::string> args;
        std::vector<std::pair<int, int>> ranges;
        bool trim = gen.chance(3);
        if (trim)
            args.push_back("-t");
        for (size_t k = 0, count = 1 + gen.below(MAXKEYS); k < count; ++k) {
            size_t most = gen.chance(4) ? MAXCOL : 80;
            int start = static_cast<int>(1 + gen.below(most));
            int end = gen.chance(6) ? start - 1 : static_cast<int>(std::min<size_t>(MAXCOL, start + gen.below(most)));
            ranges.emplace_back(start, std::max(end, 1));
            args.push_back(std::to_string(start) + "-" + std::to_string(std::max(end, 1)));
        }
        std::string in;
        bool crs = gen.chance(2);
        for (size_t i = 0, lines = gen.below(300); i < lines; ++i) {
            // Long lines about a piece, at times just one side of it.
            size_t len = !gen.chance(20) ? gen.below(120) : gen.chance(2) ? 2046 + gen.below(3) : 1900 + gen.below(300);
            size_t nul = gen.chance(40) ? gen.below(len + 1) : len;
            for (size_t k = 0; k < len; ++k)
                in += k == nul ? '\0' : gen.chance(6) ? ' ' : static_cast<char>('!' + gen.below(94));
            if (i + 1 < lines || gen.chance(2))
                in += crs && gen.chance(10) ? "\r\n" : "\n";
        }
        ref::ColpikRef want = ref::colpikref(in, ranges, trim);
        Result r = runbinary("colpik", args, in);
        if (want.toobig)
            expectrun(r, want.out, "colpik: output line would be too big\n", 255);
        else
            expectrun(r, want.out, "", 0);
    }
}

TEST(ColpikHostile, HugeLinesAndNuls)
{
    const size_t MB5 = 5 << 20;
    std::string line = plaintext(MB5);
    std::string blanks(MB5, ' ');
    std::string nuls(1 << 20, '\0');
    std::string nullines;
    for (int i = 0; i < 50000; ++i)
        nullines += std::string("x\0y\n", 4) + std::string("\0\0\n", 3);
    std::string nullines_out;
    for (int i = 0; i < 50000; ++i)
        nullines_out += "x\n\n";
    struct {
        const char* what;
        std::vector<std::string> args;
        const std::string& in;
        std::string out;
    } cases[] = {
        {"5 MB line", {"1-2047"}, line, perpiece(line, [](const std::string& p) { return p; })},
        {"5 MB line, two columns",
         {"2047-2047", "1-1"},
         line,
         perpiece(line,
                  [](const std::string& p) {
                      std::string s;
                      if (p.size() == 2047)
                          s += p.back();
                      return s + p.front();
                  })},
        {"5 MB of blanks, trimmed", {"-t", "1-2047"}, blanks, perpiece(blanks, [](const std::string&) { return ""; })},
        {"1 MB of NULs", {"1-2047"}, nuls, perpiece(nuls, [](const std::string&) { return ""; })},
        {"NULs in every line", {"1-9"}, nullines, nullines_out},
        {"NULs over a piece boundary", {"1-9"}, std::string(3000, '\0') + "\ntail\n", "\n\ntail\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Result r = runbinary("colpik", c.args, c.in);
        expectrun(r, c.out, "", 0);
    }
}

TEST(ColpikHostile, BrokenStreams)
{
    // A write that fails is reported after the run, whatever else happened; a
    // read that fails ends the run; start-up decides before any read.
    std::string big = plaintext(300000);
    for (size_t i = 100; i < big.size(); i += 101)
        big[i] = '\n';
    std::vector<StreamCase> cases = {
        {STDOUT_FULL, {"1-3"}, "abcdef\n", "", "colpik: write error\n", 255},
        {STDOUT_FULL, {"1-2047"}, big, "", "colpik: write error\n", 255},
        {STDOUT_FULL, {}, "", "", "colpik: write error\n", 255},
        {STDOUT_FULL, {"0-3"}, "abc\n", "", "colpik: error in dokey -5\n", 255},
        {STDOUT_CLOSED, {"1-3"}, "abcdef\n", "", "colpik: write error\n", 255},
        {STDOUT_CLOSED, {"1-2047"}, big, "", "colpik: write error\n", 255},
        {STDOUT_CLOSED, {"-v"}, "", "", "colpik: write error\n", 255},
        {STDIN_CLOSED, {"1-3"}, "", "", "colpik: read error\n", 255},
        {STDIN_CLOSED, {"-v"}, "", VERSION, "", 0},
        {STDIN_CLOSED, {"1-2", "x"}, "", "", "colpik: error in dokey -4\n", 255},
        {STDIN_DIRECTORY, {"1-3"}, "", "", "colpik: read error\n", 255},
        {STDIN_DIRECTORY, {"-v"}, "", VERSION, "", 0},
    };
    runstreamcases("colpik", cases);
}

TEST(ColpikHostile, HugeArgumentLists)
{
    // 100 000 arguments, and single arguments of 100 KB (Linux takes at most
    // 128 KiB in one argument).
    const size_t K100 = 100 * 1024;
    std::vector<std::string> ranges = manyargs(100000, "1-2");
    std::vector<std::string> options = manyargs(99999, "-t");
    options.push_back("1-3");
    std::vector<std::string> dashes = manyargs(100000, "-");
    dashes.push_back("1-2");
    std::string trims = "-" + std::string(K100, 't');
    std::string help = testdata("help/colpik.txt");
    runcases("colpik", {
        {ranges, "abc\n", "", "colpik: more than 10 keys\n", 255},
        {options, "abc  \nd\n", "abc\nd\n", "", 0},
        {dashes, "abc\n", "ab\n", "", 0},
        {{"1-" + std::string(K100, '2')}, "abc\n", "", "colpik: error in dokey -4\n", 255},
        {{std::string(K100, '1') + "-5"}, "abc\n", "", "colpik: error in dokey -4\n", 255},
        {{"1-5" + std::string(K100, 'x')}, "abc\n", "", "colpik: error in dokey -4\n", 255},
        {{trims, "1-9"}, "ab \t\n", "ab\n", "", 0},
        {{trims + "x", "1-9"}, "ab \n", "colpik: invalid option\n" + help, "", 0},
    });
}

TEST(ColpikHostile, EveryFailedAllocationEndsInAMessage)
{
    sweepallocations(COLPIK, colpik::run, {"colpik", "-t", "3-9", "1-2"}, plaintext(3000) + "\nab \n",
                     {"colpik: out of memory\n"});
}

} // namespace
