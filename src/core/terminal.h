// The terminal model: the receive ring and link state, the two layers, the
// interpreters, the links, the paste pump, the log and the trace, the keys,
// the mouse, the status line and the display choices, built on the platform
// seams it is given. It owns every part and hands each one only the narrow
// interface it needs. The windows forward Qt events here; each entry returns
// the plan of what the window does next (its timers, what to repaint, which
// message to show), and the windows read what they show through a few
// read-only views. Tests reach the parts through tests/support's probe.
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
#include "core/monitor_link_events.h"
#include "core/held_output.h"
#include "core/popup_menu.h"
#include "core/session_replay.h"
#include "core/shown_layers.h"
#include "core/window_plan.h"
#include "core/window_schedule.h"
#include "core/status_line.h"
#include "core/transfer_run.h"
#include "core/zmodem_offer.h"
#include "input/keyboard.h"
#include "input/mouse.h"
#include "interp/gfx_interpreter.h"
#include "interp/vt_interpreter.h"
#include "link/byte_monitor.h"
#include "link/connection_control.h"
#include "link/demo_child.h"
#include "link/log_file.h"
#include "link/network_link.h"
#include "link/paste_pump.h"
#include "link/path_reconnect.h"
#include "link/reconnect.h"
#include "link/serial_link.h"
#include "link/session_recording.h"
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
                       private LinkTap,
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

    // --- the window's entries: each returns what the window does next
    // The command line's target, once the window is shown: opened through
    // the same routines and with the same messages as CONNECT, and stored as
    // CONNECT stores it; a failure leaves the link offline, with no dialog.
    // The demo machine is started from the program's folder (see Start).
    WindowPlan ConnectAtStart(const StartTarget& target);
    // One of the window's timers went off.
    WindowPlan TimerFired(WindowTimer job);
    // The operator closed the message box a plan asked for: the next waiting
    // message may come.
    WindowPlan MessageClosed();
    // Any device arrived or left (the udev monitor).
    WindowPlan DeviceChanged();
    struct KeyPlan {
        bool taken = false; // the window passes the key on no further
        WindowPlan plan;
    };
    KeyPlan Key(const QKeyEvent& event, bool press);
    // `x`, `y` relative to the control the event came from; `textOrigin` is
    // the text layer's place in the window.
    WindowPlan MousePress(bool fromCursorLabel, Qt::MouseButton button, double x, double y, QPoint textOrigin,
                          Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    WindowPlan MouseRelease(bool fromCursorLabel, Qt::MouseButton button, double x, double y, QPoint textOrigin,
                            Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    WindowPlan MouseMove(bool fromCursorLabel, double x, double y, QPoint textOrigin);
    // The window gained or lost the keyboard focus: told to a program that
    // asked with CSI ? 1004.
    WindowPlan FocusChanged(bool focused);
    // With Shift the wheel moves the view over the history (three rows a
    // notch) and sends nothing; without, it is the remote side's.
    WindowPlan MouseWheel(int delta, bool shiftDown = false);
    // What a popup menu command needs of the windows.
    struct MenuContext {
        bool shiftDown = false;                    // as it is when the command runs
        ConnectDialogRunner* connectDialog = nullptr; // none: CONNECT does nothing
    };
    WindowPlan RunMenuCommand(const MenuRow& item, const MenuContext& context);
    // The replay bar's controls. `value`: the speed (1, 2, 4, 16, 0 at once), or the time to seek to in ms.
    WindowPlan RunReplayCommand(ReplayCommand command, uint64_t value = 0);
    // The operator moved the history bar: the view looks `linesBack` rows back.
    WindowPlan ScrollHistoryTo(int linesBack);
    // What the layers changed, shown now (after the window itself moved or
    // resized something).
    WindowPlan RepaintNow();
    // Plans made off the window's own events: a socket read event that got
    // bytes, a link failure with its message parked.
    std::function<void(const WindowPlan&)> OnPlan;

    // --- what the windows show, read-only
    // The view the status line writes to; the frames refresh it.
    void ShowStatusOn(StatusView* view) { statusView_ = view; }
    // The next status refresh writes every label anew (the window placed them).
    void ForgetShownStatus() { statusLine_.Forget(); }
    ShownLayers& Layers() { return shown_; }
    const CommandTrace& Trace() const { return trace_; }
    // The command window opened or closed: the trace is kept only while shown.
    void CommandWindowShown(bool shown) { trace_.Shown = shown; }
    // The byte monitor's record, which the monitor window shows.
    const ByteMonitor& Monitor() const { return monitor_; }
    // The monitor window's commands: "clear", the burst gap, "save as text"
    // (through the file dialog; a failure is told).
    void ClearMonitor() { monitor_.Clear(); }
    void SetMonitorBurstGap(uint32_t ms) { monitor_.BurstGapMs = ms; }
    void SaveMonitorText(MonitorTime time);
    // What the popup menu follows when it opens.
    MenuState MenuNow() const;
    // Whether the hint on how to begin is shown over the screen now; never
    // over a replay.
    bool FirstRunHintShown() const { return firstRun_.Shown(status_.LinkState) && !replay_.Running(); }
    bool Replaying() const { return replay_.Running(); }
    bool CopyViewShown() const override { return copyViewShown_; }

    // --- the work the entries do, for tests and tools to run one by one
    // The drain tick's work: a parked error first (into the plan, when no
    // box is open), else up to 30 ms of received bytes through the
    // interpreters onto the screen.
    void Drain();
    // Work the drain has left: bytes in the ring, a fill under way, a
    // message that may be shown.
    bool DrainPending() const;
    // The interval the status tick needs now: 15 ms while the serial poll,
    // a BREAK, a paste, the wait for a lost adapter, the drain or the socket
    // read on the tick is at work (a frame's interval instead while text
    // scrolls the screen past); else the time until the status line next
    // changes by itself (the blink, the elapsed times), so that an idle
    // program is not woken for nothing.
    int StatusTickInterval();
    // The status line written to `view`, as the 15 ms tick does first.
    void RefreshStatus(StatusView& view);
    void SerialPoll();
    // The serial port's waiting bytes into the ring, or to a running transfer.
    void ReadPort();
    // Once TCP bytes keep coming the socket is read on the ticks, not by
    // its read events, until a look finds nothing.
    void NetworkPoll();
    void BreakTiming();
    // The paste pump's step; returns the interval the paste step has from now on.
    int PasteStep() { return paste_.Step(); }

    void SendToRemote(std::string_view bytes) override;

    // The operator's keys; true when the terminal took the key.
    bool KeyPress(const QKeyEvent& event);
    bool KeyRelease(const QKeyEvent& event);

    // --- the popup menu's commands
    // CONNECT and DISCONNECT; the connect dialog is the window's.
    void ConnectOrDisconnect(bool shiftDown, ConnectDialogRunner& connectDialog);
    // "try the demo machine": what --demo does, from the menu.
    void TryDemo();
    // The log, paste and recording dialogs each start where the operator
    // last chose a file.
    void LogOrStopLogging();
    // "record session…" and "stop recording": every data byte both ways,
    // with its time, into an asciicast file.
    void RecordOrStopRecording();
    // "replay a recording…": the file chosen in the dialog, at ×1.
    void ReplayRecording();
    // `path` replayed offline: its received bytes through the ring, the drain
    // and the interpreters as live bytes, nothing sent, the recorded display
    // choices in force until the replay stops. A file that cannot be read
    // says why; false then, and when a link, a paste or a replay runs.
    bool ReplayFile(const QString& path, int speed);
    // The operator's display choices back, the replay's state gone; what it
    // showed stays on the screen.
    void StopReplay();
    // A "log format" item: used from the next byte on, and stored.
    void ChooseLogFormat(int format);
    // "send bytes…": the entry box, offering the last entries; what it reads
    // is sent as a key would be; what it cannot read is told, and the box
    // opens again on the entry.
    void SendBytes();
    void Paste(PasteSource source);
    // True when the layers were rebuilt at a new cell size: the window must
    // then place and size its layer controls anew.
    bool ApplyFontChoice(FontItem item);
    void ChooseColour(int colour) { display_.ChooseColour(colour); }
    void ChooseDimming(int dimOption) { display_.ChooseDimming(dimOption); }
    // The "serial line" items: the stored line changes at once and is used
    // from the next open on; DTR, RTS and the kept DTR also change on an
    // open port at once.
    void ChooseLine(const MenuRow& item);
    // The clear commands of the menu (and of Alt+C, Alt+D, Alt+A).
    enum class ClearCommand { GfxLayer, TextLayer, RingBuffer, History };
    void Clear(ClearCommand which);
    // "save history to file": the history and the screen as UTF-8 text.
    void SaveHistory();
    // "Backspace sends DEL", turned on or off and stored.
    void ToggleBackspaceDel();
    // "characters: CP437" (0) or "characters: UTF-8" (1), applied and stored.
    void ChooseCharset(int charset);
    // "reconnect when the adapter returns", turned on or off and stored.
    void ToggleReconnect();
    // The "keyboard" items, each stored: what Enter sends (0 CR, 1 LF,
    // 2 CR LF), a received LF shown as a new line, local echo.
    void ChooseEnterSends(int rule);
    void ToggleLfNewLine();
    void ToggleLocalEcho();
    // A zoom item: stored; the window sizes itself to it.
    void ChooseZoom(int zoom) { display_.ChooseZoom(zoom); }
    // The zoom the operator chose last.
    int StoredZoom() const { return display_.Zoom; }

    // Alt+R: log closed, ring and paste dropped, pen, margins and mouse modes
    // back to their start values, both layers cleared, cursor home.
    void TerminalReset();
    // New layer bitmaps at the current cell size, blank, cursor home.
    void ResizeLayers();

    // The select-and-copy view: opening takes the screen's snapshot and keeps
    // the popup menu and the keys away from the remote side until the
    // release of Enter or Esc closes it.
    CopyViewContent OpenCopyView();

    // A part that hears every data byte the links move (the byte monitor);
    // it leaves before it goes away.
    void JoinTap(LinkTap& tap) { taps_.Join(tap); }
    void LeaveTap(LinkTap& tap) { taps_.Leave(tap); }

    // The watch's one-shot that ends the quiet time after a device report.
    QTimer& Timer4();

    // --- file transfers
    // The "file transfer" rows: the files (or the folder) asked for, then
    // the transfer started on the link, which is its own until it ends.
    void SendFiles(TransferKind kind);
    void ReceiveFiles(TransferKind kind);
    // The progress window's Cancel, and "cancel transfer".
    WindowPlan CancelTransfer();
    // What the progress window shows; empty while no transfer runs.
    std::optional<TransferFigures> TransferShown() const;
    // The operator's answer to a plan's ZMODEM question. Yes asks for the
    // folder (the far side sends) or the files (it receives), then starts
    // lrzsz with the bytes held since the header; no, or nothing chosen,
    // lets them go to the screen and asks nothing again for 30 s. An answer
    // to a question already withdrawn does nothing. While it is open, keys
    // still go to the board, as ever: Ctrl+C there stops sz, whose CANs
    // then withdraw the question.
    WindowPlan ZmodemAnswered(bool yes);

    // Hears the modem lines change and what a full hold refused (the byte
    // monitor); none when null.
    void SetLinkEvents(LinkEvents* events)
    {
        serial_.SetEvents(events);
        heldOutput_.SetEvents(events);
    }

private:
    friend class TerminalProbe; // the tests' look at the parts

    // LinkTap: every data byte the links moved, for the monitor and the raw log.
    void LinkBytes(Way way, std::string_view bytes) override;
    // The monitor's row for a link that came online, once, before its bytes.
    void FollowLinkState();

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
    // A key's bytes: refused, with the bell once a hold, when the output is
    // held and the room behind the hold is full.
    bool SendKey(std::string_view bytes) override;
    void RunShortcut(Shortcut command) override;
    std::optional<uint8_t> ByteOf(QChar ch) const override { return font_.FromUnicode(ch); }
    bool MouseReporting() const override { return vt_.MouseReporting; }
    int MouseMode() const override { return vt_.MouseMode; }
    MouseEvents ReportedEvents() const override { return vt_.Modes.Events; }
    int CursorColumn() const override { return text_.CursorColumn; }
    int CursorRow() const override { return text_.CursorRow; }
    int CellWidth() const override { return text_.CellWidth(); }
    int CellHeight() const override { return text_.CellHeight(); }

    // The bytes a transfer sends, onto the link as they are; false once the
    // link cannot take them.
    bool WriteLink(std::string_view bytes);
    // Starts a transfer on the link, which must be online and free.
    void BeginTransfer(std::string title, const TransferRun::Maker& make);
    void TransferEnded(const Transfer& ended, const std::string& title);
    // A transfer whose link went offline under it ends as "link lost".
    void FollowTransferLink();
    // A transfer's bytes to the link: what a serial port takes now without
    // waiting (or all, with `wait`); a network link buffers them.
    std::optional<size_t> WriteTransferBytes(std::string_view bytes);
    // Esc during a transfer cancels it once the operator confirms; no other
    // key reaches the link.
    bool TransferKey(const QKeyEvent& event);
    // The file dialogs of the transfer rows, the choice remembered; empty
    // when the operator chose nothing.
    std::optional<QString> ChooseReceiveFolder();
    QStringList ChooseFilesToSend(bool many);
    // A ZMODEM the far side started may be offered now: lrzsz is there, the
    // link is online and free, no replay runs.
    bool MayOfferZmodem() const;
    // The offer's question asked or withdrawn, into the plan.
    void FollowZmodemOffer();
    // Yes to the offer: the dialog, then lrzsz; false when nothing was chosen.
    bool StartOfferedZmodem(ZmodemStart started);
    // The bytes held for the offer, out of the ring and into the transfer
    // just begun.
    void HandHeldBytesToTransfer();
    // Every received byte not yet drained dropped (the clear command, the
    // reset, a replay's seek).
    void DropReceived();

    // --- the rules that pick the window's timers (terminal_plan.cpp)
    void StatusTick();
    void TransferTickFired();
    void DrainTickFired(WindowTimer job);
    void PasteStepFired();
    // Bytes arrived (into a ring that was empty, or not), or a link failed.
    void NoticeReceived(bool intoEmptyRing);
    void NoticeLinkFailed();
    // After the operator's key, click, wheel turn or menu command: the
    // status line within a tick, the timers the work needs.
    void AfterInput();
    void AfterDrain();
    // The status line and what the layers changed, composed as one frame:
    // now, or when the frame is due.
    void ComposeFrame();
    void ComposeInFrame();
    // What the layers changed, into the plan; false when nothing did.
    // `heavy`: most of the screen.
    bool TakeRepaint(bool& heavy);
    // The layers' changes shown now, without waiting for the frame.
    void RepaintLayers();
    // Text or drawing waits to be shown, not only the status row.
    bool LayersChanged() const;
    // The status tick comes as soon as the model now needs it.
    void Wake();
    void RefreshSoon();
    // The drain tick runs while the drain has work, the paste step while a
    // paste runs; each stops when it finds nothing to do.
    void SyncTimers();
    // The plan made since the last one was taken, with the timers' orders.
    WindowPlan TakePlan();
    // A plan made off the window's own events, handed to the window.
    void SendPlan();

    StatusSnapshot Snapshot();
    // How keys and answers leave: Gone when the link took them (or holds
    // them behind flow control), Dropped when no link may be written or a
    // paste owns it, Refused when the output is held and the room behind
    // the hold cannot take them whole.
    enum class Sent : uint8_t { Gone, Dropped, Refused };
    Sent Transmit(std::string_view bytes);
    void DrainRing(uint32_t start);
    // A run of plain text or of a CSI sequence's parameters taken as one
    // step, at most `work` of cheap work and `left` bytes (the drain's stop);
    // 0 when the next byte starts none.
    uint32_t DrainRun(uint32_t work, uint32_t left);
    // NetworkPoll's read: false when nothing came, which ends the polling.
    bool ReadNetwork();
    bool FillWithin(uint32_t start);
    uint32_t CostlySteps() const;
    FilterStep PassOn(uint8_t byte);
    void Show(uint8_t byte);
    void AnswerEnq();
    // Shift+Page Up, Shift+Page Down and Shift+End move the view over the
    // history, as in xterm and Konsole; true when `event` was one of them.
    bool HistoryKey(const QKeyEvent& event);
    // The view `rows` further back (negative: towards the live screen).
    void ScrollHistoryBy(int rows);
    // A lost adapter starts the wait at once, before its message is shown.
    void NoticeLostAdapter();
    // The port just opened is the one a reconnect waits for, by its USB
    // identity or, for any other port, by its path.
    void RememberPort();
    bool ReconnectWaiting() const;
    // The name of the port waited for; empty when none is.
    QString ReconnectWaitingFor() const;
    void StopReconnect();
    UsbAdapters& AdaptersOf(const Seams& seams);
    void StartDemo();
    // The link is the demo machine this program started.
    bool DemoLink() const;
    // A serial server's port as the status row shows it; empty on other links.
    QString RemoteLineShown() const;
    // The line of a serial server's port while the link is one; the serial
    // line menu then shows and changes it.
    std::optional<SerialLine> ServerLineInForce() const;
    // The modem lines of the port at the far end of the link: a local one's,
    // or a serial server's; empty when there are none to show.
    std::optional<unsigned> ModemLinesShown() const;
    // After a connect, by the menu or at start.
    void Connected();
    // A replay's share of the timers (terminal_plan.cpp): the recorded bytes
    // now due into the ring; "at once" and a seek drain them in the same turn.
    void ReplayStepFired();
    void FeedReplay();
    // When the replay step comes next, if it must.
    std::optional<int> ReplayStepDue();
    void RunReplay(ReplayCommand command, uint64_t value);
    CastRecording InFontBytes(CastRecording recording) const;
    // The screen as a fresh start has it, for a replay from its beginning.
    void ClearForReplay();
    // Both layers blank, the overlay hidden, the cursor home, and the pen,
    // the margins and the remote side's modes as at start-up.
    void BlankScreen();
    struct ShownDisplay {
        bool manual = false;
        QString family;
        int charset = CellFont::kOemCharset;
        int points = 9;
        int cellWidth = 8;
        int colour = 7;
        int dimming = 0;
        bool operator==(const ShownDisplay&) const = default;
    };
    ShownDisplay CurrentDisplay() const;
    // Shown without being stored; the layers rebuilt only for another font.
    void ShowDisplay(const ShownDisplay& display);
    // What a recording's header says: the link as the title names it, the
    // display choices in force.
    CastHeader RecordingHeader() const;
    QString TargetTitle() const;

    Clock& clock_;
    Dialogs& dialogs_;
    SettingsStore& settings_;
    DialogFolder fileFolder_;
    QString programFolder_;
    FirstRunHint firstRun_;
    DrainPacing pacing_{clock_};
    WindowSchedule schedule_{clock_};
    WindowPlan plan_;
    StatusView* statusView_ = nullptr;
    // A box the window shows for a plan's message is open: the next parked
    // message waits for it to close (a newer one still replaces it).
    bool messageOpen_ = false;
    // What the window was last told of the overlay.
    bool overlayShown_ = false;

    LinkStatus status_;
    HeldOutput heldOutput_;
    ReceiveRing ring_;
    int32_t breakElapsed_ = -1;
    bool breakShown_ = false; // the monitor was told of the BREAK under way

    CellFont font_;
    TextLayer text_;
    GfxLayer gfx_;
    CommandTrace trace_;
    LogFile log_{status_.PendingErrorText, clock_};
    // Every link's data bytes go through this one tap to each listener.
    LinkTaps taps_;
    SessionRecorder recorder_{clock_, status_.PendingErrorText};
    SessionReplay replay_{clock_};
    // The operator's own display choices, while a replay shows the recorded ones.
    std::optional<ShownDisplay> operatorDisplay_;
    ByteMonitor monitor_{clock_};
    MonitorLinkEvents monitorEvents_{monitor_};
    bool monitorOnline_ = false; // what the monitor was last told of the link
    QStringList sendHistory_;    // most recent first
    PastePump paste_;
    VtSequenceInterpreter vt_;
    GfxCommandInterpreter gfxi_;
    NetworkLink network_;
    SerialLink serial_;
    ConnectionControl connection_;
    std::unique_ptr<UsbAdapters> systemAdapters_; // when the seams bring none
    AdapterReconnect reconnect_; // owns the operator's choice, Enabled
    PathReconnect pathReconnect_;
    DemoChild demo_;
    TransferRun transfer_{clock_, [this](std::string_view bytes) { return WriteTransferBytes(bytes); }};
    ZmodemOffer offer_{clock_};
    std::optional<NetworkTarget> demoAddress_;
    // Started by Start(); stopped before the serial link goes away.
    std::unique_ptr<UsbWatch> watch_;

    Keyboard keys_;
    Mouse mouse_;
    StatusLine statusLine_;
    DisplayChoices display_;
    HistoryView view_{text_};
    ShownLayers shown_{view_, text_, gfx_, font_};
    bool copyViewShown_ = false;

    ShortString vtOut_;
    ShortString gfxOut_;
    uint32_t sends_ = 0; // SendToRemote calls, for the drain's clock
    bool networkPolled_ = false; // the socket read on the ticks, not by its events
    bool polledSinceDrain_ = false;
    qsizetype lastPollBytes_ = 0;
};
