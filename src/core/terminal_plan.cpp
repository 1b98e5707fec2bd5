// The rules that decide when the main window drains, composes a frame, runs
// the paste pump and refreshes the status line: each entry the window calls
// does its work, then leaves the window's orders in the plan it returns.
#include "core/terminal.h"

#include "platform/clock.h"

#include <algorithm>
#include <bit>

namespace {
// A status tick a millisecond or two early still counts as the frame's.
constexpr int kFrameEarlyMs = 2;
} // namespace

WindowPlan Terminal::TimerFired(WindowTimer job)
{
    schedule_.Fired(job);
    switch (job) {
    case WindowTimer::StatusTick: StatusTick(); break;
    case WindowTimer::DrainTick:
    case WindowTimer::SoonDrain: DrainTickFired(job); break;
    case WindowTimer::PasteStep: PasteStepFired(); break;
    case WindowTimer::Frame: ComposeFrame(); break;
    case WindowTimer::ReplayStep: ReplayStepFired(); break;
    case WindowTimer::TransferTick: TransferTickFired(); break;
    }
    return TakePlan();
}

void Terminal::TransferTickFired()
{
    if (transfer_.Running() && status_.LinkState == SerialOnline)
        ReadPort();
    transfer_.Tick();
}

void Terminal::StatusTick()
{
    // The status line first, as ever, but not more often than a frame: its
    // labels and what the drains changed go to the screen together.
    const int frameDelay = pacing_.FrameDelay();
    if (frameDelay <= kFrameEarlyMs)
        ComposeFrame();
    else if (!schedule_.Active(WindowTimer::Frame))
        schedule_.Start(WindowTimer::Frame, frameDelay); // the refresh comes with the frame
    SerialPoll();
    FollowTransferLink();
    NetworkPoll();
    if (status_.LinkState == NetworkOnline && network_.NeedsTick())
        network_.Tick(); // a serial server that leaves the negotiation unanswered
    BreakTiming();
    SyncTimers();
    const int interval = StatusTickInterval();
    if (schedule_.Interval(WindowTimer::StatusTick) != interval)
        schedule_.Start(WindowTimer::StatusTick, interval);
}

void Terminal::DrainTickFired(WindowTimer job)
{
    Drain();
    // Until bytes, a fill or a message give it work again.
    if (job == WindowTimer::DrainTick && !DrainPending())
        schedule_.Stop(WindowTimer::DrainTick);
    AfterDrain();
}

void Terminal::AfterDrain()
{
    // The overlay shown or hidden at once (it changes rarely); its pixels
    // and the text's wait for the frame.
    if (overlayShown_ != shown_.OverlayShown())
        RepaintLayers();
    else
        ComposeInFrame();
    Wake();
    SyncTimers();
}

void Terminal::PasteStepFired()
{
    const int interval = PasteStep();
    if (schedule_.Interval(WindowTimer::PasteStep) != interval)
        schedule_.Start(WindowTimer::PasteStep, interval);
    if (!PasteRunning() && interval == PastePump::kIdleInterval)
        schedule_.Stop(WindowTimer::PasteStep); // until the next paste starts
    Wake();
    SyncTimers();
}

void Terminal::ReplayStepFired()
{
    FeedReplay();
    AfterDrain();
}

std::optional<int> Terminal::ReplayStepDue()
{
    // Bytes due that find the ring full wait for the drain to make room.
    constexpr int kRoomWaitMs = 8;
    const std::optional<uint32_t> in = replay_.NextDueIn();
    if (!in)
        return std::nullopt;
    if (*in == 0 && ring_.Room() == 0)
        return kRoomWaitMs;
    return static_cast<int>(*in);
}

void Terminal::RunReplay(ReplayCommand command, uint64_t value)
{
    switch (command) {
    case ReplayCommand::PlayOrPause: replay_.TogglePause(); break;
    case ReplayCommand::Speed: replay_.SetSpeed(static_cast<int>(value)); break;
    case ReplayCommand::Seek:
        ClearForReplay();
        replay_.SeekTo(value);
        break;
    case ReplayCommand::Stop: StopReplay(); break;
    }
    // Due anew from the replay's new state.
    schedule_.Stop(WindowTimer::ReplayStep);
}

WindowPlan Terminal::RunReplayCommand(ReplayCommand command, uint64_t value)
{
    RunReplay(command, value);
    RepaintLayers();
    AfterInput();
    return TakePlan();
}

void Terminal::NoticeReceived(bool intoEmptyRing)
{
    // Never the drain itself inside the read event: a timer of its own, at
    // most one such drain each few milliseconds.
    if (intoEmptyRing && !schedule_.Active(WindowTimer::SoonDrain))
        schedule_.Start(WindowTimer::SoonDrain, pacing_.SoonDrainDelay());
    Wake();
    SyncTimers();
}

void Terminal::NoticeLinkFailed()
{
    Wake();
    SyncTimers();
}

void Terminal::AfterInput()
{
    RefreshSoon();
    SyncTimers();
}

void Terminal::RefreshSoon() { schedule_.NoLaterThan(WindowTimer::StatusTick, kStatusTickMs); }

void Terminal::Wake()
{
    // Only ever sooner: the status line may now change before the tick it
    // was waiting for.
    schedule_.NoLaterThan(WindowTimer::StatusTick, StatusTickInterval());
}

void Terminal::SyncTimers()
{
    if (DrainPending() && !schedule_.Active(WindowTimer::DrainTick))
        schedule_.Start(WindowTimer::DrainTick, kDrainTickMs);
    if (PasteRunning() && !schedule_.Active(WindowTimer::PasteStep))
        schedule_.Restart(WindowTimer::PasteStep);
    if (replay_.Running() && !schedule_.Active(WindowTimer::ReplayStep))
        if (const std::optional<int> due = ReplayStepDue())
            schedule_.Start(WindowTimer::ReplayStep, *due);
    // The transfer's timeouts on a timer of their own, so that they run on
    // the clock the terminal is given; a tick too early finds nothing due.
    // On a serial line the tick also reads the port, often: XMODEM waits
    // for an ACK after every block, and a status tick's 15 ms a block would
    // cost a tenth of the line's rate.
    if (transfer_.Running()) {
        uint32_t due = std::max<uint32_t>(1, transfer_.DueIn());
        if (status_.LinkState == SerialOnline)
            due = std::min(due, kTransferPortReadMs);
        schedule_.NoLaterThan(WindowTimer::TransferTick, static_cast<int>(due));
    }
}

bool Terminal::LayersChanged() const { return text_.HasDirtyRows() || gfx_.HasDamage(); }

bool Terminal::TakeRepaint(bool& heavy)
{
    LayerRepaint repaint;
    repaint.rows = view_.TakeDirtyRows();
    repaint.damage = gfx_.TakeDamage();
    repaint.overlayShown = shown_.OverlayShown();
    repaint.historyCount = text_.History().Count();
    repaint.linesBack = view_.LinesBack();
    const bool changed = repaint.rows != 0 || !repaint.damage.isEmpty() || repaint.overlayShown != overlayShown_;
    overlayShown_ = repaint.overlayShown;
    if (plan_.repaint)
        plan_.repaint->Merge(repaint);
    else
        plan_.repaint = repaint;
    // Whatever waited for the frame is shown with this one.
    schedule_.Stop(WindowTimer::Frame);
    // Most of the screen: half its rows, or a quarter of the overlay.
    const QRect overlay = gfx_.Image().rect();
    heavy = std::popcount(repaint.rows) >= TextLayer::kRows / 2 ||
            int64_t{repaint.damage.width()} * repaint.damage.height() * 4 >=
                int64_t{overlay.width()} * overlay.height();
    return changed;
}

void Terminal::RepaintLayers()
{
    bool heavy = false;
    if (TakeRepaint(heavy))
        pacing_.Composed(heavy, true);
}

void Terminal::ComposeFrame()
{
    const bool layers = LayersChanged();
    bool written = false;
    if (statusView_) {
        RefreshStatus(*statusView_);
        written = statusView_->TakeWritten();
    }
    bool heavy = false;
    const bool repainted = TakeRepaint(heavy);
    if (written || repainted)
        pacing_.Composed(heavy, layers || repainted);
}

void Terminal::ComposeInFrame()
{
    const int delay = LayersChanged() ? pacing_.LayersFrameDelay() : pacing_.FrameDelay();
    if (delay == 0) {
        ComposeFrame();
        return;
    }
    // The status tick composes the frame instead if it comes first; due
    // together, they fire in one wake and the second finds the frame done.
    schedule_.NoLaterThan(WindowTimer::Frame, delay);
}

WindowPlan Terminal::TakePlan()
{
    FollowLinkState();
    FollowZmodemOffer();
    SyncTimers();
    schedule_.HandOver(plan_);
    plan_.firstRunHint = FirstRunHintShown();
    plan_.copyViewShown = copyViewShown_;
    if (replay_.Running())
        plan_.replay = replay_.Shown();
    plan_.transferRunning = transfer_.Running();
    return std::exchange(plan_, WindowPlan{});
}

void Terminal::SendPlan()
{
    // Made inside one of the window's own calls (a write that failed
    // there), the orders go with that call's plan instead.
    if (OnPlan)
        OnPlan(TakePlan());
}

WindowPlan Terminal::MessageClosed()
{
    messageOpen_ = false;
    return TakePlan(); // a message that waited starts the drain tick
}

Terminal::KeyPlan Terminal::Key(const QKeyEvent& event, bool press)
{
    KeyPlan result;
    result.taken = press ? KeyPress(event) : KeyRelease(event);
    if (result.taken) {
        RepaintLayers();
        AfterInput();
    }
    result.plan = TakePlan();
    return result;
}

WindowPlan Terminal::ScrollHistoryTo(int linesBack)
{
    view_.ScrollTo(linesBack);
    ComposeFrame(); // the cursor block and the label follow at once
    return TakePlan();
}

WindowPlan Terminal::RepaintNow()
{
    RepaintLayers();
    return TakePlan();
}

WindowPlan Terminal::RunMenuCommand(const MenuRow& item, const MenuContext& context)
{
    switch (item.command) {
    case MenuCommand::ConnectOrDisconnect:
        if (context.connectDialog)
            ConnectOrDisconnect(context.shiftDown, *context.connectDialog);
        break;
    case MenuCommand::TryDemo: TryDemo(); break;
    case MenuCommand::LogOrStopLogging: LogOrStopLogging(); break;
    case MenuCommand::PasteClipboard: Paste(PasteSource::Clipboard); break;
    case MenuCommand::PasteTextFile: Paste(PasteSource::TextFile); break;
    case MenuCommand::CancelPaste: Paste(PasteSource::Cancel); break;
    case MenuCommand::PresetFont: plan_.layersResized |= ApplyFontChoice(PresetItem(item.value)); break;
    case MenuCommand::ManualFont: plan_.layersResized |= ApplyFontChoice(FontItem::Manual); break;
    case MenuCommand::FontColour: ChooseColour(item.value); break;
    case MenuCommand::Dimming: ChooseDimming(item.value); break;
    case MenuCommand::ClearGfx: Clear(ClearCommand::GfxLayer); break;
    case MenuCommand::ClearText: Clear(ClearCommand::TextLayer); break;
    case MenuCommand::ClearRing: Clear(ClearCommand::RingBuffer); break;
    case MenuCommand::SelectAndCopy: plan_.openCopyView = OpenCopyView(); break;
    case MenuCommand::CommandWindow: plan_.showCommandWindow = true; break;
    case MenuCommand::ByteMonitor: plan_.showByteMonitor = true; break;
    case MenuCommand::LogFormat: ChooseLogFormat(item.value); break;
    case MenuCommand::SendBytes: SendBytes(); break;
    case MenuCommand::LineDataBits:
    case MenuCommand::LineParity:
    case MenuCommand::LineStopBits:
    case MenuCommand::LineFlow:
    case MenuCommand::LineDtr:
    case MenuCommand::LineRts:
    case MenuCommand::LineKeepDtr: ChooseLine(item); break;
    case MenuCommand::ToggleReconnect: ToggleReconnect(); break;
    case MenuCommand::Zoom:
        ChooseZoom(item.value);
        plan_.layersResized = true;
        break;
    case MenuCommand::ClearHistory: Clear(ClearCommand::History); break;
    case MenuCommand::SaveHistory: SaveHistory(); break;
    case MenuCommand::Charset: ChooseCharset(item.value); break;
    case MenuCommand::ToggleBackspaceDel: ToggleBackspaceDel(); break;
    case MenuCommand::SendBreak: RunShortcut(Shortcut::Break); break;
    case MenuCommand::EnterSends: ChooseEnterSends(item.value); break;
    case MenuCommand::ToggleLfNewLine: ToggleLfNewLine(); break;
    case MenuCommand::ToggleLocalEcho: ToggleLocalEcho(); break;
    case MenuCommand::SendFiles: SendFiles(static_cast<TransferKind>(item.value)); break;
    case MenuCommand::ReceiveFiles: ReceiveFiles(static_cast<TransferKind>(item.value)); break;
    case MenuCommand::CancelTransfer: transfer_.Cancel(); break;
    case MenuCommand::ModemLine: break; // a mark, never chosen
    case MenuCommand::RecordOrStopRecording: RecordOrStopRecording(); break;
    case MenuCommand::ReplayRecording: ReplayRecording(); break;
    case MenuCommand::StopReplay: StopReplay(); break;
    case MenuCommand::None: break;
    }
    RepaintLayers();
    AfterInput();
    return TakePlan();
}
