// SPDX-License-Identifier: MIT
// The pause of quarn's help on a terminal, end to end on a pseudo-terminal.
#include "tests/kit/check.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

const std::string HELP = testdata("help/quarn.txt");
const std::string MORE = "--MORE--\n";
// The help before the pause, and after it.
const std::string HELP1 = HELP.substr(0, HELP.find(MORE));
const std::string HELP2 = HELP.substr(HELP.find(MORE) + MORE.size());

} // namespace

namespace {

// The help run on a pseudo-terminal, standard input and output on pipes.
// As a job, it runs the way a shell with job control runs it: the child of a
// session leader that owns the terminal, in a foreground process group of its
// own, so that Ctrl-Z can stop it.
struct PtyRun {
    int master = -1;
    int out = -1;
    int in = -1;  // the read end of standard input, kept to see what is left in it
    pid_t pid = -1;     // quarn
    pid_t leader = -1;  // the session leader: quarn itself, or the shell of the job
    std::string got;

    enum class Mode { Alone, Job };

    explicit PtyRun(Mode how = Mode::Alone)
    {
        int inpipe[2], outpipe[2], pidpipe[2];
        EXPECT_EQ(pipe(inpipe), 0);
        EXPECT_EQ(pipe(outpipe), 0);
        EXPECT_EQ(pipe(pidpipe), 0);
        EXPECT_EQ(write(inpipe[1], "untouched\n", 10), 10);
        std::string path = binpath("quarn");
        leader = forkpty(&master, nullptr, nullptr, nullptr);
        if (leader == 0) {
            pid_t job = how == Mode::Job ? fork() : 0;
            if (job == 0) {
                if (how == Mode::Job) {
                    setpgid(0, 0);
                    signal(SIGTTOU, SIG_IGN);
                    tcsetpgrp(STDERR_FILENO, getpgrp());
                    signal(SIGTTOU, SIG_DFL);
                }
                dup2(inpipe[0], 0);
                dup2(outpipe[1], 1);
                close_range(3, ~0U, 0);
                execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
                _exit(127);
            }
            // The shell: reports the job, waits for its end (not for its
            // stops), and ends the same way.
            (void)!write(pidpipe[1], &job, sizeof job);
            close_range(0, ~0U, 0);
            int st = 0;
            waitpid(job, &st, 0);
            if (WIFSIGNALED(st)) {
                signal(WTERMSIG(st), SIG_DFL);
                raise(WTERMSIG(st));
            }
            _exit(WIFEXITED(st) ? WEXITSTATUS(st) : 127);
        }
        close(inpipe[1]);
        close(outpipe[1]);
        close(pidpipe[1]);
        in = inpipe[0];
        out = outpipe[0];
        fcntl(in, F_SETFL, O_NONBLOCK);
        pid = leader;
        if (how == Mode::Job) {
            EXPECT_EQ(read(pidpipe[0], &pid, sizeof pid), static_cast<ssize_t>(sizeof pid));
        }
        close(pidpipe[0]);
    }
    ~PtyRun()
    {
        for (int fd : {master, out, in})
            close(fd);
        if (leader > 0 && waitpid(leader, nullptr, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            kill(leader, SIGKILL);
            waitpid(leader, nullptr, 0);
        }
    }
    // Reads standard output until it ends with tail or closes.
    void readuntil(const std::string& tail)
    {
        char buf[4096];
        while (got.size() < tail.size() || got.compare(got.size() - tail.size(), tail.size(), tail) != 0) {
            pollfd p{out, POLLIN, 0};
            if (poll(&p, 1, 20000) <= 0)
                return;
            ssize_t n = read(out, buf, sizeof buf);
            if (n <= 0)
                return;
            got.append(buf, static_cast<size_t>(n));
        }
    }
    termios mode() const
    {
        termios t{};
        tcgetattr(master, &t);
        return t;
    }
    // Waits until the program has put its terminal in single-key mode.
    bool waiting() const
    {
        for (int k = 0; k < 2000; ++k) {
            if ((mode().c_lflag & (ICANON | ECHO)) == 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // Waits until quarn is stopped, or until it is no longer stopped.
    bool stopped(bool want) const
    {
        for (int k = 0; k < 2000; ++k) {
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string line;
            std::getline(stat, line);
            size_t close = line.rfind(')');
            if (close != std::string::npos && close + 2 < line.size() && (line[close + 2] == 'T') == want)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    int status()
    {
        int st = 0;
        waitpid(leader, &st, 0);
        leader = -1;
        return st;
    }
};

} // namespace

TEST(Keyboard, HelpPausesForAKeyOnTheTerminal)
{
    PtyRun p;
    p.readuntil(MORE);
    EXPECT_EQ(p.got, HELP1 + MORE);
    ASSERT_TRUE(p.waiting());
    EXPECT_EQ(waitpid(p.pid, nullptr, WNOHANG), 0);  // still waiting
    EXPECT_EQ(p.got, HELP1 + MORE);                   // and nothing after the pause
    ASSERT_EQ(write(p.master, "k", 1), 1);
    p.readuntil(HELP2);
    int st = p.status();
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    EXPECT_EQ(p.got, HELP);
    EXPECT_EQ(p.mode().c_lflag & (ICANON | ECHO), tcflag_t{ICANON | ECHO});
    char buf[32];
    EXPECT_EQ(read(p.in, buf, sizeof buf), 10);  // standard input was never read
}

TEST(Keyboard, CtrlZAtThePauseGivesTheTerminalBackUntilTheJobGoesOn)
{
    PtyRun p(PtyRun::Mode::Job);
    p.readuntil(MORE);
    ASSERT_TRUE(p.waiting());
    ASSERT_EQ(write(p.master, "\x1a", 1), 1);  // Ctrl-Z, as typed
    ASSERT_TRUE(p.stopped(true));
    termios whilestopped = p.mode();
    EXPECT_EQ(whilestopped.c_lflag & (ICANON | ECHO), tcflag_t{ICANON | ECHO});
    kill(p.pid, SIGCONT);
    ASSERT_TRUE(p.stopped(false));
    ASSERT_TRUE(p.waiting());                   // one key at a time again
    EXPECT_EQ(waitpid(p.leader, nullptr, WNOHANG), 0);
    EXPECT_EQ(p.got, HELP1 + MORE);             // still at the pause
    ASSERT_EQ(write(p.master, "k", 1), 1);
    p.readuntil(HELP2);
    int st = p.status();
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    EXPECT_EQ(p.got, HELP);
    EXPECT_EQ(p.mode().c_lflag, whilestopped.c_lflag);  // the user's mode, as it was while stopped
}

TEST(Keyboard, SignalDuringThePauseRestoresTheTerminal)
{
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        PtyRun p;
        p.readuntil(MORE);
        ASSERT_TRUE(p.waiting());
        kill(p.pid, sig);
        int st = p.status();
        EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == sig) << sig;
        EXPECT_EQ(p.mode().c_lflag & (ICANON | ECHO), tcflag_t{ICANON | ECHO}) << sig;
        EXPECT_EQ(p.got, HELP1 + MORE);
    }
}
