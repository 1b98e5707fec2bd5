/*
 * Records link traffic in two structures that share one running count, total_: a ring of the
 * newest bytes, and a deque of rows that describes them as bursts and events. LinkBytes and Event
 * append and then call Trim, which drops old rows and moves firstHeld_ and lineBase_ on so that
 * both structures agree. Byte and line numbers are not reset, even by Clear, so readers check them
 * against the held range before they touch the ring. LineAt finds what a line number shows,
 * LineText formats it, and Text joins the two for the whole record. Nothing here locks, so
 * recording and reading must not overlap.
 */
#include "link/byte_monitor.h"

#include "link/telnet.h"
#include "platform/clock.h"

#include <QDateTime>
#include <algorithm>
#include <array>
#include <cstring>

namespace {

uint64_t LinesOf(const ByteMonitor::Row& row)
{
    if (!row.burst)
        return 1;
    // One header line plus the bytes rounded up to full lines: 17 bytes give 1 + (17 + 15) / 16 =
    // 3.
    return 1 + (row.count + ByteMonitor::kBytesPerLine - 1) / ByteMonitor::kBytesPerLine;
}

struct TelnetName {
    uint8_t code;
    const char* name;
};

constexpr std::array<TelnetName, 16> kTelnetCommands = {{
    {telnet::SE, "SE"},     {telnet::NOP, "NOP"},   {telnet::DM, "DM"},     {telnet::BRK, "BRK"},
    {telnet::IP, "IP"},     {telnet::AO, "AO"},     {telnet::AYT, "AYT"},   {telnet::EC, "EC"},
    {telnet::EL, "EL"},     {telnet::GA, "GA"},     {telnet::SB, "SB"},     {telnet::WILL, "WILL"},
    {telnet::WONT, "WONT"}, {telnet::DO, "DO"},     {telnet::DONT, "DONT"}, {telnet::IAC, "IAC"},
}};

// The options a serial server is likely to name; others show as numbers.
constexpr std::array<TelnetName, 11> kTelnetOptions = {{
    {0, "BINARY"},        {1, "ECHO"},           {3, "SUPPRESS-GO-AHEAD"}, {5, "STATUS"},
    {24, "TERMINAL-TYPE"}, {31, "NAWS"},         {32, "TERMINAL-SPEED"},   {33, "LFLOW"},
    {34, "LINEMODE"},      {39, "NEW-ENVIRON"},  {44, "COM-PORT-OPTION"},
}};

template <size_t N>
QString NameIn(const std::array<TelnetName, N>& table, uint8_t code)
{
    for (const TelnetName& entry : table)
        if (entry.code == code)
            return QString::fromLatin1(entry.name);
    return QString::number(code);
}

// "IAC DO ECHO", "IAC SB COM-PORT-OPTION 01 00 00 25 80 IAC SE".
QString TelnetText(std::string_view bytes)
{
    auto hex = [](uint8_t byte) { return QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper(); };
    QStringList words;
    size_t i = 0;
    auto at = [&](size_t n) { return static_cast<uint8_t>(bytes[n]); };
    while (i < bytes.size()) {
        // An IAC that is the very last byte has no command after it, so it is shown as plain hex
        // instead of reading past the end.
        if (at(i) != telnet::IAC || i + 1 >= bytes.size()) {
            words << hex(at(i++)); // a subnegotiation's payload
            continue;
        }
        const uint8_t command = at(i + 1);
        // At the very start the pair is a command to be named; later on it can only be payload, so
        // the two bytes show as one FF.
        if (command == telnet::IAC && !words.isEmpty()) {
            words << hex(command); // a doubled 0xFF inside a payload
            i += 2;
            continue;
        }
        words << QStringLiteral("IAC") << NameIn(kTelnetCommands, command);
        i += 2;
        // SB, WILL, WONT, DO and DONT have consecutive codes, 250 to 254, and are the commands
        // followed by an option byte.
        if (command >= telnet::SB && command <= telnet::DONT && i < bytes.size())
            words << NameIn(kTelnetOptions, at(i++));
    }
    return words.join(QLatin1Char(' '));
}

} // namespace

// Until the first LinkOpened, times since connect count from construction.
ByteMonitor::ByteMonitor(Clock& clock) : clock_(clock), connectTick_(clock.GetTickCount()) {}

ByteMonitor::~ByteMonitor() = default;

// Appends a row stamped with the current time and position. It neither trims nor changes the
// version; the callers do both once the row is filled in.
ByteMonitor::Row& ByteMonitor::StartRow(bool burst)
{
    Row row;
    row.burst = burst;
    row.first = total_;
    row.lastTick = clock_.GetTickCount();
    row.wallMs = clock_.WallClockMs();
    row.sinceConnectMs = row.lastTick - connectTick_;
    // Must be read before the push: EndLine looks at the last row, which would then be this one.
    row.firstLine = EndLine();
    rows_.push_back(std::move(row));
    return rows_.back();
}

void ByteMonitor::LinkBytes(Way way, std::string_view bytes)
{
    if (bytes.empty())
        return;
    const uint32_t now = clock_.GetTickCount();
    Row* burst = rows_.empty() ? nullptr : &rows_.back();
    // Only the last row may grow, since every later row's firstLine depends on its length; an
    // event in between therefore also ends a burst. The unsigned subtraction stays right when the
    // tick counter wraps. With a gap of 50, bytes 50 ms later still join and 51 ms later do not.
    if (!burst || !burst->burst || burst->way != way || now - burst->lastTick > BurstGapMs) {
        burst = &StartRow(true);
        burst->way = way;
    }
    burst->lastTick = now;
    // Left uninitialized, because readers stay between firstHeld_ and total_, where each place has
    // been written.
    if (!bytes_)
        bytes_ = std::make_unique_for_overwrite<uint8_t[]>(kCapacity);
    // More than the ring holds at once: only its end is kept, at the places
    // its bytes would have had.
    const size_t kept = std::min(bytes.size(), kCapacity);
    const char* from = bytes.data() + (bytes.size() - kept);
    uint64_t at = total_ + (bytes.size() - kept);
    size_t left = kept;
    while (left > 0) {
        const size_t offset = at & (kCapacity - 1);
        // Stops the copy at the ring's end, so at most two rounds are needed: 10 bytes at offset
        // 4194300 go as 4 there and 6 at offset 0.
        const size_t run = std::min(left, kCapacity - offset);
        std::memcpy(bytes_.get() + offset, from, run);
        from += run;
        at += run;
        left -= run;
    }
    burst->count += bytes.size();
    total_ += bytes.size();
    if (total_ - firstHeld_ > kCapacity)
        firstHeld_ = total_ - kCapacity;
    Trim();
    ++version_;
}

void ByteMonitor::Trim()
{
    while (!rows_.empty()) {
        const Row& front = rows_.front();
        // A burst goes once its last byte is dropped, an event once a byte after it is. With
        // firstHeld_ at 100, a burst of bytes 0 to 99 goes, while an event at 100 stays.
        const bool gone = front.burst ? front.first + front.count <= firstHeld_ : front.first < firstHeld_;
        if (!gone && rows_.size() <= kMaxRows)
            return;
        // A burst dropped for the row limit takes its bytes with it; otherwise held bytes would
        // have no line to show them.
        if (front.burst)
            firstHeld_ = std::max(firstHeld_, front.first + front.count);
        else
            ++droppedEvents_;
        // Keeps the numbering going should this be the last row. It has to come before the pop,
        // which destroys what `front` refers to.
        lineBase_ = front.firstLine + LinesOf(front);
        rows_.pop_front();
    }
}

void ByteMonitor::Event(MonitorEvent kind, const QString& text)
{
    Row& row = StartRow(false);
    row.event = kind;
    row.text = text;
    Trim();
    ++version_;
}

void ByteMonitor::Count(MonitorEvent kind, const QString& text, uint32_t count)
{
    Row* last = rows_.empty() ? nullptr : &rows_.back();
    // A count of 0 marks a plain event, which is never turned into a counted one.
    if (!last || last->burst || last->event != kind || last->text != text || last->count == 0) {
        Event(kind, text);
        // Event's Trim cannot have removed the new row: it sits at total_, which is never below
        // firstHeld_.
        last = &rows_.back();
    }
    last->count += count;
    ++version_;
}

void ByteMonitor::TelnetCommand(std::string_view bytes, bool received)
{
    Event(MonitorEvent::Telnet,
          (received ? QStringLiteral("telnet received ") : QStringLiteral("telnet sent ")) + TelnetText(bytes));
}

void ByteMonitor::LinkOpened(const QString& title)
{
    // Set before the event is added, so that its own row already counts from this connect. Earlier
    // rows keep the times they were given.
    connectTick_ = clock_.GetTickCount();
    Event(MonitorEvent::Connected, QStringLiteral("connected to ") + title);
}

void ByteMonitor::Clear()
{
    // Taken while the rows still exist, so that new lines continue the numbering instead of
    // reusing old numbers.
    lineBase_ = EndLine();
    rows_.clear();
    firstHeld_ = total_;
    clearedAt_ = total_;
    droppedEvents_ = 0;
    ++version_;
}

uint64_t ByteMonitor::FirstLine() const
{
    if (rows_.empty())
        return lineBase_;
    const Row& front = rows_.front();
    if (front.burst && front.first < firstHeld_)
        return front.firstLine + 1 + (firstHeld_ - front.first) / kBytesPerLine;
    return front.firstLine;
}

uint64_t ByteMonitor::EndLine() const
{
    if (rows_.empty())
        return lineBase_;
    return rows_.back().firstLine + LinesOf(rows_.back());
}

// The result points into rows_, so it must not be used after its row is trimmed or cleared.
std::optional<ByteMonitor::Line> ByteMonitor::LineAt(uint64_t line) const
{
    if (line < FirstLine() || line >= EndLine())
        return std::nullopt;
    const auto after = std::upper_bound(rows_.begin(), rows_.end(), line,
                                        [](uint64_t n, const Row& row) { return n < row.firstLine; });
    // Each row has at least one line, so firstLine strictly rises, and the range check above
    // guarantees a row before `after`.
    const Row& row = *std::prev(after);
    const uint64_t offset = line - row.firstLine;
    Line shown;
    shown.row = &row;
    if (!row.burst)
        return shown;
    if (offset == 0) {
        shown.kind = LineKind::Header;
        return shown;
    }
    shown.kind = LineKind::Bytes;
    // Offset 0 is the header, hence the minus one. In a burst of 20 bytes from 100, offset 2
    // starts at 116 and holds 4.
    shown.first = row.first + (offset - 1) * kBytesPerLine;
    shown.count = static_cast<int>(std::min<uint64_t>(kBytesPerLine, row.first + row.count - shown.first));
    return shown;
}

std::optional<uint64_t> ByteMonitor::LineOfByte(uint64_t index) const
{
    if (index < firstHeld_ || index >= total_)
        return std::nullopt;
    auto it = std::upper_bound(rows_.begin(), rows_.end(), index,
                               [](uint64_t n, const Row& row) { return n < row.first; });
    while (it != rows_.begin()) {
        --it;
        // Events hold no bytes and are passed over. Byte 40 of a burst starting at 5 is on
        // firstLine + 1 + 35 / 16, that is firstLine + 3.
        if (it->burst && it->first <= index && index < it->first + it->count)
            return it->firstLine + 1 + (index - it->first) / kBytesPerLine;
    }
    return std::nullopt;
}

bool ByteMonitor::Matches(uint64_t at, std::string_view pattern) const
{
    for (size_t i = 0; i < pattern.size(); ++i)
        if (ByteAt(at + i) != static_cast<uint8_t>(pattern[i]))
            return false;
    return true;
}

std::optional<uint64_t> ByteMonitor::Find(std::string_view pattern, uint64_t from) const
{
    if (pattern.empty() || total_ - firstHeld_ < pattern.size())
        return std::nullopt;
    const uint64_t last = total_ - pattern.size(); // the last place a match may start
    // A `from` past the last possible start gives an empty first scan, and the second then covers
    // everything. With bytes 0 to 9 held and a pattern of 3, `last` is 7 and a `from` of 9 becomes
    // 8.
    const uint64_t start = std::clamp(from, firstHeld_, last + 1);
    const auto lead = static_cast<uint8_t>(pattern.front());
    auto scan = [&](uint64_t begin, uint64_t end) -> std::optional<uint64_t> {
        for (uint64_t at = begin; at < end; ++at)
            if (ByteAt(at) == lead && Matches(at, pattern))
                return at;
        return std::nullopt;
    };
    if (const auto found = scan(start, last + 1))
        return found;
    return scan(firstHeld_, std::min(start, last + 1));
}

QString ByteMonitor::TimeText(const Row& row, MonitorTime time) const
{
    if (time == MonitorTime::WallClock)
        return QDateTime::fromMSecsSinceEpoch(row.wallMs).toString(QStringLiteral("HH:mm:ss.zzz"));
    // 83456 ms reads as 83.456, the seconds padded to seven places so that the columns line up.
    return QStringLiteral("+%1.%2")
        .arg(row.sinceConnectMs / 1000, 7)
        .arg(row.sinceConnectMs % 1000, 3, 10, QLatin1Char('0'));
}

QString ByteMonitor::LineText(const Line& line, MonitorTime time) const
{
    const Row& row = *line.row;
    switch (line.kind) {
    case LineKind::Header:
        return TimeText(row, time) + (row.way == Way::Received ? QStringLiteral("  received") : QStringLiteral("  sent"));
    case LineKind::Event: {
        QString text = TimeText(row, time) + QStringLiteral("  ** ") + row.text;
        if (row.count > 0)
            text += QStringLiteral(": %1").arg(row.count);
        return text;
    }
    case LineKind::Bytes: break;
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    QString hex;
    QString printable;
    hex.reserve(kBytesPerLine * 3);
    printable.reserve(kBytesPerLine);
    for (int i = 0; i < kBytesPerLine; ++i) {
        const uint64_t at = line.first + static_cast<uint64_t>(i);
        if (i >= line.count) {
            hex += QStringLiteral("   ");
            continue;
        }
        // Dropped places are blanked in both columns, since the ring now holds newer bytes there,
        // and the rest stays aligned.
        if (at < firstHeld_) {
            hex += QStringLiteral("   ");
            printable += QLatin1Char(' ');
            continue;
        }
        const uint8_t byte = ByteAt(at);
        hex += QLatin1Char(kHex[byte >> 4]);
        hex += QLatin1Char(kHex[byte & 15]);
        hex += QLatin1Char(' ');
        printable += byte >= 32 && byte < 127 ? QLatin1Char(static_cast<char>(byte)) : QLatin1Char('.');
    }
    // The offset counts from the burst's start, not from the start of the record: a burst's second
    // line reads 000010.
    return QStringLiteral("  %1  ").arg(line.first - row.first, 6, 16, QLatin1Char('0')).toUpper() + hex + QLatin1Char(' ') +
           printable;
}

QString ByteMonitor::Summary() const
{
    QString text = QStringLiteral("%1 bytes held, %2 dropped").arg(total_ - firstHeld_).arg(DroppedBytes());
    if (droppedEvents_ > 0)
        text += QStringLiteral(", %1 event rows dropped").arg(droppedEvents_);
    return text;
}

QByteArray ByteMonitor::Text(MonitorTime time) const
{
    QByteArray text = Summary().toUtf8();
    // The time is when the oldest held row began, even if its first bytes have since been dropped.
    if (!rows_.empty())
        text += " since " + QDateTime::fromMSecsSinceEpoch(rows_.front().wallMs)
                                .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
                                .toUtf8();
    text += '\n';
    for (uint64_t n = FirstLine(); n < EndLine(); ++n) {
        // The dereference holds because n stays between FirstLine and EndLine and nothing in the
        // loop changes the record.
        text += LineText(*LineAt(n), time).toUtf8();
        text += '\n';
    }
    return text;
}
