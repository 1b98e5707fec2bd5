/*
 * Checks the status line on two levels: the functions that turn numbers into label texts and
 * colours, and the refresh that brings a view up to date. The fixture runs a terminal on a clock
 * moved by hand and passes RefreshStatus a RecordingView, which keeps the last value of each item
 * and counts the writes. Because that view lives through a whole test, a test can refresh, change
 * one thing, refresh again and see both the new value and the absence of needless writes. Some
 * tests set the link state directly; others open a network or serial link through RemoteEnd.
 */
#include "core/status_line.h"

#include "support/remote_end.h"
#include "support/terminal_rig.h"

#include <QClipboard>
#include <QGuiApplication>
#include <gtest/gtest.h>

#include <map>
#include <ostream>

// GoogleTest finds these by argument-dependent lookup in the namespace of QColor and QString.
// Inside the unnamed namespace below they would not be found, and failures would print raw bytes
// or the like.
void PrintTo(const QColor& colour, std::ostream* os) { *os << colour.name().toStdString(); }
void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

const QString kOfflineCaption = QStringLiteral("Tarnwick   (build: 27-dec-2017)      *** TEST VERSION ***");

// Remembers what the window would show, and counts every write.
class RecordingView final : public StatusView {
public:
    struct Label {
        QString text;
        // Starts true, so a label that is expected to be hidden must have been hidden by a real
        // write.
        bool visible = true;
        QColor colour;
        int textWrites = 0;
        int colourWrites = 0;
    };

    void SetLabelText(int label, const QString& text) override
    {
        labels[label].text = text;
        ++labels[label].textWrites;
        ++writes;
    }
    void SetLabelVisible(int label, bool visible) override
    {
        labels[label].visible = visible;
        ++writes;
    }
    void SetLabelColor(int label, const QColor& colour) override
    {
        labels[label].colour = colour;
        ++labels[label].colourWrites;
        ++writes;
    }
    void SetWindowCaption(const QString& text) override
    {
        caption = text;
        ++writes;
    }
    void SetApplicationTitle(const QString& text) override
    {
        title = text;
        ++writes;
    }
    // Counted apart from writes, so an idle test can demand no writes at all while the cursor goes
    // on blinking.
    void SetCursorVisible(bool visible) override
    {
        cursorVisible = visible;
        ++cursorVisibleWrites;
    }
    void SetCursorPosition(const QPoint& topLeft) override
    {
        cursorPlace = topLeft;
        ++writes;
    }
    // With this origin and the 8 by 12 cursor, the cell at column 5, row 3 lies at (3 + 4 * 8, 17
    // + 2 * 12) = (35, 41).
    QPoint TextOrigin() const override { return {3, 17}; }
    QSize CursorSize() const override { return {8, 12}; }
    bool CommandWindowVisible() const override { return commandWindowShown; }
    void SetCommandWindowStatus(const QString& text) override
    {
        commandStatus = text;
        ++commandStatusWrites;
        ++writes;
    }

    std::map<int, Label> labels;
    QString caption = QStringLiteral("Tarnwick");
    QString title;
    bool cursorVisible = true;
    QPoint cursorPlace;
    bool commandWindowShown = false;
    QString commandStatus;
    int writes = 0; // everything but the cursor's blink
    int cursorVisibleWrites = 0;
    int commandStatusWrites = 0;
};

TEST(StatusTexts, TheLinkLabelNamesALineOtherThanEightNoneOneAndItsHintAlwaysNamesTheLine)
{
    // The label names the line only on a serial link whose frame or flow control differs from
    // plain 8N1. DTR settings and a held output appear in the hint alone. The network row sets 7
    // data bits to show that the line is ignored without a serial link.
    const struct {
        const char* name;
        int32_t link;
        SerialLine line;
        bool held;
        const char* text;
        const char* hint;
    } rows[] = {
        {"offline", Offline, {}, false, "online", "online/offline status"},
        {"network", NetworkOnline, {.dataBits = 7}, false, "online", "online/offline status"},
        {"serial 8N1", SerialOnline, {}, false, "online", "online/offline status: 8N1"},
        {"serial 7E1 RTS/CTS", SerialOnline, {.dataBits = 7, .parity = Parity::Even, .flow = FlowControl::RtsCts},
         false, "online 7E1 RTS/CTS", "online/offline status: 7E1 RTS/CTS"},
        {"serial 8N2", SerialOnline, {.stopBits = 2}, false, "online 8N2", "online/offline status: 8N2"},
        {"modem lines only in the hint", SerialOnline, {.dtr = false, .keepDtr = true}, false, "online",
         "online/offline status: 8N1, DTR off, DTR kept after disconnect"},
        {"held by XOFF", SerialOnline, {.flow = FlowControl::XonXoff}, true, "online 8N1 XON/XOFF",
         "online/offline status: 8N1 XON/XOFF; output held by the remote side"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const StatusSnapshot now{.linkState = r.link, .serialLine = r.line, .outputHeld = r.held};
        EXPECT_EQ(LinkLabelText(now), QLatin1String(r.text));
        EXPECT_EQ(LinkLabelHint(now), QLatin1String(r.hint));
    }
}

class StatusLineTest : public ::testing::Test, protected TerminalRig {
protected:
    // A start at 100000 ms leaves room for ticks in the past, such as Now() - 1234, without going
    // below zero.
    StatusLineTest() : TerminalRig({.startTick = 100000}) {}

    // The rig is a base class, so its terminal exists before these references are bound and
    // outlives them.
    Keyboard& keyboard = Parts(terminal).Keys();
    Mouse& mouse = Parts(terminal).MouseInput();
    StatusLine& status = Parts(terminal).StatusRow();
    RecordingView view;

    void Refresh() { terminal.RefreshStatus(view); }
    // Looking up a label that was never written creates it with its defaults: visible, empty text
    // and zero writes.
    const RecordingView::Label& Label(int n) { return view.labels[n]; }
    // The reset makes bytes the whole fill of the ring, not an addition to what an earlier call
    // left there.
    void FillRing(uint32_t bytes)
    {
        Parts(terminal).Ring().Reset();
        PutInRing(Parts(terminal).Ring(), std::string(bytes, 'x'));
    }
};

TEST(StatusTexts, ElapsedTimeReadsMillisecondsThenSecondsAndTenthsThenOverAMinute)
{
    // Tenths are cut off, not rounded: 9999 ms reads 09.9s. The last reading in seconds is 60.9s
    // at 60998 ms; one millisecond later the text is already >1min.
    const std::pair<uint64_t, const char*> rows[] = {
        {0, "000ms"},      {42, "042ms"},     {999, "999ms"},     {1000, "01.0s"},        {1234, "01.2s"},
        {9999, "09.9s"},   {10000, "10.0s"},  {60998, "60.9s"},   {60999, ">1min"},       {4294967295u, ">1min"},
    };
    for (const auto& [ms, text] : rows)
        EXPECT_EQ(ElapsedText(ms), text) << ms << " ms";
}

TEST(StatusTexts, AnElapsedTimeReadsTheSameExactlyAsLongAsItsSteadyTimeSays)
{
    for (const uint64_t ms : {0ull, 1ull, 998ull, 999ull, 1000ull, 1050ull, 1099ull, 59999ull, 60000ull, 60899ull,
                              60900ull, 60950ull, 60998ull, 60999ull, 70000ull}) {
        // At 1050 ms this must be 50, since 01.0s lasts through 1099 and 1100 reads 01.1s. At
        // 60950 ms it must be 49, because the change to >1min comes at 60999 and not at 61000.
        // UINT32_MAX means that the text will not change again.
        const uint32_t steady = ElapsedTextSteady(ms);
        if (steady == UINT32_MAX) {
            EXPECT_EQ(ElapsedText(ms + 100000000), ElapsedText(ms)) << ms << " ms: never again";
            continue;
        }
        // The loop catches a result that is too large, the check after it one that is too small,
        // zero included.
        for (uint32_t k = 1; k < steady; ++k)
            EXPECT_EQ(ElapsedText(ms + k), ElapsedText(ms)) << ms << " + " << k << " ms";
        EXPECT_NE(ElapsedText(ms + steady), ElapsedText(ms)) << ms << " + " << steady << " ms";
    }
}

TEST(StatusTexts, RingGaugeIsTheIntegerPercentOfSixtyFourKibibytesWithItsColourBand)
{
    struct Row {
        uint32_t bytes;
        const char* text;
        QColor colour;
    };
    // The rows sit on both sides of each step of bytes * 100 / 65536, rounded down: 655 gives
    // 0.999 and reads 00%, 656 gives 1.001 and reads 01%. The colour bands begin at 10, 40 and 70
    // percent, and even 65535 bytes stay at 99%, so two digits are enough.
    const Row rows[] = {
        {0, "00%", StatusColours::Silver},      {655, "00%", StatusColours::Silver},
        {656, "01%", StatusColours::Silver},    {6553, "09%", StatusColours::Silver},
        {6554, "10%", StatusColours::Aqua},     {26214, "39%", StatusColours::Aqua},
        {26215, "40%", StatusColours::Yellow},  {45875, "69%", StatusColours::Yellow},
        {45876, "70%", StatusColours::Red},     {65535, "99%", StatusColours::Red},
    };
    for (const Row& row : rows) {
        const int p = RingPercent(row.bytes);
        EXPECT_EQ(RingText(p), row.text) << row.bytes << " bytes";
        EXPECT_EQ(RingColour(p), row.colour) << row.bytes << " bytes";
    }
}

TEST(StatusTexts, PasteCountIsHeldBetweenZeroAndSixNines)
{
    // The text is the first number minus the second, so 5 and 9 would give -4 and are held at
    // zero.
    EXPECT_EQ(PasteCountText(10, 1), "[000009]");
    EXPECT_EQ(PasteCountText(0, 0), "[000000]");
    EXPECT_EQ(PasteCountText(5, 9), "[000000]");
    EXPECT_EQ(PasteCountText(2000000, 1), "[999999]");
    // The limit itself still belongs to aqua; lime begins one above it.
    EXPECT_EQ(PasteCountColour(500), StatusColours::Aqua);
    EXPECT_EQ(PasteCountColour(501), StatusColours::Lime);
}

TEST(StatusTexts, MouseCellAndCommandStatus)
{
    // Column and row are each held to the grid of 80 by 24: in (0, 30) the column rises to 1 and
    // the row falls to 24.
    EXPECT_EQ(MouseCellText(-1, -1), "(01,01)");
    EXPECT_EQ(MouseCellText(0, 30), "(01,24)");
    EXPECT_EQ(MouseCellText(81, 7), "(80,07)");
    EXPECT_EQ(CommandStatusText(7, 0, 1, 24, false, 1), "FG=7  BG=0  TM=01  BM=24");
    const std::pair<int, const char*> modes[] = {{0, "  X10"}, {1, "  SGR"}, {2, "  URXVT"}, {3, "  ???"}, {-1, "  ???"}};
    for (const auto& [mode, suffix] : modes)
        EXPECT_EQ(CommandStatusText(15, 4, 3, 20, true, mode), std::string("FG=15  BG=4  TM=03  BM=20") + suffix);
}

TEST(StatusTexts, LastCharacterLineUsesUppercaseHex)
{
    // Column 81 is shown as it is, unlike in the mouse cell: the cursor stands there while a wrap
    // is pending.
    EXPECT_EQ(LastCharText(0xAB, 3, 81, 0x1B), "AB  row=03  col=81  key=1B");
}

TEST_F(StatusLineTest, AtStartUpOfflineTheCaptionAndLabelsShowTheirStartValues)
{
    Refresh();
    EXPECT_EQ(view.caption, kOfflineCaption);
    EXPECT_EQ(view.title, "offline");
    for (const int hidden : {2, 3, 5, 6, 7})
        EXPECT_FALSE(Label(hidden).visible) << "Label" << hidden;
    EXPECT_EQ(Label(4).text, "00%");
    EXPECT_EQ(Label(4).colour, StatusColours::Silver);
    EXPECT_EQ(Label(8).text, "(01,01)");
    EXPECT_EQ(Label(1).text, "00  row=01  col=01  key=00");
    EXPECT_EQ(status.ShownLinkState, Offline);
}

TEST_F(StatusLineTest, TypedCharacterAndCursorShowInLabel1)
{
    keyboard.FormKeyPress('A'); // offline: shown on the text layer
    Refresh();
    EXPECT_EQ(Label(1).text, "41  row=01  col=02  key=41");
}

TEST_F(StatusLineTest, ElapsedLabelsFollowTheClockAndShowOnlyWithALink)
{
    Parts(terminal).Status().LinkState = NetworkOnline;
    Parts(terminal).Status().LastRxTick = clock.Now() - 42;
    Parts(terminal).Status().LastKeyTick = clock.Now() - 1234;
    Refresh();
    EXPECT_EQ(Label(2).text, "042ms");
    EXPECT_EQ(Label(3).text, "01.2s");
    EXPECT_TRUE(Label(2).visible);
    EXPECT_TRUE(Label(3).visible);

    // Brings the age behind Label2 to exactly 60999 ms, the first value that reads >1min. The text
    // is still updated offline; only the visibility follows the link.
    clock.Advance(60999 - 42);
    Parts(terminal).Status().LinkState = Offline;
    Refresh();
    EXPECT_EQ(Label(2).text, ">1min");
    EXPECT_FALSE(Label(2).visible);
    EXPECT_FALSE(Label(3).visible);
}

TEST_F(StatusLineTest, RingColourChangesOnlyWithItsText)
{
    Refresh();
    EXPECT_EQ(Label(4).colourWrites, 1);
    FillRing(655);
    Refresh();
    EXPECT_EQ(Label(4).colourWrites, 1) << "00% again: neither text nor colour written";
    FillRing(656);
    Refresh();
    EXPECT_EQ(Label(4).text, "01%");
    // 01% is silver just as 00% was, but the colour is written again because it goes along with
    // each change of text.
    EXPECT_EQ(Label(4).colourWrites, 2);
    FillRing(65535);
    Refresh();
    EXPECT_EQ(Label(4).text, "99%");
    EXPECT_EQ(Label(4).colour, StatusColours::Red);
}

TEST_F(StatusLineTest, CaptionFollowsTheLinkStateAndSerialCheckLeavesItAlone)
{
    Refresh();
    Parts(terminal).Status().LinkState = NetworkOnline;
    Refresh();
    // The state was set by hand and no connection opened, so only the end of the caption is
    // checked here; the online fixture checks the server's name.
    EXPECT_TRUE(view.caption.endsWith(QStringLiteral("   ") + kOfflineCaption)) << view.caption.toStdString();
    EXPECT_TRUE(Label(5).visible);
    EXPECT_EQ(Label(5).colour, StatusColours::Yellow);

    Parts(terminal).Status().LinkState = SerialOnline;
    Refresh();
    const QString serialCaption = view.caption;
    EXPECT_EQ(Label(5).colour, StatusColours::Lime);
    EXPECT_TRUE(Label(5).visible);

    const int before = view.writes;
    Parts(terminal).Status().LinkState = SerialCheck;
    Refresh();
    // The shown state advances even though nothing is written, so leaving SerialCheck later counts
    // as a change and rebuilds the caption.
    EXPECT_EQ(status.ShownLinkState, SerialCheck);
    EXPECT_EQ(view.caption, serialCaption);
    EXPECT_EQ(view.writes, before) << "nothing is written while the port is being checked";

    Parts(terminal).Status().LinkState = Offline;
    Refresh();
    EXPECT_EQ(view.caption, kOfflineCaption);
    EXPECT_EQ(view.title, "offline");
    EXPECT_FALSE(Label(5).visible);
}

TEST(StatusTexts, CaptionsNameTheLinkBeforeTheProgram)
{
    const LinkCaption serial = SerialCaption(QStringLiteral("ttyUSB0"), 38400);
    EXPECT_EQ(serial.caption, "ttyUSB0:38400   Tarnwick   (build: 27-dec-2017)      *** TEST VERSION ***");
    EXPECT_EQ(serial.title, "ttyUSB0:38400");
    const LinkCaption net = NetworkCaption(QStringLiteral("192.168.1.9"), 23);
    EXPECT_EQ(net.caption, "192.168.1.9:23   Tarnwick   (build: 27-dec-2017)      *** TEST VERSION ***");
    EXPECT_EQ(net.title, "192.168.1.9:23");
    EXPECT_EQ(OfflineCaption().caption, kOfflineCaption);
    EXPECT_EQ(OfflineCaption().title, "offline");
}

TEST_F(StatusLineTest, MouseCellShowsWithinTheGrid)
{
    Refresh();
    EXPECT_EQ(Label(8).text, "(01,01)");
    const int w = Parts(terminal).Text().CellWidth();
    const int h = Parts(terminal).Text().CellHeight();
    // The last two arguments are the origin of the text area. The distance from it is 4 * w + 1
    // and 2 * h + 1, which falls in the fifth column and the third row.
    mouse.Move(false, 10 + 4 * w + 1, 20 + 2 * h + 1, 10, 20);
    Refresh();
    EXPECT_EQ(Label(8).text, "(05,03)");
    mouse.Move(false, 10 + 90 * w, 20 + 30 * h, 10, 20);
    Refresh();
    EXPECT_EQ(Label(8).text, "(80,24)");
}

TEST_F(StatusLineTest, CursorBlockSitsOverItsCellAndOverColumn80DuringAPendingWrap)
{
    Parts(terminal).Text().SetCursor(5, 3);
    Refresh();
    EXPECT_EQ(view.cursorPlace, QPoint(3 + 4 * 8, 17 + 2 * 12));
    // Column 81 means that column 80 is filled and the wrap is still to come. The block is drawn
    // at x = 3 + 79 * 8 = 635, not one cell beyond the grid.
    Parts(terminal).Text().CursorColumn = 81;
    Parts(terminal).Text().CursorRow = 24;
    Refresh();
    EXPECT_EQ(view.cursorPlace, QPoint(3 + 79 * 8, 17 + 23 * 12));
}

TEST_F(StatusLineTest, CursorBlinksUnlessItMovedInTheLastHalfSecond)
{
    // The cursor is on for the first 500 ms of each second and off for the rest. A refresh also
    // sets CursorActivity back to zero, so only activity since the previous refresh counts.
    clock.Set(200000); // start of a second: the on phase
    Refresh();
    EXPECT_TRUE(view.cursorVisible);
    EXPECT_EQ(Parts(terminal).Text().CursorActivity, 0);

    clock.Advance(500); // off phase, nothing happened since
    Refresh();
    EXPECT_FALSE(view.cursorVisible);

    clock.Advance(500);
    Refresh();
    EXPECT_TRUE(view.cursorVisible);

    Parts(terminal).Text().PutChar('x');
    clock.Advance(500); // off phase, but a character was shown
    Refresh();
    EXPECT_TRUE(view.cursorVisible);
    EXPECT_EQ(Parts(terminal).Text().CursorActivity, 0);
    // Still in the off phase, now with the activity count at zero. The decision falls only when
    // the phase changes, so the cursor stays visible instead of vanishing 15 ms after the
    // character.
    clock.Advance(15);
    Refresh();
    EXPECT_TRUE(view.cursorVisible) << "the phase has not changed";
}

TEST_F(StatusLineTest, CommandWindowStatusIsWrittenOnlyWhileTheWindowIsOpen)
{
    Refresh();
    EXPECT_EQ(view.commandStatusWrites, 0);

    view.commandWindowShown = true;
    Refresh();
    EXPECT_EQ(view.commandStatus, "FG=7  BG=0  TM=01  BM=24");
    Parts(terminal).Vt().MouseReporting = true;
    Parts(terminal).Vt().MouseMode = 2;
    Refresh();
    EXPECT_EQ(view.commandStatus, "FG=7  BG=0  TM=01  BM=24  URXVT");
    Refresh();
    EXPECT_EQ(view.commandStatusWrites, 2);

    view.commandWindowShown = false;
    // A change made while the window is closed is not sent, and the view keeps its old text until
    // the window opens again.
    Parts(terminal).Text().TopMargin = 5;
    Refresh();
    EXPECT_EQ(view.commandStatusWrites, 2);
    EXPECT_EQ(view.commandStatus, "FG=7  BG=0  TM=01  BM=24  URXVT");

    view.commandWindowShown = true;
    Refresh();
    EXPECT_EQ(view.commandStatus, "FG=7  BG=0  TM=05  BM=24  URXVT") << "shown at the first tick after opening";
}

TEST_F(StatusLineTest, IdleRefreshesWriteNothingButTheBlink)
{
    clock.Set(169000); // both elapsed labels past a minute
    Refresh();
    // The 66 steps of 15 ms run from 169995 to 170985 and cross two phase changes, at 170000 and
    // 170500, which gives two blink writes.
    clock.Set(169995); // just before a second starts
    Refresh();
    const int before = view.writes;
    const int blinkBefore = view.cursorVisibleWrites;
    for (int i = 0; i < 66; ++i) {
        clock.Advance(15);
        Refresh();
    }
    EXPECT_EQ(view.writes, before);
    EXPECT_EQ(view.cursorVisibleWrites - blinkBefore, 2) << "off at 500 ms, on again at 1000 ms";
}

// --- with a real link

class StatusLineOnlineTest : public StatusLineTest {
protected:
    RemoteEnd remote{terminal};
    // The refresh before connecting draws the offline state, so the link is a change that the
    // test's own refresh has to show. A failed ASSERT here keeps the test body from running.
    void SetUp() override
    {
        Refresh();
        ASSERT_TRUE(remote.ConnectNetwork());
    }
};

TEST_F(StatusLineOnlineTest, TheNetworkCaptionNamesTheServer)
{
    Refresh();
    const QString target = QStringLiteral("127.0.0.1:%1").arg(Parts(terminal).Network().Port());
    EXPECT_EQ(view.caption, target + QStringLiteral("   ") + kOfflineCaption);
    EXPECT_EQ(view.title, target);
    EXPECT_TRUE(Label(5).visible);
    EXPECT_EQ(Label(5).colour, StatusColours::Yellow);
}

TEST_F(StatusLineOnlineTest, APasteCountStartsAquaAndTurnsLimeAtTheFirstChangeAfterHalfASecond)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("0123456789"));
    terminal.Paste(PasteSource::Clipboard);
    Refresh();
    // Ten characters read as 9, the same as PasteCountText(10, 1); the first byte sent brings the
    // count to 8.
    EXPECT_EQ(Label(7).text, "[000009]");
    EXPECT_EQ(Label(7).colour, StatusColours::Aqua);
    EXPECT_TRUE(Label(7).visible);

    Parts(terminal).Paste().Step(); // the first byte goes out; the byte phase starts
    clock.Advance(15);
    Refresh();
    EXPECT_EQ(Label(7).text, "[000008]");
    EXPECT_EQ(Label(7).colour, StatusColours::Aqua);

    // Now 505 ms after the first step, past the limit of 500. The colour waits all the same,
    // because it is written only together with a new count.
    clock.Advance(490);
    Refresh();
    EXPECT_EQ(Label(7).colour, StatusColours::Aqua) << "no change of count, no change of colour";
    Parts(terminal).Paste().Step(); // past the byte phase: the rest of the line goes at once
    Refresh();
    EXPECT_EQ(Label(7).text, "[000000]");
    EXPECT_EQ(Label(7).colour, StatusColours::Lime);

    // Cancelling hides the label but leaves its last text in place.
    terminal.Paste(PasteSource::Cancel);
    Refresh();
    EXPECT_FALSE(Label(7).visible);
    EXPECT_EQ(Label(7).text, "[000000]");
}

TEST_F(StatusLineTest, TheSerialCaptionNamesThePortAndRateAndGoingOfflineForgetsThem)
{
    RemoteEnd remote{terminal};
    ASSERT_TRUE(remote.ConnectSerial());
    Refresh();
    // The port name is read back from the terminal, while the rate of 38400 is fixed here.
    const QString target = Parts(terminal).Serial().SerialPortName + QStringLiteral(":38400");
    EXPECT_EQ(view.caption, target + QStringLiteral("   ") + kOfflineCaption);
    EXPECT_EQ(view.title, target);
    EXPECT_EQ(Label(5).colour, StatusColours::Lime);
    EXPECT_TRUE(Label(5).visible);

    Parts(terminal).Status().LinkState = SerialCheck;
    Refresh();
    EXPECT_EQ(view.title, target);
    // Emptying the recorded caption makes a rewrite visible; otherwise the old, equal text would
    // pass without one.
    view.caption.clear();
    Parts(terminal).Status().LinkState = SerialOnline; // the watch found the port still there
    Refresh();
    EXPECT_EQ(view.caption, target + QStringLiteral("   ") + kOfflineCaption) << "rebuilt";

    Parts(terminal).Serial().SerialClose();
    Parts(terminal).Status().LinkState = Offline;
    Refresh();
    EXPECT_EQ(view.caption, kOfflineCaption);
    // These hold after the close and the offline refresh together; the checks do not tell which of
    // the two clears them.
    EXPECT_TRUE(Parts(terminal).Serial().SerialPortName.isEmpty());
    EXPECT_EQ(Parts(terminal).Serial().SerialBaud, 0u);
}

} // namespace
