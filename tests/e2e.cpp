// SPDX-License-Identifier: MIT
#include "tests/e2e.h"

#include "tests/hostile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sstream>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs a program as a child process and compares what it did with what a test expects. The main
// run sets up pipes, forks, and lets the child put its standard streams, signals and limits in
// place before exec; the parent then feeds input and collects both outputs in one poll loop until
// they close or the deadline passes, and reaps the child. The parent's pipe ends do not block, so
// that one stalled stream cannot hold up the others or the deadline. The table functions are built
// on that run and report through gtest.
void setnonblock(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Ends the child between fork and exec. It uses write and _exit because exit would flush stdio
// buffers copied from the test runner and run its exit handlers a second time. Until errpipe is
// put on descriptor 2, the message goes to the runner's own error output.
[[noreturn]] void childfail(const char* what)
{
    (void)!write(2, what, std::strlen(what));
    _exit(127);
}

} // namespace

bool wrapped()
{
#ifdef VEMDA_SANITIZED
    return true;
#else
    return std::getenv("VEMDA_E2E_WRAP") != nullptr;
#endif
}

std::string binpath(const std::string& prog)
{
    return prog.starts_with('/') ? prog : std::string(VEMDA_BIN_DIR) + "/" + prog;
}

Result run(const std::string& prog, const RunSpec& setup)
{
    // VEMDA_E2E_STDIN=file: the same runs with the input bytes in a regular
    // file, which the programs read another way than a pipe.
    if (const char* how = std::getenv("VEMDA_E2E_STDIN");
        how != nullptr && std::string_view(how) == "file" && setup.in == RunSpec::In::Bytes) {
        // The file must outlive the nested run, which returns after its child has been reaped.
        // That run has In::File, so it does not come through here again.
        TempFile file(setup.input);
        RunSpec asfile = setup;
        asfile.in = RunSpec::In::File;
        asfile.infile = file.path();
        return run(prog, asfile);
    }
    // A child that exits before taking all its input must not kill the test.
    signal(SIGPIPE, SIG_IGN);
    int inpipe[2], outpipe[2], errpipe[2];
    if (pipe(inpipe) != 0 || pipe(outpipe) != 0 || pipe(errpipe) != 0)
        throw std::runtime_error("pipe failed");
    std::string path = binpath(prog);
    // VEMDA_E2E_WRAP names a command that every program runs under (a memory
    // checker in CI), split at blanks.
    std::vector<std::string> wrap;
    // A FIFO is opened by both ends before any byte moves: the child's open
    // waits for the writer's, which follows the fork.
    std::string fifo;
    if (setup.in == RunSpec::In::Fifo) {
        fifo = ::testing::TempDir() + "vemda_fifo_" + std::to_string(getpid());
        // A name left by an earlier process with the same id would make mkfifo fail.
        unlink(fifo.c_str());
        if (mkfifo(fifo.c_str(), 0600) != 0)
            throw std::runtime_error("mkfifo failed");
    }
    if (const char* w = std::getenv("VEMDA_E2E_WRAP")) {
        std::istringstream words(w);
        for (std::string word; words >> word;)
            wrap.push_back(word);
    }
    // Holds pointers into wrap, path and setup.args, so none of these may change from here to
    // exec. It is built before the fork to keep allocation out of the child.
    std::vector<char*> argv;
    for (std::string& word : wrap)
        argv.push_back(word.data());
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& a : setup.args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        setsid();
        switch (setup.in) {
        case RunSpec::In::Bytes:
            dup2(inpipe[0], 0);
            break;
        case RunSpec::In::File: {
            int fd = open(setup.infile.c_str(), O_RDONLY);
            if (fd < 0)
                childfail("cannot open input file\n");
            dup2(fd, 0);
            close(fd);
            break;
        }
        case RunSpec::In::Directory: {
            // Opening a directory for reading works, but each read from it fails, which gives the
            // program a read error.
            int fd = open("/", O_RDONLY | O_DIRECTORY);
            dup2(fd, 0);
            close(fd);
            break;
        }
        case RunSpec::In::Closed:
            close(0);
            break;
        case RunSpec::In::Fifo: {
            int fd = open(fifo.c_str(), O_RDONLY);
            if (fd < 0)
                childfail("cannot open the FIFO\n");
            dup2(fd, 0);
            close(fd);
            break;
        }
        }
        switch (setup.out) {
        case RunSpec::Out::Pipe:
            dup2(outpipe[1], 1);
            break;
        case RunSpec::Out::DevFull: {
            int fd = open("/dev/full", O_WRONLY);
            dup2(fd, 1);
            close(fd);
            break;
        }
        case RunSpec::Out::Closed:
            close(1);
            break;
        case RunSpec::Out::File: {
            int fd = open(setup.outfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd < 0)
                childfail("cannot open output file\n");
            dup2(fd, 1);
            close(fd);
            break;
        }
        }
        dup2(errpipe[1], 2);
        // Only the standard streams go along, not what the test runner has open.
        close_range(3, ~0U, 0);
        // An ignored signal stays ignored across exec, and the parent ignores SIGPIPE above.
        // Without this reset the child would get a failed write where a user's run would be
        // killed.
        signal(SIGPIPE, setup.sigpipe_ignored ? SIG_IGN : SIG_DFL);
        signal(SIGXFSZ, SIG_DFL);
        // Limits come after the opens above, so that a low descriptor limit cannot make the setup
        // itself fail. Soft and hard limit are both set to the value.
        for (auto [resource, value] : setup.limits) {
            rlimit lim{value, value};
            if (setrlimit(resource, &lim) != 0)
                childfail("setrlimit failed\n");
        }
        // Returns only when it fails; the message below then lands in the captured error output.
        execvp(argv[0], argv.data());
        childfail("exec failed\n");
    }
    // The child's ends must be closed here. While the parent held a write end, reads would never
    // report the end of output, and while it held the read end, writing to a child that is gone
    // would not fail.
    close(inpipe[0]);
    close(outpipe[1]);
    close(errpipe[1]);
    setnonblock(inpipe[1]);
    setnonblock(outpipe[0]);
    setnonblock(errpipe[0]);

    Result res;
    size_t sent = 0;
    int infd = inpipe[1];
    if (setup.in == RunSpec::In::Fifo) {
        close(infd);
        // This open waits until the child has opened the FIFO for reading. The non-blocking flag
        // is set afterwards, because a non-blocking open for writing fails when there is no reader
        // yet. Once both ends are open the name is no longer needed.
        infd = open(fifo.c_str(), O_WRONLY);
        unlink(fifo.c_str());
        setnonblock(infd);
    }
    bool feeds = setup.in == RunSpec::In::Bytes || setup.in == RunSpec::In::Fifo;
    // With nothing to send, closing at once lets a child that reads the pipe see the end of its
    // input.
    if (!feeds || setup.input.empty()) {
        close(infd);
        infd = -1;
    }
    int outfd = outpipe[0], errfd = errpipe[0];
    if (setup.out_limit == 0) {
        close(outfd);
        outfd = -1;
    }
    // One deadline for the whole run: each round of the loop polls only for the time still left.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(setup.timeout_ms);
    char chunk[65536];
    while (outfd >= 0 || errfd >= 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            res.timed_out = true;
            kill(pid, SIGKILL);
            break;
        }
        pollfd fds[3];
        int nfds = 0;
        // Places in fds, or -1 for a stream that is closed and not watched in this round.
        int iin = -1, iout = -1, ierr = -1;
        if (infd >= 0) { iin = nfds; fds[nfds++] = {infd, POLLOUT, 0}; }
        if (outfd >= 0) { iout = nfds; fds[nfds++] = {outfd, POLLIN, 0}; }
        if (errfd >= 0) { ierr = nfds; fds[nfds++] = {errfd, POLLIN, 0}; }
        // After an interrupted poll the revents are still 0, so the round does nothing and the
        // time left is worked out anew.
        if (poll(fds, static_cast<nfds_t>(nfds), static_cast<int>(left.count())) < 0 && errno != EINTR)
            break;
        // Any event counts, not just POLLOUT: when the reader is gone poll reports an error, write
        // fails, and the descriptor is closed below.
        if (iin >= 0 && fds[iin].revents) {
            ssize_t n = write(infd, setup.input.data() + sent, setup.input.size() - sent);
            if (n > 0)
                sent += static_cast<size_t>(n);
            // Going back to 0 before the test below keeps an endless input from counting as sent;
            // it then ends only on a failed write or with the loop.
            if (setup.endless && sent == setup.input.size())
                sent = 0;
            if ((n < 0 && errno != EAGAIN) || sent == setup.input.size()) {
                close(infd);
                infd = -1;
            }
        }
        for (auto [idx, fdp, str] : {std::tuple{iout, &outfd, &res.out}, std::tuple{ierr, &errfd, &res.err}}) {
            if (idx >= 0 && fds[idx].revents) {
                // Never reads past out_limit: with a limit of 3 and 1 byte held, room is 2.
                // Reaching the limit closes the read end, so that later writes of the child fail.
                size_t room = fdp == &outfd ? std::min(sizeof chunk, setup.out_limit - str->size()) : sizeof chunk;
                ssize_t n = read(*fdp, chunk, room);
                if (n > 0)
                    str->append(chunk, static_cast<size_t>(n));
                if (fdp == &outfd && str->size() == setup.out_limit) {
                    close(*fdp);
                    *fdp = -1;
                } else if (n == 0 || (n < 0 && errno != EAGAIN)) {
                    close(*fdp);
                    *fdp = -1;
                }
            }
        }
    }
    // The input must be closed before the wait: a child that has closed its outputs but still
    // reads would otherwise wait for more while the parent waits for it.
    for (int fd : {infd, outfd, errfd})
        if (fd >= 0)
            close(fd);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal, as after a timeout, gives -1.
    res.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return res;
}

Result run(const std::string& prog, std::vector<std::string> args, std::string input)
{
    RunSpec setup;
    setup.args = std::move(args);
    setup.input = std::move(input);
    return run(prog, setup);
}

namespace {

std::string showargs(const std::vector<std::string>& args)
{
    std::string s;
    // The quotes keep empty arguments and blanks visible in a failure message.
    for (const std::string& a : args)
        s += " '" + a + "'";
    return s;
}

} // namespace

void expectrun(const Result& r, const std::string& out, const std::string& err, int code)
{
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(r.code, code);
}

void runcases(const std::string& prog, const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(prog + showargs(c.args));
        Result r = run(prog, c.args, c.in);
        expectrun(r, c.out, c.err, c.code);
    }
}

// Compares long outputs without printing them whole: shows where they part.
::testing::AssertionResult samebytes(const std::string& got, const std::string& want)
{
    if (got == want)
        return ::testing::AssertionSuccess();
    // Only the common length is compared, so when one output is the beginning of the other, at is
    // the length of the shorter.
    size_t at = static_cast<size_t>(std::mismatch(got.begin(), got.begin() + std::min(got.size(), want.size()),
                                                  want.begin()).first - got.begin());
    // Starts up to 40 bytes before the difference: at 100 shows bytes 60 to 139. As from is never
    // past the end of either string, substr cannot throw.
    size_t from = at < 40 ? 0 : at - 40;
    return ::testing::AssertionFailure() << "outputs part at byte " << at << " of " << got.size() << "/" << want.size()
                                         << "\n got: " << testing::PrintToString(got.substr(from, 80))
                                         << "\nwant: " << testing::PrintToString(want.substr(from, 80));
}
