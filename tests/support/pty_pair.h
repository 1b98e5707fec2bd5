// A pseudo-terminal pair standing in for a serial adapter: the link opens the
// slave by its /dev/pts name, the test plays the remote computer at the master.
#pragma once

#include <QString>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

class PtyPair {
public:
    PtyPair()
    {
        char name[128] = {};
        if (::openpty(&master_, &slave_, name, nullptr, nullptr) < 0)
            throw std::runtime_error("openpty failed");
        name_ = QString::fromLocal8Bit(name);
        // openpty(3) leaves both open across exec: an lrzsz a test starts
        // would hold the master too, and CloseMaster would hang nothing up.
        // A child is handed its end by dup2, which the flag does not follow.
        for (const int fd : {master_, slave_})
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    ~PtyPair()
    {
        CloseMaster();
        ::close(slave_);
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    QString Name() const { return name_; }
    int Master() const { return master_; }
    // The test's own descriptor of the slave: it sees the same queue and
    // settings as the link's.
    int Slave() const { return slave_; }

    // The remote computer sends. A pty queues only about 4 KiB for a reader
    // that does not read; more than that fails the send instead of hanging.
    void Send(const std::vector<uint8_t>& bytes)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        size_t done = 0;
        while (done < bytes.size()) {
            if (std::chrono::steady_clock::now() >= deadline)
                throw std::runtime_error("the pty slave takes no more input");
            const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                throw std::runtime_error("write to the pty master failed");
            pollfd p{master_, POLLOUT, 0};
            ::poll(&p, 1, 100);
        }
    }
    // What the remote computer received: up to `count` bytes, waiting at most
    // `timeoutMs` for them.
    std::vector<uint8_t> Take(size_t count, int timeoutMs = 2000)
    {
        std::vector<uint8_t> got;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (got.size() < count) {
            uint8_t buffer[4096];
            const ssize_t n = ::read(master_, buffer, std::min(sizeof buffer, count - got.size()));
            if (n > 0) {
                got.insert(got.end(), buffer, buffer + n);
                continue;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0)
                break;
            pollfd p{master_, POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(left));
        }
        return got;
    }
    // Waits until at least `count` bytes sent at the master are queued at the
    // slave (the pty hands them over asynchronously).
    bool WaitQueued(int count, int timeoutMs = 2000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            int queued = 0;
            if (::ioctl(slave_, FIONREAD, &queued) == 0 && queued >= count)
                return true;
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            ::poll(nullptr, 0, 2);
        }
    }
    // The adapter goes away: the slave is hung up (once no child holds the
    // master either).
    void CloseMaster()
    {
        if (master_ >= 0)
            ::close(master_);
        master_ = -1;
    }

private:
    int master_ = -1;
    int slave_ = -1;
    QString name_;
};
