// A serial line between two descriptors (pty masters, sockets), run by a
// thread of its own as a cable with a UART at each end: it carries bytes
// both ways, optionally at a line's pace, and may spoil them on the way
// (a bit flipped in one byte of so many, a byte lost now and then, a
// stall). It holds only a UART's few bytes of its own, so a writer that
// outruns the pace meets the kernel's buffer filling up, as on a real port.
// It waits in poll(2) for the descriptors and for the pace; nothing sleeps.
#pragma once

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <poll.h>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>

// What the line does to the bytes of one direction; all off by default.
struct LineFaults {
    uint32_t corruptOneIn = 0; // one byte in so many has a bit flipped,
    uint32_t dropOneIn = 0;    // one byte in so many is lost, at random;
    uint32_t firstAt = 0;      // but always the byte of this number (from 1), if either is set
    uint32_t stallAfter = 0;   // after so many bytes the line stops carrying,
    uint32_t stallMs = 0;      // once, for so long
    uint32_t seed = 1;
};

class LineRelay {
public:
    // What one direction did, read once the relay has stopped.
    struct Counts {
        uint64_t carried = 0;
        uint64_t corrupted = 0;
        uint64_t dropped = 0;
        int stalls = 0;
    };

    // Joins `a` and `b` (both non-blocking); `bytesPerSecond` 0 carries as
    // fast as the two take it.
    LineRelay(int a, int b, uint32_t bytesPerSecond = 0, LineFaults aToB = {}, LineFaults bToA = {})
        : rate_(bytesPerSecond), ways_{Way(a, b, aToB), Way(b, a, bToA)}
    {
        thread_ = std::thread([this] { Carry(); });
    }
    ~LineRelay() { Stop(); }
    LineRelay(const LineRelay&) = delete;
    LineRelay& operator=(const LineRelay&) = delete;

    void Stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    const Counts& AToB() const { return ways_[0].counts; }
    const Counts& BToA() const { return ways_[1].counts; }

private:
    using Clock = std::chrono::steady_clock;
    // Bytes read ahead of the pace: a UART's FIFO. Unpaced, a pipe's worth.
    size_t Window() const { return rate_ ? 16 : 65536; }

    struct Way {
        Way(int from, int to, LineFaults faults) : from(from), to(to), faults(faults), random(faults.seed) {}
        int from, to;
        LineFaults faults;
        std::mt19937 random;
        std::string pending; // read, spoiled as the line does, not yet written
        Clock::time_point due = Clock::now(); // when the pace lets the next byte go
        Clock::time_point stalledUntil{};
        bool stalled = false;
        bool ended = false;
        uint64_t taken = 0; // bytes read from `from`
        Counts counts;
    };

    bool OneIn(Way& way, uint32_t n) { return n && way.random() % n == 0; }

    // The bytes `from` has, through the faults, onto the pending queue.
    void Take(Way& way)
    {
        char buffer[4096];
        const size_t room = Window() - std::min(Window(), way.pending.size());
        if (room == 0 || way.ended)
            return;
        const ssize_t n = ::read(way.from, buffer, std::min(room, sizeof buffer));
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            way.ended = true; // the far end closed: nothing more comes this way
        for (ssize_t i = 0; i < n; ++i) {
            char c = buffer[i];
            const bool first = ++way.taken == way.faults.firstAt;
            if (OneIn(way, way.faults.dropOneIn) || (first && way.faults.dropOneIn)) {
                ++way.counts.dropped;
                continue;
            }
            if (OneIn(way, way.faults.corruptOneIn) || (first && way.faults.corruptOneIn)) {
                c = char(c ^ (1 << (way.random() % 8)));
                ++way.counts.corrupted;
            }
            way.pending += c;
        }
    }

    static constexpr int kIdle = -1, kFull = -2;
    // Some of the pending queue, as the pace and `to` take it now: 0 when
    // bytes went, else how many ms until more may go, kIdle when nothing
    // waits, kFull when `to` takes no more now.
    int Give(Way& way)
    {
        const auto now = Clock::now();
        if (way.pending.empty())
            return kIdle;
        if (now < way.stalledUntil)
            return int(std::chrono::duration_cast<std::chrono::milliseconds>(way.stalledUntil - now).count()) + 1;
        size_t count = way.pending.size();
        if (rate_) {
            if (now < way.due)
                return int(std::chrono::duration_cast<std::chrono::microseconds>(way.due - now).count() / 1000) + 1;
            way.due = std::max(way.due, now - std::chrono::milliseconds(2)); // an idle line builds no credit
            count = 1;
        }
        const ssize_t n = ::write(way.to, way.pending.data(), count);
        if (n <= 0)
            return kFull;
        way.pending.erase(0, size_t(n));
        way.counts.carried += uint64_t(n);
        if (rate_)
            way.due += std::chrono::microseconds(uint64_t(n) * 1000000 / rate_);
        if (!way.stalled && way.faults.stallMs && way.counts.carried >= way.faults.stallAfter) {
            way.stalled = true;
            ++way.counts.stalls;
            way.stalledUntil = Clock::now() + std::chrono::milliseconds(way.faults.stallMs);
        }
        return 0;
    }

    void Carry()
    {
        while (!stop_) {
            int wait = 20; // looks at stop_ this often
            pollfd watched[4];
            nfds_t count = 0;
            for (Way& way : ways_) {
                Take(way);
                int next;
                while ((next = Give(way)) == 0) {
                }
                if (next > 0)
                    wait = std::min(wait, next);
                if (way.pending.size() < Window() && !way.ended)
                    watched[count++] = {way.from, POLLIN, 0};
                if (next == kFull)
                    watched[count++] = {way.to, POLLOUT, 0};
            }
            ::poll(watched, count, wait);
        }
    }

    uint32_t rate_;
    Way ways_[2];
    std::thread thread_;
    std::atomic<bool> stop_{false};
};
