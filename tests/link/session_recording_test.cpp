// The asciicast v2 recording on real files: every byte kept through the
// writer and the reader, the lines as Qt's own JSON reader sees them, a
// recording of another terminal, a file cut off mid-line, a write that fails
// part way, and the bad files with their exact messages.
#include "link/session_recording.h"

#include "base/link_status.h"
#include "support/fake_clock.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace {

using Way = LinkTap::Way;

// All 256 byte values in order, so the byte at index b has the value b. The NUL comes first, so
// the text has to travel as a std::string with its length; taken as a C string it would be empty.
std::string AllBytes()
{
    std::string bytes;
    // Counted in an int: an unsigned char wraps from 255 to 0 and the loop would not end.
    for (int b = 0; b < 256; ++b)
        bytes += static_cast<char>(b);
    return bytes;
}

// Opens the file anew on each call, so it sees only what has left the recorder's own buffers. A
// file that cannot be opened gives a marker text, which keeps it apart from an empty file.
QByteArray ReadBack(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Width and height are left at the defaults of CastHeader, which the JSON test below expects to be
// 80 and 24. The title holds quotes and a letter outside ASCII, so it comes back equal only if
// both the escaping and the UTF-8 are right.
CastHeader TarnwickHeader()
{
    CastHeader header;
    header.timestamp = 1700000000;
    header.title = "ttyUSB0:115200 \"lab\" ü";
    header.tarnwick = RecordedDisplay{.fontPoints = 12, .colour = 3, .dimming = 2, .characters = "cp437"};
    return header;
}

// An event with its own copy of the data, so that expected lists can be written as literals and
// compared with ==.
struct Event {
    uint64_t ms;
    Way way;
    std::string bytes;
    bool operator==(const Event&) const = default;
};

// A CastEvent gives its data only through its recording. Copying it into strings makes the result
// independent of the recording's lifetime.
std::vector<Event> EventsOf(const CastRecording& recording)
{
    std::vector<Event> events;
    for (const CastEvent& e : recording.events)
        events.push_back({e.ms, e.way, std::string(recording.Data(e))});
    return events;
}

class SessionRecordingTest : public ::testing::Test {
protected:
    QString PathOf(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    void Write(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    QTemporaryDir dir;
    FakeClock clock;
    PendingError parked;
    // Built from the clock and the parked error, so it must be declared after them. As the last
    // member it is also destroyed first, before the temporary folder is removed.
    SessionRecorder recorder{clock, parked};
};

TEST_F(SessionRecordingTest, EveryByteAndItsTimeComeBackAsRecordedAndEachLineIsOnDiskAtOnce)
{
    const QString path = PathOf("session.cast");
    ASSERT_EQ(recorder.Start(path, TarnwickHeader()), 0);
    EXPECT_TRUE(recorder.Recording());
    // The second text is an escape sequence with a carriage return; the third has the JSON
    // specials and the edges of the range 0x80 to 0x9f. The lone NUL is built by count, because
    // the literal "\0" would become an empty string.
    const std::vector<Event> sent = {
        {0, Way::Received, AllBytes()},
        {7, Way::Sent, "\x1b[A\r"},
        {1234, Way::Received, "\"\\/\x7f\x80\x9f\xa0\xff"},
        {61001, Way::Sent, std::string(1, '\0')},
    };
    // Measured after Start, so whatever the header already takes up is not counted as growth by
    // the first event.
    uint64_t onDisk = ReadBack(path).size();
    for (const Event& e : sent) {
        // The first event is expected at 0 ms, so 1000 on the clock has to be the recording's
        // zero. The last event comes at 62001 on the clock and must read back as 61001.
        clock.Set(1000 + static_cast<uint32_t>(e.ms));
        recorder.LinkBytes(e.way, e.bytes);
        const uint64_t now = ReadBack(path).size();
        EXPECT_GT(now, onDisk) << "the event is in the file before the next one comes";
        onDisk = now;
    }
    // The recorder's count covers the header as well as the events, since it must equal the length
    // of the whole file.
    EXPECT_EQ(recorder.Size(), onDisk);
    recorder.Stop();

    const CastRead read = ReadCastFile(path);
    ASSERT_TRUE(read.recording) << read.error.toStdString();
    EXPECT_EQ(EventsOf(*read.recording), sent);
    EXPECT_EQ(read.recording->header.tarnwick, TarnwickHeader().tarnwick);
    EXPECT_EQ(read.recording->header.title, TarnwickHeader().title);
    EXPECT_EQ(read.recording->header.timestamp, 1700000000);
    EXPECT_EQ(read.recording->LengthMs(), 61001u);
    EXPECT_TRUE(read.recording->note.isEmpty());
}

// Qt's JSON reader, which shares no code with this one, reads each line as
// the format says: the header's fields, and each byte as its own code point.
TEST_F(SessionRecordingTest, AnotherJsonReaderSeesTheHeaderAndEachByteAsTheCodePointOfItsValue)
{
    // Splitting at the line ends gives an empty fourth part after the last one; a missing final
    // line end would leave only three.
    const QList<QByteArray> lines = QByteArray::fromStdString(CastHeaderLine(TarnwickHeader()) +
                                                              CastEventLine(2500, Way::Received, AllBytes()) +
                                                              CastEventLine(2501, Way::Sent, "k"))
                                        .split('\n');
    ASSERT_EQ(lines.size(), 4) << "three lines, each ended";
    QJsonParseError error;
    const QJsonObject header = QJsonDocument::fromJson(lines[0], &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError);
    EXPECT_EQ(header["version"].toInt(), 2);
    EXPECT_EQ(header["width"].toInt(), 80);
    EXPECT_EQ(header["height"].toInt(), 24);
    EXPECT_EQ(header["title"].toString(), QString::fromUtf8(TarnwickHeader().title.c_str()));
    EXPECT_EQ(header["tarnwick"].toObject()["bytes"].toString(), QStringLiteral("latin1"));
    EXPECT_EQ(header["tarnwick"].toObject()["font"].toString(), QStringLiteral("12pt"));
    EXPECT_EQ(header["tarnwick"].toObject()["characters"].toString(), QStringLiteral("cp437"));

    const QJsonArray event = QJsonDocument::fromJson(lines[1], &error).array();
    ASSERT_EQ(error.error, QJsonParseError::NoError);
    // Times are given in milliseconds and written in seconds: 2500 becomes 2.5.
    EXPECT_DOUBLE_EQ(event[0].toDouble(), 2.5);
    EXPECT_EQ(event[1].toString(), QStringLiteral("o"));
    const QString data = event[2].toString();
    // Byte 0xe9 takes two bytes of UTF-8 in the file but is one UTF-16 unit here, as is each value
    // up to 0xff. So 256 bytes give 256 units, and the size must hold before the loop indexes
    // them.
    ASSERT_EQ(data.size(), 256);
    for (int b = 0; b < 256; ++b)
        EXPECT_EQ(data[b].unicode(), b);
    EXPECT_EQ(QJsonDocument::fromJson(lines[2]).array()[1].toString(), QStringLiteral("i"));
}

TEST_F(SessionRecordingTest, ControlsAreEscapedAsFourHexDigitsAndTheRestStaysReadable)
{
    EXPECT_EQ(CastString("a\x01\n\x1b[1m\"\\\x7f\x85\xe9"),
              "\"a\\u0001\\u000a\\u001b[1m\\\"\\\\\\u007f\\u0085\xc3\xa9\"");
    // The milliseconds are padded to three digits; without the zero, 65 ms would read as 0.65 s.
    EXPECT_EQ(CastEventLine(65, Way::Sent, "x"), "[0.065, \"i\", \"x\"]\n");
}

// asciinema's own files: the header without Tarnwick's object, the data
// text, markers among the events.
TEST_F(SessionRecordingTest, ARecordingOfAnotherTerminalGivesItsTextAsUtf8AndPassesOverMarkers)
{
    const CastRead read = ReadCast("{\"version\": 2, \"width\": 120, \"height\": 30, \"env\": {\"TERM\": \"xterm\"}}\n"
                                   "[0.5, \"o\", \"caf\\u00e9 \u2500\"]\n"
                                   "[0.75, \"m\", \"a marker\"]\n"
                                   "[1.0, \"o\", \"\\ud83d\\ude00\"]\n");
    ASSERT_TRUE(read.recording) << read.error.toStdString();
    EXPECT_FALSE(read.recording->header.tarnwick);
    EXPECT_EQ(read.recording->header.width, 120);
    EXPECT_EQ(EventsOf(*read.recording),
              (std::vector<Event>{{500, Way::Received, "caf\xc3\xa9 \xe2\x94\x80"},
                                  {1000, Way::Received, "\xf0\x9f\x98\x80"}}));
}

TEST_F(SessionRecordingTest, AFileCutOffInTheMiddleOfALineIsReadUpToItWithANote)
{
    const std::string whole = CastHeaderLine(TarnwickHeader()) + CastEventLine(10, Way::Received, "one") +
                              CastEventLine(20, Way::Received, "two");
    const CastRead read = ReadCast(whole + "[30.000, \"o\", \"thr");
    ASSERT_TRUE(read.recording) << read.error.toStdString();
    EXPECT_EQ(EventsOf(*read.recording),
              (std::vector<Event>{{10, Way::Received, "one"}, {20, Way::Received, "two"}}));
    EXPECT_EQ(read.recording->note, QStringLiteral("the file ends in the middle of line 4; the replay ends before it"));
    // A last line without its line end that is whole is no cut.
    const CastRead unended = ReadCast(whole + "[30.000, \"o\", \"three\"]");
    ASSERT_TRUE(unended.recording);
    EXPECT_EQ(unended.recording->events.size(), 3u);
    EXPECT_TRUE(unended.recording->note.isEmpty());
}

TEST_F(SessionRecordingTest, BadFilesAreRefusedWithAMessageThatSaysWhy)
{
    const std::string header = CastHeaderLine(TarnwickHeader());
    struct Case {
        const char* name;
        std::string file;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"empty", "", "the file is empty"},
        {"blank lines only", "\n  \n", "the file is empty"},
        {"not JSON", "hello, world\n", "line 1 is not JSON"},
        {"a binary file", std::string("\x7f" "ELF\x02\x01\x01\0\0\n", 10), "line 1 is not JSON"},
        {"JSON, no header", "[1, 2, 3]\n", "line 1 is not an asciicast header"},
        {"no version", "{\"width\": 80}\n", "the header names no asciicast version"},
        {"version 1", "{\"version\": 1, \"width\": 80, \"height\": 24, \"stdout\": []}\n",
         "the file is asciicast version 1; only version 2 is read"},
        {"version as text", "{\"version\": \"2\"}\n", "the header names no asciicast version"},
        {"other bytes", "{\"version\": 2, \"tarnwick\": {\"bytes\": \"utf8\"}}\n",
         "the header's bytes are \"utf8\"; only \"latin1\" is read"},
        {"header cut off", "{\"version\": 2, \"wid", "the file ends in the middle of its header"},
        {"an event not JSON", header + "[0.1, \"o\", \"a\"]\n[0.2, \"o\", \"b]\n[0.3, \"o\", \"c\"]\n",
         "line 3 is not JSON"},
        {"an event of another shape", header + "{\"time\": 0.1}\n",
         "line 2 is not an event [seconds, \"o\" or \"i\", data]"},
        {"a time as text", header + "[\"0.1\", \"o\", \"a\"]\n",
         "line 2 is not an event [seconds, \"o\" or \"i\", data]"},
        {"a negative time", header + "[-0.1, \"o\", \"a\"]\n",
         "line 2 is not an event [seconds, \"o\" or \"i\", data]"},
        {"a fourth element", header + "[0.1, \"o\", \"a\", 1]\n",
         "line 2 is not an event [seconds, \"o\" or \"i\", data]"},
        {"out of order", header + "[2.0, \"o\", \"a\"]\n[1.5, \"o\", \"b\"]\n",
         "line 3 comes at 1.500 s, before the line above it at 2.000 s"},
        {"beyond a byte", header + "[0.1, \"o\", \"\\u0100\"]\n",
         "line 2 has a character beyond U+00FF, which no byte stands for"},
        {"a lone surrogate", header + "[0.1, \"o\", \"\\ud800\"]\n", "line 2 is not JSON"},
        // Beyond a double's range either way: the common JSON readers refuse it.
        {"a time too large for a number", header + "[1e400, \"o\", \"a\"]\n", "line 2 is not JSON"},
        {"a header number too small for a number", "{\"version\": 2, \"width\": 80, \"height\": 24, \"x\": 1e-400}\n",
         "line 1 is not JSON"},
        {"broken UTF-8", header + "[0.1, \"o\", \"\xc3(\"]\n", "line 2 is not JSON"},
        {"a raw control", header + "[0.1, \"o\", \"\x01\"]\n", "line 2 is not JSON"},
        {"deeply nested", header + std::string(10000, '[') + std::string(10000, ']') + "\n", "line 2 is not JSON"},
        {"a huge line", header + "[0.1, \"o\", \"" + std::string(kMaxCastLine, 'x') + "\"]\n",
         "line 2 is longer than 16 MiB"},
    };
    // Checks that do not end the test, so one wrong message does not hide the cases after it; the
    // name tells which case failed.
    for (const Case& c : cases) {
        const CastRead read = ReadCast(c.file);
        EXPECT_FALSE(read.recording) << c.name;
        EXPECT_EQ(read.error.toStdString(), c.message) << c.name;
    }
}

TEST_F(SessionRecordingTest, AFileThatCannotBeOpenedOrCreatedSaysWhy)
{
    EXPECT_EQ(ReadCastFile(PathOf("missing.cast")).error,
              QStringLiteral("it cannot be opened: (2)  \"No such file or directory\""));
    // Start returns the system's error number, 0 for success, and does not create missing folders.
    EXPECT_EQ(recorder.Start(PathOf("no/such/folder.cast"), TarnwickHeader()), ENOENT);
    EXPECT_FALSE(recorder.Recording());
}

// A file that may grow no further (the limit on a file's size stands in for
// a full disk): the recording stops, the message names the file and the
// reason, and what is in the file reads back whole.
TEST_F(SessionRecordingTest, AWriteThatFailsStopsTheRecordingAndLeavesTheFileValidToItsLastWholeLine)
{
    const QString path = PathOf("full.cast");
    ASSERT_EQ(recorder.Start(path, TarnwickHeader()), 0);
    recorder.LinkBytes(Way::Received, "before");
    // The header and the first event, the length the file must return to after the failed write.
    const uint64_t kept = recorder.Size();

    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write fail with EFBIG, which the recorder can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // The copy keeps the hard limit; lowering only the soft one allows it to be raised again
    // without privileges.
    rlimit small = old;
    small.rlim_cur = kept + 20; // part of the next line fits, not all of it
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // At 0 ms the line is 14 bytes of opening, 100 of data and 3 of ending, 117 in all, so the 20
    // bytes of room end six characters into the data. The second call comes after the recording
    // has stopped and must leave nothing in the file.
    recorder.LinkBytes(Way::Received, std::string(100, 'x'));
    recorder.LinkBytes(Way::Received, "after");
    // Restored before the checks, since the limit holds for the whole process and any file it
    // writes.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(recorder.Recording());
    EXPECT_EQ(parked.Peek(),
              QStringLiteral("Recording error: writing to %1 failed, recording stopped\r(27)  \"File too large\"")
                  .arg(path));
    EXPECT_TRUE(parked.PeekHelp().contains(QStringLiteral("record session…")));
    EXPECT_EQ(ReadBack(path).size(), static_cast<qsizetype>(kept)) << "the part of the line written is cut off";
    const CastRead read = ReadCastFile(path);
    ASSERT_TRUE(read.recording) << read.error.toStdString();
    // An empty note shows that no partial line is left; a remaining piece would have been reported
    // as a cut.
    EXPECT_TRUE(read.recording->note.isEmpty());
    EXPECT_EQ(EventsOf(*read.recording), (std::vector<Event>{{0, Way::Received, "before"}}));
}

} // namespace
