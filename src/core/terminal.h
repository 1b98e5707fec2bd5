// The terminal model: the receive ring and link state, the two layers, the
// interpreters, the links, the paste pump, the log and the trace, built on
// the platform seams it is given. Every named operation of the system is a
// method of one of its parts; the windows only forward Qt events here.
#pragma once

#include "core/command_trace.h"
#include "core/link_status.h"
#include "core/log_file.h"
#include "core/receive_ring.h"
#include "core/remote_sender.h"
#include "core/short_string.h"
#include "interp/gfx_interpreter.h"
#include "interp/vt_interpreter.h"
#include "link/network_link.h"
#include "link/paste_pump.h"
#include "link/serial_link.h"
#include "link/usb_watch.h"

#include <memory>
#include "screen/cell_font.h"
#include "screen/gfx_layer.h"
#include "screen/text_layer.h"

class Beep;
class Clock;
class Dialogs;
class SerialOs;
class SettingsStore;

struct Seams {
    Clock& clock;
    Dialogs& dialogs;
    Beep& beep;
    SettingsStore& settings;
    SerialOs& serialOs;
};

// The paste pump writes through this terminal's links directly (PasteLinks),
// past SendToRemote's "not while pasting" rule.
class Terminal final : public RemoteSender, private PasteLinks {
public:
    explicit Terminal(Seams seams);

    ~Terminal() override;

    // Start-up's share of the model: the stored settings applied, both layers
    // built at the cell size, cleared, the cursor homed, the ticks set, and
    // last the USB watch thread started.
    void Start();
    // The model's share of closing the window: links and log closed.
    void Close();

    // The drain tick: a parked error first, else up to 30 ms of received bytes
    // through the interpreters onto the screen.
    void Timer2Timer();
    // The 15 ms tick's link work, after the status line: serial poll, BREAK timing.
    void SerialPoll();
    void BreakTiming();

    void SendToRemote(std::string_view bytes) override;

    // New layer bitmaps at the current cell size, blank, cursor home.
    void ResizeLayers();

    // The three clear commands of the menu (and of Alt+C, Alt+D, Alt+A).
    enum class ClearCommand { GfxLayer, TextLayer, RingBuffer };
    void Item7Click(ClearCommand which);
    // Alt+R: log closed, ring and paste dropped, attributes, pen, margins and
    // mouse modes back to their start values, both layers cleared, cursor home.
    void TerminalReset();

    Clock& clock;
    Dialogs& dialogs;
    SettingsStore& settings;
    // Where the file dialogs start: the folder that holds the program.
    QString StartFolder;

    LinkStatus Status;
    ReceiveRing Ring;
    int32_t BreakElapsed = -1;

    CellFont Font;
    TextLayer Text;
    GfxLayer Gfx;
    CommandTrace Trace;
    LogFile Log;
    VtSequenceInterpreter Vt;
    GfxCommandInterpreter Gfxi;
    NetworkLink Network;
    SerialLink Serial;
    // Started by Start(); stopped before the serial link goes away.
    std::unique_ptr<UsbWatch> Watch;
    PastePump Paste;

    // Whether the select-and-copy view is shown over the layers.
    bool CopyViewShown = false;
    void CloseCopyView() { CopyViewShown = false; }

    // Menu commands that need the model's dialogs and start folder.
    void Item2Click() { Log.Item2Click(dialogs, StartFolder); }
    void Item3Click(PasteSource source) { Paste.Item3Click(source, StartFolder); }

private:
    bool SerialWrite(const ShortString& data) override;
    bool NetworkSend(std::string_view text) override;
    void PassOn(uint8_t byte);
    void AnswerEnq();

    ShortString vtOut_;
    ShortString gfxOut_;
};
