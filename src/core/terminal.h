// The terminal model: the receive ring and link state, the two layers, the
// interpreters, the links, the paste pump, the log and the trace, the keys,
// the mouse, the status line and the display choices, built on the platform
// seams it is given. It owns every part and hands each one only the narrow
// interface it needs; the windows forward Qt events here and show what the
// parts hold, through the accessors.
#pragma once

#include "base/command_trace.h"
#include "base/link_status.h"
#include "base/receive_ring.h"
#include "base/remote_sender.h"
#include "base/short_string.h"
#include "core/command_line.h"
#include "core/dialog_folder.h"
#include "core/display_choices.h"
#include "core/drain_pacing.h"
#include "core/first_run_hint.h"
#include "core/popup_menu.h"
#include "core/status_line.h"
#include "input/keyboard.h"
#include "input/mouse.h"
#include "interp/gfx_interpreter.h"
#include "interp/vt_interpreter.h"
#include "link/connection_control.h"
#include "link/demo_child.h"
#include "link/log_file.h"
#include "link/network_link.h"
#include "link/paste_pump.h"
#include "link/reconnect.h"
#include "link/serial_link.h"
#include "link/usb_watch.h"
#include "screen/cell_font.h"
#include "screen/copy_text.h"
#include "screen/gfx_layer.h"
#include "screen/history_view.h"
#include "screen/text_layer.h"
#include "platform/usb_adapters.h"

#include <functional>
#include <memory>

class Beep;
class Clock;
class Dialogs;
class QKeyEvent;
class QTimer;
class SerialOs;
class SettingsStore;

struct Seams {
    Clock& clock;
    Dialogs& dialogs;
    Beep& beep;
    SettingsStore& settings;
    SerialOs& serialOs;
    // Who USB adapters are; the system's own device tree when not given.
    UsbAdapters* adapters = nullptr;
};

class Terminal final : public RemoteSender,
                       private PasteLinks,
                       private KeyboardHost,
                       private MouseHost {
public:
    explicit Terminal(Seams seams);
    ~Terminal() override;

    // Start-up's share of the model: the stored settings applied, both layers
    // built at the cell size, cleared, the cursor homed, the ticks set, and
    // last the USB watch thread started. `programFolder` holds the program:
    // the file dialogs begin there if the operator may write there.
    // `layerRoom` is the most of the screen the layers may cover (empty: no
    // limit); a stored manual font larger than that opens at the 9-point preset.
    void Start(const QString& programFolder = {}, QSize layerRoom = {});
    // The model's share of closing the window: links and log closed, the
    // demo machine ended if it was started, then the 200 ms wait that lets a
    // last write reach the wire.
    void Close();
    // The command line's target, once the window is shown: opened through
    // the same routines and with the same messages as CONNECT, and stored as
    // CONNECT stores it; a failure leaves the link offline, with no dialog.
    // The demo machine is started from the program's folder (see Start).
    void ConnectAtStart(const StartTarget& target);

    // --- the timers' work
    // The drain tick: a parked error first, else up to 30 ms of received bytes
    // through the interpreters onto the screen. The window's drain soon after
    // bytes arrive runs it too.
    void Timer2Timer();
    // Work the drain has left: bytes in the ring, a fill under way, a parked message.
    bool DrainPending() const;
    // The interval Timer1 needs now: its 15 ms tick while the serial poll,
    // a BREAK, a paste, the wait for a lost adapter, the drain or the socket
    // read on the tick is at work
    // (a frame's interval instead while text scrolls the screen past); else
    // the time until the status line next changes by itself (the blink, the
    // elapsed times), so that an idle program is not woken for nothing.
    int Timer1Interval();
    // When the window drains and repaints beside its ticks.
    DrainPacing& Pacing() { return pacing_; }
    // What happens off the window's own events, for it to act on: a socket
    // read event or a serial poll that got bytes (into a ring that was
    // empty, or not), and a link failure with its message parked.
    struct LinkEvents {
        std::function<void(bool intoEmptyRing)> Received;
        std::function<void()> Failed;
    };
    LinkEvents Events;
    // The 15 ms tick: the status line first, then the serial poll and the
    // BREAK timing.
    void RefreshStatus(StatusView& view);
    void SerialPoll();
    // Once TCP bytes keep coming the socket is read on the tick, not by its
    // read events, until a tick finds nothing.
    void NetworkPoll();
    void BreakTiming();
    // The paste pump's step; returns the interval Timer3 must have from now on.
    int Timer3Timer() { return paste_.Timer3Timer(); }
    // Any device arrived or left (the udev monitor).
    void WMDeviceChange();
    // The watch's one-shot that ends the quiet time after a device report.
    QTimer& Timer4();

    void SendToRemote(std::string_view bytes) override;

    // --- the operator's input, as the windows receive it
    // True when the terminal took the key (the window passes it on no further).
    bool KeyPress(const QKeyEvent& event);
    bool KeyRelease(const QKeyEvent& event);
    // `x`, `y` relative to the control the event came from; `textOrigin` is
    // the text layer's place in the window.
    void MousePress(bool fromCursorLabel, Qt::MouseButton button, double x, double y, QPoint textOrigin);
    void MouseMove(bool fromCursorLabel, double x, double y, QPoint textOrigin);
    void MouseWheel(int delta);

    // --- the popup menu's commands
    // CONNECT and DISCONNECT; the connect dialog is the window's.
    void Item1Click(bool shiftDown, ConnectDialogRunner& connectDialog);
    // The log and paste dialogs each start where the operator last chose a file.
    void Item2Click();
    void Item3Click(PasteSource source);
    // True when the layers were rebuilt at a new cell size: the window must
    // then place and size its layer controls anew.
    bool Item4Click(FontItem item);
    void Item5Click(int colour) { display_.Item5Click(colour); }
    void Item6Click(int dimOption) { display_.Item6Click(dimOption); }
    // The "serial line" items: the stored line changes at once and is used
    // from the next open on; DTR, RTS and the kept DTR also change on an
    // open port at once.
    void LineItemClick(const MenuRow& item);
    // The clear commands of the menu (and of Alt+C, Alt+D, Alt+A).
    enum class ClearCommand { GfxLayer, TextLayer, RingBuffer, History };
    void Item7Click(ClearCommand which);
    // What the popup menu follows when it opens.
    MenuState MenuNow() const;
    // "save history to file": the history and the screen as UTF-8 text.
    void SaveHistoryClick();
    // "reconnect when the adapter returns", turned on or off and stored.
    void ReconnectClick();
    // A zoom item: stored; the window sizes itself to it.
    void ZoomClick(int zoom) { display_.ZoomClick(zoom); }

    // Alt+R: log closed, ring and paste dropped, pen, margins and mouse modes
    // back to their start values, both layers cleared, cursor home.
    void TerminalReset();
    // New layer bitmaps at the current cell size, blank, cursor home.
    void ResizeLayers();

    // The select-and-copy view: opening takes the screen's snapshot and keeps
    // the popup menu and the keys away from the remote side until the
    // release of Enter or Esc closes it.
    CopyViewContent OpenCopyView();
    bool CopyViewShown() const override { return copyViewShown_; }

    // Whether the hint on how to begin is shown over the screen now.
    bool FirstRunHintShown() const { return firstRun_.Shown(status_.LinkState); }

    // --- the parts, for the windows to show and for tests and tools to look
    // at and set up a case
    // What the window shows of the text: the live screen or older rows.
    HistoryView& View() { return view_; }
    const HistoryView& View() const { return view_; }
    AdapterReconnect& Reconnect() { return reconnect_; }
    const TextLayer& Text() const { return text_; }
    TextLayer& Text() { return text_; }
    const GfxLayer& Gfx() const { return gfx_; }
    GfxLayer& Gfx() { return gfx_; }
    const CellFont& Font() const { return font_; }
    CellFont& Font() { return font_; }
    LinkStatus& Status() { return status_; }
    ReceiveRing& Ring() { return ring_; }
    CommandTrace& Trace() { return trace_; }
    LogFile& Log() { return log_; }
    VtSequenceInterpreter& Vt() { return vt_; }
    NetworkLink& Network() { return network_; }
    SerialLink& Serial() { return serial_; }
    ConnectionControl& Connection() { return connection_; }
    DemoChild& Demo() { return demo_; }
    PastePump& Paste() { return paste_; }
    UsbWatch* Watch() { return watch_.get(); }
    Keyboard& Keys() { return keys_; }
    Mouse& MouseInput() { return mouse_; }
    StatusLine& StatusRow() { return statusLine_; }
    DisplayChoices& Display() { return display_; }
    const DialogFolder& FileFolder() const { return fileFolder_; }
    // -1 while no BREAK runs; else the milliseconds it has been held.
    int32_t BreakElapsed() const { return breakElapsed_; }

private:
    // PasteLinks: the pump writes to the links directly, past
    // SendToRemote's "not while pasting" rule.
    bool SerialWrite(const ShortString& data) override;
    bool NetworkSend(std::string_view text) override;
    // KeyboardHost and MouseHost.
    bool PasteRunning() const override { return paste_.PastePos != 0; }
    bool LinkOffline() const override { return status_.LinkState == Offline; }
    bool LinkOnline() const override;
    void CloseCopyView() override { copyViewShown_ = false; }
    void Echo(uint8_t byte) override { text_.PutChar(byte); }
    void Send(std::string_view bytes) override { SendToRemote(bytes); }
    void RunShortcut(Shortcut command) override;
    std::optional<uint8_t> ByteOf(QChar ch) const override { return font_.FromUnicode(ch); }
    bool MouseReporting() const override { return vt_.MouseReporting; }
    int MouseMode() const override { return vt_.MouseMode; }
    int CursorColumn() const override { return text_.CursorColumn; }
    int CursorRow() const override { return text_.CursorRow; }
    int CellWidth() const override { return text_.CellWidth(); }
    int CellHeight() const override { return text_.CellHeight(); }

    StatusSnapshot Snapshot();
    void DrainRing(uint32_t start);
    // NetworkPoll's read: false when nothing came, which ends the polling.
    bool ReadNetwork();
    bool FillWithin(uint32_t start);
    uint32_t CostlySteps() const;
    FilterStep PassOn(uint8_t byte);
    void Show(uint8_t byte);
    void AnswerEnq();
    // A lost adapter starts the wait at once, before its message is shown.
    void NoticeLostAdapter();
    UsbAdapters& AdaptersOf(const Seams& seams);
    void StartDemo();
    // After a connect, by the menu or at start.
    void Connected();

    Clock& clock_;
    Dialogs& dialogs_;
    SettingsStore& settings_;
    DialogFolder fileFolder_;
    QString programFolder_;
    FirstRunHint firstRun_;
    DrainPacing pacing_{clock_};

    LinkStatus status_;
    ReceiveRing ring_;
    int32_t breakElapsed_ = -1;

    CellFont font_;
    TextLayer text_;
    GfxLayer gfx_;
    CommandTrace trace_;
    LogFile log_{status_.PendingErrorText};
    PastePump paste_;
    VtSequenceInterpreter vt_;
    GfxCommandInterpreter gfxi_;
    NetworkLink network_;
    SerialLink serial_;
    ConnectionControl connection_;
    std::unique_ptr<UsbAdapters> systemAdapters_; // when the seams bring none
    AdapterReconnect reconnect_;
    DemoChild demo_;
    // Started by Start(); stopped before the serial link goes away.
    std::unique_ptr<UsbWatch> watch_;

    Keyboard keys_;
    Mouse mouse_;
    StatusLine statusLine_;
    DisplayChoices display_;
    HistoryView view_{text_};
    bool copyViewShown_ = false;

    ShortString vtOut_;
    ShortString gfxOut_;
    uint32_t sends_ = 0; // SendToRemote calls, for the drain's clock
    bool networkPolled_ = false; // the socket read on the tick, not by its events
    bool polledSinceDrain_ = false;
    qsizetype lastPollBytes_ = 0;
};
