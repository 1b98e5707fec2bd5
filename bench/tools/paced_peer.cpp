// The remote computer for the measurements on the real window: a TCP server
// on 127.0.0.1 that takes one connection and then sends a named workload at
// a steady rate (a serial line at 921600 baud is 92,160 bytes a second), or
// sends nothing at all (an idle link). Prints "listening" once it listens,
// so that a script knows when to connect.
//
//   paced_peer PORT text80|short|idle [BYTES_PER_SECOND [SECONDS [CHUNK_MS]]]
#include "../workloads.h"

#include "loopback.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s PORT text80|short|idle [BYTES_PER_SECOND [SECONDS [CHUNK_MS]]]\n", argv[0]);
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const std::string workload = argv[2];
    const double rate = argc > 3 ? std::atof(argv[3]) : 92160.0;
    const double seconds = argc > 4 ? std::atof(argv[4]) : 3600.0;
    const int chunkMs = argc > 5 ? std::atoi(argv[5]) : 1;

    const int fd = loopback::AcceptOne(port);
    std::printf("connected\n");
    std::fflush(stdout);

    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
    if (workload == "idle") {
        char sink[4096];
        while (elapsed() < seconds && recv(fd, sink, sizeof sink, 0) > 0) {
        }
        return 0;
    }
    const std::string stream = workload == "short" ? workloads::Short() : workloads::Text80();
    // Bytes due by now, sent every chunk: the stream keeps its rate however
    // late a wake-up comes.
    size_t sent = 0;
    for (int chunk = 1; elapsed() < seconds; ++chunk) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(chunk * chunkMs));
        const size_t due = static_cast<size_t>(elapsed() * rate);
        while (sent < due) {
            const size_t at = sent % stream.size();
            const size_t length = std::min(due - sent, stream.size() - at);
            if (!loopback::SendAll(fd, stream.data() + at, length))
                return 0;
            sent += length;
        }
    }
    std::printf("sent %zu bytes in %.1f s\n", sent, elapsed());
    return 0;
}
