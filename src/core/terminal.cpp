#include "core/terminal.h"

#include "core/settings.h"
#include "input/qt_keys.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/settings_store.h"

#include <QFile>
#include <QKeyEvent>

namespace {
constexpr uint8_t kEnq = 5;
constexpr uint8_t kAck = 6;
constexpr uint64_t kDrainBudgetMs = 30;
constexpr uint32_t kCloseWaitMs = 200;

// Keys that change others without being typed themselves.
bool IsModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
        return true;
    default:
        return false;
    }
}

// Empty when the whole of `bytes` reached the file; else the reason it did not.
QString WriteWholeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return file.errorString();
    if (file.write(bytes) != bytes.size() || !file.flush())
        return file.errorString();
    file.close();
    if (file.error() != QFileDevice::NoError)
        return file.errorString();
    return {};
}
} // namespace

Terminal::Terminal(Seams seams)
    : clock_(seams.clock),
      dialogs_(seams.dialogs),
      settings_(seams.settings),
      text_(font_, seams.beep, seams.dialogs),
      paste_(status_, *this, seams.clock, seams.dialogs, [this](QChar ch) { return font_.FromUnicode(ch); }),
      vt_(text_, trace_, *this, paste_),
      gfxi_(gfx_, trace_, *this),
      network_(status_, ring_, seams.clock),
      serial_(status_, seams.clock, seams.dialogs, seams.serialOs),
      connection_(status_, seams.settings, seams.dialogs, serial_, network_),
      reconnect_(status_, serial_, AdaptersOf(seams), seams.clock),
      keys_(*this),
      mouse_(*this),
      display_(font_, text_, seams.dialogs, seams.settings)
{
    text_.SetShownSink(&log_);
}

UsbAdapters& Terminal::AdaptersOf(const Seams& seams)
{
    if (seams.adapters)
        return *seams.adapters;
    systemAdapters_ = std::make_unique<SysfsUsbAdapters>();
    return *systemAdapters_;
}

Terminal::~Terminal()
{
    watch_.reset(); // its thread touches the serial link
}

void Terminal::Start(const QString& programFolder, QSize layerRoom)
{
    programFolder_ = programFolder;
    fileFolder_.Start(programFolder);
    const StartupSettings stored = ReadStartupSettings(settings_);
    ApplyStartupSettings(stored, font_, text_, layerRoom);
    if (stored.serialLine)
        connection_.UseStoredLine(*stored.serialLine);
    display_.Zoom = stored.zoom.value_or(1);
    reconnect_.Enabled = stored.reconnect.value_or(false);
    ResizeLayers();
    gfx_.Visible = false;
    const uint32_t now = clock_.GetTickCount();
    status_.LastRxTick = now;
    status_.LastKeyTick = now;
    status_.PasteStartTick = now;
    watch_ = std::make_unique<UsbWatch>(status_, serial_, clock_);
}

void Terminal::Close()
{
    reconnect_.Stop();
    const int32_t state = status_.LinkState.load();
    if (state == SerialCheck || state == SerialOnline) {
        // Under the port lock, so that a re-validation under way cannot put
        // the link back online after this.
        std::lock_guard lock(serial_.PortLock());
        status_.LinkState = Offline;
        serial_.SerialClose();
    } else if (state == NetworkOnline) {
        status_.LinkState = Offline;
        network_.Close();
    }
    log_.Close();
    demo_.End();
    clock_.Sleep(kCloseWaitMs);
}

void Terminal::ConnectAtStart(const StartTarget& target)
{
    switch (target.kind) {
    case StartTarget::Kind::None: break;
    case StartTarget::Kind::Serial: connection_.OpenSerialPortOrTarget(target.text); break;
    case StartTarget::Kind::Network: connection_.OpenNetworkTarget(target.text); break;
    case StartTarget::Kind::Demo: StartDemo(); break;
    }
    Connected();
}

void Terminal::Connected()
{
    firstRun_.Follow(status_.LinkState);
    // A serial port that opened is the adapter a reconnect waits for.
    if (status_.LinkState == SerialOnline)
        reconnect_.Remember();
}

void Terminal::StartDemo()
{
    const QString program = programFolder_ + QLatin1Char('/') + DemoChild::kProgramName;
    QString why;
    if (const std::optional<NetworkTarget> address = demo_.Start(program, why)) {
        connection_.OpenNetwork(*address);
        return;
    }
    dialogs_.MessageDlg(why, MsgType::Error, MsgButtons::Ok,
                        QStringLiteral("The demo machine is the program %1, which Tarnwick starts from its own "
                                       "folder. Tarnwick stays offline: right-click for the menu and choose "
                                       "CONNECT to connect to a computer.")
                            .arg(program));
}

void Terminal::ResizeLayers()
{
    text_.Rebuild();
    gfx_.Resize(text_.Width(), text_.Height());
    text_.ClearText(1, 1, kColumns, kRows);
    gfx_.ClearGfx(0, 0, gfx_.GfxWidth(), gfx_.GfxHeight());
    text_.SetCursor(1, 1);
}

void Terminal::Item1Click(bool shiftDown, ConnectDialogRunner& connectDialog)
{
    if (reconnect_.Waiting()) {
        reconnect_.Stop(); // DISCONNECT while a lost adapter is waited for
        return;
    }
    connection_.Item1Click(shiftDown, connectDialog);
    Connected();
}

void Terminal::Item2Click()
{
    if (const auto chosen = log_.Item2Click(dialogs_, fileFolder_.Current()))
        fileFolder_.Chose(*chosen);
}

void Terminal::Item3Click(PasteSource source)
{
    if (const auto chosen = paste_.Item3Click(source, fileFolder_.Current()))
        fileFolder_.Chose(*chosen);
}

void Terminal::ReconnectClick()
{
    reconnect_.Enabled = !reconnect_.Enabled;
    if (!reconnect_.Enabled)
        reconnect_.Stop();
    settings_.WriteInteger(QStringLiteral("Reconnect"), reconnect_.Enabled ? 1 : 0);
}

void Terminal::NoticeLostAdapter()
{
    if (serial_.TakeAdapterLost())
        reconnect_.AdapterLost();
}

void Terminal::SaveHistoryClick()
{
    const auto path = dialogs_.SaveFileName({QStringLiteral("txt"), kTextFileFilter, fileFolder_.Current()});
    if (!path)
        return;
    fileFolder_.Chose(*path);
    const QString failure = WriteWholeFile(*path, HistoryText(text_, font_));
    if (!failure.isEmpty())
        dialogs_.MessageDlg(QStringLiteral("Could not save the history to %1:\r%2").arg(*path, failure), MsgType::Error,
                            MsgButtons::Ok);
}

bool Terminal::Item4Click(FontItem item)
{
    if (!display_.Item4Click(item))
        return false;
    ResizeLayers();
    return true;
}

void Terminal::LineItemClick(const MenuRow& item)
{
    const SerialLine line = LineWithChoice(connection_.Line(), item);
    connection_.ChooseLine(line);
    serial_.ApplyLineControls(line);
}

void Terminal::Item7Click(ClearCommand which)
{
    switch (which) {
    case ClearCommand::GfxLayer:
        gfx_.ClearGfx(0, 0, gfx_.GfxWidth(), gfx_.GfxHeight());
        gfx_.Visible = false;
        break;
    case ClearCommand::TextLayer:
        text_.ClearText(1, 1, kColumns, kRows);
        break;
    case ClearCommand::RingBuffer:
        ring_.Reset();
        break;
    case ClearCommand::History:
        text_.History().Clear();
        view_.ReturnToLive();
        break;
    }
}

MenuState Terminal::MenuNow() const
{
    return {.linkState = status_.LinkState,
            .logging = log_.Logging,
            .pasting = PasteRunning(),
            .manualFont = !font_.AutoSize(),
            .fontPoints = font_.PointSize(),
            .defaultFg = text_.DefaultFg,
            .dimOption = text_.DimOption,
            .serialLine = connection_.Line(),
            .zoom = display_.Zoom,
            .reconnect = reconnect_.Enabled,
            .reconnectWaiting = reconnect_.Waiting()};
}

void Terminal::TerminalReset()
{
    log_.Close();
    ring_.Reset();
    paste_.Item3Click(PasteSource::Cancel, fileFolder_.Current());
    text_.ResetPen();
    gfx_.ResetPen();
    text_.TopMargin = 1;
    text_.BottomMargin = kRows;
    vt_.MouseReporting = false;
    vt_.MouseMode = 0;
    text_.ClearText(1, 1, kColumns, kRows);
    gfx_.ClearGfx(0, 0, gfx_.GfxWidth(), gfx_.GfxHeight());
    gfx_.Visible = false;
    text_.SetCursor(1, 1);
}

void Terminal::RunShortcut(Shortcut command)
{
    switch (command) {
    case Shortcut::Divider: trace_.AddSeparator(); break;
    case Shortcut::ClearRing: Item7Click(ClearCommand::RingBuffer); break;
    case Shortcut::Break: breakElapsed_ = 0; break;
    case Shortcut::ClearGfx: Item7Click(ClearCommand::GfxLayer); break;
    case Shortcut::ClearText: Item7Click(ClearCommand::TextLayer); break;
    case Shortcut::StopLog:
        // Only ever stops a log: starting one needs a file dialog, not a stray chord.
        if (log_.Logging)
            Item2Click();
        break;
    case Shortcut::PasteClipboard: Item3Click(PasteSource::Clipboard); break;
    case Shortcut::Reset: TerminalReset(); break;
    case Shortcut::CancelPaste: Item3Click(PasteSource::Cancel); break;
    }
}

CopyViewContent Terminal::OpenCopyView()
{
    copyViewShown_ = true;
    keys_.CopyViewOpened();
    return CopyViewText(view_, font_);
}

void Terminal::Timer2Timer()
{
    NoticeLostAdapter();
    const ParkedMessage parked = status_.PendingErrorText.TakeMessage();
    if (!parked.text.isEmpty()) {
        dialogs_.MessageDlg(parked.text, MsgType::Error, MsgButtons::Ok, parked.help);
        return;
    }
    const uint32_t start = clock_.GetTickCount();
    while (clock_.MsSince(start) < kDrainBudgetMs && !ring_.Empty()) {
        vt_.VtInterpreter(ring_.Take(), vtOut_);
        for (const uint8_t byte : vtOut_)
            PassOn(byte);
    }
    // TCP waits in the kernel while the ring is full; now there may be room.
    network_.ResumeReading();
}

void Terminal::PassOn(uint8_t byte)
{
    gfxi_.GfxInterpreter(byte, gfxOut_);
    for (const uint8_t shown : gfxOut_) {
        if (shown == kEnq)
            AnswerEnq();
        else
            text_.PutChar(shown);
    }
}

void Terminal::AnswerEnq()
{
    // Sent by the same rule as every answer: not while pasting, only online.
    const char ack = static_cast<char>(kAck);
    SendToRemote(std::string_view(&ack, 1));
}

bool Terminal::SerialWrite(const ShortString& data)
{
    // While the remote side holds the output the paste waits, rather than
    // pile its text up behind the hold.
    return !serial_.OutputHeld() && serial_.SerialWrite(data);
}

bool Terminal::NetworkSend(std::string_view text)
{
    return network_.NetworkSend(text);
}

bool Terminal::LinkOnline() const
{
    const int32_t state = status_.LinkState;
    return state == SerialOnline || state == NetworkOnline;
}

void Terminal::SendToRemote(std::string_view bytes)
{
    if (PasteRunning())
        return; // a running paste owns the line
    switch (status_.LinkState.load()) {
    case SerialOnline: {
        // One short string a write; the answers and keys sent here are short,
        // but nothing longer is cut off.
        ShortString chunk;
        for (size_t at = 0; at < bytes.size(); at += chunk.Bytes.size()) {
            chunk.Assign(bytes.substr(at, chunk.Bytes.size()));
            if (!serial_.SerialWrite(chunk))
                break;
        }
        break;
    }
    case NetworkOnline:
        network_.NetworkSend(bytes);
        break;
    default:
        break; // no link that may be written: dropped
    }
}

bool Terminal::KeyPress(const QKeyEvent& event)
{
    firstRun_.End();
    // The first typed key brings the live screen back, and is still sent; the
    // keys of the copy view (which keeps what was shown) are no typing.
    if (!view_.Live() && !copyViewShown_ && !IsModifierKey(event.key()))
        view_.ReturnToLive();
    return HandleKeyPress(keys_, event);
}

bool Terminal::KeyRelease(const QKeyEvent& event)
{
    return HandleKeyRelease(keys_, event);
}

void Terminal::MousePress(bool fromCursorLabel, Qt::MouseButton button, double x, double y, QPoint textOrigin)
{
    if (button == Qt::RightButton)
        firstRun_.End(); // the way to the menu has been found
    mouse_.FormMouseDown(fromCursorLabel, button, x, y, textOrigin.x(), textOrigin.y());
}

void Terminal::MouseMove(bool fromCursorLabel, double x, double y, QPoint textOrigin)
{
    mouse_.FormMouseMove(fromCursorLabel, x, y, textOrigin.x(), textOrigin.y());
}

void Terminal::MouseWheel(int delta)
{
    mouse_.FormMouseWheel(delta);
}

StatusSnapshot Terminal::Snapshot()
{
    return {.tick = clock_.GetTickCount(),
            .linkState = status_.LinkState,
            .lastChar = text_.LastChar,
            .lastKey = keys_.LastKey,
            .cursorColumn = text_.CursorColumn,
            .cursorRow = text_.CursorRow,
            .cursorActive = text_.CursorActivity == 1,
            .msSinceRx = clock_.MsSince(status_.LastRxTick),
            .msSinceKey = clock_.MsSince(status_.LastKeyTick),
            .msSincePasteStart = clock_.MsSince(status_.PasteStartTick),
            .ringBytes = ring_.Count(),
            .logging = log_.Logging,
            .pasteSize = paste_.PasteSize,
            .pastePos = paste_.PastePos,
            .mouseColumn = mouse_.MouseColumn,
            .mouseRow = mouse_.MouseRow,
            .currentFg = text_.Attr.CurrentFg,
            .currentBg = text_.Attr.CurrentBg,
            .topMargin = text_.TopMargin,
            .bottomMargin = text_.BottomMargin,
            .mouseReporting = vt_.MouseReporting,
            .mouseMode = vt_.MouseMode,
            .historyBack = view_.LinesBack(),
            .waitingFor = reconnect_.WaitingFor(),
            .serialPortName = serial_.SerialPortName,
            .serialBaud = serial_.SerialBaud,
            .serialLine = serial_.LineInForce,
            .outputHeld = serial_.OutputHeld(),
            .host = network_.Host(),
            .port = network_.Port()};
}

void Terminal::RefreshStatus(StatusView& view)
{
    firstRun_.Follow(status_.LinkState);
    const StatusRefreshed refreshed = statusLine_.Refresh(Snapshot(), view);
    if (refreshed.activitySeen)
        text_.CursorActivity = 0;
    if (refreshed.shownOffline)
        serial_.ForgetPort();
}

void Terminal::SerialPoll()
{
    NoticeLostAdapter();
    if (reconnect_.Tick())
        reconnect_.Remember(); // the same adapter, perhaps under its new name
    // No bound but the port itself: the driver's queue is emptied every tick,
    // 255 bytes a read, and a failed read ends the loop by going Offline.
    ShortString buffer;
    while (status_.LinkState == SerialOnline && serial_.SerialRead(buffer))
        for (const uint8_t byte : buffer)
            ring_.RingPut(byte);
    // Output held by flow control goes on as soon as the hold lifts.
    serial_.PushHeld();
}

void Terminal::BreakTiming()
{
    constexpr int32_t kTimer1Interval = 15;
    constexpr int32_t kBreakMs = 200;
    if (breakElapsed_ == -1)
        return;
    if (breakElapsed_ == 0 && status_.LinkState == SerialOnline)
        serial_.SerialSetBreak();
    breakElapsed_ += kTimer1Interval;
    if (breakElapsed_ > kBreakMs) {
        if (status_.LinkState == SerialOnline)
            serial_.SerialClearBreak();
        breakElapsed_ = -1;
    }
}

void Terminal::WMDeviceChange()
{
    reconnect_.DeviceChanged();
    if (watch_)
        watch_->WMDeviceChange();
}

QTimer& Terminal::Timer4()
{
    return watch_->Timer4;
}
