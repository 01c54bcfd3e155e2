// SPDX-License-Identifier: MIT
#include "common/cmdline.h"
#include "tests/kit/check.h"
#include "tests/kit/inproc.h"

#include <gtest/gtest.h>

using namespace vemda;

namespace {

// Runs small program bodies in-process and checks their output, error text and exit code. runbody
// hands a body to runstreams with PROG and in-memory streams; a body either returns or is cut
// short by an option, a fatal message or an exception, and the Result shows what runstreams made
// of it. Sinks and closers that fail stand for a broken standard output. The help lines written
// here must stay in step with HELP.
void testhelp(TextOut& out)
{
    static constexpr std::string_view lines[] = {"help one", "\thelp two"};
    writehelp(out, lines);
}

const Program PROG{"prog", "prog last change 1/2/89", testhelp};

// A program that reports the letters it was given and its first operand.
void lettersbody(const Program& prog, Streams io, int argc, const char* const argv[])
{
    // Returns only when the body should go on: after version, help or an invalid option, the line
    // below must not appear. The operand index counts the program name, so no arguments give 1.
    OptionScan scan = scanletters(argc, argv, "AK", prog, io.out);
    io.out.put(scan.flags.has('A') ? "A" : "-");
    io.out.put(scan.flags.has('K') ? "K" : "-");
    io.out.put(" ");
    io.out.putnum(scan.first_operand);
    io.out.put("\n");
}

void wholebody(const Program& prog, Streams io, int argc, const char* const argv[])
{
    scanwhole(argc, argv, prog, io.out);
    io.out.put("operand\n");
}

// body run as "prog" with args, its standard output into the result or into
// sink, closed by closer.
Result runbody(Body body, std::vector<std::string> args, TextOut::Sink sink = nullptr,
               TextOut::Closer closer = nullptr)
{
    args.insert(args.begin(), "prog");
    Result r;
    TextIn in(memsource(""));
    // With a sink of the caller's own, nothing reaches r.out, so those tests expect empty output
    // whatever the body wrote.
    TextOut out(sink ? sink : memsink(r.out), closer);
    TextOut err(memsink(r.err));
    r.code = runstreams(PROG, body, args, {in, out, err});
    return r;
}

const std::string HELP = "help one\n\thelp two\n";
const std::string VERSION = "prog last change 1/2/89\n";
// An invalid option prints its message and the help on standard output and exits with 0, as the
// table below expects.
const std::string INVALID = "prog: invalid option\n" + HELP;

TEST(Cmdline, ScanLettersTable)
{
    // Letters act from left to right, so "-vx" gives the version before x is seen, while "-xv" is
    // invalid. A lone "-" is passed over, and the first operand ends the scan: in "-a x -k" the k
    // is not set.
    struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{}, "-- 1\n"},
        {{"-a"}, "A- 2\n"},
        {{"-KA", "x"}, "AK 2\n"},
        {{"-a", "-a", "-k"}, "AK 4\n"},
        {{"-"}, "-- 2\n"},
        {{"x", "-a"}, "-- 1\n"},
        {{"-a", "x", "-k"}, "A- 2\n"},
        {{"-vx"}, VERSION},
        {{"-aV", "-q"}, VERSION},
        {{"-xv"}, INVALID},
        {{"--"}, INVALID},
        {{"-a1"}, INVALID},
        {{"-\xe1"}, INVALID},
        {{"-?"}, HELP},
        {{"-a?v"}, HELP},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        expectrun(runbody(lettersbody, c.args), c.out, "", 0);
    }
}

TEST(Cmdline, ScanWholeTable)
{
    // Only a first argument that is exactly the option counts, so "-vv" and a "-v" after "file"
    // are left to the body.
    struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"-v"}, VERSION}, {{"-V", "x"}, VERSION},  {{"-?"}, HELP},
        {{"-vv"}, "operand\n"}, {{}, "operand\n"}, {{"file", "-v"}, "operand\n"},
    };
    for (const auto& c : cases)
        expectrun(runbody(wholebody, c.args), c.out, "", 0);
}

TEST(Cmdline, StreqiTable)
{
    // "[" and "{", like 0xc9 and 0xe9, differ only in bit 0x20; they must stay unequal because
    // only ASCII letters fold.
    struct {
        const char *a, *b;
        int equal;
    } cases[] = {
        {"-v", "-V", 1}, {"-vv", "-V", 0}, {"", "", 1},       {"", "a", 0},
        {"abc", "ABC", 1}, {"\xe9", "\xc9", 0}, {"[", "{", 0}, {"a", "ab", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(streqi(c.a, c.b), c.equal) << c.a << " " << c.b;
}

void fatalbody(const Program&, Streams io, int, const char* const[])
{
    io.out.put("before\n");
    // The text has no newline and none is added, so a write error reported later follows directly
    // on the same line.
    fatalmsg("prog: broken");
}

void readerrorbody(const Program&, Streams io, int, const char* const[])
{
    io.out.put("partial\n");
    throw ReadError{};
}

void outofmemorybody(const Program&, Streams io, int, const char* const[])
{
    io.out.put("partial\n");
    throw std::bad_alloc();
}

void numberedfatalbody(const Program& prog, Streams, int, const char* const[])
{
    fatalmsg(Message(prog.name).add(": limit ").addnum(-32768).add("\n"));
}

// Writes far more than one block, as a filter on an endless input does.
void floodbody(const Program&, Streams io, int, const char* const[])
{
    // Each put exceeds a block, so the sink is called while the body still runs, not just at the
    // end.
    for (int i = 0; i < 100; ++i)
        io.out.put(std::string(TextOut::BLOCK + 1, 'f'));
}

TEST(Cmdline, ExitPathFatalErrorsKeepEarlierOutput)
{
    expectrun(runbody(fatalbody, {}), "before\n", "prog: broken", 255);
    expectrun(runbody(readerrorbody, {}), "partial\n", "prog: read error\n", 255);
    expectrun(runbody(outofmemorybody, {}), "partial\n", "prog: out of memory\n", 255);
    expectrun(runbody(numberedfatalbody, {}), "", "prog: limit -32768\n", 255);
}

TEST(Cmdline, ExitPathTheFirstFailedWriteEndsTheRunAndIsNotTriedAgain)
{
    int calls = 0;
    auto full = [&calls](const char*, size_t) {
        ++calls;
        return false;
    };
    expectrun(runbody(floodbody, {}, full), "", "prog: write error\n", 255);
    // One call shows that neither the remaining puts nor the final flush went back to the sink.
    EXPECT_EQ(calls, 1);
}

TEST(Cmdline, ExitPathStandardOutputIsClosedAndAFailedCloseIsAWriteError)
{
    int closes = 0;
    auto counted = [&closes] {
        ++closes;
        return true;
    };
    expectrun(runbody(wholebody, {}, nullptr, counted), "operand\n", "", 0);
    EXPECT_EQ(closes, 1);
    // The sink has already taken the text when the close fails, so the output is complete and yet
    // the exit code is 255.
    auto lost = [] { return false; };
    expectrun(runbody(wholebody, {}, nullptr, lost), "operand\n", "prog: write error\n", 255);
    expectrun(runbody(fatalbody, {}, nullptr, lost), "before\n", "prog: brokenprog: write error\n", 255);
}

TEST(Cmdline, MessageIsCutAtItsCapacity)
{
    std::string longer(Message::CAPACITY + 10, 'm');
    EXPECT_EQ(Message(longer).text(), longer.substr(0, Message::CAPACITY));
    // Adding to a full message drops the new text and leaves the size as it was.
    EXPECT_EQ(Message(longer).add("x").addnum(7).text().size(), Message::CAPACITY);
}

TEST(Cmdline, ExitPathAFailedWriteIsAnError)
{
    auto full = [](const char*, size_t) { return false; };
    // The version alone would exit with 0; losing its text turns that into 255.
    expectrun(runbody(lettersbody, {"-v"}, full), "", "prog: write error\n", 255);
    expectrun(runbody(fatalbody, {}, full), "", "prog: brokenprog: write error\n", 255);
}

} // namespace
