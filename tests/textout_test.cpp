// SPDX-License-Identifier: MIT
#include "tests/kit/inproc.h"
#include "tests/kit/tempfile.h"
#include "common/textout.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <fcntl.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>

using namespace vemda;

namespace {

TEST(TextOut, Numbers)
{
    // The width is a minimum that includes the sign, filled with zeros after it: -5 in width 4 is
    // -005, and 12345 is not cut. Width 0 adds nothing.
    struct {
        int64_t n;
        int width;
        std::string text;
    } cases[] = {
        {0, 0, "0"},       {42, 0, "42"},     {-7, 0, "-7"},       {79, 4, "0079"},
        {0, 4, "0000"},    {-5, 4, "-005"},   {12345, 4, "12345"}, {-32768, 4, "-32768"},
        {INT64_MIN, 0, "-9223372036854775808"},
    };
    for (const auto& c : cases) {
        std::string got;
        TextOut out(memsink(got));
        out.putnum(c.n, c.width);
        out.flush();
        EXPECT_EQ(got, c.text);
    }
}

// The text mode of the Windows build: every newline goes out as CR LF and
// nothing else changes, where runs and newlines fall across the blocks it is
// copied through too.
TEST(TextOut, CrLfTextModeChangesEveryNewlineAndNothingElse)
{
    std::string longrun(40000, 'x');
    std::vector<std::string> texts = {"", "no newline", "\n", "a\nb\n", "\r\n", "\n\n\n", longrun + "\n" + longrun,
                                      "end" + longrun};
    // These lengths put the first newline just before, on and after multiples of 16384. With 16383
    // letters, the CR is output byte 16384 and the LF byte 16385, so the pair straddles the
    // boundary. The 20000 newlines that follow double in size.
    for (size_t at : {16382u, 16383u, 16384u, 16385u, 32767u}) {
        std::string t(at, 'y');
        t += "\n";
        t += std::string(20000, '\n');
        texts.push_back(t);
    }
    for (const std::string& text : texts) {
        std::string want;
        for (char c : text)
            want += c == '\n' ? std::string("\r\n") : std::string(1, c);
        TempFile file("");
        int fd = open(file.path().c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(writecrlf(fd, text.data(), text.size()));
        close(fd);
        // Binary mode keeps the reading side from translating line ends itself.
        std::ifstream in(file.path(), std::ios::binary);
        std::string got{std::istreambuf_iterator<char>(in), {}};
        // Comparing inside EXPECT_TRUE keeps a failure message down to the sizes instead of
        // printing tens of thousands of characters.
        EXPECT_TRUE(got == want) << text.size() << " bytes, got " << got.size() << " of " << want.size();
    }
}

TEST(TextOut, LargeWritesKeepTheirOrder)
{
    std::string got;
    TextOut out(memsink(got));
    // This is more than three blocks and arrives while the a is still waiting in the buffer, which
    // has to go out first.
    std::string big(3 * TextOut::BLOCK + 5, 'b');
    out.put('a');
    out.put(big);
    out.put('c');
    out.flush();
    EXPECT_EQ(got, "a" + big + "c");
}

TEST(TextOut, AFailedWriteThrowsAtOnceAndEveryFlushAfter)
{
    int calls = 0;
    TextOut out([&calls](const char*, size_t) {
        ++calls;
        return false;
    });
    // The failure sticks: put still accepts y without throwing, but the later flush and close
    // throw without calling the sink again, so calls stays at 1.
    out.put("x");
    EXPECT_THROW(out.flush(), WriteError);
    out.put("y");
    EXPECT_THROW(out.flush(), WriteError);
    EXPECT_THROW(out.close(), WriteError);
    EXPECT_EQ(calls, 1);
}

TEST(TextOut, ALargeWriteThatFailsThrows)
{
    TextOut out([](const char*, size_t) { return false; });
    // No flush is called here; text longer than a block makes put itself write and report the
    // failure.
    EXPECT_THROW(out.put(std::string(TextOut::BLOCK + 1, 'z')), WriteError);
}

TEST(TextOut, CloseWritesWhatIsBufferedThenEndsTheStreamOnce)
{
    std::string got;
    int closes = 0;
    // The check inside the callback runs at the moment of closing, so it proves the buffered text
    // reached the sink beforehand. The second close must not run the callback again.
    TextOut out(memsink(got), [&closes, &got] {
        EXPECT_EQ(got, "abc");
        ++closes;
        return true;
    });
    out.put("abc");
    out.close();
    out.close();
    EXPECT_EQ(closes, 1);
}

TEST(TextOut, AFailedCloseIsAWriteError)
{
    std::string got;
    TextOut out(memsink(got), [] { return false; });
    out.put("abc");
    EXPECT_THROW(out.close(), WriteError);
    EXPECT_EQ(got, "abc");
}

// A signal handler may write only certain kinds of object, and volatile sig_atomic_t is one of
// them.
volatile sig_atomic_t interrupts = 0;

void countinterrupt(int) { interrupts = interrupts + 1; }

// A real pipe, made small, and a reader that signals the writer before each
// read: a signal that comes while the writer is blocked in write ends that
// write early, with a part of the block written (a short write) or none (EINTR).
TEST(TextOut, InterruptedAndShortWritesOnAPipeLoseNothing)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // F_SETPIPE_SZ is specific to Linux. 4096 bytes is far less than the 200000 written at a time,
    // so the writer has to wait for the reader.
    fcntl(fds[1], F_SETPIPE_SZ, 4096);
    struct sigaction act = {}, old;
    act.sa_handler = countinterrupt;  // no SA_RESTART
    sigemptyset(&act.sa_mask);
    sigaction(SIGUSR1, &act, &old);
    interrupts = 0;

    std::string text;
    for (int i = 0; i < 200000; ++i)
        text += static_cast<char>('!' + i % 89);
    std::atomic<bool> written{false};
    pthread_t writer = pthread_self();
    std::string got;
    std::thread reader([&] {
        char buf[1000];
        for (;;) {
            if (!written)
                pthread_kill(writer, SIGUSR1);
            ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0)
                break;
            got.append(buf, static_cast<size_t>(n));
        }
    });
    TextOut out(fds[1]);
    out.put("first ");
    out.put(text);
    // The same text goes out again one character at a time, to take the buffered path as well as
    // the single large put.
    for (char c : text)
        out.put(c);
    out.close();  // the reader sees the end
    written = true;
    // The join must come before the old handler is restored: the reader may have seen written as
    // false just before it was set, and a late SIGUSR1 under the default action would end the
    // process.
    reader.join();
    close(fds[0]);
    sigaction(SIGUSR1, &old, nullptr);
    EXPECT_TRUE(got == "first " + text + text) << got.size();
    // Without this the test could pass with no signal having arrived at all.
    EXPECT_GT(interrupts, 0);
}

} // namespace
