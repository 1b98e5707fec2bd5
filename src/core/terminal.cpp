#include "core/terminal.h"

#include "core/settings.h"
#include "link/serial_help.h"
#include "input/qt_keys.h"
#include "link/byte_entry.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/settings_store.h"
#include "platform/system_error.h"

#include <QDateTime>
#include <QFile>
#include <QKeyEvent>
#include <algorithm>

namespace {
constexpr uint8_t kEnq = 5;
constexpr uint8_t kAck = 6;
constexpr uint64_t kDrainBudgetMs = 30;
// Received bytes and painted cells between two reads of the clock: each is
// a few nanoseconds, so a tick runs past its budget by a few microseconds at
// most, unless the last byte was itself a costly step.
constexpr uint32_t kCheapWorkPerClockRead = 256;
// A byte the log takes is a write(2) of its own, a microsecond or so: a
// handful of them lie between two reads of the clock, so a slow file holds
// a tick past its budget by a handful of writes at most.
constexpr uint32_t kLoggedByteWork = kCheapWorkPerClockRead / 16;

constexpr uint32_t kCloseWaitMs = 200;

const QString kCastFileFilter = QStringLiteral("Session Recordings (*.CAST)|*.cast|All Files (*.*)|*.*");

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
      heldOutput_(seams.beep),
      text_(font_, seams.beep, seams.dialogs),
      paste_(status_, *this, seams.clock, seams.dialogs, [this](QChar ch) { return font_.FromUnicode(ch); }),
      vt_(text_, trace_, *this, paste_),
      gfxi_(gfx_, trace_, *this),
      network_(status_, ring_, seams.clock),
      serial_(status_, seams.clock, seams.dialogs, seams.serialOs),
      connection_(status_, seams.settings, seams.dialogs, serial_, network_),
      reconnect_(status_, serial_, AdaptersOf(seams), seams.clock),
      pathReconnect_(status_, serial_, seams.serialOs, seams.clock),
      keys_(*this),
      mouse_(*this),
      display_(font_, text_, seams.dialogs, seams.settings)
{
    keys_.FollowModes(vt_.Modes);
    paste_.FollowModes(vt_.Modes);
    text_.SetShownSink(&log_);
    serial_.SetTap(&taps_);
    network_.SetTap(&taps_);
    taps_.Join(recorder_);
    taps_.Join(*this); // the byte monitor and the raw log
    SetLinkEvents(&monitorEvents_);
    network_.OnTelnetCommand = [this](std::string_view bytes, bool received) {
        FollowLinkState();
        monitor_.TelnetCommand(bytes, received);
    };
    network_.OnReceived = [this](bool intoEmptyRing) {
        // Once bytes come, the socket is read by the drain and the ticks, as
        // the serial port is, until a look finds nothing: a read event for
        // every segment would wake the program a thousand times a second at
        // line rate, each for a few dozen bytes.
        if (!ring_.Empty()) {
            network_.PauseReading();
            networkPolled_ = true;
        }
        NoticeReceived(intoEmptyRing);
        SendPlan();
    };
    transfer_.OnEnded = [this](const Transfer& ended, const std::string& title) { TransferEnded(ended, title); };
    network_.OnFailed = [this] {
        FollowTransferLink();
        NoticeLinkFailed();
        SendPlan();
    };
    // A fill of a picture broken into many short runs costs several
    // milliseconds, more than a tick should run past its budget: the drain
    // does it slice by slice between reads of the clock, over as many ticks
    // as it takes.
    gfx_.SetFillSlice(GfxLayer::kFillSliceWork);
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
    keys_.BackspaceDel = stored.backspaceDel.value_or(false);
    keys_.EnterSends = static_cast<Keyboard::EnterRule>(stored.enterSends.value_or(0));
    keys_.LocalEcho = stored.localEcho.value_or(false);
    text_.LfNewLine = stored.lfNewLine.value_or(false);
    log_.Format = LogFormatOf(stored.logFormat);
    sendHistory_ = stored.sendHistory;
    ResizeLayers();
    gfx_.Visible = false;
    const uint32_t now = clock_.GetTickCount();
    status_.LastRxTick = now;
    status_.LastKeyTick = now;
    status_.PasteStartTick = now;
    watch_ = std::make_unique<UsbWatch>(status_, serial_, clock_);
    offer_.Enabled = ZmodemAvailable();
}

void Terminal::Close()
{
    // The far side is told, then the link goes: a file arriving stays as .part.
    transfer_.Cancel();
    transfer_.LinkLost();
    StopReconnect();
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
    recorder_.Stop();
    demo_.End();
    clock_.Sleep(kCloseWaitMs);
}

WindowPlan Terminal::ConnectAtStart(const StartTarget& target)
{
    // The log first, so that it has the first byte the target sends.
    if (!target.logPath.isEmpty())
        log_.StartAt(dialogs_, target.logPath);
    if (target.utf8)
        text_.SetUtf8(true); // this session only: the stored choice stays
    // A target was given: the hint on how to begin would only repeat the
    // form that was just tried, beside its error if it failed.
    if (target.kind != StartTarget::Kind::None)
        firstRun_.End();
    switch (target.kind) {
    case StartTarget::Kind::None: break;
    case StartTarget::Kind::Serial: connection_.OpenSerialPortOrTarget(target.text); break;
    case StartTarget::Kind::Network: connection_.OpenNetworkTarget(target.text); break;
    case StartTarget::Kind::Demo: StartDemo(); break;
    case StartTarget::Kind::Replay: ReplayFile(target.text, target.replaySpeed); break;
    }
    Connected();
    RepaintLayers();
    return TakePlan();
}

void Terminal::Connected()
{
    firstRun_.Follow(status_.LinkState);
    // A serial port that opened is the adapter a reconnect waits for.
    if (status_.LinkState == SerialOnline)
        RememberPort();
}

void Terminal::StartDemo()
{
    const QString program = programFolder_ + QLatin1Char('/') + DemoChild::kProgramName;
    QString why;
    demoAddress_ = demo_.Start(program, why);
    if (demoAddress_) {
        connection_.OpenNetwork(*demoAddress_);
        return;
    }
    dialogs_.MessageDlg(why, MsgType::Error, MsgButtons::Ok,
                        QStringLiteral("The demo machine is the program %1, which Tarnwick starts from its own "
                                       "folder. Tarnwick stays offline: right-click for the menu and choose "
                                       "CONNECT to connect to a computer.")
                            .arg(program));
}

std::optional<unsigned> Terminal::ModemLinesShown() const
{
    switch (status_.LinkState.load()) {
    case SerialOnline: return serial_.ModemLines();
    case NetworkOnline: return network_.ServerModemLines(); // a serial server's port, as a local one
    default: return std::nullopt;
    }
}

std::optional<SerialLine> Terminal::ServerLineInForce() const
{
    return status_.LinkState == NetworkOnline ? network_.ServerLine() : std::nullopt;
}

QString Terminal::RemoteLineShown() const
{
    if (status_.LinkState != NetworkOnline)
        return {};
    const std::optional<RemoteLine> remote = network_.RemoteSerialLine();
    return remote ? RemoteLineText(*remote) : QString();
}

void Terminal::TryDemo()
{
    StartDemo();
    Connected();
}

bool Terminal::DemoLink() const
{
    return status_.LinkState == NetworkOnline && demoAddress_ && demo_.Running() &&
           network_.Host() == demoAddress_->host && network_.Port() == demoAddress_->port;
}

void Terminal::ResizeLayers()
{
    text_.Rebuild();
    gfx_.Resize(text_.Width(), text_.Height());
    text_.ClearText(1, 1, kColumns, kRows);
    gfx_.ClearGfx(0, 0, gfx_.GfxWidth(), gfx_.GfxHeight());
    text_.SetCursor(1, 1);
}

void Terminal::ConnectOrDisconnect(bool shiftDown, ConnectDialogRunner& connectDialog)
{
    if (ReconnectWaiting()) {
        StopReconnect(); // DISCONNECT while a lost port is waited for
        return;
    }
    connection_.ConnectOrDisconnect(shiftDown, connectDialog);
    FollowTransferLink(); // DISCONNECT mid-file
    Connected();
}

void Terminal::LogOrStopLogging()
{
    if (const auto chosen = log_.StartOrStop(dialogs_, fileFolder_.Current()))
        fileFolder_.Chose(*chosen);
}

void Terminal::RecordOrStopRecording()
{
    if (recorder_.Recording()) {
        recorder_.Stop();
        return;
    }
    const auto path = dialogs_.SaveFileName({QStringLiteral("cast"), kCastFileFilter, fileFolder_.Current()});
    if (!path)
        return;
    fileFolder_.Chose(*path);
    if (const int error = recorder_.Start(*path, RecordingHeader()))
        dialogs_.MessageDlg(QStringLiteral("Recording error: cannot record to ") + *path + QLatin1Char('\r') +
                                ErrorCodeAndText(error),
                            MsgType::Error, MsgButtons::Ok,
                            QStringLiteral("Nothing is recorded. Choose \"record session…\" again and pick a file "
                                           "in a folder you may write to."));
}

void Terminal::ReplayRecording()
{
    const auto path = dialogs_.OpenFileName({QStringLiteral("cast"), kCastFileFilter, fileFolder_.Current()});
    if (!path)
        return;
    fileFolder_.Chose(*path);
    ReplayFile(*path, 1);
}

bool Terminal::ReplayFile(const QString& path, int speed)
{
    if (status_.LinkState != Offline || reconnect_.Waiting() || PasteRunning() || replay_.Running())
        return false;
    CastRead read = ReadCastFile(path);
    if (!read.recording) {
        dialogs_.MessageDlg(QStringLiteral("Cannot replay %1:\r%2").arg(path, read.error), MsgType::Error,
                            MsgButtons::Ok,
                            QStringLiteral("A recording is an asciicast v2 file, as \"record session…\" writes "
                                           "one. Nothing was replayed."));
        return false;
    }
    CastRecording recording = std::move(*read.recording);
    if (!recording.note.isEmpty())
        status_.PendingErrorText.SetUnlessWaiting(QStringLiteral("Replaying %1:\r%2").arg(path, recording.note));
    firstRun_.End();
    operatorDisplay_ = CurrentDisplay();
    if (const auto& recorded = recording.header.tarnwick) {
        ShownDisplay shown = *operatorDisplay_;
        // A manual font may not be installed here: the operator's stays.
        if (recorded->fontPoints == 9 || recorded->fontPoints == 12 || recorded->fontPoints == 14)
            shown = {.points = recorded->fontPoints, .colour = shown.colour, .dimming = shown.dimming};
        if (recorded->colour >= 1 && recorded->colour <= 7)
            shown.colour = recorded->colour;
        if (recorded->dimming >= 0 && recorded->dimming <= 2)
            shown.dimming = recorded->dimming;
        ShowDisplay(shown);
    } else {
        recording = InFontBytes(std::move(recording));
    }
    ClearForReplay();
    replay_.Start(std::move(recording), speed);
    return true;
}

CastRecording Terminal::InFontBytes(CastRecording recording) const
{
    // Another terminal's recording is UTF-8 text: each character becomes the
    // byte the font shows it as, '?' where it has none.
    std::string bytes;
    bytes.reserve(recording.bytes.size());
    for (CastEvent& event : recording.events) {
        const std::string_view data = recording.Data(event);
        const size_t offset = bytes.size();
        for (const char32_t code : QString::fromUtf8(data.data(), static_cast<qsizetype>(data.size())).toUcs4()) {
            const std::optional<uint8_t> byte = code <= 0xffff ? font_.FromUnicode(QChar(code)) : std::nullopt;
            bytes += static_cast<char>(byte.value_or('?'));
        }
        event.offset = offset;
        event.size = bytes.size() - offset;
    }
    recording.bytes = std::move(bytes);
    return recording;
}

void Terminal::StopReplay()
{
    if (!replay_.Running())
        return;
    replay_.Stop();
    if (operatorDisplay_)
        ShowDisplay(*operatorDisplay_);
    operatorDisplay_.reset();
    schedule_.Stop(WindowTimer::ReplayStep);
}

void Terminal::ClearForReplay()
{
    DropReceived();
    vt_.InSequence = false;
    gfxi_.InCommand = false;
    gfxi_.LfPending = false;
    BlankScreen();
    text_.History().Clear();
    view_.ReturnToLive();
}

void Terminal::BlankScreen()
{
    // The pen, the margins and every mode the remote side set, the mouse's
    // among them: keys and the screen behave as at start-up again.
    vt_.ResetRemoteState();
    gfx_.ResetPen();
    text_.ClearText(1, 1, kColumns, kRows);
    gfx_.ClearGfx(0, 0, gfx_.GfxWidth(), gfx_.GfxHeight());
    gfx_.Visible = false;
    text_.SetCursor(1, 1);
}

Terminal::ShownDisplay Terminal::CurrentDisplay() const
{
    ShownDisplay shown{.colour = text_.DefaultFg, .dimming = text_.DimOption};
    if (font_.AutoSize()) {
        shown.points = font_.PointSize();
        return shown;
    }
    shown.manual = true;
    shown.family = font_.Name();
    shown.charset = font_.Charset();
    shown.points = font_.PointSize();
    shown.cellWidth = font_.CellWidth();
    return shown;
}

void Terminal::ShowDisplay(const ShownDisplay& display)
{
    ShownDisplay font = CurrentDisplay();
    font.colour = display.colour;
    font.dimming = display.dimming;
    if (font != display) {
        if (display.manual)
            font_.SetManual(display.family, display.charset, display.points, display.cellWidth);
        else
            font_.SetPreset(display.points);
        ResizeLayers();
        plan_.layersResized = true;
    }
    text_.DefaultFg = display.colour;
    text_.Attr.CurrentFg = display.colour;
    text_.DimOption = display.dimming;
}

void Terminal::FeedReplay()
{
    const uint32_t start = clock_.PreciseTickCount();
    const bool wasEmpty = ring_.Empty();
    // Before the feed: a seek that catches up in it still drains what it fed.
    const bool catchingUp = replay_.CatchingUp();
    const auto feed = [this] {
        while (const auto piece = replay_.NextDue(ring_.Room())) {
            if (piece->way == LinkTap::Way::Received)
                ring_.RingPutBytes(reinterpret_cast<const uint8_t*>(piece->bytes.data()),
                                   static_cast<uint32_t>(piece->bytes.size()));
            // The byte monitor shows both ways as they were.
            taps_.LinkBytes(piece->way, piece->bytes);
        }
    };
    feed();
    if (catchingUp) {
        // At once: the drain takes what the ring holds and the ring is
        // filled again, turn by turn, until the drain's budget is spent.
        pacing_.DrainStarted(start);
        while (!ring_.Empty() && clock_.PreciseMsSince(start) < kDrainBudgetMs) {
            DrainRing(start);
            feed();
        }
    }
    if (!ring_.Empty())
        NoticeReceived(wasEmpty);
}

CastHeader Terminal::RecordingHeader() const
{
    CastHeader header;
    header.timestamp = QDateTime::currentSecsSinceEpoch();
    header.title = TargetTitle().toStdString();
    header.tarnwick = RecordedDisplay{
        .fontPoints = font_.AutoSize() ? font_.PointSize() : 0,
        .colour = text_.DefaultFg,
        .dimming = text_.DimOption,
        .characters = font_.Charset() == CellFont::kOemCharset ? "cp437" : "windows-1252"};
    return header;
}

QString Terminal::TargetTitle() const
{
    switch (status_.LinkState.load()) {
    case SerialOnline:
    case SerialCheck: return SerialCaption(serial_.SerialPortName, serial_.SerialBaud).title;
    case NetworkOnline:
        return DemoLink() ? DemoCaption().title : NetworkCaption(network_.Host(), network_.Port(), RemoteLineShown()).title;
    default: return OfflineCaption().title;
    }
}

void Terminal::ChooseLogFormat(int format)
{
    log_.Format = LogFormatOf(format);
    settings_.WriteInteger(QStringLiteral("LogFormat"), static_cast<int>(log_.Format));
}

void Terminal::SendBytes()
{
    static const QString kCaption = QStringLiteral("send bytes");
    static const QString kPrompt =
        QStringLiteral("hex bytes (1B 5B 41, 0x03) or text, in which \\r \\n \\t \\xHH \\\\ stand for their "
                       "bytes; text that reads as hex goes in double quotes");
    QString entry = sendHistory_.value(0);
    while (dialogs_.InputQuery(kCaption, kPrompt, entry, sendHistory_)) {
        const ByteEntry read = ReadByteEntry(entry, [this](QChar ch) { return font_.FromUnicode(ch); });
        if (!read.ok()) {
            dialogs_.MessageDlg(QStringLiteral("Nothing was sent: ") + read.error, MsgType::Error, MsgButtons::Ok);
            continue; // the box again, on the entry to mend
        }
        if (read.bytes.empty())
            return;
        sendHistory_.removeAll(entry);
        sendHistory_.prepend(entry);
        while (sendHistory_.size() > kSendHistoryLength)
            sendHistory_.removeLast();
        settings_.WriteString(QStringLiteral("SendHistory"), FormatSendHistory(sendHistory_));
        SendToRemote(read.bytes);
        return;
    }
}

void Terminal::SaveMonitorText(MonitorTime time)
{
    const auto path = dialogs_.SaveFileName({QStringLiteral("txt"), kTextFileFilter, fileFolder_.Current()});
    if (!path)
        return;
    fileFolder_.Chose(*path);
    const QString failure = WriteWholeFile(*path, monitor_.Text(time));
    if (!failure.isEmpty())
        dialogs_.MessageDlg(QStringLiteral("Could not save the byte monitor to %1:\r%2").arg(*path, failure),
                            MsgType::Error, MsgButtons::Ok);
}

void Terminal::LinkBytes(Way way, std::string_view bytes)
{
    FollowLinkState();
    monitor_.LinkBytes(way, bytes);
    if (way == Way::Received)
        log_.Received(bytes);
}

void Terminal::FollowLinkState()
{
    const int32_t state = status_.LinkState;
    const bool online = state == SerialOnline || state == NetworkOnline || state == SerialCheck;
    if (online == monitorOnline_)
        return;
    monitorOnline_ = online;
    if (online)
        monitor_.LinkOpened(state == NetworkOnline ? network_.Title() : serial_.SerialPortName);
    else
        monitor_.Event(MonitorEvent::Offline, QStringLiteral("offline"));
}

void Terminal::Paste(PasteSource source)
{
    if (transfer_.Running() && source != PasteSource::Cancel) {
        dialogs_.MessageDlg(QStringLiteral("A file transfer is running: paste once it has ended."), MsgType::Warning,
                            MsgButtons::Ok);
        return;
    }
    if (const auto chosen = paste_.Run(source, fileFolder_.Current()))
        fileFolder_.Chose(*chosen);
}

void Terminal::ChooseCharset(int charset)
{
    text_.SetUtf8(charset == 1);
    settings_.WriteInteger(QStringLiteral("Charset"), charset == 1 ? 1 : 0);
}

void Terminal::ToggleBackspaceDel()
{
    keys_.BackspaceDel = !keys_.BackspaceDel;
    settings_.WriteInteger(QStringLiteral("BackspaceDel"), keys_.BackspaceDel ? 1 : 0);
}

void Terminal::ToggleReconnect()
{
    reconnect_.Enabled = !reconnect_.Enabled;
    if (!reconnect_.Enabled)
        StopReconnect();
    settings_.WriteInteger(QStringLiteral("Reconnect"), reconnect_.Enabled ? 1 : 0);
}

void Terminal::ChooseEnterSends(int rule)
{
    keys_.EnterSends = static_cast<Keyboard::EnterRule>(std::clamp(rule, 0, 2));
    settings_.WriteInteger(QStringLiteral("EnterSends"), static_cast<int>(keys_.EnterSends));
}

void Terminal::ToggleLfNewLine()
{
    text_.LfNewLine = !text_.LfNewLine;
    settings_.WriteInteger(QStringLiteral("LfNewLine"), text_.LfNewLine ? 1 : 0);
}

void Terminal::ToggleLocalEcho()
{
    keys_.LocalEcho = !keys_.LocalEcho;
    settings_.WriteInteger(QStringLiteral("LocalEcho"), keys_.LocalEcho ? 1 : 0);
}

void Terminal::NoticeLostAdapter()
{
    if (!serial_.TakeAdapterLost())
        return;
    // A USB adapter is waited for by its identity, any other port at its path.
    reconnect_.AdapterLost();
    if (reconnect_.Enabled && !reconnect_.Waiting())
        pathReconnect_.PortLost();
    // The message parked for the loss tells that the wait is on, not to connect again.
    if (ReconnectWaiting())
        status_.PendingErrorText.ReplaceHelp(
            ReconnectWaitHelp(ReconnectWaitingFor()));
}

void Terminal::RememberPort()
{
    reconnect_.Remember();
    pathReconnect_.Remember();
}

bool Terminal::ReconnectWaiting() const
{
    return reconnect_.Waiting() || pathReconnect_.Waiting();
}

QString Terminal::ReconnectWaitingFor() const
{
    return reconnect_.Waiting() ? reconnect_.WaitingFor() : pathReconnect_.WaitingFor();
}

void Terminal::StopReconnect()
{
    reconnect_.Stop();
    pathReconnect_.Stop();
}

void Terminal::SaveHistory()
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

bool Terminal::ApplyFontChoice(FontItem item)
{
    if (!display_.ApplyFontChoice(item))
        return false;
    ResizeLayers();
    return true;
}

void Terminal::ChooseLine(const MenuRow& item)
{
    // On a serial server's link the choice is its port's, from the line in
    // force there; the stored line is the local ports'.
    if (const std::optional<SerialLine> server = ServerLineInForce()) {
        network_.ApplyLine(LineWithChoice(*server, item));
        return;
    }
    const SerialLine line = LineWithChoice(connection_.Line(), item);
    connection_.ChooseLine(line);
    serial_.ApplyLineControls(line);
}

void Terminal::Clear(ClearCommand which)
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
        DropReceived();
        network_.PurgeRemote(); // and what a serial server holds for us, or old bytes follow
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
            .serialLine = ServerLineInForce().value_or(connection_.Line()),
            .zoom = display_.Zoom,
            .reconnect = reconnect_.Enabled,
            .charset = text_.Utf8() ? 1 : 0,
            .backspaceDel = keys_.BackspaceDel,
            .reconnectWaiting = ReconnectWaiting(),
            .enterSends = static_cast<int>(keys_.EnterSends),
            .lfNewLine = text_.LfNewLine,
            .localEcho = keys_.LocalEcho,
            .modemLines = ModemLinesShown(),
            .recording = recorder_.Recording(),
            .replaying = replay_.Running(),
            .logFormat = static_cast<int>(log_.Format),
            .transferring = transfer_.Running(),
            .lrzszInstalled = ZmodemAvailable()};
}

void Terminal::TerminalReset()
{
    log_.Close();
    DropReceived();
    paste_.Run(PasteSource::Cancel, fileFolder_.Current());
    BlankScreen();
}

void Terminal::RunShortcut(Shortcut command)
{
    switch (command) {
    case Shortcut::Divider: trace_.AddSeparator(); break;
    case Shortcut::ClearRing: Clear(ClearCommand::RingBuffer); break;
    case Shortcut::Break: breakElapsed_ = 0; break;
    case Shortcut::ClearGfx: Clear(ClearCommand::GfxLayer); break;
    case Shortcut::ClearText: Clear(ClearCommand::TextLayer); break;
    case Shortcut::StopLog:
        // Only ever stops a log: starting one needs a file dialog, not a stray chord.
        if (log_.Logging)
            LogOrStopLogging();
        break;
    case Shortcut::PasteClipboard: Paste(PasteSource::Clipboard); break;
    case Shortcut::Reset: TerminalReset(); break;
    case Shortcut::CancelPaste: Paste(PasteSource::Cancel); break;
    }
}

CopyViewContent Terminal::OpenCopyView()
{
    copyViewShown_ = true;
    keys_.CopyViewOpened();
    return CopyViewText(view_, font_);
}

void Terminal::Drain()
{
    NoticeLostAdapter();
    const uint32_t start = clock_.PreciseTickCount();
    pacing_.DrainStarted(start);
    if (!messageOpen_) {
        // Shown by the window once this call returns; the tick ends with it.
        ParkedMessage parked = status_.PendingErrorText.TakeMessage();
        if (!parked.text.isEmpty()) {
            messageOpen_ = true;
            plan_.message = std::move(parked);
            return;
        }
    }
    // While the socket is read on the ticks, the drain takes what waits
    // there whenever the ring has room, until its budget is spent: a fast
    // peer is then held back by the drain's own pace, not by the ticks'.
    // The read right after the tick's own look is skipped.
    if (!polledSinceDrain_)
        ReadNetwork();
    polledSinceDrain_ = false;
    DrainRing(start);
    // Looks beyond the first find nothing more often than not at a paced
    // line rate; they leave the reading to the ticks, whose look decides.
    while (networkPolled_ && ring_.Empty() && !gfx_.FillPending() && clock_.PreciseMsSince(start) < kDrainBudgetMs) {
        const qsizetype more = network_.ReadWaiting();
        if (more == 0)
            break;
        lastPollBytes_ += more;
        DrainRing(start);
    }
    // TCP waits in the kernel while the ring is full; now there may be room.
    if (!networkPolled_)
        network_.ResumeReading();
}

void Terminal::NetworkPoll()
{
    const bool wasEmpty = ring_.Empty();
    if (ReadNetwork()) {
        polledSinceDrain_ = true;
        NoticeReceived(wasEmpty && !ring_.Empty());
    }
}

bool Terminal::ReadNetwork()
{
    // A full ring is no sign that nothing waits: the look is only put off.
    if (!networkPolled_ || ring_.Room() == 0)
        return false;
    lastPollBytes_ = network_.Active() ? network_.ReadWaiting() : 0;
    if (lastPollBytes_ == 0) {
        // Nothing came since the last look: the next byte is the read event's.
        networkPolled_ = false;
        network_.ResumeReading();
        return false;
    }
    return true;
}

void Terminal::DropReceived()
{
    ring_.Reset();
    offer_.RingDropped(ring_);
}

bool Terminal::DrainPending() const
{
    // Bytes held for the ZMODEM question are no work until it is answered.
    return (!ring_.Empty() && !offer_.HoldsAll(ring_)) || gfx_.FillPending() ||
           (!messageOpen_ && !status_.PendingErrorText.Peek().isEmpty());
}

int Terminal::StatusTickInterval()
{
    constexpr int kTick = kStatusTickMs;
    // The coarse tick the status line reads may lag the timer by a few
    // milliseconds: a wake this much past the change finds it.
    constexpr uint32_t kCoarseLag = 5;
    const int32_t state = status_.LinkState;
    if (state == SerialOnline || state == SerialCheck || breakElapsed_ != -1 || PasteRunning() ||
        ReconnectWaiting() || (state == NetworkOnline && network_.NeedsTick()))
        return kTick;
    // While text scrolls the screen past, the status line is refreshed a
    // frame at a time anyway: the socket is read at that pace too, unless it
    // brings more than the ring could take in between.
    if (networkPolled_ && pacing_.Busy() && lastPollBytes_ < ReceiveRing::kSize / 4)
        return static_cast<int>(DrainPacing::kBusyFrameMs);
    if (networkPolled_ || DrainPending())
        return kTick;
    const uint32_t quiet = statusLine_.QuietFor(Snapshot());
    if (quiet <= kTick)
        return kTick;
    return static_cast<int>(std::min<uint32_t>(quiet, 1000) + kCoarseLag);
}

// Goes on with an unfinished fill slice by slice until it is done (true) or
// the tick's budget is spent (false). A tick does at least one slice, so a
// fill always gets on, however long the ticks before it took.
bool Terminal::FillWithin(uint32_t start)
{
    while (gfx_.FillPending()) {
        gfx_.ContinueFill();
        if (gfx_.FillPending() && clock_.PreciseMsSince(start) >= kDrainBudgetMs)
            return false;
    }
    return true;
}

inline uint32_t Terminal::CostlySteps() const
{
    return text_.CostlySteps() + gfx_.CostlySteps() + sends_;
}

inline void Terminal::Show(uint8_t byte)
{
    if (byte == kEnq)
        AnswerEnq();
    else
        text_.PutChar(byte);
}

inline FilterStep Terminal::PassOn(uint8_t byte)
{
    const FilterStep step = gfxi_.Step(byte, gfxOut_);
    switch (step) {
    case FilterStep::PassedOn: Show(byte); break;
    case FilterStep::Held: break;
    case FilterStep::Output:
        for (const uint8_t shown : gfxOut_)
            Show(shown);
        break;
    }
    return step;
}

// A run of the ring's next bytes that the filters would take one by one
// with nothing to show for it but cells, so they go as one: plain text while
// no sequence or command is open, or the parameter bytes of an open CSI
// sequence. No more of them than use up `work` of the clock's count (a byte
// of text is two: itself and its cell). None while the log runs, which
// counts each byte more. Returns how many were drained.
inline uint32_t Terminal::DrainRun(uint32_t work, uint32_t left)
{
    // The tests cheapest first: a byte of a graphics command leaves at the second.
    size_t taken = 0;
    if (vt_.InSequence) {
        if (!vt_.TakesCsiParameter(ring_.Peek()) || log_.Logging)
            return 0;
        const std::span<const uint8_t> next = ring_.Readable();
        taken = vt_.TakeCsiParameters(next.data(), std::min<size_t>({next.size(), work, left}));
    } else {
        if (gfxi_.InCommand || !text_.PlainText(ring_.Peek()) || log_.Logging)
            return 0;
        const std::span<const uint8_t> next = ring_.Readable();
        taken = text_.PutPlainText(next.data(), std::min<size_t>({next.size(), (work + 1) / 2, left}));
    }
    ring_.Skip(static_cast<uint32_t>(taken));
    return static_cast<uint32_t>(taken);
}

// Up to the budget's worth of received bytes through both interpreters. The
// clock is read now and then, not before every byte: after a few hundred
// bytes and painted cells, and after every byte that did something costly (a
// bell, a drawing, a clear or scroll, a glyph made, an answer sent), so a
// tick ends at most one costly step after its budget is spent; while the log
// runs, also every few bytes. Runs of text and of parameters are counted as
// their bytes one by one would be, so the clock is read after the same bytes.
void Terminal::DrainRing(uint32_t start)
{
    if (!FillWithin(start))
        return; // a fill left from the last tick takes this one too
    uint32_t cells = text_.CellsPainted();
    uint32_t costly = CostlySteps();
    uint32_t cheapWork = 0;
    const uint32_t end = offer_.DrainEnd(ring_, MayOfferZmodem()); // a ZMODEM header stops it
    while (ring_.RingRead != end) {
        const uint32_t left = (end + ReceiveRing::kSize - ring_.RingRead) % ReceiveRing::kSize;
        uint32_t taken = DrainRun(kCheapWorkPerClockRead - cheapWork, left);
        if (taken == 0) {
            taken = 1;
            // One byte through both filters. A byte stored into a graphics
            // command did nothing else: no counter to look at, and the next
            // can start no run (the command is open, no sequence is), so it
            // is taken here at once.
            for (;;) {
                const uint8_t received = ring_.Take();
                if (vt_.Step(received, vtOut_) != FilterStep::PassedOn) {
                    for (const uint8_t byte : vtOut_)
                        PassOn(byte);
                    break;
                }
                if (PassOn(received) != FilterStep::Held || ++cheapWork >= kCheapWorkPerClockRead)
                    break;
                if (ring_.RingRead == end)
                    return;
            }
            if (gfx_.FillPending() && !FillWithin(start)) [[unlikely]]
                break;
        }
        const uint32_t cellsNow = text_.CellsPainted();
        const uint32_t costlyNow = CostlySteps();
        cheapWork += taken + (cellsNow - cells) + (log_.Logging ? kLoggedByteWork : 0);
        cells = cellsNow;
        if (cheapWork < kCheapWorkPerClockRead && costlyNow == costly) [[likely]]
            continue;
        cheapWork = 0;
        costly = costlyNow;
        if (clock_.PreciseMsSince(start) >= kDrainBudgetMs)
            break;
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
    if (Transmit(bytes) == Sent::Refused)
        heldOutput_.AnswerDropped(bytes);
}

bool Terminal::SendKey(std::string_view bytes)
{
    const Sent sent = Transmit(bytes);
    if (sent == Sent::Refused)
        heldOutput_.KeyRefused(bytes);
    return sent == Sent::Gone;
}

Terminal::Sent Terminal::Transmit(std::string_view bytes)
{
    ++sends_; // a write to the link: costly for the drain's clock
    if (replay_.Running()) {
        // The recording's queries were answered when it was made.
        ++replay_.AnswersDropped;
        return Sent::Dropped;
    }
    if (PasteRunning() || transfer_.Running())
        return Sent::Dropped; // a running paste or transfer owns the line
    // Whole or not at all: half a key's sequence or half an answer would
    // reach the remote side as something else.
    if (status_.LinkState == SerialOnline && serial_.HoldFull(bytes.size()))
        return Sent::Refused;
    return WriteLink(bytes) ? Sent::Gone : Sent::Dropped;
}

bool Terminal::WriteLink(std::string_view bytes)
{
    switch (status_.LinkState.load()) {
    case SerialOnline: {
        // One short string a write; the answers and keys are short, but
        // nothing longer (a transfer's block) is cut off.
        ShortString chunk;
        for (size_t at = 0; at < bytes.size(); at += chunk.Bytes.size()) {
            chunk.Assign(bytes.substr(at, chunk.Bytes.size()));
            if (!serial_.SerialWrite(chunk))
                return false; // the failure took the link offline
        }
        return true;
    }
    case NetworkOnline: return network_.NetworkSend(bytes);
    default: return false; // no link that may be written
    }
}

bool Terminal::KeyPress(const QKeyEvent& event)
{
    firstRun_.End();
    if (transfer_.Running())
        return TransferKey(event);
    if (HistoryKey(event))
        return true;
    if (replay_.Running() && !copyViewShown_) {
        // Nothing typed goes anywhere during a replay: Space and Esc are the bar's.
        if (event.key() == Qt::Key_Space)
            RunReplay(ReplayCommand::PlayOrPause, 0);
        else if (event.key() == Qt::Key_Escape)
            RunReplay(ReplayCommand::Stop, 0);
        return true;
    }
    // The first typed key brings the live screen back, and is still sent; the
    // keys of the copy view (which keeps what was shown) are no typing.
    if (!view_.Live() && !copyViewShown_ && !IsModifierKey(event.key()))
        view_.ReturnToLive();
    return HandleKeyPress(keys_, event);
}

bool Terminal::KeyRelease(const QKeyEvent& event)
{
    if (replay_.Running() && !copyViewShown_)
        return true;
    if (transfer_.Running())
        return true; // the link is the transfer's: no chord acts on release either
    return HandleKeyRelease(keys_, event);
}

WindowPlan Terminal::MousePress(bool fromCursorLabel, Qt::MouseButton button, double x, double y,
                                QPoint textOrigin, Qt::KeyboardModifiers modifiers)
{
    if (button == Qt::RightButton)
        firstRun_.End(); // the way to the menu has been found
    mouse_.Press(fromCursorLabel, button, x, y, textOrigin.x(), textOrigin.y(), modifiers);
    AfterInput();
    return TakePlan();
}

WindowPlan Terminal::MouseRelease(bool fromCursorLabel, Qt::MouseButton button, double x, double y,
                                  QPoint textOrigin, Qt::KeyboardModifiers modifiers)
{
    mouse_.Release(fromCursorLabel, button, x, y, textOrigin.x(), textOrigin.y(), modifiers);
    AfterInput();
    return TakePlan();
}

WindowPlan Terminal::FocusChanged(bool focused)
{
    if (vt_.Modes.FocusReports)
        SendToRemote(focused ? "\x1b[I" : "\x1b[O");
    AfterInput();
    return TakePlan();
}

WindowPlan Terminal::MouseMove(bool fromCursorLabel, double x, double y, QPoint textOrigin)
{
    mouse_.Move(fromCursorLabel, x, y, textOrigin.x(), textOrigin.y());
    RefreshSoon();
    return TakePlan();
}

WindowPlan Terminal::MouseWheel(int delta, bool shiftDown)
{
    if (shiftDown) {
        constexpr int kRowsPerNotch = 3;
        constexpr int kNotch = 120; // an eighth of a turn, in Qt's units
        ScrollHistoryBy(delta / kNotch * kRowsPerNotch);
        ComposeFrame(); // the bar, the label and the cursor block follow at once
    } else {
        mouse_.Wheel(delta);
    }
    AfterInput();
    return TakePlan();
}

bool Terminal::HistoryKey(const QKeyEvent& event)
{
    // Shift alone: Shift with Ctrl or Alt, and every other Shift chord, is
    // still the remote side's.
    if (copyViewShown_ || (event.modifiers() & ~Qt::KeypadModifier) != Qt::ShiftModifier)
        return false;
    switch (event.key()) {
    case Qt::Key_PageUp: ScrollHistoryBy(kRows); break;
    case Qt::Key_PageDown: ScrollHistoryBy(-kRows); break;
    case Qt::Key_End: view_.ReturnToLive(); break;
    default: return false;
    }
    ComposeFrame();
    return true;
}

void Terminal::ScrollHistoryBy(int rows)
{
    view_.ScrollTo(std::max(0, view_.LinesBack() + rows));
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
            .cursorHidden = !text_.CursorVisible,
            .waitingFor = ReconnectWaitingFor(),
            .serialPortName = serial_.SerialPortName,
            .serialBaud = serial_.SerialBaud,
            .serialLine = serial_.LineInForce,
            .outputHeld = serial_.OutputHeld() || network_.OutputHeld(),
            .outputFull = heldOutput_.Full(),
            .keysRefused = heldOutput_.KeysRefused(),
            .answersDropped = heldOutput_.AnswersDropped(),
            .modemLines = ModemLinesShown(),
            .host = network_.Host(),
            .port = network_.Port(),
            .remoteLine = RemoteLineShown(),
            .demo = DemoLink(),
            .recording = recorder_.Recording(),
            .recordedBytes = recorder_.Size(),
            .recordingFile = recorder_.Path(),
            .transfer = QString::fromStdString(transfer_.Title())};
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
    if (reconnect_.Tick() || pathReconnect_.Tick())
        RememberPort(); // the same adapter, perhaps under its new name
    ReadPort();
    // Output held by flow control goes on as soon as the hold lifts.
    serial_.PushHeld();
    if (!serial_.OutputHeld())
        heldOutput_.HoldEnded();
    serial_.PollModemLines();
}

void Terminal::ReadPort()
{
    // No bound but the port itself: the driver's queue is emptied every tick,
    // 255 bytes a read, and a failed read ends the loop by going Offline.
    ShortString buffer;
    const bool wasEmpty = ring_.Empty();
    bool received = false;
    // While a ZMODEM header is held the ring must not overflow: the bytes
    // wait in the port, whose flow control holds the sender.
    while (status_.LinkState == SerialOnline && !(offer_.HoldsThePort() && ring_.Room() < buffer.Bytes.size()) &&
           serial_.SerialRead(buffer)) {
        size_t taken = 0;
        if (transfer_.Running()) {
            taken = transfer_.BytesReceived(std::string_view(reinterpret_cast<const char*>(buffer.Bytes.data()), buffer.Length));
            if (taken == buffer.Length)
                continue;
        }
        // After a transfer's end, the rest of its last read is the screen's.
        ring_.RingPutBytes(buffer.Bytes.data() + taken, static_cast<uint32_t>(buffer.Length - taken));
        received = true;
    }
    if (received)
        NoticeReceived(wasEmpty && !ring_.Empty());
}

void Terminal::BreakTiming()
{
    constexpr int32_t kBreakMs = 200;
    if (breakElapsed_ == -1)
        return;
    // The monitor tells of a BREAK that went onto a line: a serial port's,
    // or a serial server's; a raw TCP link has none to send.
    if (breakElapsed_ == 0) {
        if (status_.LinkState == SerialOnline) {
            serial_.SerialSetBreak();
            breakShown_ = true;
        }
        if (status_.LinkState == NetworkOnline)
            breakShown_ = network_.SetBreak(true);
        if (breakShown_)
            monitor_.Event(MonitorEvent::Break, QStringLiteral("BREAK on"));
    }
    breakElapsed_ += kStatusTickMs; // counted in status ticks
    if (breakElapsed_ > kBreakMs) {
        if (status_.LinkState == SerialOnline)
            serial_.SerialClearBreak();
        if (status_.LinkState == NetworkOnline)
            network_.SetBreak(false);
        if (breakShown_)
            monitor_.Event(MonitorEvent::Break, QStringLiteral("BREAK off"));
        breakShown_ = false;
        breakElapsed_ = -1;
    }
}

WindowPlan Terminal::DeviceChanged()
{
    reconnect_.DeviceChanged();
    if (watch_)
        watch_->DeviceChanged();
    return TakePlan();
}

QTimer& Terminal::Timer4()
{
    return watch_->Timer4;
}
