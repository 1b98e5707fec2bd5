// One of lrzsz's programs (rb, sb, rx, sx, rz, sz) on the far end of a
// pseudo-terminal, as it runs on a board's serial console, and the loop that
// runs a transfer of ours against it on the real clock, bounded in time.
#pragma once

#include "platform/clock.h"
#include "support/line_relay.h"
#include "support/lrzsz_spawn.h"
#include "support/pty_pair.h"
#include "transfer/transfer.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

inline bool LrzszInstalled()
{
    return ::access("/usr/bin/sz", X_OK) == 0 && ::access("/usr/bin/rb", X_OK) == 0;
}

// A line of `log` a packet: its direction, size and first bytes; the last
// few dozen lines are kept, for a failure message.
inline void LogTraffic(std::string& log, char direction, std::string_view bytes)
{
    char line[80];
    int at = std::snprintf(line, sizeof line, "%c%zu:", direction, bytes.size());
    for (size_t i = 0; i < std::min<size_t>(bytes.size(), 6); ++i)
        at += std::snprintf(line + at, sizeof line - size_t(at), " %02x", uint8_t(bytes[i]));
    log += line;
    log += '\n';
    if (log.size() > 4000)
        log.erase(0, log.find('\n', log.size() - 2000) + 1);
}

// Our end of the line to the far program as a transfer's link: the pty's
// master, or a relay's end once one is put between.
class PtyMasterLink final : public TransferLink {
public:
    PtyMasterLink(const int& fd, std::string& log) : fd_(fd), log_(log) {}
    bool Write(std::string_view bytes) override
    {
        LogTraffic(log_, '>', bytes);
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
            if (n > 0) {
                bytes.remove_prefix(size_t(n));
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            pollfd p{fd_, POLLOUT, 0};
            if (::poll(&p, 1, 5000) <= 0)
                return false;
        }
        return true;
    }

private:
    const int& fd_;
    std::string& log_;
};

class LrzszPeer {
public:
    // Starts /usr/bin/`program` with `args` in `folder`, its standard input
    // and output the pty's slave in raw mode, as lrzsz sets a console itself.
    LrzszPeer(const std::string& program, const std::vector<std::string>& args, const std::string& folder)
    {
        termios raw;
        ::tcgetattr(pty.Slave(), &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(pty.Slave(), TCSANOW, &raw);
        pid_ = SpawnLrzsz(program, args, folder, pty.Slave(), pty.Master());
    }
    ~LrzszPeer()
    {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        relay_.reset();
        if (relayEnd_ >= 0)
            ::close(near_), ::close(relayEnd_);
    }
    LrzszPeer(const LrzszPeer&) = delete;
    LrzszPeer& operator=(const LrzszPeer&) = delete;

    // Puts a line between our side and the program: our transfer talks to
    // one end of a socket pair from now on, the relay carries between its
    // other end and the pty. Before Run.
    LineRelay& Through(LineFaults toPeer, LineFaults fromPeer, uint32_t bytesPerSecond = 0)
    {
        int ends[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends), 0);
        near_ = ends[0];
        relayEnd_ = ends[1];
        relay_ = std::make_unique<LineRelay>(relayEnd_, pty.Master(), bytesPerSecond, toPeer, fromPeer);
        return *relay_;
    }

    // Runs `transfer` until it has ended and the peer has exited, or
    // `limitMs` have passed. Returns the peer's exit code, -1 if it had not
    // exited (it is then killed).
    int Run(Transfer& transfer, Clock& clock, int limitMs = 60000)
    {
        const uint32_t start = clock.GetTickCount();
        transfer.Start();
        while (clock.MsSince(start) < uint64_t(limitMs)) {
            if (onStep)
                onStep();
            char buffer[8192];
            const ssize_t n = ::read(near_, buffer, sizeof buffer);
            if (n > 0)
                LogTraffic(traffic, '<', std::string_view(buffer, size_t(n)));
            if (n > 0 && transfer.Running())
                transfer.Feed(std::string_view(buffer, size_t(n)));
            if (transfer.Running())
                transfer.Tick();
            if (!exited_ && Reaped())
                continue;
            if (exited_ && !transfer.Running())
                break;
            if (n <= 0) {
                pollfd p{near_, POLLIN, 0};
                ::poll(&p, 1, int(std::min<uint32_t>(transfer.Running() ? transfer.TickDueIn() : 20, 20)));
            }
        }
        if (!exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            exited_ = true;
            return -1;
        }
        return code_;
    }

    void Signal(int signal)
    {
        if (!exited_)
            ::kill(pid_, signal);
    }

    PtyPair pty;
    std::string traffic; // the last packets each way, for a failure message
    PtyMasterLink link{near_, traffic};
    std::function<void()> onStep; // called before each step of Run

private:
    bool Reaped() { return ReapedNow(pid_, exited_, code_); }

    pid_t pid_ = -1;
    bool exited_ = false;
    int code_ = -1;
    int near_ = pty.Master(); // our end: the pty's master, or the relay's
    int relayEnd_ = -1;
    std::unique_ptr<LineRelay> relay_; // stopped before its ends close
};

// A table of transfers against lrzsz's programs on the real clock, each case
// with a folder on our side and one on the board's; skipped, saying what to
// install, where lrzsz is missing.
template <typename Param>
class AgainstLrzszPrograms : public ::testing::TestWithParam<Param> {
protected:
    void SetUp() override
    {
        if (!LrzszInstalled())
            GTEST_SKIP() << "lrzsz is not installed (sudo apt install lrzsz)";
    }
    QTemporaryDir ours, theirs;
    SteadyClock clock;
};
