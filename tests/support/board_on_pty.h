// A board at the far end of a pseudo-terminal, opened as the terminal's
// serial port: what it sends is read by the serial poll and drained, what
// the terminal sends it is read back at the master.
#pragma once

#include "core/terminal.h"
#include "support/pty_pair.h"
#include "support/terminal_probe.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

struct BoardOnPty {
    explicit BoardOnPty(Terminal& terminal) : terminal(terminal) {}

    // Opened at 115200 8N1; true when online.
    bool Open()
    {
        Parts(terminal).Serial().SerialOpen(pty.Name(), QStringLiteral("baud=115200 parity=n data=8 stop=1"));
        return Parts(terminal).Status().LinkState == SerialOnline;
    }
    // The board sends; one poll and one drain tick later it is shown.
    void Sends(std::string_view bytes)
    {
        pty.Send(std::vector<uint8_t>(bytes.begin(), bytes.end()));
        EXPECT_TRUE(pty.WaitQueued(static_cast<int>(bytes.size())));
        terminal.SerialPoll();
        DrainTick(terminal);
    }
    // What the board received: up to `count` bytes, waiting at most `timeoutMs`.
    std::string Received(size_t count, int timeoutMs = 2000)
    {
        const auto got = pty.Take(count, timeoutMs);
        return {got.begin(), got.end()};
    }

    Terminal& terminal;
    PtyPair pty;
};
