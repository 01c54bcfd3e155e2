// SPDX-License-Identifier: MIT
// quarn against hostile input: every case ends with its exact output and exit
// code, whatever the bytes, the streams or the size of the arguments.
#include "quarn/quarn.h"
#include "tests/kit/allocfail.h"
#include "tests/kit/check.h"
#include "tests/kit/gen.h"
#include "tests/kit/tempfile.h"
#include "tests/ref/pattern.h"
#include "tests/ref/text.h"

#include <gtest/gtest.h>

using namespace vemda;
using namespace vemda::quarn;

namespace {

const std::string VERSION = testdata("version/quarn.txt");
const std::string TOOLONG = "fgetsc: continued line too long";

std::string repeat(const std::string& s, size_t n)
{
    std::string r;
    for (size_t k = 0; k < n; ++k)
        r += s;
    return r;
}

// What quarn writes for pattern (with its flags) on the Records recs, taken
// the plain way: the reference matcher on each Record.
std::string selected(const std::vector<std::string>& recs, const std::string& pattern, bool exclude, bool number)
{
    EXPECT_TRUE(ref::legal(pattern, false)) << pattern;
    std::string out;
    for (size_t k = 0; k < recs.size(); ++k)
        if ((ref::findpat(pattern, recs[k], false) == 1) != exclude)
            out += (number ? std::to_string(k + 1) + ": " : "") + recs[k];
    return out;
}

TEST(QuarnHostile, RandomBytes)
{
    // A megabyte of every byte value: raw, it ends at its first Ctrl-Z; with
    // Ctrl-Z taken out it goes through whole, each Record up to its first NUL,
    // carriage returns dropped. Each pattern is checked against the reference
    // matcher, Record by Record; excluding "\r", which no Record holds, gives
    // back every Record.
    std::string raw = randombytes(1 << 20, 6);
    std::string noeof = withoutctrlz(raw);
    struct {
        const char* what;
        const std::string& in;
        std::vector<std::string> args;  // flags, then the pattern
    } cases[] = {
        {"raw", raw, {"-x", "\\r"}},
        {"raw", raw, {"-n", "?"}},
        {"no Ctrl-Z", noeof, {"-x", "\\r"}},
        {"no Ctrl-Z", noeof, {"-n", "[\x80-\xff]z"}},
        {"no Ctrl-Z", noeof, {"-", "^[^a-z]*\\n&"}},
        {"no Ctrl-Z", noeof, {"-xn", "z$"}},
        {"no Ctrl-Z", noeof, {"-n", "\xe9?\xe9"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " " + c.args[0] + " " + c.args[1]);
        ref::TextRecords recs = ref::textrecords(c.in);
        ASSERT_FALSE(recs.toolong);
        bool exclude = c.args[0].find('x') != std::string::npos;
        bool number = c.args[0].find('n') != std::string::npos;
        std::string want = selected(recs.records, c.args[1], exclude, number);
        Result r = runbinary("quarn", c.args, c.in);
        expectrun(r, want, "", 0);
    }
}

TEST(QuarnHostile, HugeLinesAndNuls)
{
    // A 5 MB line without a newline is read in pieces of 134 characters, each
    // a Record unless it begins with "&" (one piece in 89 here); pieces come
    // back as they were, so a search that selects all gives the line back.
    const size_t MB5 = 5 << 20;
    std::string line = plaintext(MB5);
    size_t pieces = (MB5 + 133) / 134, joins = 0;
    for (size_t pos = 134; pos < MB5; pos += 134)
        joins += line[pos] == '&';
    ASSERT_GT(joins, 0u);
    std::string records = std::to_string(pieces - joins) + " matched\n";
    std::string nuls(1 << 20, '\0');
    size_t nulpieces = ((1 << 20) + 133) / 134;
    std::string numbers;
    for (size_t k = 1; k <= nulpieces; ++k)
        numbers += std::to_string(k) + ": ";
    std::string nullines, xs;
    for (int i = 0; i < 50000; ++i) {
        nullines += std::string("x\0y\n", 4) + std::string("\0\0\n", 3);
        xs += std::to_string(2 * i + 1) + ": x";
    }
    std::string midnul = "ab\n&c" + std::string("\0d\n&e\n", 6) + "f\n";
    runcases("quarn", {
        {{"-x", "\\n"}, line, line, "", 0},
        {{"?"}, line, line, "", 0},
        {{"-c", "?"}, line, records, "", 0},
        {{"-c", "^&"}, line, "0 matched\n", "", 0},
        {{"-c", "a*a*a*a*a*a*a*a*b"}, line, records, "", 0},
        {{"-c", "x*"}, nuls, "0 matched\n", "", 0},
        {{"-xc", "x*"}, nuls, std::to_string(nulpieces) + " matched\n", "", 0},
        {{"-x", "q"}, nuls, "", "", 0},
        {{"-xn", "q"}, nuls, numbers, "", 0},
        {{"-n", "x"}, nullines, xs, "", 0},
        {{"-c", "y"}, nullines, "0 matched\n", "", 0},
        {{"-n", "e"}, midnul, "1: ab\n&c&e\n", "", 0},
        {{"-n", "d"}, midnul, "", "", 0},
    });
}

TEST(QuarnHostile, BrokenStreams)
{
    // A write that fails is reported after the run, whatever else happened; a
    // read that fails ends the run; the options and patterns are settled
    // before any read.
    std::string big = repeat(std::string(99, 'a') + "\n", 3000);
    std::string help = testdata("help/quarn.txt");
    std::string rec2048 = std::string(99, 'y') + "\n" + repeat("&" + std::string(98, 'y') + "\n", 19) + "&" +
                          std::string(46, 'y') + "\n";
    ASSERT_EQ(rec2048.size(), 2048u);
    std::vector<std::string> eleven(11, "a");
    std::vector<StreamCase> cases = {
        {STDOUT_FULL, {"a"}, "a\n", "", "quarn: write error\n", 255},
        {STDOUT_FULL, {"a"}, big, "", "quarn: write error\n", 255},
        {STDOUT_FULL, {"-c", "a"}, big, "", "quarn: write error\n", 255},
        {STDOUT_FULL, {"z"}, big, "", "", 0},
        {STDOUT_FULL, {"-v"}, "", "", "quarn: write error\n", 255},
        {STDOUT_FULL, {}, "", "", "quarn: write error\n", 255},
        {STDOUT_FULL, {"a["}, "a\n", "", "quarn: illegal pattern", 255},
        {STDOUT_FULL, {"y"}, "y\n" + rec2048, "", TOOLONG + "quarn: write error\n", 255},
        {STDOUT_FULL, {"z"}, "y\n" + rec2048, "", TOOLONG, 255},
        {STDOUT_CLOSED, {"a"}, "a\n", "", "quarn: write error\n", 255},
        {STDOUT_CLOSED, {"-n", "a"}, big, "", "quarn: write error\n", 255},
        {STDOUT_CLOSED, {"-?"}, "", "", "quarn: write error\n", 255},
        {STDOUT_CLOSED, {"z"}, big, "", "", 0},
        {STDIN_CLOSED, {"a"}, "", "", "quarn: read error\n", 255},
        {STDIN_CLOSED, {"-c", "a"}, "", "", "quarn: read error\n", 255},
        {STDIN_CLOSED, {"-n"}, "", "", "quarn: read error\n", 255},
        {STDIN_CLOSED, {"-v"}, "", VERSION, "", 0},
        {STDIN_CLOSED, {}, "", help, "", 0},
        {STDIN_CLOSED, {"[a"}, "", "", "quarn: illegal pattern", 255},
        {STDIN_CLOSED, eleven, "", "", "quarn: too many patterns", 255},
        {STDIN_DIRECTORY, {"a"}, "", "", "quarn: read error\n", 255},
        {STDIN_DIRECTORY, {"-ax", "a", "b"}, "", "", "quarn: read error\n", 255},
        {STDIN_DIRECTORY, {"-v"}, "", VERSION, "", 0},
        {STDIN_DIRECTORY, {"-q"}, "", "quarn: invalid option\n" + help, "", 0},
    };
    runstreamcases("quarn", cases);
}

TEST(QuarnHostile, HugeArgumentLists)
{
    // 100 000 arguments, and single arguments of 100 KB (Linux takes at most
    // 128 KiB in one argument). A pattern is compiled whole, however long, and
    // is legal exactly when its compiled form fits in 135 bytes: a class that
    // repeats "-a" over 50 000 times has the one member "a".
    const size_t K100 = 100 * 1024;
    std::vector<std::string> patterns = manyargs(100000, "a");
    std::vector<std::string> badfirst = manyargs(100000, "[");
    std::vector<std::string> options = manyargs(99999, "-n");
    options.push_back("b");
    std::vector<std::string> dashes = manyargs(100000, "-");
    dashes.push_back("b");
    std::string oneclass = "[a" + repeat("-a", K100 / 2) + "]";
    ASSERT_GT(oneclass.size(), K100 - 100);
    std::string b65(65, 'b'), b66(66, 'b');
    std::string help = testdata("help/quarn.txt");
    runcases("quarn", {
        {patterns, "a\n", "", "quarn: too many patterns", 255},
        {badfirst, "a\n", "", "quarn: illegal pattern", 255},
        {options, "a\nb\n", "2: b\n", "", 0},
        {dashes, "a\nb\n", "b\n", "", 0},
        {{std::string(K100, 'a')}, "a\n", "", "quarn: illegal pattern", 255},
        {{repeat("a*", K100 / 2)}, "a\n", "", "quarn: illegal pattern", 255},
        {{repeat("\\\\", K100 / 2)}, "a\n", "", "quarn: illegal pattern", 255},
        {{"[" + std::string(K100, 'a') + "]"}, "a\n", "", "quarn: illegal pattern", 255},
        {{oneclass}, "a\nb\nca\n", "a\nca\n", "", 0},
        {{oneclass + "?" + b65}, "a" + b65 + "\na?" + b65 + "\n", "a?" + b65 + "\n", "", 0},
        {{oneclass + "?" + b66}, "a\n", "", "quarn: illegal pattern", 255},
        {{"-" + std::string(K100, 'n'), "b"}, "a\nb\n", "2: b\n", "", 0},
        {{"-" + std::string(K100, 'X'), "b"}, "a\nb\n", "a\n", "", 0},
        {{"-" + std::string(K100, 'c') + "v", "b"}, "a\nb\n", VERSION, "", 0},
        {{"-" + std::string(K100, 'a') + "q", "b"}, "a\nb\n", "quarn: invalid option\n" + help, "", 0},
    });
}

TEST(QuarnHostile, PatternsThatDefeatBacktracking)
{
    // Records where backtracking would try every way of sharing long runs
    // among the closures: continued Records of exactly 2047 characters, plain
    // lines of 133, and a line of 2047 read as 16 pieces. The verdicts follow
    // from the patterns: the closures may all be empty.
    auto record = [](char fill, char last) {
        std::string r = std::string(133, fill) + "\n";
        while (r.size() + 134 < 2047)
            r += "&" + std::string(132, fill) + "\n";
        r += '&';
        r.append(2047 - r.size() - 2, fill);
        r += last;
        r += '\n';
        return r;
    };
    std::string plainrec = record('a', 'a');
    std::string brec = record('a', 'b'), xrec = record('a', 'x');
    ASSERT_EQ(plainrec.size(), 2047u);
    ASSERT_EQ(brec.size(), 2047u);
    ASSERT_EQ(ref::textrecords(brec).records, std::vector<std::string>{brec});
    std::string continued = plainrec + brec + plainrec + xrec;
    std::string line133 = std::string(133, 'a') + "\n";
    std::string lines = repeat(line133, 40) + std::string(132, 'a') + "b\n" + repeat(line133, 40);
    std::string longline = std::string(2046, 'a') + "x\n";
    std::string lastpiece = std::string(2046 - 15 * 134, 'a') + "x\n";
    const std::string
        closures = "a*a*a*a*a*a*a*a*b",
        anys = "?*?*?*?*?*x",
        classes = "[a-c]*[^x]*[ab]*[^b]*[a-z]*[^\\n]*[ab]*b",
        anchored = "^a*a*a*a*a*a*a*a*$",
        across = "a*a*a*a*a*a*\\n&a*a*a*a*a*a*b\\n";
    runcases("quarn", {
        {{"-n", closures}, continued, "2: " + brec, "", 0},
        {{"-xc", closures}, continued, "3 matched\n", "", 0},
        {{"-n", anys}, continued, "4: " + xrec, "", 0},
        {{"-n", classes}, continued, "2: " + brec, "", 0},
        {{"-c", anchored}, continued, "4 matched\n", "", 0},
        {{"-n", across}, continued, "2: " + brec, "", 0},
        {{"-fn", closures}, continued, "2: " + brec, "", 0},
        {{"-a", closures, anys, classes}, continued, "", "", 0},
        {{"-ax", closures, anys}, continued, continued, "", 0},
        {{"-n", closures}, lines, "41: " + std::string(132, 'a') + "b\n", "", 0},
        {{"-c", classes}, lines, "1 matched\n", "", 0},
        {{"-c", anchored}, lines, "80 matched\n", "", 0},
        {{"-xc", anys}, lines, "81 matched\n", "", 0},
        {{"-n", anys}, longline, "16: " + lastpiece, "", 0},
        {{"-c", "^a*a*a*a*a*a*a*a*x"}, longline, "1 matched\n", "", 0},
        {{"-c", "a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*\\n"}, plainrec + longline, "2 matched\n", "", 0},
    });
}

TEST(QuarnHostile, EveryFailedAllocationEndsInAMessage)
{
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += plaintext(static_cast<size_t>(i % 150)) + "\n";
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"quarn", "-n", "a*b", "[0-9]?[A-F]"}, {"quarn", "-xaf", "\"q*z\"", "^!"}, {"quarn", "-c", "?$"}}) {
        SCOPED_TRACE(args.back());
        sweepallocations(QUARN, quarn::run, args, text, {"quarn: out of memory\n"});
        sweepallocations(QUARN, runexact, args, text, {"quarn: out of memory\n"});
    }
}

} // namespace
