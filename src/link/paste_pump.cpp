#include "link/paste_pump.h"

#include "base/control_bytes.h"
#include "base/link_status.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/system_error.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr char kPasteStart[] = "\x1b[200~";
constexpr char kPasteEnd[] = "\x1b[201~";

void DropTrailingSpaces(QByteArray& text)
{
    qsizetype end = text.size();
    while (end > 0 && text[end - 1] == kSpace)
        --end;
    text.truncate(end);
}

// The operator's file up to its first NUL, or why it could not be had.
// Opened without blocking, so that a named pipe picked in the dialog cannot
// hang the program.
struct FileText {
    QByteArray text;
    int error = 0;         // errno of a failed open or read
    bool tooLarge = false; // more than kMaxPasteBytes before the first NUL
};

FileText ReadUpToNul(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {.text = {}, .error = errno, .tooLarge = false};
    FileText file;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            file = {.text = {}, .error = errno, .tooLarge = false};
            break;
        }
        if (n == 0)
            break;
        const void* nul = std::memchr(chunk, 0, static_cast<size_t>(n));
        const ssize_t used = nul ? static_cast<const char*>(nul) - chunk : n;
        if (file.text.size() + used > PastePump::kMaxPasteBytes) {
            file = {.text = {}, .error = 0, .tooLarge = true};
            break;
        }
        file.text.append(chunk, used);
        if (nul)
            break;
    }
    ::close(fd);
    return file;
}

void ShowTooLarge(Dialogs& dialogs, const QString& what)
{
    dialogs.MessageDlg(QStringLiteral("Paste error: %1 is larger than %2 MiB, too large to paste")
                           .arg(what, QString::number(PastePump::kMaxPasteBytes / (1024 * 1024))),
                       MsgType::Error, MsgButtons::Ok,
                       QStringLiteral("Nothing was pasted: at the pace a small computer follows, a text of that "
                                      "size would take many hours."));
}

// Lines end at CR, LF or CR LF; each comes back with CR LF, the last one too.
QByteArray JoinFileLines(const QByteArray& raw)
{
    QByteArray joined;
    joined.reserve(raw.size() + raw.size() / 8 + 2);
    bool lineOpen = false;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == kCr || c == kLf) {
            if (c == kCr && i + 1 < raw.size() && raw[i + 1] == kLf)
                ++i;
            joined.append("\r\n");
            lineOpen = false;
        } else {
            joined.append(c);
            lineOpen = true;
        }
    }
    if (lineOpen)
        joined.append("\r\n");
    return joined;
}

} // namespace

QString PasteFileFilter()
{
    return QStringLiteral("BASIC and text files (*.bas *.BAS *.txt)|*.bas;*.BAS;*.txt|"
                          "Text Files (*.TXT)|*.txt|Basic Files (*.BAS)|*.bas|"
                          "All Files (*.*)|*.*|All files (*)|*");
}

QByteArray CleanPasteText(QByteArray text)
{
    // One pass doing the five steps in their order: a CR LF pair and a bare
    // LF are judged on the original bytes, controls go before the spaces in
    // front of a line end are looked at, so "A \t\r" ends as "A\r".
    QByteArray out;
    out.reserve(text.size());
    char previous = 0;
    for (const char c : std::as_const(text)) {
        const auto byte = static_cast<uint8_t>(c);
        if (c == kLf && previous == kCr) {
            // the line feed of a CR LF pair goes
        } else if (c == kCr || c == kLf) {
            DropTrailingSpaces(out);
            out.append(kCr);
        } else if (byte >= 32) {
            out.append(c);
        }
        previous = c;
    }
    DropTrailingSpaces(out);
    return out;
}

PastePump::PastePump(LinkStatus& status, PasteLinks& links, Clock& clock, Dialogs& dialogs, PasteCharset charset)
    : status_(status), links_(links), clock_(clock), dialogs_(dialogs), charset_(std::move(charset))
{
}

QByteArray PastePump::ClipboardBytes() const
{
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    if (!data || !data->hasText())
        return {};
    const QString text = data->text();
    if (text.size() > kMaxPasteBytes) {
        ShowTooLarge(dialogs_, QStringLiteral("the clipboard text"));
        return {};
    }
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        if (ch.unicode() < 128) {
            // ASCII is the same in every character set the font can have, and
            // the line ends must survive whatever glyphs the font puts there.
            bytes.append(static_cast<char>(ch.unicode()));
            continue;
        }
        if (ch.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            // one character beyond 16 bits: no font byte, one '?'
            ++i;
            bytes.append('?');
            continue;
        }
        std::optional<uint8_t> byte;
        if (charset_)
            byte = charset_(ch);
        else if (ch.unicode() < 256)
            byte = static_cast<uint8_t>(ch.unicode());
        bytes.append(byte ? static_cast<char>(*byte) : '?');
    }
    return bytes;
}

QByteArray PastePump::FileBytes(const QString& path) const
{
    const FileText file = ReadUpToNul(path);
    if (file.error != 0) {
        dialogs_.MessageDlg(QStringLiteral("Paste error: cannot read ") + path + QLatin1Char('\r') +
                                ErrorCodeAndText(file.error),
                            MsgType::Error, MsgButtons::Ok, QStringLiteral("Nothing was pasted."));
        return {};
    }
    if (file.tooLarge) {
        ShowTooLarge(dialogs_, path);
        return {};
    }
    return JoinFileLines(file.text);
}

std::optional<QString> PastePump::Run(PasteSource source, const QString& startFolder)
{
    if (source == PasteSource::Cancel) {
        // LastPasted stays: a paste started next still knows a CR went last
        PastePos = 0;
        PasteSize = 0;
        PasteBuffer.clear();
        Bracketed = false;
        return std::nullopt;
    }
    std::optional<QString> path;
    QByteArray raw;
    if (source == PasteSource::Clipboard) {
        raw = ClipboardBytes();
    } else {
        path = dialogs_.OpenFileName({QStringLiteral("txt"), PasteFileFilter(), startFolder});
        if (path)
            raw = FileBytes(*path);
    }
    QByteArray text = CleanPasteText(std::move(raw));
    if (text.isEmpty())
        return path; // nothing to send: a running paste goes on
    Bracketed = modes_ && modes_->BracketedPaste;
    if (Bracketed) {
        // The cleaned text has no ESC left, so nothing in it can end the
        // bracket before the end.
        text.prepend(kPasteStart).append(kPasteEnd);
    }
    PasteBuffer = std::move(text);
    PasteSize = static_cast<int32_t>(PasteBuffer.size());
    PastePos = 1;
    return path;
}

bool PastePump::Send(int32_t state, const char* data, int32_t length)
{
    if (state == SerialOnline) {
        ShortString line;
        line.Assign(std::string_view(data, static_cast<size_t>(length)));
        return links_.SerialWrite(line);
    }
    return links_.NetworkSend(std::string_view(data, static_cast<size_t>(length)));
}

int PastePump::Step()
{
    if (PastePos == 0) {
        interval_ = kIdleInterval;
        return interval_;
    }
    if (PastePos < 0 || PastePos > PasteSize || PasteSize > PasteBuffer.size()) {
        // the public fields were set out of step with the buffer: reading on
        // would leave it, so there is no paste to run
        Finish();
        interval_ = kIdleInterval;
        return interval_;
    }
    // Read once: the USB watch may move it to SerialCheck at any moment, and
    // this tick must write to the link it tested.
    const int32_t state = status_.LinkState;
    if (state != SerialOnline && state != NetworkOnline)
        return interval_; // the paste waits, unchanged, for the link
    if (PastePos == 1)
        status_.PasteStartTick = clock_.GetTickCount();

    const char* const at = PasteBuffer.constData() + (PastePos - 1);
    if (Bracketed)
        StepLine(state, at, false); // a line a tick from the start, echo or not
    else if (clock_.MsSince(status_.PasteStartTick) <= kBytePhaseMs)
        StepBytes(state, at);
    else
        StepLine(state, at, true);
    EndTest();
    return interval_;
}

void PastePump::StepBytes(int32_t state, const char* at)
{
    interval_ = kByteInterval;
    const bool waitForQuiet = LastPasted == kCr && clock_.MsSince(status_.LastRxTick) < kQuietAfterCrMs;
    if (waitForQuiet)
        return;
    LastPasted = static_cast<uint8_t>(*at);
    if (Send(state, at, 1))
        ++PastePos;
    if (LastPasted == kCr)
        interval_ = kAfterCrInterval;
}

void PastePump::StepLine(int32_t state, const char* at, bool waitForQuiet)
{
    interval_ = kLineInterval;
    if (waitForQuiet && clock_.MsSince(status_.LastRxTick) <= kQuietBeforeLineMs)
        return;
    const int32_t rest = PasteSize - (PastePos - 1);
    const void* cr = std::memchr(at, kCr, static_cast<size_t>(rest));
    const int32_t length = cr ? static_cast<int32_t>(static_cast<const char*>(cr) - at) + 1 : rest;
    LastPasted = static_cast<uint8_t>(at[length - 1]);
    // A serial write carries at most 255 bytes; the rest of a longer line is
    // gathered again on a later tick, after its own quiet time.
    const int32_t sent = state == SerialOnline && length > kLargestSerialWrite ? kLargestSerialWrite : length;
    if (Send(state, at, sent))
        PastePos += sent;
}

void PastePump::SequenceActedOn() { status_.PasteStartTick = clock_.GetTickCount(); }

void PastePump::EndTest()
{
    if (PastePos > PasteSize)
        Finish();
}

void PastePump::Finish()
{
    PastePos = 0;
    PasteSize = 0;
    PasteBuffer.clear();
    LastPasted = 0;
    Bracketed = false;
}
