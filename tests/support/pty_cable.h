// A board's console at the far end of the terminal's serial port, joined by
// a cable: the terminal opens the slave of one pseudo-terminal as its port,
// the board's program (lrzsz's sz or rz) sits on the slave of a second one
// in raw mode, and a thread carries the bytes between the two masters as a
// UART would, while either side waits in a read or a write.
#pragma once

#include "support/pty_pair.h"

#include <atomic>
#include <poll.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>

class PtyCable {
public:
    // `terminalSide`: the pair whose slave the terminal opens.
    explicit PtyCable(PtyPair& terminalSide) : terminal_(terminalSide)
    {
        termios raw;
        ::tcgetattr(board_.Slave(), &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(board_.Slave(), TCSANOW, &raw);
        thread_ = std::thread([this] {
            while (!cut_) {
                Pass(terminal_.Master(), board_.Master(), toBoard_);
                Pass(board_.Master(), terminal_.Master(), toTerminal_);
                pollfd p[2] = {{terminal_.Master(), POLLIN, 0}, {board_.Master(), POLLIN, 0}};
                ::poll(p, 2, toBoard_.empty() && toTerminal_.empty() ? 5 : 1);
            }
        });
    }
    ~PtyCable()
    {
        cut_ = true;
        thread_.join();
    }
    PtyCable(const PtyCable&) = delete;
    PtyCable& operator=(const PtyCable&) = delete;

    // The board's console: a program's standard input and output.
    int BoardConsole() const { return board_.Slave(); }

private:
    // What one master has read goes to the other, as far as it takes it now.
    static void Pass(int from, int to, std::string& pending)
    {
        char buffer[4096];
        if (pending.size() < (1 << 16)) {
            const ssize_t n = ::read(from, buffer, sizeof buffer);
            if (n > 0)
                pending.append(buffer, size_t(n));
        }
        if (pending.empty())
            return;
        const ssize_t n = ::write(to, pending.data(), pending.size());
        if (n > 0)
            pending.erase(0, size_t(n));
    }

    PtyPair& terminal_;
    PtyPair board_;
    std::thread thread_;
    std::atomic<bool> cut_{false};
    std::string toBoard_;
    std::string toTerminal_;
};
