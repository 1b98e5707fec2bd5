#include "core/terminal.h"

#include "core/settings.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/settings_store.h"

namespace {
constexpr uint8_t kEnq = 5;
constexpr uint8_t kAck = 6;
constexpr uint64_t kDrainBudgetMs = 30;
} // namespace

Terminal::Terminal(Seams seams)
    : clock(seams.clock),
      dialogs(seams.dialogs),
      settings(seams.settings),
      Text(Font, seams.beep, seams.dialogs),
      Vt(Text, Trace, *this, Status, seams.clock),
      Gfxi(Gfx, Trace, *this),
      Network(Status, Ring, seams.clock),
      Serial(Status, seams.clock, seams.dialogs, seams.serialOs),
      Paste(Status, *this, seams.clock, seams.dialogs, [this](QChar ch) { return Font.FromUnicode(ch); })
{
    Text.SetLog(&Log);
}

Terminal::~Terminal()
{
    Watch.reset(); // its thread touches the serial link
}

void Terminal::Start()
{
    ApplyStartupSettings(ReadStartupSettings(settings), Font, Text);
    ResizeLayers();
    Gfx.Visible = false;
    const uint32_t now = clock.GetTickCount();
    Status.LastRxTick = now;
    Status.LastKeyTick = now;
    Status.PasteStartTick = now;
    Watch = std::make_unique<UsbWatch>(Status, Serial, clock);
}

void Terminal::Close()
{
    const int32_t state = Status.LinkState.load();
    if (state == SerialCheck || state == SerialOnline) {
        // Under the port lock, so that a re-validation under way cannot put
        // the link back online after this.
        std::lock_guard lock(Serial.PortLock());
        Status.LinkState = Offline;
        Serial.SerialClose();
    } else if (state == NetworkOnline) {
        Status.LinkState = Offline;
        Network.Close();
    }
    Log.Close();
}

void Terminal::ResizeLayers()
{
    Text.Rebuild();
    Gfx.Resize(Text.Width(), Text.Height());
    Text.ClearText(1, 1, TextLayer::kColumns, TextLayer::kRows);
    Gfx.ClearGfx(0, 0, Gfx.GfxWidth(), Gfx.GfxHeight());
    Text.SetCursor(1, 1);
}

void Terminal::Item7Click(ClearCommand which)
{
    switch (which) {
    case ClearCommand::GfxLayer:
        Gfx.ClearGfx(0, 0, Gfx.GfxWidth(), Gfx.GfxHeight());
        Gfx.Visible = false;
        break;
    case ClearCommand::TextLayer:
        Text.ClearText(1, 1, TextLayer::kColumns, TextLayer::kRows);
        break;
    case ClearCommand::RingBuffer:
        Ring.Reset();
        break;
    }
}

void Terminal::TerminalReset()
{
    Log.Close();
    Ring.Reset();
    Paste.Item3Click(PasteSource::Cancel, StartFolder);
    Text.DimAttr = false;
    Text.ReverseAttr = false;
    Text.FontStyle = 0;
    Text.CurrentFg = Text.DefaultFg;
    Text.CurrentBg = TextLayer::DefaultBg;
    Gfx.ResetPen();
    Text.TopMargin = 1;
    Text.BottomMargin = TextLayer::kRows;
    Vt.MouseReporting = false;
    Vt.MouseMode = 0;
    Text.ClearText(1, 1, TextLayer::kColumns, TextLayer::kRows);
    Gfx.ClearGfx(0, 0, Gfx.GfxWidth(), Gfx.GfxHeight());
    Gfx.Visible = false;
    Text.SetCursor(1, 1);
}

void Terminal::Timer2Timer()
{
    const QString parked = Status.PendingErrorText.Take();
    if (!parked.isEmpty()) {
        dialogs.MessageDlg(parked, MsgType::Error, MsgButtons::Ok);
        return;
    }
    const uint32_t start = clock.GetTickCount();
    while (clock.MsSince(start) < kDrainBudgetMs && !Ring.Empty()) {
        Vt.VtInterpreter(Ring.Take(), vtOut_);
        for (const uint8_t byte : vtOut_)
            PassOn(byte);
    }
    // TCP waits in the kernel while the ring is full; now there may be room.
    Network.ResumeReading();
}

void Terminal::PassOn(uint8_t byte)
{
    Gfxi.GfxInterpreter(byte, gfxOut_);
    for (const uint8_t shown : gfxOut_) {
        if (shown == kEnq)
            AnswerEnq();
        else
            Text.PutChar(shown);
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
    return Serial.SerialWrite(data);
}

bool Terminal::NetworkSend(std::string_view text)
{
    return Network.NetworkSend(text);
}

void Terminal::SendToRemote(std::string_view bytes)
{
    if (Paste.PastePos != 0)
        return; // a running paste owns the line
    switch (Status.LinkState.load()) {
    case SerialOnline: {
        // One short string a write; the answers and keys sent here are short,
        // but nothing longer is cut off.
        ShortString chunk;
        for (size_t at = 0; at < bytes.size(); at += chunk.Bytes.size()) {
            chunk.Assign(bytes.substr(at, chunk.Bytes.size()));
            if (!Serial.SerialWrite(chunk))
                break;
        }
        break;
    }
    case NetworkOnline:
        Network.NetworkSend(bytes);
        break;
    default:
        break; // no link that may be written: dropped
    }
}

void Terminal::SerialPoll()
{
    // No bound but the port itself: the driver's queue is emptied every tick,
    // 255 bytes a read, and a failed read ends the loop by going Offline.
    ShortString buffer;
    while (Status.LinkState == SerialOnline && Serial.SerialRead(buffer))
        for (const uint8_t byte : buffer)
            Ring.RingPut(byte);
}

void Terminal::BreakTiming()
{
    constexpr int32_t kTimer1Interval = 15;
    constexpr int32_t kBreakMs = 200;
    if (BreakElapsed == -1)
        return;
    if (BreakElapsed == 0 && Status.LinkState == SerialOnline)
        Serial.SerialSetBreak();
    BreakElapsed += kTimer1Interval;
    if (BreakElapsed > kBreakMs) {
        if (Status.LinkState == SerialOnline)
            Serial.SerialClearBreak();
        BreakElapsed = -1;
    }
}
