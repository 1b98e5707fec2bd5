// What xterm runs to reach the paced peer: connects to 127.0.0.1:PORT and
// copies the socket to its terminal (and the terminal to the socket), so
// that xterm shows the same bytes the program under measurement receives.
// It tries for ten seconds, so the listener may start after xterm.
//
//   tcp_cat PORT
#include "loopback.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PORT\n", argv[0]);
        return 2;
    }
    const int fd = loopback::Connect(std::atoi(argv[1]));
    // Raw: the terminal's line discipline should neither echo nor translate.
    termios raw{};
    if (tcgetattr(1, &raw) == 0) {
        cfmakeraw(&raw);
        tcsetattr(1, TCSANOW, &raw);
    }
    char buffer[65536];
    pollfd fds[2] = {{fd, POLLIN, 0}, {0, POLLIN, 0}};
    for (;;) {
        if (poll(fds, 2, -1) < 0)
            return 1;
        if (fds[0].revents) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0)
                return 0;
            for (ssize_t at = 0; at < n;) {
                const ssize_t w = write(1, buffer + at, static_cast<size_t>(n - at));
                if (w <= 0)
                    return 1;
                at += w;
            }
        }
        if (fds[1].revents) {
            const ssize_t n = read(0, buffer, sizeof buffer);
            if (n <= 0)
                fds[1].fd = -1;
            else
                (void)!write(fd, buffer, static_cast<size_t>(n));
        }
    }
}
