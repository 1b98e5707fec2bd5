// The byte monitor's record: every data byte the links moved, in order, each
// way told apart, gathered into bursts with the time each began, and the
// events between them (BREAK, modem lines, telnet commands, what was refused)
// as rows of their own. It keeps the last 4 MiB of bytes and says how much it
// dropped. Reading it is by lines as the monitor window shows them (a header
// per burst, 16 bytes a line, one line per event), so that the window paints
// only the lines it shows and "save as text" writes the same lines.
#pragma once

#include "base/sinks.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string_view>

class Clock;

enum class MonitorEvent : uint8_t {
    Connected,      // a link came online: the start of "time since connect"
    Offline,        // the link went offline
    Break,          // the BREAK condition set or cleared
    ModemLines,     // CTS, DSR, DCD or RI changed
    Telnet,         // a telnet command, either way
    RefusedKeys,    // keys refused while the output was held and full
    DroppedAnswers, // answers to the remote side's requests that did not fit
};

// How a burst's or an event's time is written.
enum class MonitorTime : uint8_t { WallClock, SinceConnect };

class ByteMonitor final : public LinkTap {
public:
    static constexpr size_t kCapacity = size_t{4} << 20; // bytes kept
    // Rows kept: a stream of one-byte bursts each way must not make the
    // rows outgrow the bytes they describe.
    static constexpr size_t kMaxRows = size_t{1} << 16;
    static constexpr int kBytesPerLine = 16;
    static constexpr uint32_t kDefaultBurstGapMs = 50;

    explicit ByteMonitor(Clock& clock);
    ~ByteMonitor() override;
    ByteMonitor(const ByteMonitor&) = delete;
    ByteMonitor& operator=(const ByteMonitor&) = delete;

    // --- recording
    void LinkBytes(Way way, std::string_view bytes) override;
    void Event(MonitorEvent kind, const QString& text);
    // A counted event: a run of the same kind adds up in one row.
    void Count(MonitorEvent kind, const QString& text, uint32_t count = 1);
    // A telnet command as its bytes (IAC ...), named.
    void TelnetCommand(std::string_view bytes, bool received);
    // A link came online as `title`: time since connect counts from here.
    void LinkOpened(const QString& title);
    // Everything held is forgotten; the dropped counts start again.
    void Clear();
    // A burst ends after a gap longer than this, or when the direction changes.
    uint32_t BurstGapMs = kDefaultBurstGapMs;

    // --- reading
    // Absolute byte numbers: every byte ever recorded has one, from 0.
    uint64_t FirstHeld() const { return firstHeld_; }
    uint64_t EndHeld() const { return total_; }
    uint8_t ByteAt(uint64_t index) const { return bytes_[index & (kCapacity - 1)]; }
    // Since the last Clear: bytes dropped to keep within kCapacity (or with
    // their rows), event rows dropped.
    uint64_t DroppedBytes() const { return firstHeld_ - clearedAt_; }
    uint64_t DroppedEvents() const { return droppedEvents_; }
    // Changes with every change of what is held.
    uint64_t Version() const { return version_; }

    struct Row {
        bool burst = true;
        Way way = Way::Received; // a burst's
        MonitorEvent event = MonitorEvent::Connected;
        // A burst's first byte; for an event, the byte that came next.
        uint64_t first = 0;
        uint64_t count = 0; // a burst's bytes; a counted event's count
        uint32_t lastTick = 0; // the tick of the burst's last bytes
        int64_t wallMs = 0;
        uint32_t sinceConnectMs = 0;
        uint64_t firstLine = 0; // absolute, like the bytes
        QString text;           // an event's
    };
    // The rows held, oldest first.
    const std::deque<Row>& Rows() const { return rows_; }

    // Lines, numbered absolutely like the bytes: a line keeps its number
    // while it is held, so a view can tell what changed.
    uint64_t FirstLine() const;
    uint64_t EndLine() const;
    enum class LineKind : uint8_t { Header, Bytes, Event };
    struct Line {
        LineKind kind = LineKind::Event;
        const Row* row = nullptr;
        // Bytes: the absolute number of the line's first place; places
        // before FirstHeld() were dropped and show blank.
        uint64_t first = 0;
        int count = 0;
    };
    // Empty for a line not held.
    std::optional<Line> LineAt(uint64_t line) const;
    QString LineText(const Line& line, MonitorTime time) const;
    // The line that shows a held byte.
    std::optional<uint64_t> LineOfByte(uint64_t index) const;

    // The first held place at or after `from` where `pattern` starts; the
    // search goes on from the start once it reaches the end.
    std::optional<uint64_t> Find(std::string_view pattern, uint64_t from) const;
    // Every line held, as "save as text" writes it, under a line that says
    // what was dropped.
    QByteArray Text(MonitorTime time) const;
    // "4096 bytes held, 12 dropped" and the like.
    QString Summary() const;

private:
    Row& StartRow(bool burst);
    // Drops the oldest rows whose content is no longer held, and the oldest
    // of all while there are too many.
    void Trim();
    bool Matches(uint64_t at, std::string_view pattern) const;
    QString TimeText(const Row& row, MonitorTime time) const;

    Clock& clock_;
    std::unique_ptr<uint8_t[]> bytes_; // a ring of kCapacity, made at the first byte
    uint64_t total_ = 0;
    uint64_t firstHeld_ = 0;
    uint64_t clearedAt_ = 0;
    uint64_t droppedEvents_ = 0;
    uint64_t lineBase_ = 0; // the first line number while no row is held
    uint64_t version_ = 0;
    uint32_t connectTick_;
    std::deque<Row> rows_;
};

static_assert((ByteMonitor::kCapacity & (ByteMonitor::kCapacity - 1)) == 0, "the ring's index is a mask");
