// SPDX-License-Identifier: MIT
#include "common/contline.h"
#include "quarn/quarn.h"
#include "tests/kit/check.h"
#include "tests/kit/gen.h"
#include "tests/kit/inproc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vemda;
using namespace vemda::quarn;

namespace {

// Tests quarn's search two ways. A fixed table of command lines with their exact output, error
// text and exit code goes through the whole program, and then in process through both run and
// runexact with several read block sizes. After that, random inputs compare run with runexact, so
// those tests show that the two agree while the table settles what is right. The last test covers
// streams that fail. Input generators use fixed seeds, so a failing trial can be repeated.
const std::string HELP = testdata("help/quarn.txt");
// Where the help pauses for a key on a terminal.
const std::string MORE = "--MORE--\n";
const std::string VERSION = testdata("version/quarn.txt");
// Must stay below HELP: constants in one file are initialized in order of definition, and this one
// copies HELP's text.
const std::string INVALID = "quarn: invalid option\n" + HELP;
// Has no newline at the end, and the comparison is exact.
const std::string TOOLONG = "fgetsc: continued line too long";

std::string repeat(const std::string& s, int n)
{
    std::string r;
    for (int k = 0; k < n; ++k)
        r += s;
    return r;
}

// A continued Record of exactly n characters: "x" lines joined by "&" lines.
std::string continued(size_t n)
{
    // Every full line is 100 characters with its newline, so n must be at least 100. For 2047,
    // this line and 19 "&" lines make 2000.
    std::string r = std::string(99, 'x') + "\n";
    while (r.size() + 100 <= n)
        r += "&" + std::string(98, 'y') + "\n";
    // The "&" and the newline take 2 of the characters still due: for 2047, 47 are left, so 45
    // "z". A remainder of exactly 1 would make the unsigned count wrap, so n must not be one more
    // than a multiple of 100.
    if (r.size() < n)
        r += "&" + std::string(n - r.size() - 2, 'z') + "\n";
    return r;
}

// Each row holds the arguments, the input, then the expected output, error text and exit code.
// Both table tests use these rows, so a new row must hold for run and for runexact, whatever the
// block size.
std::vector<Case> cases()
{
    // 134 characters fill one piece exactly, so whatever follows a134, even a lone newline, starts
    // a new Record unless it is "&".
    std::string a134(134, 'a'), z66(66, 'z');
    std::vector<std::string> eleven(11, "a");
    std::vector<std::string> badthird = eleven;
    // Eleven patterns are one too many, yet the expected message is about the illegal third:
    // patterns are settled in order and the first error ends the run.
    badthird[2] = "[";
    // 152 characters of pattern but a class with the single member "a": what counts is the
    // compiled size, not the length of the text.
    std::string longpat = "[" + repeat("a-a", 50) + "]";
    // Folded before it is compiled: "[a-Z]" has 3 members and "[A-Z]" 26, so
    // these fit their slot only unfolded; "[A-z]" has 58, so those only folded.
    std::string lowup = repeat("[a-Z]", 5), upup = repeat("[A-z]", 3);
    std::string lots = repeat("a\n", 40000);
    // The longest Record that is accepted; the fatal rows use 2048, one character more.
    std::string rec2047 = continued(2047);
    // A Record cut at a NUL has no newline, so the next one follows on the same output line:
    // "ab\0cd\nb\n" gives "1: ab2: b\n". Inputs holding a NUL need their length spelled out, or
    // the string would stop there. In the last two rows "-n" has already written "1: y" when the
    // long Record ends the run, while "-c" writes its count only at the end and so leaves nothing.
    return {
        // Options, help and version.
        {{}, "abc\n", HELP, "", 0},
        {{"-?"}, "abc\n", HELP, "", 0},
        {{"-v"}, "", VERSION, "", 0},
        {{"-xv", "abc"}, "", VERSION, "", 0},
        {{"-vq"}, "", VERSION, "", 0},
        {{"-qv"}, "abc\n", INVALID, "", 0},
        {{"--", "abc"}, "abc\n", INVALID, "", 0},
        {{"-n"}, "a\nb\n", "", "", 0},
        {{"-a"}, "a\nb\n", "a\nb\n", "", 0},
        {{"-x"}, "a\nb\n", "a\nb\n", "", 0},
        {{"-c"}, "a\nb\n", "0 matched\n", "", 0},
        {{"-ac"}, "a\nb\n", "2 matched\n", "", 0},
        {{"-c", "a"}, "", "0 matched\n", "", 0},
        {{"abc"}, "", "", "", 0},
        {{"-", "a"}, "a\nb\n", "a\n", "", 0},
        {{"-A", "abc"}, "abc\nx\n", "abc\n", "", 0},
        {{"abc", "-x"}, "abc\n-x\nzz\n", "abc\n-x\n", "", 0},
        {{"-n", "b"}, "a\nb\nc\n", "2: b\n", "", 0},
        {{"-cn", "abc"}, "abc\nabc\nx\n", "2 matched\n", "", 0},
        {{"-f", "abc"}, "xabcx\nXABCX\nxyz\n", "xabcx\nXABCX\n", "", 0},
        {{"-f", "[a-c]x"}, "BX\nbx\ndx\n", "BX\nbx\n", "", 0},
        {{"-f", "a\\n"}, "xa\nab\n", "xa\n", "", 0},
        {{"-F", "\xe9"}, "\xe9\n\xc9\n", "\xe9\n", "", 0},
        {{lowup}, "aZ-Za\nab\n", "aZ-Za\n", "", 0},
        {{"-f", lowup}, "a\n", "", "quarn: illegal pattern", 255},
        {{upup}, "a\n", "", "quarn: illegal pattern", 255},
        {{"-f", upup}, "a_c\nabc\n", "abc\n", "", 0},
        // The selection rule with two patterns.
        {{"a", "b"}, "ab\na\nb\nc\n", "ab\na\nb\n", "", 0},
        {{"-a", "a", "b"}, "ab\na\nb\nc\n", "ab\n", "", 0},
        {{"-x", "a", "b"}, "ab\na\nb\nc\n", "c\n", "", 0},
        {{"-ax", "a", "b"}, "ab\na\nb\nc\n", "a\nb\nc\n", "", 0},
        {{"-axn", "a", "b"}, "ab\na\nb\nc\n", "2: a\n3: b\n4: c\n", "", 0},
        {{"-a", "x*", "b"}, "ab\na\n", "ab\n", "", 0},
        {{"x*", "b"}, "ab\na\n", "ab\na\n", "", 0},
        {{"-a", "x*"}, "ab\nx\n", "ab\nx\n", "", 0},
        {{"-a", "[0-9]", "x*"}, "a1\nx\n", "a1\n", "", 0},
        // Records: continuations, pieces, NUL, CR, Ctrl-Z, the last line.
        {{"-n", "c"}, "a\n&b\nc\n&d\nxx\n", "2: c\n&d\n", "", 0},
        {{"-n", "b"}, "a\n&b\n", "1: a\n&b\n", "", 0},
        {{"-n", "x"}, "a\n&b\n&c\nx\n", "2: x\n", "", 0},
        {{"abc$"}, "abc\n&x\nabc", "abc\n&x\n", "", 0},
        {{"^$"}, "\n&x\ny\n\n", "\n&x\n\n", "", 0},
        {{"a?&"}, "a\n&c\n", "", "", 0},
        {{"a\\n&"}, "a\n&c\n", "a\n&c\n", "", 0},
        {{"b"}, "a\nb", "b", "", 0},
        {{"-n", "z"}, a134 + z66 + "\n", "2: " + z66 + "\n", "", 0},
        {{"-n", "a$"}, a134 + "\n", "", "", 0},
        {{"-n", "^$"}, a134 + "\n", "2: \n", "", 0},
        {{"-n", "&"}, a134 + "&b\nc\n", "1: " + a134 + "&b\n", "", 0},
        {{"-n", "b"}, std::string("ab\0cd\nb\n", 8), "1: ab2: b\n", "", 0},
        {{"-nx", "q"}, std::string("\0abc\nz\n", 7), "1: 2: z\n", "", 0},
        {{"\\r"}, "a\r\nb\n", "", "", 0},
        {{"-c", "a$"}, "a\r\nb\r\na\r\n", "2 matched\n", "", 0},
        {{"b"}, "a\nb\n\x1a" "b\n", "b\n", "", 0},
        {{"c\\n"}, "abc\nc\n", "abc\nc\n", "", 0},
        {{"\\nx"}, "a\nx\n", "", "", 0},
        {{"^\\n&a"}, "\n&abc\n", "\n&abc\n", "", 0},
        {{"^The"}, "The a\nxThe\nThe\n", "The a\nThe\n", "", 0},
        {{"-x", "^The"}, "The a\nxThe\nThe\n", "xThe\n", "", 0},
        {{"[0-9][0-9]*"}, "a1\nb\nc22\n", "a1\nc22\n", "", 0},
        {{"-xn", "[0-9][0-9]*"}, "a1\nb\nc22\nd\n", "2: b\n4: d\n", "", 0},
        {{"-n", "^[0-9]"}, "a1\n1b\n\n22\n", "2: 1b\n4: 22\n", "", 0},
        {{"-c", "x"}, "", "0 matched\n", "", 0},
        {{longpat}, "a\nb\n", "a\n", "", 0},
        {{"-c", "a"}, lots, "40000 matched\n", "", 0},
        {{"-n", "b"}, lots + "b\n", "40001: b\n", "", 0},
        {{"-n", "y"}, rec2047 + "y\n", "1: " + rec2047 + "2: y\n", "", 0},
        // Fatal errors.
        {eleven, "a\n", "", "quarn: too many patterns", 255},
        {badthird, "a\n", "", "quarn: illegal pattern", 255},
        {{"a**"}, "a\n", "", "quarn: illegal pattern", 255},
        {{"-n", "[abc"}, "a\n", "", "quarn: illegal pattern", 255},
        {{"-n", "y"}, "y\n" + continued(2048) + "y\n", "1: y\n", TOOLONG, 255},
        {{"-c", "y"}, "y\n" + continued(2048), "", TOOLONG, 255},
    };
}

// quarn's run or runexact in process with args, the input read in blocks of block bytes.
Result inproc(Body body, const std::vector<std::string>& args, const std::string& input, size_t block)
{
    // The program's name comes first, as in argv.
    std::vector<std::string> line{"quarn"};
    line.insert(line.end(), args.begin(), args.end());
    InProc how;
    how.input = input;
    how.blocks = {block};
    return runinproc(QUARN, body, line, how);
}

} // namespace

TEST(Quarn, EndToEnd) { runcases("quarn", cases()); }

TEST(Quarn, InPlaceAndRecordByRecordBothPassTheTable)
{
    for (const Case& c : cases()) {
        if (c.out.find(MORE) != std::string::npos)
            continue;  // the pause would wait on this process's terminal
        // Blocks of one byte put a block boundary at every place in a line, a "\n&" pair or a
        // Record.
        for (size_t block : {size_t{1}, size_t{5}, size_t{64}, TextIn::BLOCK}) {
            SCOPED_TRACE((c.args.empty() ? std::string("no arguments") : c.args[0]) + " block " + std::to_string(block));
            expectrun(inproc(quarn::run, c.args, c.in, block), c.out, c.err, c.code);
            expectrun(inproc(runexact, c.args, c.in, block), c.out, c.err, c.code);
        }
    }
}

TEST(Quarn, InPlaceSameAsRecordByRecord)
{
    // Every way the in-place search picks its method, on inputs that mix plain
    // lines with everything that is not: continuations, long lines, NULs.
    const std::vector<std::vector<std::string>> patterns = {
        {"the"}, {"t?e"}, {"th[a-z]*e"}, {"^the"}, {"^\\nt"}, {"e$"}, {"e\\n"}, {"[0-9][0-9]*"}, {"[^a-z ]"},
        {"x*"},  {"^"},   {"the", "0"},  {"the", "[0-9]"}, {"^t", "e$"}, {"\\n&"}, {"h\\nt"}, {"T"}, {"\xe9"},
        {"e", "h", "t"}, {"^$"}, {"&"}, {"^[0-9]"}, {"^[te]*h"}, {"[^a-z ]*[0-9]$"}, {}, {"the", "e t", "T01", "&th"},
    };
    // Each set starts with a "-" argument, if only a bare one, because one pattern set is empty
    // and a call without any argument writes the help instead of searching.
    const char* optsets[] = {"-", "-n", "-c", "-x", "-xn", "-xc", "-a", "-an", "-ax", "-f", "-fn", "-fx", "-fa"};
    // The newline must stay last: the loop that fills a line draws from all but the last
    // character, so lines end only where that is decided below.
    const std::string alphabet = "theTHE e t0123\xe9&\n";
    Gen gen(99);
    auto any = [&](size_t n) { return gen.below(n); };
    for (int trial = 0; trial < 4000; ++trial) {
        std::string in;
        size_t lines = any(60);
        for (size_t l = 0; l < lines; ++l) {
            size_t kind = any(20);
            // One line in twenty has 130 to 139 characters, around the cut at 134; one in twenty
            // has 200 to 349, two or three pieces; the others stay under 40.
            size_t len = kind == 0 ? 130 + any(10) : kind == 1 ? 200 + any(150) : any(40);
            if (any(8) == 0)
                in += '&';
            for (size_t k = 0; k < len; ++k)
                in += alphabet[any(alphabet.size() - 1)];
            // Put after the line's text, a NUL hides the newline from the Record, which then ends
            // without one.
            if (any(40) == 0)
                in += '\0';
            if (any(40) == 0)
                in += '\r';
            // One line in thirty gets no newline and runs into the next, or ends the text
            // unfinished.
            if (any(30) != 0)
                in += '\n';
        }
        // Ctrl-Z ends the text, so "after" must not be searched. The literal is split because "a"
        // and "f" are hex digits and would be taken into the escape.
        if (any(20) == 0)
            in += "\x1a" "after\n";
        std::vector<std::string> args{optsets[any(std::size(optsets))]};
        for (const std::string& p : patterns[any(patterns.size())])
            args.push_back(p);
        // The bound must equal the number of sizes listed.
        size_t block = std::vector<size_t>{1, 3, 64, 100, 333, 4096, TextIn::BLOCK}[any(7)];
        // The reference always reads in full blocks, so a difference can come from the method or
        // from the block size.
        Result exact = inproc(runexact, args, in, TextIn::BLOCK);
        ASSERT_EQ(inproc(quarn::run, args, in, block), exact) << args[0] << " " << (args.size() > 1 ? args[1] : "")
                                                         << " block " << block << " input '" << in << "'";
    }
}

TEST(Quarn, InPlaceSameAsRecordByRecordAroundPieceCuts)
{
    // Where the search reads only the Records around its hits, long lines are
    // cut into 134-character pieces in place: hits inside, across and at the
    // cuts, "&" at a cut joining pieces (up to the fatal length) and "&"
    // inside pieces, NULs next to hits, a line that begins with "&", Records
    // that begin at a cut for "^".
    const std::vector<std::vector<std::string>> patterns = {
        {"the"}, {"^the"}, {"the$"}, {"e\\n"}, {"[0-9][0-9]*"}, {"?*t?*0"}, {"&"}, {"\\n&"}, {"0"},
        {"t", "h"}, {"the", "[0-9]"}, {"h?*e"}, {"^"}, {"[^a-z &]"}, {"[0-9]h*"}, {"e*[0-9]t*"}, {"[0-9]t"},
        {"?*e?*0"}, {"h?*0", "t"}, {"e?*t?*h", "0"}, {"[0-9][0-9]"}, {"[0-9]*[0-9][eh]"}, {"the", "e 0", "0&t", " e "},
    };
    const char* optsets[] = {"-", "-c", "-x", "-n", "-xc", "-xn", "-a", "-ax", "-f", "-fc"};
    const std::string alphabet = "the the e  0&";
    Gen gen(7);
    auto any = [&](size_t n) { return gen.below(n); };
    for (int trial = 0; trial < 3000; ++trial) {
        std::string in;
        for (size_t l = 0, lines = any(12); l < lines; ++l) {
            size_t kind = any(10);
            // The last kind, 1900 to 2699 characters, reaches both sides of the 2047-character
            // limit once its pieces are joined.
            size_t len = kind < 4 ? any(40) : kind < 6 ? 128 + any(12) : kind < 9 ? 135 + any(500) : 1900 + any(800);
            bool joined = kind == 9 && any(2) == 0;  // "&" at every cut: a Record past the limit
            std::string line;
            for (size_t k = 0; k < len; ++k)
                line += alphabet[any(alphabet.size())];
            // Writes over the line without lengthening it, and stops at its end, so the cuts stay
            // where they were.
            auto the = [&](size_t at) {
                for (size_t k = 0; k < 3 && at + k < len; ++k)
                    line[at + k] = "the"[k];
            };
            for (size_t cut = PIECEMAX; cut < len; cut += PIECEMAX) {
                // Joined lines get "&" at every cut. Otherwise one cut in six gets "&", one has
                // "the" starting at it, one has "th" before it and "e" after, and half keep their
                // random text.
                size_t what = joined ? 0 : any(6);
                if (what == 0)
                    line[cut] = '&';
                else if (what == 1)
                    the(cut);
                else if (what == 2)
                    the(cut - 2);
            }
            // The test for an empty line comes first, since there would be no position to draw.
            if (!line.empty() && any(15) == 0)
                line[any(line.size())] = '\0';
            // Added once the cuts are planted, so in such a line the planted text sits one
            // character past each cut.
            if (any(15) == 0)
                in += '&';
            in += line;
            if (l + 1 < lines || any(4) != 0)
                in += '\n';
        }
        std::vector<std::string> args{optsets[any(std::size(optsets))]};
        for (const std::string& p : patterns[any(patterns.size())])
            args.push_back(p);
        size_t block = std::vector<size_t>{1, 7, 135, 1000, TextIn::BLOCK}[any(5)];
        Result exact = inproc(runexact, args, in, TextIn::BLOCK);
        ASSERT_EQ(inproc(quarn::run, args, in, block), exact) << args[0] << " " << (args.size() > 1 ? args[1] : "")
                                                         << " block " << block << " input '" << in << "'";
    }
}

TEST(Quarn, StreamFailures)
{
    runstreamcases("quarn", {
        {STDOUT_FULL, {"a"}, "a\n", "", "quarn: write error\n", 255},
        {STDIN_DIRECTORY, {"a"}, "", "", "quarn: read error\n", 255},
    });

    // What was selected before a read error stays written.
    InProc how;
    // Arrives as "a\nb", "\na\n", "las", "t", and then the read fails. "last" holds an "a" too,
    // but its line never ended, so it is not written.
    how.input = "a\nb\na\nlast";
    how.blocks = {3};
    how.readfail = true;
    expectrun(runinproc(QUARN, quarn::run, {"quarn", "a"}, how), "a\na\n", "quarn: read error\n", 255);
}
