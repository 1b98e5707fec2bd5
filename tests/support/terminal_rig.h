// A terminal as the tests build it: a fake clock, scripted dialogs, a recording
// beep, scripted USB adapters, a fresh temporary settings file and the real serial port calls, with
// the terminal over them; plus reading a screen row and receiving bytes.
#pragma once

#include "core/terminal.h"
#include "support/terminal_probe.h"
#include "platform/serial_os.h"
#include "support/fake_clock.h"
#include "support/recording_beep.h"
#include "support/scripted_usb_adapters.h"
#include "support/scripted_dialogs.h"
#include "support/temp_settings.h"

#include <memory>
#include <string>
#include <string_view>

// Everything a terminal is built on but the settings store. `Os` is the
// serial port layer: the real calls, or a wrapper around them that records.
template <typename Os = PosixSerialOs>
struct TestSeams {
    explicit TestSeams(uint32_t startTick = 1000) : clock(startTick) {}
    Seams Over(SettingsStore& store) { return {clock, dialogs, beep, store, serialOs, &adapters}; }

    FakeClock clock;
    ScriptedDialogs dialogs;
    RecordingBeep beep;
    Os serialOs;
    ScriptedUsbAdapters adapters;
};

struct RigOptions {
    uint32_t startTick = 1000;
    // False leaves Start() to the test, or to the main window that starts it.
    bool started = true;
};

template <typename Os>
struct BasicTerminalRig : TestSeams<Os> {
    explicit BasicTerminalRig(RigOptions options = {}) : TestSeams<Os>(options.startTick)
    {
        if (options.started)
            terminal.Start();
    }

    TempSettings settings;
    Terminal terminal{this->Over(settings.Store())};
};
using TerminalRig = BasicTerminalRig<PosixSerialOs>;

// The program started over a settings file as it is now, read afresh: the
// next start after an earlier terminal wrote it, or a file the test wrote.
struct StartedTerminal : TestSeams<> {
    explicit StartedTerminal(const TempSettings& file) : store(file.Reopen()) { terminal.Start(); }

    std::unique_ptr<SettingsStore> store;
    Terminal terminal{Over(*store)};
};

// One screen row as text, by default without its trailing blanks.
inline std::string ScreenRow(const TextLayer& text, int row, bool trimmed = true)
{
    std::string line;
    for (int column = 1; column <= TextLayer::kColumns; ++column)
        line += static_cast<char>(text.ScreenChars(column, row));
    while (trimmed && !line.empty() && line.back() == ' ')
        line.pop_back();
    return line;
}

// Bytes as a link leaves them in the receive ring, not yet drained.
inline void PutInRing(ReceiveRing& ring, std::string_view bytes)
{
    for (const char c : bytes)
        ring.RingPut(static_cast<uint8_t>(c));
}

// Bytes from the remote side, drained onto the screen by one tick.
inline void Receive(Terminal& terminal, std::string_view bytes)
{
    PutInRing(Parts(terminal).Ring(), bytes);
    DrainTick(terminal);
}
