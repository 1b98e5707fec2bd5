/*
 * Received bytes are put in the ring and drained in ticks against a fake clock, and the tests
 * check what each tick leaves on the screen, in the ring and in the message list. With autoAdvance
 * set, every reading of the clock moves it on, so elapsed time counts the readings or spends a
 * tick's 30 ms budget at a chosen look. Later tests cover parked errors, the folders of the file
 * dialogs and the first-run hint. The longest one compares text drained in runs with the same text
 * drained byte by byte, and the last checks how long the status tick may sleep.
 */
#include "support/shown_status.h"
#include "support/terminal_rig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// The rig's terminal is already started. Tests that need a clean state for each row build their
// own Terminal on the same clock, dialogs and settings.
class TerminalTest : public ::testing::Test, protected TerminalRig {};

TEST_F(TerminalTest, DrainShowsReceivedBytesThroughTheInterpreters)
{
    Receive(terminal, "hello\r\nworld");
    EXPECT_EQ(ScreenRow(Parts(terminal).Text(), 1), "hello");
    EXPECT_EQ(ScreenRow(Parts(terminal).Text(), 2), "world");
    EXPECT_TRUE(Parts(terminal).Ring().Empty());
}

// The drain reads the clock at its start, then after every 256 units of
// cheap work (a byte, a painted cell: 128 printable bytes) and right after
// every costly step.
constexpr uint32_t kPrintableBytesPerRead = 128;

TEST_F(TerminalTest, DrainStopsOnceThirtyMillisecondsHavePassed)
{
    // Eighty characters and a CR a line: nothing scrolls, which would be a
    // costly step of its own.
    std::string lines;
    // Stops at 124 lines of 81 bytes, 10044 in all. One tick takes about 7680 * 81 / 161 = 3863 of
    // them, so 6181 remain, give or take a line.
    while (lines.size() < 10000)
        lines += std::string(80, 'x') + "\r";
    PutInRing(Parts(terminal).Ring(), lines);
    // Every read of the tick moves it on by 1 ms: the start, then one read
    // per 256 units of cheap work.
    clock.autoAdvance = 1;
    DrainTick(terminal);
    clock.autoAdvance = 0;
    // 30 reads of 256 units, each line 161 of them (80 cells, 81 bytes).
    EXPECT_GE(Parts(terminal).Ring().Count(), lines.size() - 30 * 256 * 81 / 161 - 81);
    EXPECT_LE(Parts(terminal).Ring().Count(), lines.size() - 30 * 256 * 81 / 161 + 81);
    // The tick ended within a line: the budget is not tied to line ends.
    EXPECT_GT(Parts(terminal).Text().CursorColumn, 1);
    // The clock stands still now, so this tick never finds its budget spent and takes all that is
    // left.
    DrainTick(terminal);
    EXPECT_TRUE(Parts(terminal).Ring().Empty()) << "the rest waits for the next tick";
}

TEST_F(TerminalTest, CheapBytesReadTheClockOnlyNowAndThen)
{
    struct Row {
        const char* name;
        std::string bytes;
        uint32_t reads; // the start's included
    };
    // The expected counts are the reading at the start plus one for each 256 units. A printable
    // byte costs two units, one for itself and one for its cell, so 1280 of them give 1 + 10; 2560
    // carriage returns cost one each and also give 1 + 10.
    const Row rows[] = {
        {"printable bytes: one read per 128", std::string(1280, 'x'), 1 + 1280 / kPrintableBytesPerRead},
        {"bytes that paint nothing: one read per 256", std::string(2560, '\r'), 1 + 10},
        // 512 bytes, 22 bytes of commands that paint no cell, then the 234
        // units left of the next read's 256 and three more reads.
        {"short lines and PLOTs are drawn like text",
         std::string(512, 'x') + "\x10L,0,0,100,0\r\x10P,5,5\r" + std::string(512, 'x'), 1 + 4 + 4},
    };
    for (const Row& row : rows) {
        // A new terminal for each row starts with a blank screen and its cursor at home, so no
        // row's text scrolls because of the row before.
        Terminal fresh({clock, dialogs, beep, settings.Store(), serialOs});
        fresh.Start();
        PutInRing(Parts(fresh).Ring(), row.bytes);
        clock.autoAdvance = 1;
        const uint32_t before = clock.Now();
        DrainTick(fresh);
        // Turned off before the closing Now(), so that reading adds nothing to the count.
        clock.autoAdvance = 0;
        EXPECT_TRUE(Parts(fresh).Ring().Empty()) << row.name;
        EXPECT_EQ(clock.Now() - before, row.reads) << row.name;
    }
}

TEST_F(TerminalTest, TheTickEndsRightAfterACostlyStepThatFindsTheBudgetSpent)
{
    struct Row {
        const char* name;
        std::string step;
    };
    // Where F, C or A follows \x10 the literal is split, because a hex escape takes in every hex
    // digit after it. The scrolling rows first move the cursor to the bottom or top line. The wide
    // shapes set their pen in a command of its own, which must stay cheap or the tick would end
    // before the shape.
    const Row rows[] = {
        {"a bell", "\x07"},
        {"a clear of the screen", "\x1b[2J"},
        {"a clear of part of a line", "\x1b[K"},
        {"a line feed that scrolls", "\x1b[24;1H\n"},
        {"a reverse index that scrolls", "\x1b[1;1H\x1bM"},
        {"an ENQ's answer", "\x05"},
        {"the size query's answer", "\x10?\r"},
        {"a fill of the empty overlay", "\x10" "F,1,1\r"},
        {"a clear of the whole overlay", "\x10" "C,0,0,639,287\r"},
        {"a scroll of the whole overlay", "\x10S,0,0,639,287,1,1\r"},
        {"a wide line across the overlay", "\x10I,255,0,0,40\r\x10L,0,0,639,287\r"},
        {"a wide circle", "\x10I,255,0,0,20\r\x10" "A,0,0,287,287,0,0\r"},
    };
    for (const Row& row : rows) {
        Terminal fresh({clock, dialogs, beep, settings.Store(), serialOs});
        fresh.Start();
        // The two cheap bytes in front are far from 256 units, so the next reading of the clock is
        // the one the step itself causes. The two behind must stay in the ring.
        PutInRing(Parts(fresh).Ring(), "ab" + row.step + "cd");
        // Each read of the clock finds 31 ms more: the first read after the
        // start ends the tick.
        clock.autoAdvance = 31;
        DrainTick(fresh);
        clock.autoAdvance = 0;
        // More than two would mean that the tick ended before the step, fewer that it ran on after
        // it.
        EXPECT_EQ(Parts(fresh).Ring().Count(), 2u) << row.name << ": cd waits for the next tick";
    }
}

// A logged byte is a write of its own: while the log runs the clock is read
// every few bytes, so a slow file holds a tick past its budget by a few
// writes at most, and the clock's own cost stays below the bytes'.
TEST_F(TerminalTest, WhileLoggingTheClockIsReadEveryFewBytes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(Parts(terminal).Log().Start(dir.filePath(QStringLiteral("log.txt"))));
    PutInRing(Parts(terminal).Ring(), std::string(160, 'x'));
    clock.autoAdvance = 1;
    uint32_t before = clock.Now();
    DrainTick(terminal);
    // The clock still advances by itself here, so this reading adds one to those the drain made.
    // For 160 bytes the range is 11 to 21.
    const uint32_t reads = clock.Now() - before;
    EXPECT_TRUE(Parts(terminal).Ring().Empty());
    EXPECT_GE(reads, 1u + 160u / 16u) << "at least one read every sixteen logged bytes";
    EXPECT_LE(reads, 1u + 160u / 8u) << "not one a byte";

    // A tick whose budget is spent at its first look stops within a few bytes.
    PutInRing(Parts(terminal).Ring(), std::string(200, 'y'));
    // The first look after the start finds 31 ms gone, so the count of bytes drained is the
    // distance between the start and that look.
    clock.autoAdvance = 31;
    DrainTick(terminal);
    clock.autoAdvance = 0;
    const uint32_t drained = 200 - Parts(terminal).Ring().Count();
    // At least one byte must go even so, or a slow clock could stop the drain altogether.
    EXPECT_GE(drained, 1u);
    EXPECT_LE(drained, 16u);
}

TEST_F(TerminalTest, AFillOfABrokenPictureIsSpreadOverTicksAndEndsAsIfDoneAtOnce)
{
    // A comb of 1-pixel stripes: the region between them is 92,160 runs.
    std::string comb = "\x10I,0,255,0,1\r";
    // The reference picture is drawn straight into a layer of its own, without ring, parser or
    // budget, and filled in one call.
    GfxLayer atOnce;
    atOnce.Resize(640, 288);
    atOnce.GfxPen(0, 255, 0, 1);
    // Stripes at the odd columns 1 to 639 are 320 lines of 288 pixels, and 320 * 288 = 92,160.
    // Both pictures get the same coordinates.
    for (int x = 1; x < 640; x += 2) {
        comb += "\x10L," + std::to_string(x) + ",1," + std::to_string(x) + ",288\r";
        atOnce.GfxLine(x, 1, x, 288);
    }
    atOnce.GfxFill(0, 0);
    // The comb is drawn while the clock stands still; only the fill is to meet a spent budget.
    Receive(terminal, comb);

    PutInRing(Parts(terminal).Ring(), "\x10" "F,0,0\rxyz");
    clock.autoAdvance = 31; // every tick finds its budget spent at its first look
    int ticks = 0;
    do {
        DrainTick(terminal);
        ++ticks;
        if (Parts(terminal).Gfx().FillPending()) {
            // Exactly xyz is left: the fill command itself has been read, and the bytes behind it
            // may not overtake it, or they would be drawn over a half-filled picture.
            EXPECT_EQ(Parts(terminal).Ring().Count(), 3u) << "what follows the fill waits for it";
        }
    } while (Parts(terminal).Gfx().FillPending() && ticks < 1000);
    clock.autoAdvance = 0;
    // More than ten ticks shows that the fill really was divided; a fill done in one go would also
    // pass the comparison of the pictures.
    EXPECT_GT(ticks, 10);
    EXPECT_EQ(Parts(terminal).Gfx().Image(), atOnce.Image());
    DrainTick(terminal);
    EXPECT_EQ(ScreenRow(Parts(terminal).Text(), 1), "xyz");
}

TEST_F(TerminalTest, AByteThatTakesLongerThanTheBudgetEndsTheTickRightAfterIt)
{
    // Sound() moves the clock on by the length of the tone, as a beep that blocks would. The bell
    // is then the one byte that uses up time, since the clock does not advance by itself here.
    struct SlowBeep : Beep {
        FakeClock& clock;
        explicit SlowBeep(FakeClock& c) : clock(c) {}
        void Sound(unsigned, unsigned ms) override { clock.Advance(ms); }
    };
    SlowBeep slow(clock);
    Terminal t({clock, dialogs, slow, settings.Store(), serialOs});
    t.Start();
    // Split after the bell because b and c are hex digits and would become part of the escape.
    PutInRing(Parts(t).Ring(), "a\x07" "bc");
    DrainTick(t);
    EXPECT_EQ(Parts(t).Ring().Count(), 2u);
    // The a before the bell is on the screen, so the cursor is in column 2; bc is still in the
    // ring.
    EXPECT_EQ(Parts(t).Text().CursorColumn, 2);
}

TEST_F(TerminalTest, AParkedErrorIsShownFirstAndNothingIsDrainedThatTick)
{
    PutInRing(Parts(terminal).Ring(), std::string(65535, 'z'));
    Parts(terminal).Status().PendingErrorText.Set(QStringLiteral("first"));
    // The second Set() replaces the first before any tick has run, so one message appears and it
    // is the later one.
    Parts(terminal).Status().PendingErrorText.Set(QStringLiteral("Serial I/O error: USB port unplugged"));
    DrainTick(terminal);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, QStringLiteral("Serial I/O error: USB port unplugged"));
    EXPECT_EQ(dialogs.messages[0].type, MsgType::Error);
    EXPECT_EQ(dialogs.messages[0].buttons, MsgButtons::Ok);
    // Not one byte was taken in the tick that showed the message.
    EXPECT_EQ(Parts(terminal).Ring().Count(), 65535u);
    // The text is cleared once shown; otherwise each later tick would show it again and never get
    // to the ring.
    EXPECT_TRUE(Parts(terminal).Status().PendingErrorText.Peek().isEmpty());
    DrainTick(terminal);
    EXPECT_EQ(dialogs.messages.size(), 1u);
    EXPECT_LT(Parts(terminal).Ring().Count(), 65535u);
}

TEST_F(TerminalTest, AParkedErrorIsShownWithTheHelpParkedWithIt)
{
    Parts(terminal).Status().PendingErrorText.Set(QStringLiteral("Serial I/O error: USB port unplugged"),
                                           QStringLiteral("Plug it in again."));
    DrainTick(terminal);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, QStringLiteral("Serial I/O error: USB port unplugged"));
    EXPECT_EQ(dialogs.messages[0].help, QStringLiteral("Plug it in again."));
}

TEST_F(TerminalTest, ALogThatFailsInTheDrainIsToldAtTheNextTickAndTheScreenGoesOn)
{
    // Linux's /dev/full opens normally and fails every write with error 28, a full disk, so the
    // log starts and then breaks in the drain.
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full here";
    dialogs.saveAnswers.push_back(QStringLiteral("/dev/full"));
    terminal.LogOrStopLogging();
    ASSERT_TRUE(Parts(terminal).Log().Logging);
    Receive(terminal, "AB");
    // The first failed write ends logging by itself, and the error is parked for the next tick.
    EXPECT_FALSE(Parts(terminal).Log().Logging);
    EXPECT_EQ(ScreenRow(Parts(terminal).Text(), 1), "AB") << "what failed to be logged is still shown";
    EXPECT_TRUE(dialogs.messages.empty()) << "not in the middle of the drain";
    // This tick shows the parked error and drains nothing, so C stays in the ring until D arrives
    // behind it.
    Receive(terminal, "C");
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, QStringLiteral("Log error: writing to /dev/full failed, logging stopped\r"
                                                       "(28)  \"No space left on device\""));
    EXPECT_EQ(dialogs.messages[0].type, MsgType::Error);
    EXPECT_FALSE(dialogs.messages[0].help.isEmpty());
    Receive(terminal, "D");
    EXPECT_EQ(ScreenRow(Parts(terminal).Text(), 1), "ABCD") << "the C waited a tick behind the message";
    EXPECT_EQ(dialogs.messages.size(), 1u);
}

// The start folder as a user meets it: first the program's folder (a build
// in a folder they own), then wherever they last chose a file, the log and
// the paste dialogs alike.
TEST(TerminalFileFolders, TheDialogsStartWhereAFileWasLastChosenInEither)
{
    // Three separate folders, so each check can tell which step set the start folder.
    QTemporaryDir program, logs, programs;
    TerminalRig rig({.started = false});
    rig.terminal.Start(program.path());
    // Looks at the options of the latest file dialog, whether it was for saving or for opening.
    const auto startedIn = [&] { return rig.dialogs.fileOptions.back().startFolder; };

    // An empty answer stands for a cancelled dialog. It is enough here, since the start folder is
    // recorded when the dialog is asked for.
    rig.dialogs.saveAnswers.push_back(std::nullopt);
    rig.terminal.LogOrStopLogging();
    EXPECT_EQ(startedIn(), program.path());

    rig.dialogs.saveAnswers.push_back(logs.filePath(QStringLiteral("session.txt")));
    rig.terminal.LogOrStopLogging();
    ASSERT_TRUE(Parts(rig.terminal).Log().Logging);
    rig.terminal.LogOrStopLogging(); // stops: no dialog
    rig.dialogs.openAnswers.push_back(std::nullopt);
    rig.terminal.Paste(PasteSource::TextFile);
    EXPECT_EQ(startedIn(), logs.path()) << "the paste dialog starts where the log was saved";

    const QString prog = programs.filePath(QStringLiteral("game.bas"));
    {
        QFile f(prog);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("10 PRINT\n");
    }
    rig.dialogs.openAnswers.push_back(prog);
    rig.terminal.Paste(PasteSource::TextFile);
    // A position of 1 shows that the file was read and a paste is ready, so its folder was
    // remembered after a real choice.
    EXPECT_EQ(Parts(rig.terminal).Paste().PastePos, 1);
    rig.dialogs.saveAnswers.push_back(std::nullopt);
    rig.terminal.LogOrStopLogging();
    EXPECT_EQ(startedIn(), programs.path()) << "and the log dialog where the program was read";

    rig.dialogs.saveAnswers.push_back(std::nullopt);
    rig.terminal.LogOrStopLogging();
    EXPECT_EQ(startedIn(), programs.path()) << "a cancelled dialog moves nothing";
}

TEST(TerminalFileFolders, AProgramFolderThatCannotBeWrittenGivesTheHomeFolder)
{
    TerminalRig rig({.started = false});
    // The folder does not exist, so writing there fails for any user; a read-only folder would
    // still be writable for root.
    rig.terminal.Start(QStringLiteral("/no/such/folder"));
    EXPECT_EQ(Parts(rig.terminal).FileFolder().Current(), QDir::homePath());
}

// ----- the hint on how to begin

QKeyEvent KeyA(QEvent::Type type)
{
    return QKeyEvent(type, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
}

TEST_F(TerminalTest, TheFirstRunHintShowsUntilTheFirstKeyRightClickOrConnect)
{
    struct Case {
        const char* what;
        std::function<void(Terminal&)> act;
    };
    const Case cases[] = {
        {"a key", [](Terminal& t) { t.KeyPress(KeyA(QEvent::KeyPress)); }},
        {"a right-click", [](Terminal& t) { t.MousePress(false, Qt::RightButton, 10, 30, QPoint(0, 15)); }},
        {"the link seen online by the status tick",
         [](Terminal& t) {
             // The link is online only for one status tick and offline again before the check, so
             // the hint has to be put away for good by that tick and not merely hidden while
             // online.
             Parts(t).Status().LinkState = NetworkOnline;
             ShownStatus sink;
             t.RefreshStatus(sink);
             Parts(t).Status().LinkState = Offline;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new rig for each case, because a terminal shows its hint until the first dismissal and
        // not again after it.
        TerminalRig rig;
        EXPECT_TRUE(rig.terminal.FirstRunHintShown());
        rig.terminal.MousePress(false, Qt::LeftButton, 10, 30, QPoint(0, 15));
        EXPECT_TRUE(rig.terminal.FirstRunHintShown()) << "a left click is no way to the menu";
        c.act(rig.terminal);
        EXPECT_FALSE(rig.terminal.FirstRunHintShown());
        // One more status tick, with the link offline, is the state in which a hint tied to the
        // link alone would come back.
        ShownStatus sink;
        rig.terminal.RefreshStatus(sink);
        EXPECT_FALSE(rig.terminal.FirstRunHintShown()) << "it never comes back";
    }
}

TEST_F(TerminalTest, TheFirstRunHintIsNoPartOfTheScreen)
{
    ASSERT_TRUE(terminal.FirstRunHintShown());
    // Every row is empty while the hint shows, so it cannot be copied, scrolled into the history
    // or overwritten by received text.
    for (int row = 1; row <= TextLayer::kRows; ++row)
        EXPECT_EQ(ScreenRow(Parts(terminal).Text(), row), "") << row;
    EXPECT_FALSE(FirstRunHint::Text().isEmpty());
}

// The drain takes runs of text, and the parameters of a CSI sequence, as one
// step each. A terminal that receives a stream at once must end as one that
// takes it a byte at a time through the filters and PutChar, as it does while
// a log runs: the same cells, pens, cursor, history, pixels, last byte and
// sequences traced.
TEST_F(TerminalTest, TextDrainedInRunsEndsAsTextDrainedAByteATime)
{
    const auto line = [](int i) {
        std::string s;
        for (int c = 0; c < 78; ++c)
            s += static_cast<char>(33 + (i + c) % 94);
        return s;
    };
    std::string scrolling;
    // Thirty line feeds on 24 rows: the last seven scroll, which puts lines in the history.
    for (int i = 0; i < 30; ++i)
        scrolling += line(i) + "\r\n";
    std::string allBytes;
    // The counter is an int, because an 8-bit one could never pass 0xFF and end the loop.
    for (int b = 0x20; b <= 0xFF; ++b)
        allBytes += static_cast<char>(b);
    struct Row {
        const char* name;
        std::string bytes;
        bool utf8 = false;
        bool fixedFont = false; // a font whose cells are painted at once
    };
    const Row rows[] = {
        {"lines that scroll the screen and fill the history", scrolling},
        {"text that wraps at the bottom row, run after run", std::string(3000, 'w') + "\x1b[5;70Habcdefghijklmnop"},
        {"every byte from 0x20 on, in CP437", allBytes + allBytes},
        {"colours between short runs", "\x1b[31;42mab\x1b[1;4mcdef\x1b[0m\x1b[7mgh\x1b[m" + line(3) + "\r\n"},
        {"a parameter run past the sequence's limit, then text",
         "\x1b[" + std::string(300, '1') + "mtext \x1b[?25;1049;1h\x1b[2;3Hxy"},
        {"CAN inside the parameters, and controls carried out among them", "ab\x1b[12\x18" "cd\x1b[3\r1mef"},
        {"insert mode and no autowrap", "\x1b[4h" + line(1) + "\x1b[4l\x1b[?7l" + line(2) + line(3) + "\x1b[?7h" + line(4)},
        {"the line-drawing set shifted in and out", "a\x1b(0lqqk\x0emxj\x0f\x1b(Bz\x0e" "q"},
        {"a margin region that scrolls", "\x1b[3;6r\x1b[6;1H" + scrolling + "\x1b[r"},
        {"UTF-8 with text between characters and a bad byte", "ab\xc3\xa9" "cd\xe2\x94\x80\xff" "ef\xe4\xb8\xad" "gh",
         true},
        {"a graphics command between runs", "abc\x10P,5,5\r\ndef\x10L,0,0,20,20\rghi"},
        {"a font painted at once", scrolling.substr(0, 800) + "\x1b[33mxyz", false, true},
    };
    // Both terminals of a row are made alike, with the trace on so that the sequences each one
    // acts on can be compared. After a change of font the layers must be resized to the new cells
    // before anything is drawn.
    const auto make = [this](const Row& row) {
        auto t = std::make_unique<Terminal>(Seams{clock, dialogs, beep, settings.Store(), serialOs});
        t->Start();
        Parts(*t).Trace().Shown = true;
        if (row.utf8)
            Parts(*t).Text().SetUtf8(true);
        if (row.fixedFont) {
            Parts(*t).Font().SetManual(QStringLiteral("DejaVu Sans Mono"), CellFont::kOemCharset, 10, 10);
            t->ResizeLayers();
        }
        return t;
    };
    // Ticks that end at their first look at the clock, each followed by the
    // window's look at the pixels: cells left unpainted would show there.
    const auto drainAll = [this](Terminal& t) {
        // The first Compose() settles the blank screen, so later ones show only what the drain has
        // changed.
        Parts(t).Text().Compose();
        // With 31 ms a reading every tick is cut short, so runs are broken off at many places and
        // have to be taken up again.
        clock.autoAdvance = 31;
        while (!Parts(t).Ring().Empty()) {
            DrainTick(t);
            Parts(t).Text().Compose();
        }
        clock.autoAdvance = 0;
    };
    QTemporaryDir dir;
    for (const Row& row : rows) {
        const std::unique_ptr<Terminal> atOnce = make(row);
        const std::unique_ptr<Terminal> byByte = make(row);
        // The log is what makes this terminal work byte by byte; the other one has none and may
        // take whole runs.
        ASSERT_TRUE(Parts(*byByte).Log().Start(dir.filePath(QStringLiteral("log.txt"))));
        // The runs go to the end of the ring and on from its start.
        ReceiveRing& ring = Parts(*atOnce).Ring();
        // Equal indices mean an empty ring, here 37 bytes before its end, so a longer stream is
        // split in two where the ring wraps.
        ring.RingRead = ring.RingWrite = ReceiveRing::kSize - 37;
        PutInRing(ring, row.bytes);
        drainAll(*atOnce);
        PutInRing(Parts(*byByte).Ring(), row.bytes);
        drainAll(*byByte);
        TextLayer& a = Parts(*atOnce).Text();
        TextLayer& b = Parts(*byByte).Text();
        for (int r = 1; r <= TextLayer::kRows; ++r)
            for (int c = 1; c <= TextLayer::kColumns; ++c) {
                // ASSERT rather than EXPECT: one wrong cell usually shifts all that follow, and
                // the first place is the one worth reading.
                ASSERT_EQ(a.ScreenChars(c, r), b.ScreenChars(c, r)) << row.name << " at " << c << "," << r;
                ASSERT_EQ(a.ScreenPen(c, r), b.ScreenPen(c, r)) << row.name << " at " << c << "," << r;
            }
        EXPECT_EQ(a.CursorColumn, b.CursorColumn) << row.name;
        EXPECT_EQ(a.CursorRow, b.CursorRow) << row.name;
        EXPECT_EQ(a.LastChar, b.LastChar) << row.name;
        // Equal pixels could also come from painting cells twice, so the number of cells painted
        // must match as well.
        EXPECT_EQ(a.CellsPainted(), b.CellsPainted()) << row.name;
        // The counts must agree before the loop, which uses one index for both histories.
        ASSERT_EQ(a.History().Count(), b.History().Count()) << row.name;
        for (int i = 0; i < a.History().Count(); ++i) {
            EXPECT_EQ(a.History().Row(i).chars, b.History().Row(i).chars) << row.name << " history " << i;
            EXPECT_EQ(a.History().Row(i).pens, b.History().Row(i).pens) << row.name << " history " << i;
        }
        EXPECT_TRUE(a.Compose() == b.Compose()) << row.name << ": the pixels";
        EXPECT_EQ(Parts(*atOnce).Trace().Lines(), Parts(*byByte).Trace().Lines()) << row.name;
    }
}

TEST_F(TerminalTest, EnqIsNeverShown)
{
    // The literal is split because b is a hex digit and would join the escape.
    Receive(terminal, "a\x05" "b");
    EXPECT_EQ(ScreenRow(Parts(terminal).Text(), 1), "ab");
    // ENQ leaves no trace in LastChar either; the byte after it is the one remembered.
    EXPECT_EQ(Parts(terminal).Text().LastChar, 'b');
}

TEST_F(TerminalTest, AReceivedSequenceActedOnRestartsThePastesSlowPhaseAndAFailedOneDoesNot)
{
    clock.Set(7000);
    Receive(terminal, "\x1b[2J");
    // The tick noted is the clock's time at the sequence, 7000.
    EXPECT_EQ(Parts(terminal).Status().PasteStartTick, 7000u);
    clock.Set(8000);
    // This sequence is not acted on, and the plain text behind it does not count either, so the
    // earlier 7000 stays although the clock shows 8000.
    Receive(terminal, "\x1b[7n text");
    EXPECT_EQ(Parts(terminal).Status().PasteStartTick, 7000u);
}

TEST_F(TerminalTest, TheStatusTickSleepsUntilWhatItShowsCanChangeByItself)
{
    struct Row {
        const char* name;
        std::function<void(Terminal&)> setUp;
        int interval;
    };
    const uint32_t blinkAt100 = 1000 + 70000 + 100; // past a minute, 100 ms into a blink phase
    // A blink phase lasts 500 ms. 71100 is 100 ms into one, so the next change is 400 ms away, and
    // 5 ms are added so that a coarse timer does not fire just before it. Where something must be
    // watched closely, the interval is 15.
    const Row rows[] = {
        {"offline and idle: the next blink phase, and the coarse tick's lag", [](Terminal&) {}, 400 + 5},
        {"bytes in the ring", [](Terminal& t) { PutInRing(Parts(t).Ring(), "x"); }, 15},
        {"a parked message", [](Terminal& t) { Parts(t).Status().PendingErrorText.Set(QStringLiteral("m")); }, 15},
        {"a serial port open", [](Terminal& t) { Parts(t).Status().LinkState = SerialOnline; }, 15},
        {"a serial port being checked", [](Terminal& t) { Parts(t).Status().LinkState = SerialCheck; }, 15},
        {"a BREAK",
         [](Terminal& t) {
             int key = 'B';
             Parts(t).Keys().FormKeyUp(key, false, true);
         },
         15},
        {"online, last byte 300 ms ago: milliseconds count",
         [blinkAt100](Terminal& t) {
             Parts(t).Status().LinkState = NetworkOnline;
             Parts(t).Status().LastRxTick = blinkAt100 - 300;
         },
         15},
        {"online, last byte 2.46 s ago: its tenth of a second turns in 40 ms",
         [blinkAt100](Terminal& t) {
             Parts(t).Status().LinkState = NetworkOnline;
             // 2460 ms have passed and the shown tenth turns at 2500, so 40 ms remain. That comes
             // before the blink's 400 and decides the interval.
             Parts(t).Status().LastRxTick = blinkAt100 - 2460;
         },
         40 + 5},
        {"online, both past a minute: the blink", [](Terminal& t) { Parts(t).Status().LinkState = NetworkOnline; }, 400 + 5},
    };
    for (const Row& row : rows) {
        // Set back for each row, so every terminal starts at 1000 and is 70.1 seconds old when it
        // is asked, past the minute in which its times would still change the display.
        clock.Set(1000);
        Terminal fresh({clock, dialogs, beep, settings.Store(), serialOs});
        fresh.Start();
        clock.Set(blinkAt100);
        row.setUp(fresh);
        EXPECT_EQ(fresh.StatusTickInterval(), row.interval) << row.name;
        // The link state was only written into the field, with no port or socket behind it, so it
        // is put back before the terminal is destroyed.
        Parts(fresh).Status().LinkState = Offline;
    }
}

} // namespace
