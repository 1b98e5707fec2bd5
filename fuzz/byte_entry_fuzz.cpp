// Any text as an entry of "send bytes…" or the byte monitor's find. Whatever
// it holds, the entry is read whole or refused with a message that names a
// place inside it; what was read, written back as hex or as escaped text in
// quotes, reads as the same bytes; and those bytes, recorded by the monitor
// in bursts the input chooses, are found where they were put and every line
// the monitor shows can be written.
//
// Input: the entry as UTF-8 (invalid sequences become U+FFFD, which has no
// byte: a refusal to check), then after a 0 byte the bursts' sizes and ways.
#include "fuzz_support.h"
#include "link/byte_entry.h"
#include "link/byte_monitor.h"
#include "support/fake_clock.h"

#include <QRegularExpression>
#include <cstring>
#include <string>

namespace {

QString HexForm(const std::string& bytes)
{
    QStringList words;
    for (const char c : bytes)
        words << QStringLiteral("%1").arg(static_cast<uint8_t>(c), 2, 16, QLatin1Char('0'));
    return words.join(QLatin1Char(' '));
}

QString QuotedForm(const std::string& bytes)
{
    QString text = QStringLiteral("\"");
    for (const char c : bytes)
        text += QStringLiteral("\\x%1").arg(static_cast<uint8_t>(c), 2, 16, QLatin1Char('0'));
    return text + QLatin1Char('"');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    StartFuzzApplication();
    const auto* end = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const size_t entrySize = end ? static_cast<size_t>(end - data) : size;
    const QString entry = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(entrySize));

    const ByteEntry read = ReadByteEntry(entry, Latin1ByteOf);
    if (!read.ok()) {
        static const QRegularExpression place(QStringLiteral("character (\\d+)"));
        const QRegularExpressionMatch match = place.match(read.error);
        Check(match.hasMatch(), "a refusal says where");
        const qsizetype at = match.captured(1).toLongLong();
        Check(at >= 1 && at <= entry.size(), "the place named is inside the entry");
        return 0;
    }
    Check(ReadByteEntry(HexForm(read.bytes), Latin1ByteOf).bytes == read.bytes, "hex reads back");
    Check(read.bytes.empty() || ReadByteEntry(QuotedForm(read.bytes), Latin1ByteOf).bytes == read.bytes,
          "quoted escapes read back");

    FakeClock clock;
    ByteMonitor monitor(clock);
    std::string recorded;
    for (size_t i = entrySize + 1; i < size; ++i) {
        const size_t length = data[i] & 0x3F;
        std::string burst;
        for (size_t k = 0; k < length; ++k)
            burst.push_back(static_cast<char>(data[(i + k) % size]));
        monitor.LinkBytes(data[i] & 0x40 ? LinkTap::Way::Sent : LinkTap::Way::Received, burst);
        recorded += burst;
        if (data[i] & 0x80)
            clock.Advance(100);
    }
    monitor.LinkBytes(LinkTap::Way::Received, read.bytes);
    recorded += read.bytes;
    Check(monitor.EndHeld() == recorded.size(), "every byte is counted");
    if (!read.bytes.empty()) {
        const auto found = monitor.Find(read.bytes, 0);
        Check(found && recorded.compare(*found, read.bytes.size(), read.bytes) == 0, "found where it was put");
        Check(recorded.find(read.bytes) == *found, "the first place it is");
    }
    for (uint64_t line = monitor.FirstLine(); line < monitor.EndLine(); ++line) {
        const auto shown = monitor.LineAt(line);
        Check(shown.has_value(), "every line between the first and the end is held");
        monitor.LineText(*shown, MonitorTime::SinceConnect);
    }
    return 0;
}
