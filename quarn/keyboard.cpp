// SPDX-License-Identifier: MIT
#include "quarn/keyboard.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace vemda::quarn {

namespace {

// The terminal of one wait: the user's mode, and the mode that takes one key
// unseen.
struct KeyWait {
    int fd;
    termios saved;
    termios single;
};

// A signal handler has no parameters: it finds the wait under way here, set
// only while the wait lasts.
const KeyWait* waiting = nullptr;

// Without SA_RESTART: a signal ends the read of the key, which then begins again.
void sethandler(int sig, void (*handle)(int), struct sigaction* old)
{
    struct sigaction act = {};
    act.sa_handler = handle;
    sigemptyset(&act.sa_mask);
    sigaction(sig, &act, old);
}

void handleending(int sig)
{
    tcsetattr(waiting->fd, TCSANOW, &waiting->saved);
    signal(sig, SIG_DFL);
    raise(sig);
}

void handlecont(int) { tcsetattr(waiting->fd, TCSANOW, &waiting->single); }

void handlestop(int)
{
    int saved_errno = errno;
    tcsetattr(waiting->fd, TCSANOW, &waiting->saved);
    // The default action stops the process; SIGTSTP is blocked while its
    // handler runs, so it is let through for that one raise.
    signal(SIGTSTP, SIG_DFL);
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
    raise(SIGTSTP);
    sigprocmask(SIG_BLOCK, &tstp, nullptr);
    sethandler(SIGTSTP, handlestop, nullptr);
    // Going on: SIGCONT has taken the single-key mode again, unless the stop
    // was dropped (a process group with no shell to continue it), and then
    // nothing did.
    tcsetattr(waiting->fd, TCSANOW, &waiting->single);
    errno = saved_errno;
}

struct Handler {
    int sig;
    void (*handle)(int);
};

constexpr Handler HANDLERS[] = {
    {SIGHUP, handleending}, {SIGINT, handleending},  {SIGQUIT, handleending},
    {SIGTERM, handleending}, {SIGTSTP, handlestop}, {SIGCONT, handlecont},
};

void waitkey()
{
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return;
    KeyWait wait{fd, {}, {}};
    if (tcgetattr(fd, &wait.saved) != 0) {
        close(fd);
        return;
    }
    wait.single = wait.saved;
    wait.single.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    wait.single.c_cc[VMIN] = 1;
    wait.single.c_cc[VTIME] = 0;
    waiting = &wait;
    struct sigaction old[std::size(HANDLERS)];
    for (size_t i = 0; i < std::size(HANDLERS); ++i) {
        sethandler(HANDLERS[i].sig, HANDLERS[i].handle, &old[i]);
        // A signal that the program was started to ignore stays ignored.
        if (old[i].sa_handler == SIG_IGN)
            sigaction(HANDLERS[i].sig, &old[i], nullptr);
    }
    tcsetattr(fd, TCSANOW, &wait.single);
    char key;
    while (read(fd, &key, 1) < 0 && errno == EINTR) {
    }
    tcsetattr(fd, TCSANOW, &wait.saved);
    for (size_t i = 0; i < std::size(HANDLERS); ++i)
        sigaction(HANDLERS[i].sig, &old[i], nullptr);
    waiting = nullptr;
    close(fd);
}

} // namespace

void waitmore(TextOut& out)
{
    out.flush();
    out.put("--MORE--\n");
    out.flush();
    waitkey();
}

} // namespace vemda::quarn
