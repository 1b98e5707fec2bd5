// Arbitrary clipboard text and text files through the paste pump, then the
// pump run to its end over a link that sometimes refuses a write and a
// remote side that sometimes echoes. Whatever the text:
// - the prepared text holds no byte that the cleaning removes (no line feed,
//   no control byte but the carriage return, no space before a carriage
//   return or at the end), and it is what the five cleaning steps, taken one
//   after the other, make of the file's lines or of the clipboard's bytes;
// - a text that cleans to nothing leaves a running paste as it was;
// - the link receives the prepared text exactly, once, in order: one byte a
//   write in the byte phase, whole lines (at most 255 bytes a serial write)
//   in the line phase, and nothing after a cancel;
// - the paste ends.
//
// Input: byte 0 holds the choices (bit 0 a text file or the clipboard, bit 1
// the serial or the network link, bit 2 clipboard bytes as UTF-8 or as
// Latin-1, bit 3 a paste already running, bit 4 the manual font's Windows-1252
// instead of code page 437, bit 5 cancel part way); byte 1 seeds the link's
// refusals and the remote echoes; the rest is the text.
#include "fuzz_support.h"
#include "base/link_status.h"
#include "link/paste_pump.h"
#include "screen/cell_font.h"
#include "support/fake_clock.h"
#include "support/scripted_dialogs.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// The cleaning as the operator reads it: five steps, each over the whole
// text, in order.
QByteArray CleanedStepByStep(QByteArray text)
{
    text.replace("\r\n", "\r");
    text.replace('\n', '\r');
    QByteArray kept;
    for (const char c : std::as_const(text))
        if (static_cast<uint8_t>(c) >= 32 || c == '\r')
            kept.append(c);
    while (kept.contains(" \r"))
        kept.replace(" \r", "\r");
    while (kept.endsWith(' '))
        kept.chop(1);
    return kept;
}

// A text file as the pump reads it: up to its first NUL, every line (ended
// by CR, LF or CR LF, or by the end of the file) followed by CR LF.
QByteArray FileLines(const QByteArray& file)
{
    QByteArray text = file.left(file.indexOf('\0') < 0 ? file.size() : file.indexOf('\0'));
    text.replace("\r\n", "\n");
    text.replace('\r', '\n');
    QByteArray joined;
    for (const QByteArray& line : text.split('\n'))
        joined += line + "\r\n";
    // split() gives an empty last piece after a final line end, and for an
    // empty text: neither is a line.
    if (text.isEmpty() || text.endsWith('\n'))
        joined.chop(2);
    return joined;
}

bool Removable(uint8_t byte) { return byte == '\n' || (byte < 32 && byte != '\r'); }

void CheckPrepared(const QByteArray& text)
{
    for (const char c : text)
        Check(!Removable(static_cast<uint8_t>(c)), "no byte the cleaning removes is left");
    Check(!text.contains(" \r"), "no line ends in a space");
    Check(!text.endsWith(' '), "the text does not end in a space");
}

// The link's far end: what arrived, and a refusal now and then.
class FarEnd final : public PasteLinks {
public:
    explicit FarEnd(uint8_t seed) : state_(seed * 2654435761u + 1) {}

    bool SerialWrite(const ShortString& data) override
    {
        Check(data.Length <= 255, "a serial write carries at most 255 bytes");
        return Take(std::string(data.begin(), data.end()));
    }
    bool NetworkSend(std::string_view text) override { return Take(std::string(text)); }
    // Pseudo-random and reproducible from the input.
    bool Chance(int inEight)
    {
        state_ = state_ * 1103515245u + 12345u;
        return static_cast<int>((state_ >> 16) & 7) < inEight;
    }

    std::string arrived;
    std::vector<size_t> writes;

private:
    bool Take(const std::string& bytes)
    {
        Check(!bytes.empty(), "no empty write");
        if (Chance(1))
            return false;
        arrived += bytes;
        writes.push_back(bytes.size());
        return true;
    }
    uint32_t state_;
};

struct World {
    QTemporaryDir dir;
    std::unique_ptr<CellFont> oem; // the designed font's code page 437
    std::unique_ptr<CellFont> ansi;

    World()
    {
        StartFuzzApplication();
        oem = std::make_unique<CellFont>();
        ansi = std::make_unique<CellFont>();
        ansi->SetManual(QStringLiteral("DejaVu Sans Mono"), CellFont::kAnsiCharset, 10, 8);
    }
    QString File() const { return dir.filePath(QStringLiteral("paste.bas")); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static World world;
    if (size < 2)
        return 0;
    const uint8_t choices = data[0];
    const bool fromFile = choices & 1;
    const int32_t link = choices & 2 ? NetworkOnline : SerialOnline;
    const bool utf8 = choices & 4;
    const bool running = choices & 8;
    const CellFont& font = choices & 16 ? *world.ansi : *world.oem;
    const bool cancel = choices & 32;
    const QByteArray input(reinterpret_cast<const char*>(data + 2), static_cast<qsizetype>(size - 2));

    LinkStatus status;
    status.LinkState = link;
    FarEnd far(data[1]);
    FakeClock clock(5000);
    ScriptedDialogs dialogs;
    PastePump pump(status, far, clock, dialogs, [&font](QChar ch) { return font.FromUnicode(ch); });

    const QByteArray earlier = "10 REM EARLIER\r";
    if (running) {
        QGuiApplication::clipboard()->setText(QString::fromLatin1(earlier));
        pump.Run(PasteSource::Clipboard, {});
        Check(pump.PasteBuffer == earlier, "the earlier paste is prepared");
    }

    // What the cleaning makes of the text, where the target can tell: a
    // file's bytes, or clipboard text that is ASCII alone (other characters
    // become the font's bytes or '?', never control bytes).
    std::optional<QByteArray> cleaned;
    if (fromFile) {
        QFile file(world.File());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(input) != input.size())
            std::abort();
        file.close();
        dialogs.openAnswers.push_back(world.File());
        pump.Run(PasteSource::TextFile, {});
        cleaned = CleanedStepByStep(FileLines(input));
    } else {
        const QString text = utf8 ? QString::fromUtf8(input) : QString::fromLatin1(input);
        QGuiApplication::clipboard()->setText(text);
        pump.Run(PasteSource::Clipboard, {});
        if (std::all_of(text.begin(), text.end(), [](QChar ch) { return ch.unicode() < 128; }))
            cleaned = CleanedStepByStep(text.toLatin1());
    }

    const bool started = pump.PasteBuffer != earlier || !running;
    if (cleaned && cleaned->isEmpty())
        Check(running ? pump.PasteBuffer == earlier && pump.PastePos == 1 : pump.PastePos == 0,
              "a text that cleans to nothing leaves the paste as it was");
    else if (cleaned)
        Check(pump.PasteBuffer == *cleaned, "the prepared text is the cleaning of the text");
    if (started && pump.PastePos != 0)
        Check(pump.PastePos == 1 && pump.PasteSize == pump.PasteBuffer.size(), "a new paste starts at its first byte");
    CheckPrepared(pump.PasteBuffer);

    // Run the pump: each tick the time moves on by the interval it asked for,
    // and now and then the remote side echoes.
    const QByteArray prepared = pump.PasteBuffer;
    int ticks = 0;
    size_t cancelAt = cancel ? prepared.size() / 2 : std::string::npos;
    while (pump.PastePos != 0) {
        Check(++ticks < 100000, "the paste ends");
        if (far.Chance(2))
            status.LastRxTick = clock.Now();
        const int32_t before = pump.PastePos;
        const bool bytePhase = clock.MsSince(status.PasteStartTick) <= PastePump::kBytePhaseMs || before == 1;
        const size_t writes = far.writes.size();
        const int interval = pump.Step();
        if (far.writes.size() > writes && bytePhase)
            Check(far.writes.back() == 1, "the byte phase sends one byte a tick");
        if (far.writes.size() > writes && !bytePhase) {
            const std::string& sent = far.arrived;
            Check(sent.back() == '\r' || far.writes.back() == 255 || pump.PastePos == 0,
                  "the line phase sends up to a line end, a full serial write, or the end");
        }
        clock.Advance(static_cast<uint32_t>(interval));
        if (far.arrived.size() >= cancelAt) {
            pump.Run(PasteSource::Cancel, {});
            Check(pump.PastePos == 0 && pump.PasteBuffer.isEmpty(), "a cancel ends the paste");
            break;
        }
    }
    if (cancelAt != std::string::npos && far.arrived.size() >= cancelAt) {
        const size_t sent = far.arrived.size();
        for (int i = 0; i < 20; ++i) {
            pump.Step();
            clock.Advance(100);
        }
        Check(far.arrived.size() == sent, "nothing is sent after a cancel");
        Check(prepared.startsWith(QByteArray::fromStdString(far.arrived)), "what went out is the text's beginning");
    } else {
        Check(far.arrived == prepared.toStdString(), "the link receives the prepared text exactly once, in order");
    }
    Check(pump.Interval() == PastePump::kIdleInterval || pump.Step() == PastePump::kIdleInterval,
          "an ended paste leaves the pump idle");
    return 0;
}
