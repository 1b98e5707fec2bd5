// Replaying a recording in the terminal, on the fake clock with the window's
// timers run as the plans order them: at its speeds within 5 ms of the
// recorded times, "at once", pause, seek and stop from the keys and the bar,
// nothing sent (answers counted), the recorded display choices shown and the
// operator's back after, another terminal's recording, bad and cut-off files,
// and the history, copy view and "save history" during a replay.
#include "support/terminal_rig.h"
#include "support/window_timers.h"

#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using Way = LinkTap::Way;

// One event to be written to a file, its time in milliseconds from the start of the recording.
struct Recorded {
    uint64_t ms;
    Way way;
    std::string bytes;
};

// Each piece of the replay the links' tap hears, and when.
struct TimedTap final : LinkTap {
    explicit TimedTap(FakeClock& c) : clock(c) {}
    // The view belongs to the caller, so the bytes are copied to be compared after the call. The
    // tick comes from the fake clock, which makes the times exact.
    void LinkBytes(Way way, std::string_view bytes) override { heard.push_back({clock.Now(), way, std::string(bytes)}); }
    struct Heard {
        uint32_t tick;
        Way way;
        std::string bytes;
    };
    FakeClock& clock;
    std::vector<Heard> heard;
};

// Filling in the display choices marks the file as this terminal's own kind; the last test replays
// a header without them and gets its bytes read as UTF-8.
CastHeader Header(RecordedDisplay display = {})
{
    CastHeader header;
    header.title = "ttyUSB0:115200";
    header.tarnwick = display;
    return header;
}

QKeyEvent Press(int key, const char* text = "") { return {QEvent::KeyPress, key, Qt::NoModifier, QString::fromLatin1(text)}; }

class TerminalReplay : public ::testing::Test, protected TerminalRig {
protected:
    TerminalReplay() { terminal.JoinTap(tap); }
    // The tap is a member and goes before the terminal in the base, so it has to leave the
    // terminal's list first.
    ~TerminalReplay() override { terminal.LeaveTap(tap); }

    // The file is put together with the program's own line writers, so the reader is tested
    // against the format the recorder uses. Calls that keep the default name replace the same
    // file.
    QString Write(const std::vector<Recorded>& events, const CastHeader& header = Header(), const char* name = "r.cast")
    {
        std::string file = CastHeaderLine(header);
        for (const Recorded& e : events)
            file += CastEventLine(e.ms, e.way, e.bytes);
        return WriteRaw(file, name);
    }
    QString WriteRaw(const std::string& text, const char* name = "raw.cast")
    {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The file is closed, and so flushed, when this function ends; the caller gets a path that
        // is ready to be read.
        f.write(text.data(), static_cast<qsizetype>(text.size()));
        return path;
    }
    std::string Row(int row) { return ScreenRow(Parts(terminal).Text(), row); }
    // The menu state is asked first, because the plan has no replay to look into when none is
    // running.
    bool Finished() { return terminal.MenuNow().replaying && Parts(terminal).TakePlan().replay->finished; }
    // Call this only while a replay runs: the plan's replay is empty otherwise, and this reads it
    // without a check.
    ReplayShown Bar() { return *Parts(terminal).TakePlan().replay; }

    QTemporaryDir dir;
    TimedTap tap{clock};
    WindowTimers timers{terminal, clock};
};

TEST_F(TerminalReplay, AtEachSpeedTheRecordedBytesComeWithin5MsOfTheirTimes)
{
    // The gaps test both ends: 3 ms between two events, which a coarse timer would blur, and more
    // than seven seconds before the last one. The sent bytes count as an event too, since the tap
    // is to hear both ways.
    const std::vector<Recorded> events = {
        {0, Way::Received, "READY\r\n"}, {120, Way::Sent, "LIST\r"},     {125, Way::Received, "LIST\r\n"},
        {1700, Way::Received, "10 PRINT\r\n"}, {1703, Way::Received, "\x1b[31mred"}, {9000, Way::Received, "end"},
    };
    const QString path = Write(events);
    for (const int speed : {1, 2, 4, 16}) {
        SCOPED_TRACE(speed);
        tap.heard.clear();
        ASSERT_TRUE(terminal.ReplayFile(path, speed));
        const uint32_t start = clock.Now();
        ASSERT_TRUE(timers.RunUntil([&] { return Finished(); }, 10000));
        ASSERT_EQ(tap.heard.size(), events.size());
        for (size_t i = 0; i < events.size(); ++i) {
            // Times shrink by the speed and are rounded down: at 16 the event at 1703 ms is due
            // 106 ms after the start, and the last one, at 9000, after 562.
            const uint32_t due = start + static_cast<uint32_t>(events[i].ms / speed);
            // The subtraction is unsigned, so an event that came early wraps to a huge number and
            // fails here as well; the signed check below then tells early from late.
            EXPECT_LE(tap.heard[i].tick - due, 5u) << "event " << i << " came " << int(tap.heard[i].tick - due) << " ms late";
            EXPECT_GE(int32_t(tap.heard[i].tick - due), 0) << "event " << i << " came early";
            EXPECT_EQ(tap.heard[i].bytes, events[i].bytes);
        }
        // The last bytes have reached the tap but may not be on the screen yet, so the timers get
        // time to drain them.
        timers.Pass(100);
        EXPECT_EQ(Row(3), "10 PRINT");
        // No line end comes between the coloured "red" and "end", so both pieces stand in one row.
        EXPECT_EQ(Row(4), "redend");
        // The position stays at the last event's time although another 100 ms have passed.
        EXPECT_EQ(Bar().positionMs, 9000u);
        terminal.StopReplay();
        EXPECT_FALSE(terminal.MenuNow().replaying);
    }
}

// Nothing leaves the terminal in a replay: the answers to the recording's
// queries, the keys, the mouse are dropped, and the answers counted.
TEST_F(TerminalReplay, NothingIsSentAndTheRecordingsQueriesAreAnsweredNowhere)
{
    // ENQ and the cursor query each call for an answer. The third sequence turns mouse reporting
    // on, so that the click further down would normally be sent as a report.
    const QString path = Write({{0, Way::Received, "\x05\x1b[6n\x1b[?1000hquery"}});
    ASSERT_TRUE(terminal.ReplayFile(path, kReplayAtOnce));
    EXPECT_EQ(Parts(terminal).Status().LinkState, Offline);
    // The replay can be finished before its bytes are drained to the screen, so both are waited
    // for.
    ASSERT_TRUE(timers.RunUntil([&] { return Finished() && Row(1) == "query"; }, 1000));
    EXPECT_EQ(Bar().answersDropped, 2u) << "ENQ's ACK and the cursor report";
    terminal.Key(Press(Qt::Key_A, "a"), true);
    terminal.Key(QKeyEvent(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a")), false);
    EXPECT_EQ(Row(1), "query") << "a key typed offline is echoed, but not over a replay";
    terminal.MousePress(false, Qt::LeftButton, 3, 3, {});
    for (const TimedTap::Heard& h : tap.heard)
        EXPECT_EQ(h.way, Way::Received) << "the tap heard nothing sent";
}

TEST_F(TerminalReplay, SpacePausesEscStopsAndTheBarChangesTheSpeedAndSeeks)
{
    // The second event clears the screen and homes the cursor before its B, so row 1 tells which
    // events have been played: "A", "B", "BC" or "BCD".
    const QString path = Write({{0, Way::Received, "A"},
                                {1000, Way::Received, "\x1b[2J\x1b[HB"},
                                {2000, Way::Received, "C"},
                                {3000, Way::Received, "D"}});
    ASSERT_TRUE(terminal.ReplayFile(path, 1));
    timers.Pass(1200);
    EXPECT_EQ(Row(1), "B");
    terminal.Key(Press(Qt::Key_Space, " "), true);
    EXPECT_TRUE(Bar().paused);
    timers.Pass(5000);
    EXPECT_EQ(Row(1), "B") << "paused";
    EXPECT_EQ(Bar().positionMs, 1200u);
    terminal.Key(Press(Qt::Key_Space, " "), true);
    // The position was held at 1200 during the pause, so 850 ms more make 2050, just past the C at
    // 2000. Had the clock run on, the D would be there too.
    timers.Pass(850);
    EXPECT_EQ(Row(1), "BC") << "on from where it paused";

    // A screen cannot be played backwards, so going from 2050 to 1500 runs the recording again
    // from its beginning. The C disappears because its time lies after the target.
    terminal.RunReplayCommand(ReplayCommand::Seek, 1500);
    timers.Pass(1);
    EXPECT_EQ(Row(1), "B") << "from the start at once, up to 1.5 s";
    EXPECT_EQ(Bar().positionMs, 1501u);
    terminal.RunReplayCommand(ReplayCommand::Speed, 4);
    // From 1501, 130 ms at four times the speed cover 520 ms and reach 2021: past the C at 2000
    // and well before the D at 3000.
    timers.Pass(130);
    EXPECT_EQ(Row(1), "BC") << "the half second to C at four times the speed";
    EXPECT_EQ(Bar().speed, 4);

    terminal.RunReplayCommand(ReplayCommand::PlayOrPause);
    // The target is exactly the D's own time, so an event at the chosen moment is included.
    terminal.RunReplayCommand(ReplayCommand::Seek, 3000);
    timers.Pass(1);
    EXPECT_EQ(Row(1), "BCD") << "a seek while paused shows the time chosen";
    EXPECT_TRUE(Bar().paused);
    terminal.Key(Press(Qt::Key_Escape), true);
    EXPECT_FALSE(terminal.MenuNow().replaying);
    EXPECT_FALSE(Parts(terminal).TakePlan().replay) << "the bar goes";
    EXPECT_EQ(Row(1), "BCD") << "what the replay showed stays";
}

TEST_F(TerminalReplay, TheRecordedDisplayChoicesAreShownUnstoredAndTheOperatorsComeBack)
{
    // A colour other than the recorded 3 is chosen, so that the value coming back after the replay
    // can be told from the replay's own.
    terminal.ChooseColour(2);
    // The settings are reopened to read what was really stored, not what the terminal holds in
    // memory.
    const QString stored = settings.Reopen()->ReadString(QStringLiteral("DefaultFG"));
    const QString path =
        Write({{0, Way::Received, "x"}}, Header({.fontPoints = 14, .colour = 3, .dimming = 2, .characters = "cp437"}));
    ASSERT_TRUE(terminal.ReplayFile(path, kReplayAtOnce));
    // A 14 point font needs other layer sizes than the operator's 9, so the window must be told,
    // and told again when the old font returns.
    EXPECT_TRUE(Parts(terminal).TakePlan().layersResized);
    EXPECT_EQ(Parts(terminal).Font().PointSize(), 14);
    EXPECT_EQ(Parts(terminal).Text().DefaultFg, 3);
    EXPECT_EQ(Parts(terminal).Text().DimOption, 2);
    EXPECT_EQ(terminal.MenuNow().fontPoints, 14);
    terminal.StopReplay();
    EXPECT_EQ(Parts(terminal).Font().PointSize(), 9);
    EXPECT_EQ(Parts(terminal).Text().DefaultFg, 2);
    EXPECT_EQ(Parts(terminal).Text().DimOption, 0);
    EXPECT_TRUE(Parts(terminal).TakePlan().layersResized);
    EXPECT_EQ(settings.Reopen()->ReadString(QStringLiteral("DefaultFG")), stored);
    EXPECT_EQ(settings.Reopen()->ReadString(QStringLiteral("FontSize")), QString()) << "nothing stored";
}

TEST_F(TerminalReplay, TheMenuRowOpensTheDialogWhereTheOthersDoAndTheHintStaysAway)
{
    ASSERT_TRUE(terminal.FirstRunHintShown());
    ASSERT_TRUE(LookOf(MenuRowOf(MenuId::ReplayRecording), terminal.MenuNow()).visible);
    const QString folder = Parts(terminal).FileFolder().Current();
    dialogs.openAnswers.push_back(Write({{10, Way::Received, "hello"}}));
    terminal.RunMenuCommand(MenuRowOf(MenuId::ReplayRecording), {});
    ASSERT_EQ(dialogs.fileOptions.size(), 1u);
    EXPECT_EQ(dialogs.fileOptions[0].startFolder, folder);
    EXPECT_EQ(dialogs.fileOptions[0].defaultExtension, QStringLiteral("cast"));
    EXPECT_TRUE(terminal.MenuNow().replaying);
    EXPECT_FALSE(terminal.FirstRunHintShown());
    EXPECT_FALSE(Parts(terminal).TakePlan().firstRunHint);
    EXPECT_FALSE(LookOf(MenuRowOf(MenuId::Connect), terminal.MenuNow()).visible);
    // Write runs before the call is refused, so it empties the very r.cast that is being replayed.
    // The "hello" still arrives below, so the replay has its events from the file by then.
    EXPECT_FALSE(terminal.ReplayFile(Write({}), 1)) << "one replay at a time";
    ASSERT_TRUE(timers.RunUntil([&] { return Row(1) == "hello"; }, 100));
    terminal.RunMenuCommand(MenuRowOf(MenuId::StopReplay), {});
    EXPECT_FALSE(terminal.MenuNow().replaying);
}

// Scrollback, the copy view and "save history" see the replayed screen.
TEST_F(TerminalReplay, TheHistoryCopyViewAndSaveHistoryWorkDuringAReplay)
{
    std::string lines;
    for (int i = 1; i <= 40; ++i)
        lines += "line " + std::to_string(i) + "\r\n";
    const QString path = Write({{0, Way::Received, lines}});
    ASSERT_TRUE(terminal.ReplayFile(path, 1));
    ASSERT_TRUE(timers.RunUntil([&] { return Row(23) == "line 40"; }, 200));
    EXPECT_EQ(Parts(terminal).Text().History().Count(), 17);
    terminal.Key(QKeyEvent(QEvent::KeyPress, Qt::Key_PageUp, Qt::ShiftModifier), true);
    // All 17 lines of the history are scrolled back, so the view is at its oldest line.
    EXPECT_EQ(Parts(terminal).View().LinesBack(), 17);
    const CopyViewContent copy = terminal.OpenCopyView();
    EXPECT_TRUE(copy.text.contains(QStringLiteral("line 1\n"))) << copy.text.toStdString();
    const QString saved = dir.filePath(QStringLiteral("history.txt"));
    dialogs.saveAnswers.push_back(saved);
    terminal.SaveHistory();
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("line 1\nline 2\n"));
    EXPECT_TRUE(terminal.MenuNow().replaying);
}

TEST_F(TerminalReplay, ABadFileSaysWhyAndACutOffOneIsReplayedUpToTheCutWithANote)
{
    const QString bad = WriteRaw("not a recording\n", "bad.cast");
    // A file that cannot be read at all is refused at once: the message goes through the dialogs
    // during the call and no replay starts.
    EXPECT_FALSE(terminal.ReplayFile(bad, 1));
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, QStringLiteral("Cannot replay %1:\rline 1 is not JSON").arg(bad));
    EXPECT_FALSE(terminal.MenuNow().replaying);

    const QString cut = WriteRaw(CastHeaderLine(Header()) + CastEventLine(0, Way::Received, "whole") + "[0.5, \"o\", \"ha",
                                 "cut.cast");
    ASSERT_TRUE(terminal.ReplayFile(cut, kReplayAtOnce));
    // The note comes in a plan, by way of the window's timers, unlike the refusal above. Text and
    // note may come in either order, so both are waited for.
    ASSERT_TRUE(timers.RunUntil([&] { return Row(1) == "whole" && !timers.messages.empty(); }, 100));
    ASSERT_EQ(timers.messages.size(), 1u) << "the note, shown by the drain";
    EXPECT_EQ(timers.messages[0].text,
              QStringLiteral("Replaying %1:\rthe file ends in the middle of line 3; the replay ends before it").arg(cut));
}

// asciinema's recordings of other terminals: UTF-8 text, shown in the
// font's characters.
TEST_F(TerminalReplay, AnotherTerminalsRecordingIsShownAsItsText)
{
    // This header has no display choices of this terminal, only the standard fields, and its text
    // holds characters of two and three bytes in UTF-8.
    const QString path = WriteRaw("{\"version\": 2, \"width\": 80, \"height\": 24}\n"
                                  "[0.1, \"o\", \"\u250c\u2500\u2510 caf\u00e9 \u2603\"]\n",
                                  "other.cast");
    ASSERT_TRUE(terminal.ReplayFile(path, kReplayAtOnce));
    ASSERT_TRUE(timers.RunUntil([&] { return Finished(); }, 100));
    timers.Pass(50);
    // Each character becomes a single byte of the font's code page, whatever its length in UTF-8,
    // and one the font lacks becomes a question mark.
    EXPECT_EQ(Row(1), "\xda\xc4\xbf caf\x82 ?") << "code page 437's corners and line, its e acute; no snowman";
}

} // namespace
