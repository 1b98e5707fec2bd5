// The tests' and tools' look into a terminal: its parts, for looking at and
// for setting up a case. The windows never see these; they read what they
// show through the terminal's own narrow views.
#pragma once

#include "core/terminal.h"
#include "platform/dialogs.h"

class TerminalProbe {
public:
    explicit TerminalProbe(Terminal& terminal) : t_(terminal) {}

    HistoryView& View() { return t_.view_; }
    AdapterReconnect& Reconnect() { return t_.reconnect_; }
    PathReconnect& PathWait() { return t_.pathReconnect_; }
    TextLayer& Text() { return t_.text_; }
    GfxLayer& Gfx() { return t_.gfx_; }
    CellFont& Font() { return t_.font_; }
    LinkStatus& Status() { return t_.status_; }
    ReceiveRing& Ring() { return t_.ring_; }
    CommandTrace& Trace() { return t_.trace_; }
    LogFile& Log() { return t_.log_; }
    ByteMonitor& Monitor() { return t_.monitor_; }
    VtSequenceInterpreter& Vt() { return t_.vt_; }
    NetworkLink& Network() { return t_.network_; }
    SerialLink& Serial() { return t_.serial_; }
    ConnectionControl& Connection() { return t_.connection_; }
    DemoChild& Demo() { return t_.demo_; }
    PastePump& Paste() { return t_.paste_; }
    Keyboard& Keys() { return t_.keys_; }
    Mouse& MouseInput() { return t_.mouse_; }
    StatusLine& StatusRow() { return t_.statusLine_; }
    DisplayChoices& Display() { return t_.display_; }
    const DialogFolder& FileFolder() { return t_.fileFolder_; }
    DrainPacing& Pacing() { return t_.pacing_; }
    const WindowSchedule& Schedule() { return t_.schedule_; }
    Dialogs& DialogsSeam() { return t_.dialogs_; }
    ZmodemOffer& Offer() { return t_.offer_; }
    // -1 while no BREAK runs; else the milliseconds it has been held.
    int32_t BreakElapsed() { return t_.breakElapsed_; }
    // What the terminal's work since the last plan left for the window.
    WindowPlan TakePlan() { return t_.TakePlan(); }

private:
    Terminal& t_;
};

inline TerminalProbe Parts(Terminal& terminal) { return TerminalProbe(terminal); }
// For the tests' const helpers that only look: taking a part changes nothing.
inline TerminalProbe Parts(const Terminal& terminal) { return TerminalProbe(const_cast<Terminal&>(terminal)); }

// The drain tick's work, with the message it brings put to the operator
// through the terminal's own dialogs seam (the tests' script) and closed at
// once, as a window would show it and the operator close it.
inline void DrainTick(Terminal& terminal)
{
    terminal.Drain();
    const WindowPlan plan = Parts(terminal).TakePlan();
    if (plan.message) {
        Parts(terminal).DialogsSeam().MessageDlg(plan.message->text, MsgType::Error, MsgButtons::Ok,
                                                 plan.message->help);
        terminal.MessageClosed();
    }
}
