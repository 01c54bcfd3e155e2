// SPDX-License-Identifier: MIT
// What a filter has found reaches the far end of its output while its input
// is still coming: on a pipe before it waits for more input, on a terminal
// line by line.
#include "e2e.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Runs prog with input on a pipe that stays open, and returns what reaches
// its standard output (a pipe, or a terminal in raw mode) until want bytes
// have come or five seconds have passed.
std::string whilewaiting(const std::string& prog, const std::vector<std::string>& args, const std::string& input,
                         size_t want, bool terminal)
{
    int in[2], out[2];
    if (pipe(in) != 0)
        throw std::runtime_error("pipe failed");
    if (terminal) {
        if (openpty(&out[0], &out[1], nullptr, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty failed");
        termios mode;
        tcgetattr(out[1], &mode);
        cfmakeraw(&mode);
        tcsetattr(out[1], TCSANOW, &mode);
    } else if (pipe(out) != 0) {
        throw std::runtime_error("pipe failed");
    }
    std::string path = binpath(prog);
    std::vector<char*> argv{path.data()};
    std::vector<std::string> words = args;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        dup2(in[0], 0);
        dup2(out[1], 1);
        for (int fd : {in[0], in[1], out[0], out[1]})
            close(fd);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    EXPECT_EQ(write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    std::string got;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (got.size() < want) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready{out[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0)
            break;
        char buf[4096];
        ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0)
            break;
        got.append(buf, static_cast<size_t>(n));
    }
    close(in[1]);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(out[0]);
    return got;
}

TEST(LiveOutput, WhatIsFoundComesOutBeforeTheProgramWaitsForInput)
{
    struct {
        const char* prog;
        std::vector<std::string> args;
        std::string input, first;
    } cases[] = {
        // A Record goes out once the next line shows it is not continued.
        {"quarn", {"x"}, "x1 first\nx2 second\n", "x1 first\n"},
        {"quarn", {"-n", "x"}, "a\nx1\n&more\nb\n", "2: x1\n&more\n"},
        {"colpik", {"1-2"}, "abc\ndef\n", "ab\nde\n"},
        {"blisk", {"/dev/stdin"}, "ok\n\tx\n", "2: <ht>x\n"},
    };
    for (bool terminal : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.prog) + " " + c.input + (terminal ? " to a terminal" : " to a pipe"));
            EXPECT_EQ(whilewaiting(c.prog, c.args, c.input, c.first.size(), terminal), c.first);
        }
}

} // namespace
