// Both ends of a demo session in one test: the terminal (the model, headless,
// with its scripted seams) and the demo machine's server, on one fake clock,
// joined by a real link: TCP on 127.0.0.1 or a pseudo-terminal. A turn lets
// each side do what is due; time moves only as far as the test says.
#pragma once

#include "demo/demo_server.h"
#include "support/link_helpers.h"
#include "support/terminal_rig.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <string>
#include <string_view>

// The connect dialog's network page with a host and port typed in.
class NetworkPage final : public ConnectDialogRunner {
public:
    explicit NetworkPage(QString target) : target_(std::move(target)) {}
    int Run(QString&, QString& hostText) override
    {
        hostText = target_;
        return 2;
    }

private:
    QString target_;
};

// Every row of the screen as text, one line each.
inline std::string ScreenText(const TextLayer& text)
{
    std::string shown;
    for (int row = 1; row <= TextLayer::kRows; ++row)
        shown += ScreenRow(text, row) + "\n";
    return shown;
}

class DemoEnds : public TerminalRig {
public:
    explicit DemoEnds(uint32_t echoMs = MachineOptions{}.echoMs)
        : server(Machine(echoMs), [this] { return clock.Now(); })
    {
        Parts(terminal).Trace().Shown = true; // every sequence and command is judged PASS or FAIL
    }

    static MachineOptions Machine(uint32_t echoMs)
    {
        MachineOptions options;
        options.echoMs = echoMs;
        return options;
    }

    // CONNECT, the network page, the server's address.
    bool ConnectNetwork()
    {
        std::string error;
        if (!server.Listen("127.0.0.1:0", error)) {
            ADD_FAILURE() << error;
            return false;
        }
        NetworkPage page(QString::fromStdString(server.Address()));
        terminal.ConnectOrDisconnect(false, page);
        return WaitFor([&] {
            Turn();
            return server.Connected() && Parts(terminal).Network().Active();
        });
    }

    // One turn of both ends: the server moves bytes and runs the machine,
    // the terminal's socket events run, its serial poll and its drain tick.
    void Turn()
    {
        server.Service(0);
        QCoreApplication::processEvents();
        terminal.SerialPoll();
        DrainTick(terminal);
        if (pasting && int32_t(clock.Now() - nextPumpTick) >= 0)
            nextPumpTick = clock.Now() + uint32_t(terminal.PasteStep());
    }

    // Turns, `step` ms of fake time apart, until `done` holds; false if it
    // does not within `mostMs`. Bytes can still be on their way through the
    // kernel (a pseudo-terminal hands them over on a work queue of its own),
    // so the last turns wait on the event loop, with the clock standing.
    template <typename Done>
    bool RunUntil(Done done, uint32_t mostMs, uint32_t step = 1)
    {
        for (uint32_t elapsed = 0; elapsed <= mostMs; elapsed += step) {
            Turn();
            if (done())
                return true;
            clock.Advance(step);
        }
        return WaitFor([&] {
            Turn();
            return done();
        }, 5000);
    }
    // Turns for `ms` of fake time, whatever happens.
    void Pass(uint32_t ms)
    {
        for (uint32_t elapsed = 0; elapsed < ms; ++elapsed) {
            Turn();
            clock.Advance(1);
        }
    }

    // The operator types, key by key, as the keyboard sends characters.
    void Type(std::string_view keys)
    {
        for (const char c : keys)
            Parts(terminal).Keys().FormKeyPress(static_cast<uint8_t>(c));
    }

    std::string Screen() const { return ScreenText(Parts(terminal).Text()); }
    bool Shows(std::string_view text) const { return Screen().find(text) != std::string::npos; }
    // The last row with text on it.
    std::string LastLine() const
    {
        for (int row = TextLayer::kRows; row >= 1; --row)
            if (std::string line = ScreenRow(Parts(terminal).Text(), row); !line.empty())
                return line;
        return {};
    }
    // Every trace line of a sequence or command the terminal could not use.
    std::string Failures()
    {
        std::string failed;
        for (const std::string& line : Parts(terminal).Trace().Lines())
            if (line.find("FAIL: ") != std::string::npos)
                failed += line + "\n";
        return failed;
    }

    DemoServer server;
    bool pasting = false; // the paste pump's timer runs in Turn
    uint32_t nextPumpTick = 0;
};
