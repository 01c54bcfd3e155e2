// SPDX-License-Identifier: MIT
// Every program under the faults that a hostile environment brings: an output
// that is gone or full, an input that never ends, special files as input, and
// resource limits set before the program starts.
#include "tests/kit/check.h"
#include "tests/kit/envvar.h"
#include "tests/kit/gen.h"
#include "tests/kit/tempfile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

std::string readfile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

std::string writeerror(const std::string& prog) { return prog + ": write error\n"; }
std::string outofmemory(const std::string& prog) { return prog + ": out of memory\n"; }

// A program with work that writes output for as long as its input lasts (or,
// for tallen, for as long as it is let run), and the first bytes it writes.
struct Flood {
    std::string prog;
    std::vector<std::string> args;
    std::string input;  // written again and again
    std::string first;
};

const std::vector<Flood> FLOODS{
    {"quarn", {"y"}, "y\n", "y"},
    {"colpik", {"1-1"}, "y\n", "y"},
    {"blisk", {"/dev/stdin"}, "\t\n", "1"},
    {"tallen", {"x-00-0001", "2000000000"}, "", "x"},
};

TEST(FaultsOutputGone, EveryFilterStopsAtTheFirstFailedWrite)
{
    for (const Flood& f : FLOODS) {
        // Windows has no name for a descriptor that blisk could open.
        if (windowsbuild() && f.args[0] == "/dev/stdin")
            continue;
        SCOPED_TRACE(f.prog);
        RunSpec gone;
        gone.args = f.args;
        gone.input = f.input;
        gone.endless = true;
        gone.sigpipe_ignored = true;
        gone.out_limit = f.first.size();
        expectrun(runbinary(f.prog, gone), f.first, writeerror(f.prog), 255);

        RunSpec full = gone;
        full.out_limit = SIZE_MAX;
        full.out = RunSpec::Out::DevFull;
        expectrun(runbinary(f.prog, full), "", writeerror(f.prog), 255);
    }
}

TEST(FaultsOutputGone, ArvelReportsItsCountThenTheWriteError)
{
    RunSpec gone;
    gone.input = "b\na\n";
    gone.sigpipe_ignored = true;
    gone.out_limit = 0;
    expectrun(runbinary("arvel", gone), "", "arvel: 2 input lines\n" + writeerror("arvel"), 255);
    RunSpec full;
    full.input = "b\na\n";
    full.out = RunSpec::Out::DevFull;
    expectrun(runbinary("arvel", full), "", "arvel: 2 input lines\n" + writeerror("arvel"), 255);
}

TEST(FaultsOutputGone, ArvelOnAnEndlessInputStopsAtItsTableLimit)
{
    // Nothing is written before the whole input is in: the table fills first.
    for (RunSpec::Out out : {RunSpec::Out::Pipe, RunSpec::Out::DevFull}) {
        RunSpec s;
        s.input = "y\n";
        s.endless = true;
        s.sigpipe_ignored = true;
        s.out = out;
        expectrun(runbinary("arvel", s), "", "arvel: too much input. Lines(-1) or char(-2): -1\n", 255);
    }
}

// blisk is left out: it opens its file anew, and an open of a FIFO waits for
// a writer, as any reader's does.
TEST(FaultsSpecialInput, AFifoIsReadLikeAPipe)
{
    struct {
        std::string prog;
        std::vector<std::string> args;
        std::string out, err;
    } cases[] = {
        {"quarn", {"x"}, "x1\nx2\n", ""},
        {"colpik", {"2-2"}, "1\n\t\n2\n", ""},
        {"arvel", {}, "b\tz\nx1\nx2\n", "arvel: 3 input lines\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prog);
        RunSpec s;
        s.args = c.args;
        s.in = RunSpec::In::Fifo;
        s.input = "x1\nb\tz\nx2\n";
        expectrun(runbinary(c.prog, s), c.out, c.err, 0);
    }
}

TEST(FaultsSpecialInput, AFileThatGrowsOrShrinksWhileRead)
{
    // A file that another process changes while it is read: grown, it is
    // read to one of its ends, as it was or as it became; shrunk, to a place
    // between, the lines before it as they were.
    std::string text;
    for (int i = 0; text.size() < (16u << 20); ++i)
        text += "line " + std::to_string(i) + " of a file that changes\n";
    for (bool grow : {true, false}) {
        SCOPED_TRACE(grow ? "grows" : "shrinks");
        TempFile file(text);
        RunSpec s;
        s.args = {"1-9"};
        s.in = RunSpec::In::File;
        s.infile = file.path();
        Result before = runbinary("colpik", s);
        std::thread change([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (grow)
                std::ofstream(file.path(), std::ios::binary | std::ios::app) << "the end of it\n";
            else
                EXPECT_EQ(truncate(file.path().c_str(), static_cast<off_t>(text.size() / 2)), 0);
        });
        Result r = runbinary("colpik", s);
        change.join();
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.code, 0);
        if (grow) {
            EXPECT_TRUE(r.out == before.out || r.out == before.out + "the end o\n");
        } else {
            // The last line may be cut where the file now ends.
            size_t whole = r.out.empty() ? 0 : r.out.rfind('\n', r.out.size() - 2) + 1;
            EXPECT_TRUE(before.out.starts_with(r.out.substr(0, whole)));
            EXPECT_LE(r.out.size(), before.out.size());
        }
    }
}

TEST(FaultsSpecialInput, DevZeroEndsAtALimitOrAtTheOutput)
{
    RunSpec sort;
    sort.in = RunSpec::In::File;
    sort.infile = "/dev/zero";
    expectrun(runbinary("arvel", sort), "", "arvel: too much input. Lines(-1) or char(-2): -1\n", 255);

    // Every line is NULs: each one yields an empty output line. The first
    // write comes after a block of them, some 130 MB of input: too long a
    // wait under a memory checker.
    if (wrapped())
        GTEST_SKIP() << "a wrapper takes too long over 130 MB";
    RunSpec cut = sort;
    cut.args = {"1-3"};
    cut.sigpipe_ignored = true;
    cut.out_limit = 3;
    expectrun(runbinary("colpik", cut), "\n\n\n", writeerror("colpik"), 255);
}

// One ordinary run of a program: the same arguments and input under a limit.
struct Work {
    std::string prog;
    std::vector<std::string> args;
    std::string input;
};

std::string numberlines(int n)
{
    std::string text;
    for (int i = n; i > 0; --i)
        text += std::to_string(i * 7919 % 10007) + " line " + std::to_string(i) + "\n";
    return text;
}

// Work with more than a few KB of output, from every program.
std::vector<Work> bigwork()
{
    std::string lines = numberlines(2000);
    std::string tabbed;
    for (int i = 0; i < 1000; ++i)
        tabbed += "tab\there " + std::to_string(i) + "\n";
    return {
        {"arvel", {}, lines},
        {"arvel", {"-n"}, lines},
        {"arvel", {"-kf", "3-9", "1-2"}, lines},
        {"quarn", {"-n", "line", "1?3*"}, lines},
        {"colpik", {"1-4", "6-30"}, lines},
        {"blisk", {"/dev/stdin"}, tabbed},
        {"tallen", {"x-00-0001", "3000"}, ""},
    };
}

Result runlimited(const Work& w, std::vector<std::pair<int, rlim_t>> limits)
{
    RunSpec s;
    s.args = w.args;
    s.input = w.input;
    s.limits = std::move(limits);
    return runbinary(w.prog, s);
}

TEST(FaultsLimits, EveryProgramWorksInASmallStack)
{
    if (wrapped())
        GTEST_SKIP() << "a wrapper needs stack of its own";
    expectrun(runlimited({"arvel", {}, "b\na\n"}, {{RLIMIT_STACK, 128 * 1024}}), "a\nb\n", "arvel: 2 input lines\n",
              0);
    std::vector<Work> work = bigwork();
    work.push_back({"arvel", {}, numberlines(6000)});
    work.push_back({"arvel", {"-n"}, numberlines(6000)});
    for (const Work& w : work) {
        SCOPED_TRACE(w.prog + " " + (w.args.empty() ? "" : w.args[0]));
        Result free = runlimited(w, {});
        ASSERT_EQ(free.code, 0);
        expectrun(runlimited(w, {{RLIMIT_STACK, 64 * 1024}}), free.out, free.err, 0);
    }
}

TEST(FaultsLimits, AFileSizeLimitIsAWriteError)
{
    if (wrapped())
        GTEST_SKIP() << "a wrapper writes files of its own";
    constexpr size_t LIMIT = 4096;
    for (const Work& w : bigwork()) {
        SCOPED_TRACE(w.prog + " " + (w.args.empty() ? "" : w.args[0]));
        Result free = runlimited(w, {});
        ASSERT_EQ(free.code, 0);
        ASSERT_GT(free.out.size(), LIMIT);
        TempFile file("");
        RunSpec s;
        s.args = w.args;
        s.input = w.input;
        s.out = RunSpec::Out::File;
        s.outfile = file.path();
        s.limits = {{RLIMIT_FSIZE, LIMIT}};
        expectrun(runbinary(w.prog, s), "", free.err + writeerror(w.prog), 255);
        EXPECT_TRUE(samebytes(readfile(file.path()), free.out.substr(0, LIMIT)));
    }
}

TEST(FaultsLimits, OneDescriptorBeyondTheStandardStreamsIsEnough)
{
    if (wrapped())
        GTEST_SKIP() << "a wrapper needs descriptors of its own";
    TempFile file("a\tb\n");
    expectrun(runlimited({"blisk", {file.path()}, ""}, {{RLIMIT_NOFILE, 4}}), "1: a<ht>b\n", "", 0);
    for (const Work& w : bigwork()) {
        SCOPED_TRACE(w.prog + " " + (w.args.empty() ? "" : w.args[0]));
        Result free = runlimited(w, {});
        expectrun(runlimited(w, {{RLIMIT_NOFILE, 4}}), free.out, free.err, 0);
    }
}

// Lines of 40 random "a" and "b": ten patterns that look 40 to 49 characters
// past an "a" meet ever new sets of positions, and their automata grow.
std::string automatonfood()
{
    Gen gen(12);
    std::string text;
    for (int line = 0; line < 20000; ++line) {
        for (int i = 0; i < 40; ++i)
            text += gen.chance(2) ? 'a' : 'b';
        text += '\n';
    }
    return text;
}

TEST(FaultsLimits, QuarnOutOfMemoryKeepsWhatItWrote)
{
    if (wrapped())
        GTEST_SKIP() << "a wrapper needs memory of its own";
    std::vector<std::string> patterns;
    for (size_t n = 40; n <= 49; ++n) {
        patterns.emplace_back(n + 1, '?');
        patterns.back().front() = 'a';
    }
    std::string hit(62, 'b');
    hit.front() = 'a';
    hit.back() = '\n';
    // One thread: with several, the others' automata may fill the 8 MB
    // before the first Record is decided, and then nothing was written.
    EnvVar threads("VEMDA_THREADS", "1");
    Result r = runlimited({"quarn", patterns, hit + automatonfood()}, {{RLIMIT_AS, 8 << 20}});
    expectrun(r, hit, outofmemory("quarn"), 255);
}

TEST(FaultsLimits, ArvelOutOfMemoryIsAFullStore)
{
    if (wrapped())
        GTEST_SKIP() << "a wrapper needs memory of its own";
    // 6000 Records of 2000 characters each, continued with "&": 12 MB.
    std::string record = plaintext(99) + "\n";
    for (int piece = 1; piece < 20; ++piece)
        record.append("&").append(plaintext(98)).append("\n");
    std::string input;
    for (int i = 0; i < 6000; ++i)
        input += record;
    expectrun(runlimited({"arvel", {}, input}, {{RLIMIT_AS, 8 << 20}}), "",
              "arvel: too much input. Lines(-1) or char(-2): -2\n", 255);
}

TEST(FaultsLimits, ALargeInputInASmallAddressSpace)
{
    // Threads that cannot be started, chunks that find no room: what starts
    // does the work, in one thread if need be, and the output is the same.
    if (wrapped())
        GTEST_SKIP() << "a wrapper needs memory of its own";
    std::string text;
    for (int i = 0; text.size() < (40u << 20); ++i)
        text += "line " + std::to_string(i) + (i % 97 == 0 ? "\tof a tab" : " of text that goes on a little") + "\n";
    TempFile file(text);
    const std::vector<std::vector<std::string>> runs{
        {"quarn", "-n", "7?7"}, {"colpik", "1-9", "12-14"}, {"blisk", file.path()}};
    for (const auto& args : runs) {
        SCOPED_TRACE(args[0]);
        RunSpec s;
        s.args.assign(args.begin() + 1, args.end());
        s.in = RunSpec::In::File;
        s.infile = file.path();
        Result free = runbinary(args[0], s);
        ASSERT_EQ(free.code, 0);
        s.limits = {{RLIMIT_AS, 20 << 20}};
        Result r = runbinary(args[0], s);
        expectrun(r, free.out, "", 0);
    }
}

// From the smallest address space in which the loader starts a program up to
// one in which it does its work, every run either does that work or ends with
// the program's message, having written a beginning of its output.
TEST(FaultsLimits, EveryAddressSpaceEndsInTheWorkOrInAMessage)
{
    if (wrapped())
        GTEST_SKIP() << "a wrapper needs memory of its own";
    const std::vector<Work> work{
        {"arvel", {}, "b\na\n"},
        {"quarn", {"x"}, "x1\nb\n"},
        {"blisk", {"/dev/stdin"}, "x\x01\n"},
        {"colpik", {"1-2"}, "x1\nb\n"},
        {"tallen", {"x-00-0001", "3"}, ""},
    };
    for (const Work& w : work) {
        SCOPED_TRACE(w.prog);
        Result free = runlimited(w, {});
        ASSERT_EQ(free.code, 0);
        bool worked = false;
        for (rlim_t kb = 1024; kb <= 64 * 1024 && !worked; kb += 32) {
            SCOPED_TRACE(std::to_string(kb) + " KB");
            Result r = runlimited(w, {{RLIMIT_AS, kb * 1024}});
            if (r.code == 127 && !r.err.starts_with(w.prog + ":"))
                continue;  // the loader could not start it
            worked = r.code == 0;
            if (worked) {
                expectrun(r, free.out, free.err, 0);
                continue;
            }
            EXPECT_FALSE(r.timed_out);
            EXPECT_EQ(r.code, 255);
            bool fullstore = w.prog == "arvel" && r.err == "arvel: too much input. Lines(-1) or char(-2): -2\n";
            EXPECT_TRUE(fullstore || r.err == outofmemory(w.prog)) << r.err;
            EXPECT_TRUE(free.out.starts_with(r.out));
        }
        EXPECT_TRUE(worked);
    }
}

} // namespace
