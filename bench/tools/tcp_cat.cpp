// What xterm runs to reach the paced peer: connects to 127.0.0.1:PORT and
// copies the socket to its terminal (and the terminal to the socket), so
// that xterm shows the same bytes the program under measurement receives.
// It tries for ten seconds, so the listener may start after xterm.
//
//   tcp_cat PORT
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <termios.h>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PORT\n", argv[0]);
        return 2;
    }
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[1])));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The listener may start after the terminal: ten seconds of tries.
    for (int attempt = 0; connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0; ++attempt) {
        if (attempt == 100) {
            std::perror("connect");
            return 1;
        }
        usleep(100000);
    }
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
