// The remote computer that sends as fast as the terminal takes it: a TCP
// server on 127.0.0.1 that takes one connection, waits for the terminal's
// first byte (a key typed into it, so that a log can be started before the
// flood), then sends numbered text lines for SECONDS, as fast as the kernel's
// back-pressure lets it. Then it asks for the cursor position (ESC [ 6 n):
// the terminal answers only once it has handled every byte before the
// question, so the time to the answer is the time the terminal took for
// all of them. Prints "listening", "connected", then one line with the bytes,
// the seconds and the rate.
//
//   flood_peer send PORT SECONDS
//   flood_peer check FILE BYTES      FILE must be the stream's first BYTES
//
// The stream is text the terminal draws: lines of 16 to 79 columns, each
// starting with its own number, of printable characters that change from
// line to line, ending in CR LF. No line repeats, so a lost or doubled
// stretch anywhere shows in the comparison.
#include "loopback.h"

#include <fcntl.h>
#include <poll.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// The stream, a line at a time; the same lines on every run.
class Stream {
public:
    // Appends lines until `out` holds at least `size` bytes.
    void Fill(std::string& out, size_t size)
    {
        while (out.size() < size)
            AppendLine(out);
    }

private:
    void AppendLine(std::string& out)
    {
        // A small LCG picks the width; the number makes each line unique.
        seed_ = seed_ * 1103515245u + 12345u;
        const size_t width = 16 + (seed_ >> 16) % 64; // 16..79 columns
        char number[24];
        const int n = std::snprintf(number, sizeof number, "%09llu ", static_cast<unsigned long long>(line_));
        out.append(number, static_cast<size_t>(n));
        for (size_t c = static_cast<size_t>(n); c < width; ++c)
            out += static_cast<char>(33 + (line_ * 7 + c) % 94);
        out += "\r\n";
        ++line_;
    }

    uint64_t line_ = 0;
    uint32_t seed_ = 1;
};

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Waits for the terminal's first byte; false when the connection ended.
bool AwaitFirstByte(int fd)
{
    char byte;
    return recv(fd, &byte, 1, 0) == 1;
}

// Sends the stream for `seconds`, reading (and dropping) whatever the
// terminal sends meanwhile. Returns the bytes sent; -1 on a failure.
long long Flood(int fd, double seconds, Clock::time_point start)
{
    Stream stream;
    std::string chunk;
    size_t at = 0;
    long long sent = 0;
    char sink[4096];
    while (SecondsSince(start) < seconds) {
        if (at == chunk.size()) {
            chunk.clear();
            at = 0;
            stream.Fill(chunk, 256 * 1024);
        }
        pollfd p{fd, POLLIN | POLLOUT, 0};
        // A short wait, so that the end comes on time when the terminal stalls.
        if (poll(&p, 1, 50) < 0 && errno != EINTR)
            return -1;
        if (p.revents & POLLIN) {
            if (recv(fd, sink, sizeof sink, MSG_DONTWAIT) == 0)
                return -1;
        }
        if (p.revents & POLLOUT) {
            const ssize_t n = send(fd, chunk.data() + at, chunk.size() - at, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return -1;
            if (n > 0) {
                at += static_cast<size_t>(n);
                sent += n;
            }
        }
        if (p.revents & (POLLERR | POLLHUP))
            return -1;
    }
    return sent;
}

// Asks for the cursor position and waits (60 s at most) for the answer,
// ESC [ row ; column R; false when it did not come.
bool AskAndAwaitAnswer(int fd)
{
    if (!loopback::SendAll(fd, "\x1b[6n", 4))
        return false;
    const Clock::time_point asked = Clock::now();
    std::string got;
    while (SecondsSince(asked) < 60) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0)
            continue;
        char buffer[256];
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        got.append(buffer, static_cast<size_t>(n));
        const size_t question = got.find("\x1b[");
        if (question != std::string::npos && got.find('R', question) != std::string::npos)
            return true;
    }
    return false;
}

int Send(int port, double seconds)
{
    const int fd = loopback::AcceptOne(port);
    std::printf("connected\n");
    std::fflush(stdout);
    if (!AwaitFirstByte(fd)) {
        std::fprintf(stderr, "flood_peer: the terminal closed before its first byte\n");
        return 1;
    }
    const Clock::time_point start = Clock::now();
    const long long sent = Flood(fd, seconds, start);
    if (sent < 0) {
        std::fprintf(stderr, "flood_peer: the connection failed while sending\n");
        return 1;
    }
    if (!AskAndAwaitAnswer(fd)) {
        std::fprintf(stderr, "flood_peer: no answer to the cursor position request after %lld bytes\n", sent);
        return 1;
    }
    const double took = SecondsSince(start);
    std::printf("%lld bytes in %.2f s: %.2f MB/s\n", sent, took, sent / took / 1e6);
    return 0;
}

// Compares FILE with the stream's first `bytes` bytes; says where they part.
int Check(const char* path, long long bytes)
{
    std::FILE* file = std::fopen(path, "rb");
    if (!file) {
        std::perror(path);
        return 1;
    }
    Stream stream;
    std::string expected;
    std::string got(1 << 20, '\0');
    long long offset = 0;
    size_t at = 0;
    for (;;) {
        const size_t n = std::fread(got.data(), 1, got.size(), file);
        if (n == 0)
            break;
        for (size_t i = 0; i < n; ++i, ++offset, ++at) {
            if (at == expected.size()) {
                expected.clear();
                at = 0;
                stream.Fill(expected, 1 << 20);
            }
            if (offset >= bytes || got[i] != expected[at]) {
                std::printf("the log parts from the stream at byte %lld of %lld\n", offset, bytes);
                std::fclose(file);
                return 1;
            }
        }
    }
    std::fclose(file);
    if (offset != bytes) {
        std::printf("the log ends at byte %lld of %lld\n", offset, bytes);
        return 1;
    }
    std::printf("the log holds the %lld bytes sent, every one as sent\n", bytes);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "send") == 0)
        return Send(std::atoi(argv[2]), std::atof(argv[3]));
    if (argc == 4 && std::strcmp(argv[1], "check") == 0)
        return Check(argv[2], std::atoll(argv[3]));
    std::fprintf(stderr, "usage: %s send PORT SECONDS | check FILE BYTES\n", argv[0]);
    return 2;
}
