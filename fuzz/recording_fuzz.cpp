// Any bytes as a session recording. In the first mode the bytes are the file
// itself: the reader never crashes, holds no more than the file, and every
// recording it takes is what Qt's own JSON reader (which shares no code with
// it) makes of the same lines. In the second the bytes are events, written
// by the writer and read back whole and cut off at any place: the events read
// are those written, or a first part of them when the file is cut.
//
// Input: byte 0 bit 0 clear: the rest is the file. Set: byte 1 picks the cut;
// then events, each a control byte (bit 0: sent, the rest: milliseconds
// since the last), a length byte and that many data bytes.
#include "fuzz_support.h"
#include "link/session_recording.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <string>
#include <vector>

namespace {

struct Event {
    uint64_t ms;
    LinkTap::Way way;
    std::string bytes;
    bool operator==(const Event&) const = default;
};

std::vector<Event> EventsOf(const CastRecording& r)
{
    std::vector<Event> events;
    for (const CastEvent& e : r.events)
        events.push_back({e.ms, e.way, std::string(r.Data(e))});
    return events;
}

// The format as plainly as it reads: JSON lines, the header's version 2,
// [seconds, "o" or "i", data], each character one byte in Tarnwick's own files.
std::vector<Event> ModelEvents(std::string_view file, size_t lines)
{
    std::vector<Event> events;
    bool latin1 = false;
    size_t number = 0;
    size_t at = 0;
    while (at < file.size() && number < lines) {
        size_t end = file.find('\n', at);
        if (end == std::string_view::npos)
            end = file.size();
        const QByteArray line = QByteArray::fromRawData(file.data() + at, static_cast<qsizetype>(end - at));
        at = end + 1;
        if (line.trimmed().isEmpty())
            continue;
        ++number;
        QJsonParseError error;
        const QJsonDocument json = QJsonDocument::fromJson(line, &error);
        Check(error.error == QJsonParseError::NoError, "a line the reader took is JSON");
        if (number == 1) {
            Check(json.object().value(QStringLiteral("version")).toDouble() == 2, "the header says version 2");
            latin1 = json.object().value(QStringLiteral("tarnwick")).isObject();
            continue;
        }
        const QJsonArray event = json.array();
        Check(event.size() == 3 && event[0].isDouble() && event[1].isString() && event[2].isString(),
              "an event is [seconds, code, data]");
        const QString code = event[1].toString();
        if (code != QStringLiteral("o") && code != QStringLiteral("i"))
            continue;
        std::string bytes;
        const QString data = event[2].toString();
        if (latin1) {
            for (const QChar c : data) {
                Check(c.unicode() <= 0xff, "each character stands for a byte");
                bytes += static_cast<char>(c.unicode());
            }
        } else {
            bytes = data.toUtf8().toStdString();
        }
        // Times past 10^12 s are held there, as the reader holds them.
        events.push_back({static_cast<uint64_t>(std::llround(std::min(event[0].toDouble(), 1e12) * 1000)),
                          code == QStringLiteral("o") ? LinkTap::Way::Received : LinkTap::Way::Sent, bytes});
    }
    return events;
}

void ReadAsFile(std::string_view file)
{
    const CastRead read = ReadCast(file);
    Check(read.recording.has_value() != !read.error.isEmpty(), "a recording or a reason, never both");
    if (!read.recording)
        return;
    const CastRecording& r = *read.recording;
    Check(r.bytes.size() <= file.size(), "no more held than the file");
    for (size_t i = 1; i < r.events.size(); ++i)
        Check(r.events[i - 1].ms <= r.events[i].ms, "events in order");
    // A note means the last line was cut off: the model reads the lines before it.
    size_t lines = SIZE_MAX;
    if (!r.note.isEmpty()) {
        const qsizetype from = r.note.indexOf(QStringLiteral("line ")) + 5;
        lines = static_cast<size_t>(r.note.mid(from, r.note.indexOf(QLatin1Char(';')) - from).toULongLong()) - 1;
    }
    Check(EventsOf(r) == ModelEvents(file, lines), "the events are those of the simple model");
}

void RoundTrip(const uint8_t* data, size_t size)
{
    if (size < 2)
        return;
    const uint8_t cutByte = data[1];
    CastHeader header;
    header.tarnwick = RecordedDisplay{};
    std::string file = CastHeaderLine(header);
    const size_t headerSize = file.size();
    std::vector<Event> written;
    std::vector<size_t> lineEnds;
    uint64_t ms = 0;
    for (size_t at = 2; at + 1 < size;) {
        const uint8_t control = data[at];
        const size_t length = std::min<size_t>(data[at + 1], size - at - 2);
        ms += control >> 1;
        const Event e{ms, (control & 1) ? LinkTap::Way::Sent : LinkTap::Way::Received,
                      std::string(reinterpret_cast<const char*>(data + at + 2), length)};
        at += 2 + length;
        file += CastEventLine(e.ms, e.way, e.bytes);
        lineEnds.push_back(file.size());
        written.push_back(e);
    }
    const CastRead whole = ReadCast(file);
    Check(whole.recording && EventsOf(*whole.recording) == written, "what the writer wrote reads back");
    // Cut anywhere after the header: the whole lines before the cut read back.
    const size_t cut = headerSize + (file.size() - headerSize) * cutByte / 255;
    const CastRead part = ReadCast(std::string_view(file).substr(0, cut));
    Check(part.recording.has_value(), "a file cut after its header still reads");
    const std::vector<Event> got = EventsOf(*part.recording);
    size_t complete = 0;
    while (complete < lineEnds.size() && lineEnds[complete] <= cut)
        ++complete;
    Check(got.size() >= complete && got.size() <= complete + 1, "every whole line before the cut is read");
    Check(std::equal(got.begin(), got.end(), written.begin()), "and read as written");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    StartFuzzApplication();
    if (size == 0)
        return 0;
    if (data[0] & 1)
        RoundTrip(data, size);
    else
        ReadAsFile(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    return 0;
}
