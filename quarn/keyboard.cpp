#include "keyboard.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// A signal handler has no parameters: the terminal to restore lives here for
// the length of one wait.
int ttyfd = -1;
termios saved;

constexpr int ENDING[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

void restore(int sig)
{
    tcsetattr(ttyfd, TCSANOW, &saved);
    signal(sig, SIG_DFL);
    raise(sig);
}

void waitkey()
{
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return;
    termios mode;
    if (tcgetattr(fd, &mode) != 0) {
        close(fd);
        return;
    }
    ttyfd = fd;
    saved = mode;
    struct sigaction act = {}, old[std::size(ENDING)];
    act.sa_handler = restore;
    sigemptyset(&act.sa_mask);
    for (size_t i = 0; i < std::size(ENDING); ++i)
        sigaction(ENDING[i], &act, &old[i]);
    mode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &mode);
    char key;
    while (read(fd, &key, 1) < 0 && errno == EINTR) {
    }
    tcsetattr(fd, TCSANOW, &saved);
    for (size_t i = 0; i < std::size(ENDING); ++i)
        sigaction(ENDING[i], &old[i], nullptr);
    ttyfd = -1;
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
