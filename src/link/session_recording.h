// A session recorded with its timing, both ways, as an asciicast v2 file
// (asciinema's format): one JSON header line, then one JSON array per event,
// [seconds, "o", data] for received and [seconds, "i", data] for sent bytes.
// Each byte 0x00-0xFF stands in `data` as the code point of the same value,
// so the file keeps every byte exactly and asciinema's own player still shows
// its ASCII text. The writer hands each event to the system as it comes; the
// reader refuses a bad file with a message and never takes more memory than
// the file's size and one line's.
#pragma once

#include "base/sinks.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class Clock;
class PendingError;

// The display choices in force when the recording started, kept in the
// header's "tarnwick" object so that a replay shows what the operator saw.
struct RecordedDisplay {
    // 9, 12 or 14: a preset of the program's cell font; 0: a manual font.
    int fontPoints = 9;
    int colour = 7;  // the default foreground, 1..7
    int dimming = 0; // 0..2
    // The bytes' characters: "cp437" or "windows-1252".
    std::string characters = "cp437";

    bool operator==(const RecordedDisplay&) const = default;
};

struct CastHeader {
    int width = 80;
    int height = 24;
    int64_t timestamp = 0; // seconds since 1970
    std::string title;     // UTF-8
    // Present in Tarnwick's own recordings; a recording of another terminal
    // has none, and its "o" data is UTF-8 text.
    std::optional<RecordedDisplay> tarnwick;
};

struct CastEvent {
    uint64_t ms = 0; // since the recording started
    LinkTap::Way way = LinkTap::Way::Received;
    size_t offset = 0; // into CastRecording::bytes
    size_t size = 0;
};

struct CastRecording {
    CastHeader header;
    // Every event's bytes one after another: Latin-1 bytes for Tarnwick's
    // own recordings, the UTF-8 text for another terminal's.
    std::string bytes;
    std::vector<CastEvent> events;
    // Said beside a replay that still goes ahead (a file cut off mid-line).
    QString note;

    std::string_view Data(const CastEvent& event) const { return std::string_view(bytes).substr(event.offset, event.size); }
    uint64_t LengthMs() const { return events.empty() ? 0 : events.back().ms; }
};

struct CastRead {
    std::optional<CastRecording> recording;
    QString error; // why there is none
};

// The longest line the reader takes.
inline constexpr size_t kMaxCastLine = size_t{16} << 20;
// The largest file it reads at all.
inline constexpr int64_t kMaxCastFile = int64_t{1} << 30;

// --- the lines, as the writer writes them (each with its '\n')
std::string CastHeaderLine(const CastHeader& header);
std::string CastEventLine(uint64_t ms, LinkTap::Way way, std::string_view bytes);
// `bytes` as a JSON string, quotes included: each byte the code point of the
// same value; controls, DEL and C1 as \u00XX, the quote and backslash escaped.
std::string CastString(std::string_view bytes);

// --- reading
CastRead ReadCast(std::string_view file);
CastRead ReadCastFile(const QString& path);

// The recorder: the terminal's links' taps hand it every data byte, and each
// call becomes one event line, written at once. A write that fails stops the
// recording, cuts the file back to its last whole line and parks a message
// that names the file and the reason.
class SessionRecorder final : public LinkTap {
public:
    SessionRecorder(Clock& clock, PendingError& parked) : clock_(clock), parked_(parked) {}
    SessionRecorder(const SessionRecorder&) = delete;
    SessionRecorder& operator=(const SessionRecorder&) = delete;
    ~SessionRecorder() override { Stop(); }

    // Creates or empties `path` and writes the header; 0, or the errno of
    // the failure (nothing recorded then).
    int Start(const QString& path, const CastHeader& header);
    void Stop();
    void LinkBytes(Way way, std::string_view bytes) override;

    bool Recording() const { return fd_ >= 0; }
    const QString& Path() const { return path_; }
    // What the file holds so far.
    uint64_t Size() const { return size_; }

private:
    // False (with errno set) when the line did not reach the file whole.
    bool WriteLine(std::string_view line);
    void Fail(int error);

    Clock& clock_;
    PendingError& parked_;
    int fd_ = -1;
    QString path_;
    uint32_t startTick_ = 0;
    uint64_t size_ = 0;
    uint64_t lastMs_ = 0;
};
