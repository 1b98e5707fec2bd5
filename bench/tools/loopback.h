// The measuring tools' TCP on 127.0.0.1: a listener that takes one
// connection, a connection to one, and a send that sends it all.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace loopback {

inline sockaddr_in Address(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Listens on the port, says "listening" on stdout (a script waits for it),
// takes one connection and sends from it without delay.
inline int AcceptOne(int port)
{
    const int server = socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in address = Address(port);
    if (bind(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(server, 1) != 0) {
        std::perror("listen");
        std::exit(1);
    }
    std::printf("listening\n");
    std::fflush(stdout);
    const int fd = accept(server, nullptr, nullptr);
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    close(server);
    return fd;
}

// Connects to the port, trying for ten seconds: the listener may start later.
inline int Connect(int port)
{
    const sockaddr_in address = Address(port);
    for (int attempt = 0;; ++attempt) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            return fd;
        close(fd);
        if (attempt == 100) {
            std::perror("connect");
            std::exit(1);
        }
        usleep(100000);
    }
}

inline bool SendAll(int fd, const char* data, size_t length)
{
    while (length > 0) {
        const ssize_t n = send(fd, data, length, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace loopback
