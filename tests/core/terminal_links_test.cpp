// The terminal against real links: a pseudo-terminal pair for the serial
// adapter and a TCP server on 127.0.0.1 for the remote computer. What the
// remote side sends reaches the screen; answers, ENQ replies and BREAK leave
// by the rules.
#include "support/board_on_pty.h"
#include "support/shown_status.h"
#include "support/link_helpers.h"
#include "support/pty_pair.h"
#include "support/recording_tap.h"
#include "support/remote_end.h"
#include "support/scripted_serial_os.h"
#include "support/terminal_rig.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QFileInfo>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>

namespace {

// The real port calls, with the BREAK requests recorded.
class BreakCountingOs final : public SerialOs {
public:
    int Open(const std::string& path, int& handle) override { return os.Open(path, handle); }
    int Close(int handle) override { return os.Close(handle); }
    int SetupQueues(int h, size_t rx, size_t tx) override { return os.SetupQueues(h, rx, tx); }
    int GetSettings(int h, PortSettings& s) override { return os.GetSettings(h, s); }
    int SetSettings(int h, PortSettings& s) override { return os.SetSettings(h, s); }
    int SetNonBlocking(int h) override { return os.SetNonBlocking(h); }
    int BytesWaiting(int h, int& count) override { return os.BytesWaiting(h, count); }
    int Read(int h, uint8_t* b, size_t n, size_t& got) override { return os.Read(h, b, n, got); }
    int Write(int h, const uint8_t* b, size_t n, size_t& put) override { return os.Write(h, b, n, put); }
    int WaitWritable(int h, int ms, bool& ready) override { return os.WaitWritable(h, ms, ready); }
    // The request is noted before it is passed on, so it counts even when the driver underneath
    // returns an error.
    int SetBreak(int h, bool on) override
    {
        breaks.push_back(on);
        return os.SetBreak(h, on);
    }
    int GetModemLines(int h, unsigned& lines) override
    {
        // Every ask is counted, whatever the answer, so a test can tell a port asked once from one
        // asked on each poll.
        ++modemLineReads;
        return os.GetModemLines(h, lines);
    }
    std::string ErrorText(int code) override { return os.ErrorText(code); }
    DeviceOwner Owner(const std::string& path) override { return os.Owner(path); }
    std::vector<StablePortName> StableNames() override { return os.StableNames(); }

    PosixSerialOs os;
    // The BREAK requests in call order: true asserts the line, false releases it. A full BREAK
    // reads {true, false}.
    std::vector<bool> breaks;
    int modemLineReads = 0;
};

// Takes its length from the view, so a zero byte inside the text would be copied too.
std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

// The rig is a base class, so the terminal, its clock and `serialOs` exist before any member here
// is built and outlive them all. Choosing BreakCountingOs as the rig's port layer is what lets
// tests read `serialOs.breaks` after driving the terminal over a real pseudo-terminal.
class TerminalLinks : public ::testing::Test, protected BasicTerminalRig<BreakCountingOs> {
protected:
    BoardOnPty board{terminal};
    // A short name for the board's own pair, not a second one. It is declared after `board`, which
    // is initialised first.
    PtyPair& pty = board.pty;

    // Returns void because ASSERT_TRUE can stand only in a void function. The other helpers that
    // assert have the same form.
    void OpenSerial() { ASSERT_TRUE(board.Open()); }
    // The remote computer sends; one poll and one drain tick later it is shown.
    void RemoteSends(std::string_view bytes) { board.Sends(bytes); }
    // The operator's Alt+B.
    void StartBreak()
    {
        int key = 'B';
        Parts(terminal).Keys().FormKeyUp(key, false, true);
    }
    // Returns what arrived within the timeout, which may be less than `count`. Tests for silence
    // ask for one byte with a short timeout and expect an empty string.
    std::string Received(size_t count, int timeoutMs = 2000) { return board.Received(count, timeoutMs); }
};

TEST_F(TerminalLinks, SerialBytesReachTheScreenThroughThePollAndTheDrain)
{
    OpenSerial();
    RemoteSends("10 PRINT \"HELLO\"\r\n20 GOTO 10\r\n");
    EXPECT_EQ(ScreenRow(Parts(terminal).Text(), 1), "10 PRINT \"HELLO\"");
    EXPECT_EQ(ScreenRow(Parts(terminal).Text(), 2), "20 GOTO 10");
    // Two CR LF pairs take the cursor from row 1 to row 3, so a line end counted twice or missed
    // shows here even if both texts are right.
    EXPECT_EQ(Parts(terminal).Text().CursorRow, 3);
}

TEST_F(TerminalLinks, AnswersToTheRemoteSideLeaveThroughTheSerialLine)
{
    OpenSerial();
    // Column first, then row. The report puts the row first, so the differing values 34 and 12
    // would reveal a swap: the answer is ESC [ 12 ; 34 R, eight bytes.
    Parts(terminal).Text().SetCursor(34, 12);
    RemoteSends("\x1b[6n");
    EXPECT_EQ(Received(8), "\x1b[12;34R");
    RemoteSends("\x10?\r");
    EXPECT_EQ(Received(9), "640, 288\r");
    RemoteSends("\x05");
    EXPECT_EQ(Received(1), "\x06");
    // Row 12 is where the cursor stood, so any query byte drawn as text would have landed there.
    EXPECT_EQ(ScreenRow(Parts(terminal).Text(), 12), "") << "neither the query nor ENQ is shown";
}

TEST_F(TerminalLinks, EnqIsAnsweredOnlyOnlineAndNotWhilePasting)
{
    OpenSerial();
    struct Case {
        const char* name;
        int32_t link;
        bool pasting;
        std::string expect;
    };
    const Case cases[] = {
        {"online", SerialOnline, false, "\x06"},
        {"while pasting", SerialOnline, true, ""},
        {"during a port check", SerialCheck, false, ""},
        {"offline", Offline, false, ""},
    };
    for (const auto& c : cases) {
        // Only the state variable changes and the port stays open, so a reply sent in the wrong
        // state would still reach the far end and fail the case.
        Parts(terminal).Status().LinkState = c.link;
        // A position of 0 means no paste is running. Position 1 of 5 imitates one that has just
        // begun, without starting the real paste and its own output.
        Parts(terminal).Paste().PastePos = c.pasting ? 1 : 0;
        Parts(terminal).Paste().PasteSize = c.pasting ? 5 : 0;
        // Put straight into the ring, past the poll, so that the drain meets an ENQ in each state,
        // offline included.
        Parts(terminal).Ring().RingPut(5);
        DrainTick(terminal);
        // The cases that expect silence wait out the full 100 ms, so the timeout is kept short.
        EXPECT_EQ(Received(1, 100), c.expect) << c.name;
        EXPECT_EQ(Parts(terminal).Text().LastChar, 0) << c.name << ": ENQ never reaches the screen";
    }
}

TEST_F(TerminalLinks, BreakIsHeldForThirteenTicksWhileOnline)
{
    OpenSerial();
    StartBreak();
    int ticks = 0;
    // BreakElapsed is -1 when no BREAK is running, so the loop ends on the very call that finishes
    // it.
    while (Parts(terminal).BreakElapsed() != -1) {
        terminal.BreakTiming();
        ++ticks;
        if (ticks == 1) {
            EXPECT_EQ(serialOs.breaks, std::vector<bool>{true}) << "asserted on the first tick";
        }
        // Stops the test if the BREAK never ends; without it the loop would hang.
        ASSERT_LT(ticks, 100);
    }
    // Fourteen calls make thirteen ticks of BREAK: the first call asserts the line, and the
    // thirteen after it measure the hold up to the release.
    EXPECT_EQ(ticks, 14);
    EXPECT_EQ(serialOs.breaks, (std::vector<bool>{true, false}));
}

TEST_F(TerminalLinks, TheMenuRowSendsTheSameBreakAsAltBAndIsEnabledWhileALinkIsOnline)
{
    const MenuRow& row = MenuRowOf(MenuId::SendBreak);
    EXPECT_STREQ(row.caption, "send BREAK");
    EXPECT_EQ(row.altKey, 'B');
    // Checked before the port opens, then again after it, so the two looks differ by the link
    // state alone.
    EXPECT_FALSE(LookOf(row, terminal.MenuNow()).enabled) << "offline a BREAK reaches no line";
    OpenSerial();
    EXPECT_TRUE(LookOf(row, terminal.MenuNow()).enabled);
    // From here the BREAK runs on the same counter as the one from Alt+B, so the same ticking loop
    // finishes it and the same two requests are expected.
    terminal.RunMenuCommand(row, {});
    while (Parts(terminal).BreakElapsed() != -1)
        terminal.BreakTiming();
    EXPECT_EQ(serialOs.breaks, (std::vector<bool>{true, false}));
}

TEST_F(TerminalLinks, BreakIsNotAssertedOfflineAndNotReleasedAfterTheLinkDropped)
{
    StartBreak();
    // Fourteen ticks are the full length of a BREAK. Offline it still runs out and returns to -1,
    // but no request reaches the port.
    for (int i = 0; i < 14; ++i)
        terminal.BreakTiming();
    EXPECT_EQ(Parts(terminal).BreakElapsed(), -1);
    EXPECT_TRUE(serialOs.breaks.empty());

    OpenSerial();
    StartBreak();
    terminal.BreakTiming();
    // The port itself is left open, so a release request would still be recorded if the terminal
    // made one.
    Parts(terminal).Status().LinkState = Offline;
    // With the one tick before the drop this makes fourteen again: the count must finish on a lost
    // link too, or a later BREAK would start from a stale state.
    for (int i = 0; i < 13; ++i)
        terminal.BreakTiming();
    EXPECT_EQ(Parts(terminal).BreakElapsed(), -1);
    // The single true is the first tick's assertion; a false after it would mean a release sent to
    // a link that is down.
    EXPECT_EQ(serialOs.breaks, std::vector<bool>{true});
}

TEST_F(TerminalLinks, TheSerialPollEmptiesTheDriverQueueInOneTick)
{
    OpenSerial();
    std::string burst;
    for (int i = 0; i < 3000; ++i)
        burst += static_cast<char>('a' + i % 26);
    pty.Send(Bytes(burst));
    // All 3000 bytes must be queued before the poll. Otherwise one poll could rightly find fewer,
    // and the count below would depend on timing.
    ASSERT_TRUE(pty.WaitQueued(3000));
    const uint32_t before = Parts(terminal).Status().LastRxTick;
    // Moving the clock by an odd little amount shows that the poll stamps the time of reading: the
    // stamp must be exactly 7 later than before.
    clock.Advance(7);
    terminal.SerialPoll();
    // Nothing has been drained yet, so the ring's count is exactly what this one poll took from
    // the driver.
    EXPECT_EQ(Parts(terminal).Ring().Count(), 3000u);
    EXPECT_EQ(Parts(terminal).Status().LastRxTick, before + 7);
}

TEST_F(TerminalLinks, KeysAndAPasteWaitInOrderWhileTheRemoteSideHoldsTheOutput)
{
    ASSERT_TRUE(Parts(terminal).Connection().OpenSerialTarget(pty.Name() + QStringLiteral(":115200:8N1:xonxoff")));
    // XOFF; the byte after it shows that the port has acted on it.
    pty.Send({0x13, 'm'});
    // Two bytes were sent but one is awaited: flow control consumes the XOFF, and only the "m" is
    // left to read. Typing before this point could slip out ahead of the hold.
    ASSERT_TRUE(pty.WaitQueued(1));
    terminal.SerialPoll();

    Parts(terminal).Keys().FormKeyPress('A');
    Parts(terminal).Keys().FormKeyPress('B');
    EXPECT_TRUE(Parts(terminal).Serial().OutputHeld());
    QGuiApplication::clipboard()->setText(QStringLiteral("10 PRINT\n"));
    terminal.Paste(PasteSource::Clipboard);
    // One round takes a paste step, moves the clock by the delay that step returned, and polls the
    // port, which gives held output its chance to leave. The rounds take no real waiting.
    auto tick = [&](int times) {
        for (int i = 0; i < times; ++i) {
            clock.Advance(terminal.PasteStep());
            terminal.SerialPoll();
        }
    };
    tick(200); // seconds of held output
    EXPECT_EQ(Parts(terminal).Status().LinkState, SerialOnline) << "a hold is not a stalled port";
    EXPECT_TRUE(Parts(terminal).Status().PendingErrorText.Peek().isEmpty());
    // Position 1 is the first character, still unsent. A finished paste would read 0.
    EXPECT_EQ(Parts(terminal).Paste().PastePos, 1) << "the paste waits for the hold to lift";
    EXPECT_EQ(Received(1, 0), "");

    pty.Send({0x11, 'n'}); // XON
    ASSERT_TRUE(pty.WaitQueued(1));
    tick(100);
    EXPECT_EQ(Parts(terminal).Paste().PastePos, 0) << "the paste ran to its end";
    // Two typed keys, eight characters of text and one CR make 11 bytes. The clipboard's LF goes
    // out as CR, and the keys come first because they were typed first.
    EXPECT_EQ(Received(11), "AB10 PRINT\r");
    EXPECT_FALSE(Parts(terminal).Serial().OutputHeld());
}

// A bracketed paste keeps the hold rule: nothing leaves under XOFF, and after
// XON the whole bracket arrives.
TEST_F(TerminalLinks, ABracketedPasteWaitsWhileTheRemoteSideHoldsTheOutput)
{
    ASSERT_TRUE(Parts(terminal).Connection().OpenSerialTarget(pty.Name() + QStringLiteral(":115200:8N1:xonxoff")));
    // Turns bracketed paste on. It must be processed before the paste starts, since the brackets
    // are expected around this very text.
    RemoteSends("\x1b[?2004h");
    pty.Send({0x13, 'm'}); // XOFF
    ASSERT_TRUE(pty.WaitQueued(1));
    terminal.SerialPoll();
    // The clipboard holds an ESC in its second line. It is left out of what is sent, so "[31m"
    // arrives as plain characters.
    QGuiApplication::clipboard()->setText(QStringLiteral("ls\n\x1b[31mcd\n"));
    terminal.Paste(PasteSource::Clipboard);
    auto tick = [&](int times) {
        for (int i = 0; i < times; ++i) {
            clock.Advance(terminal.PasteStep());
            terminal.SerialPoll();
        }
    };
    // Afterwards the position is 10, counted in the text to be sent: six bytes of ESC [200~ and
    // three of "ls" with its CR are behind the hold, and the tenth is next.
    tick(100);
    // The first line went behind the hold; the rest waits rather than pile up.
    EXPECT_EQ(Parts(terminal).Paste().PastePos, 10) << "the paste waits for the hold to lift";
    EXPECT_EQ(Received(1, 0), "");

    pty.Send({0x11, 'n'}); // XON
    ASSERT_TRUE(pty.WaitQueued(1));
    tick(20);
    EXPECT_EQ(Parts(terminal).Paste().PastePos, 0);
    // Six bytes of opening bracket, ten of text and six of closing bracket make 22.
    EXPECT_EQ(Received(22), "\x1b[200~ls\r[31mcd\r\x1b[201~");
}

// Everything typed under a long hold arrives in order, or was refused with
// the bell and counted: XOFF, then more cursor requests than the room
// behind the hold can answer, then typing, then XON.
TEST_F(TerminalLinks, UnderALongHoldKeysArriveInOrderOrAreRefusedWithOneBellAndCounted)
{
    ASSERT_TRUE(Parts(terminal).Connection().OpenSerialTarget(pty.Name() + QStringLiteral(":115200:8N1:xonxoff")));
    RecordingLinkEvents events;
    terminal.SetLinkEvents(&events);
    pty.Send({0x13, 'm'}); // XOFF, and a byte that shows the port acted on it
    ASSERT_TRUE(pty.WaitQueued(1));
    terminal.SerialPoll();
    // Draws the "m", which puts the cursor in column 2. Each answer below depends on that and is
    // six bytes long.
    DrainTick(terminal);

    constexpr int kRequests = 20000;
    const std::string answer = "\x1b[1;2R"; // the cursor stands after the "m"
    for (int sent = 0; sent < kRequests; sent += 1000) {
        std::string batch;
        for (int i = 0; i < 1000; ++i)
            batch += "\x1b[6n";
        Receive(terminal, batch);
    }
    // Whole answers only: one that does not fit is dropped, not cut. With a limit of 64 KiB, 65536
    // / 6 gives 10922 answers and leaves 4 bytes free, so 20000 - 10922 = 9078 are dropped.
    const size_t fit = SerialLink::kHeldLimit / answer.size();
    EXPECT_EQ(events.answers.size(), kRequests - fit) << "each answer that did not fit, dropped and counted";
    EXPECT_TRUE(beep.tones.empty()) << "answers ring no bell";

    const std::string typed = "PRINT 1\r";
    for (const char c : typed)
        Parts(terminal).Keys().FormKeyPress(static_cast<uint8_t>(c));
    // Keys may use the few bytes too small for another answer. With 4 left, "PRIN" is taken and "T
    // 1" with its CR is refused.
    const size_t keysTaken = SerialLink::kHeldLimit - fit * answer.size();
    // Makes sure at least one key is refused; without that the checks on the bell and the count
    // would prove nothing.
    ASSERT_LT(keysTaken, typed.size());
    EXPECT_EQ(events.keys.size(), typed.size() - keysTaken);
    EXPECT_EQ(beep.tones.size(), 1u) << "one bell for the whole hold";

    // The operator is told on the link label's hint.
    ShownStatus view;
    terminal.RefreshStatus(view);
    EXPECT_EQ(view.Hint(5), QStringLiteral("online/offline status: 8N1 XON/XOFF; output held by the remote side and "
                                        "full: %1 typed keys refused, %2 answers dropped")
                             .arg(typed.size() - keysTaken)
                             .arg(kRequests - fit));

    // A paste waits rather than being refused.
    QGuiApplication::clipboard()->setText(QStringLiteral("X"));
    terminal.Paste(PasteSource::Clipboard);
    // Still under way, not ended: the full hold leaves the paste pending, and its "X" must arrive
    // last.
    EXPECT_NE(Parts(terminal).Paste().PastePos, 0);

    pty.Send({0x11}); // XON
    std::string arrived;
    const size_t expected = fit * answer.size() + keysTaken + 1; // and the pasted X
    // The far end takes bytes in each round, so the pseudo-terminal keeps having room for more.
    // The limit of 2000 rounds ends the loop if output stops short.
    for (int i = 0; i < 2000 && arrived.size() < expected; ++i) {
        clock.Advance(terminal.PasteStep());
        terminal.SerialPoll();
        const auto got = pty.Take(expected - arrived.size(), 5);
        arrived.append(got.begin(), got.end());
    }
    // Must stop the test on a short result, since the tail check below subtracts 9 from this size.
    ASSERT_EQ(arrived.size(), expected);
    std::string answers;
    for (size_t i = 0; i < fit; ++i)
        answers += answer;
    // Compared whole, but not printed whole: 64 KiB of answers.
    EXPECT_TRUE(arrived == answers + typed.substr(0, keysTaken) + "X") << "in order, nothing lost without a word";
    // A short piece that can be printed on failure: four bytes from the last answer ("1;2R"), the
    // four keys taken and the pasted X make 9.
    EXPECT_EQ(arrived.substr(arrived.size() - 9), answer.substr(2) + typed.substr(0, keysTaken) + "X");
    EXPECT_FALSE(Parts(terminal).Serial().OutputHeld());

    // The next full hold rings again; this one's counts are over.
    terminal.RefreshStatus(view);
    EXPECT_EQ(view.Hint(5), QStringLiteral("online/offline status: 8N1 XON/XOFF"));
    // The clipboard belongs to the whole application, so text left in it would be seen by later
    // tests.
    QGuiApplication::clipboard()->clear();
}

// A pseudo-terminal has no modem lines: none are shown, and nothing is said.
TEST_F(TerminalLinks, APortWithoutModemLinesShowsNoneAndNoMessage)
{
    RecordingLinkEvents events;
    terminal.SetLinkEvents(&events);
    OpenSerial();
    unsigned lines = 0;
    // Asks through a separate object, not `serialOs`, so this question does not add to the count
    // checked at the end.
    const int error = PosixSerialOs().GetModemLines(pty.Slave(), lines);
    EXPECT_TRUE(error == ENOTTY || error == EINVAL) << "the pty's own answer: " << error;
    for (int i = 0; i < 10; ++i) {
        clock.Advance(15);
        terminal.SerialPoll();
    }
    // No value means the lines are unknown, which is different from a value of 0, where all of
    // them are off.
    EXPECT_FALSE(Parts(terminal).Serial().ModemLines().has_value());
    EXPECT_FALSE(terminal.MenuNow().modemLines.has_value());
    EXPECT_FALSE(LookOf(MenuRowOf(MenuId::LineCts), terminal.MenuNow()).visible);
    EXPECT_TRUE(Parts(terminal).Status().PendingErrorText.Peek().isEmpty());
    EXPECT_EQ(Parts(terminal).Status().LinkState, SerialOnline);
    EXPECT_TRUE(events.modemLines.empty()) << "nothing to tell";
    // The ten polls above would have raised this count if the refusal were not remembered.
    EXPECT_EQ(serialOs.modemLineReads, 1) << "a driver without the lines is asked once an open";
}

// The modem lines of a real adapter, from the serial seam's fake: each change
// the poll reads shows in the link label's hint, the serial line submenu's
// marks and the monitor's hook.
TEST(TerminalModemLines, EachChangeShowsInTheHintTheMarksAndTheHook)
{
    BasicTerminalRig<ScriptedSerialOs> rig;
    RecordingLinkEvents events;
    rig.terminal.SetLinkEvents(&events);
    // Set before the port opens and repeated by the first step, so the first report is of the
    // initial state, not of a change between polls.
    rig.serialOs.SetModemInputs(kModemCts | kModemDsr);
    Parts(rig.terminal).Serial().SerialOpen(QStringLiteral("ttyUSB0"), QStringLiteral("baud=9600"));
    ASSERT_EQ(Parts(rig.terminal).Status().LinkState, SerialOnline);
    ShownStatus view;
    const struct {
        const char* name;
        unsigned lines;
        const char* hint;
        std::vector<MenuId> marked;
    } steps[] = {
        {"CTS and DSR up", kModemCts | kModemDsr, "CTS on, DSR on, DCD off, RI off", {MenuId::LineCts, MenuId::LineDsr}},
        {"carrier", kModemCts | kModemDsr | kModemDcd, "CTS on, DSR on, DCD on, RI off",
         {MenuId::LineCts, MenuId::LineDsr, MenuId::LineDcd}},
        {"ringing, CTS dropped", kModemDsr | kModemDcd | kModemRi, "CTS off, DSR on, DCD on, RI on",
         {MenuId::LineDsr, MenuId::LineDcd, MenuId::LineRi}},
        {"all down, outputs ignored", kModemDtr | kModemRts, "CTS off, DSR off, DCD off, RI off", {}},
    };
    std::vector<std::optional<unsigned>> told;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        rig.serialOs.SetModemInputs(step.lines);
        // The clock moves one 15 ms tick before each poll, so every step is read at a new time.
        rig.clock.Advance(15);
        rig.terminal.SerialPoll();
        rig.terminal.RefreshStatus(view);
        EXPECT_EQ(view.Hint(5), QStringLiteral("online/offline status: 8N1; ") + QLatin1String(step.hint));
        std::vector<MenuId> marked;
        for (const MenuId id : {MenuId::LineCts, MenuId::LineDsr, MenuId::LineDcd, MenuId::LineRi}) {
            const ItemLook look = LookOf(MenuRowOf(id), rig.terminal.MenuNow());
            EXPECT_TRUE(look.visible);
            EXPECT_FALSE(look.enabled) << "a mark, not a choice";
            // `checked` is optional, and a row without a mark state counts as unmarked.
            if (look.checked.value_or(false))
                marked.push_back(id);
        }
        EXPECT_EQ(marked, step.marked);
        // Keeps the four input lines. In the last step DTR and RTS are masked away, so the
        // expected report is 0: all off, but known.
        told.push_back(step.lines & (kModemCts | kModemDsr | kModemDcd | kModemRi));
    }
    // One more poll with nothing changed. It must add no report, or the list would be longer than
    // the four steps.
    rig.clock.Advance(15);
    rig.terminal.SerialPoll();
    EXPECT_EQ(events.modemLines, told) << "each change told once, as it was read";

    // The port goes: the lines are forgotten, and the hook hears it.
    rig.serialOs.Script("BytesWaiting", EIO);
    rig.terminal.SerialPoll();
    rig.terminal.SerialPoll();
    ASSERT_EQ(Parts(rig.terminal).Status().LinkState, Offline);
    // The final report carries no value, so a listener can tell a lost port from one whose lines
    // are all off.
    EXPECT_EQ(events.modemLines.back(), std::nullopt);
    EXPECT_FALSE(LookOf(MenuRowOf(MenuId::LineCts), rig.terminal.MenuNow()).visible);
}

// Builds on the serial fixture for its helpers, but these tests leave the serial port closed and
// bring the link up with Connect.
class TerminalOverTcp : public TerminalLinks {
protected:
    RemoteEnd far{terminal};
    // Null until Connect has run. It points at the peer that `far` hands out and is not deleted
    // here.
    QTcpSocket* remote = nullptr;

    void Connect()
    {
        ASSERT_TRUE(far.ConnectNetwork());
        remote = &far.Peer();
    }
    // Collects until `count` bytes are there or the wait runs out, and returns everything read. A
    // short answer and a surplus one therefore both fail the caller's comparison.
    QByteArray RemoteReceives(int count)
    {
        QByteArray got;
        WaitFor([&] {
            got += remote->readAll();
            return got.size() >= count;
        });
        return got;
    }
    // Numbered lines of `text`, at least `bytes` of them: each line differs,
    // so a byte lost or shown twice does not go unseen.
    static QByteArray NumberedLines(qsizetype bytes, const char* text)
    {
        QByteArray stream;
        for (int line = 0; stream.size() < bytes; ++line)
            stream += QByteArray::number(line).rightJustified(8, '0') + text + "\r\n";
        return stream;
    }
    // The screen log from now on, in a folder of its own.
    void StartLog() { ASSERT_TRUE(Parts(terminal).Log().Start(logPath)); }
    // A new QFileInfo for each call, because one that is kept may go on reporting a cached size.
    qint64 Logged() const { return QFileInfo(logPath).size(); }
    QByteArray LogClosed()
    {
        // Closed before reading, so that what the log still buffers is in the file.
        Parts(terminal).Log().Close();
        QFile log(logPath);
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    }

    // Declared before `logPath`, whose initialiser uses it. The folder and the log in it are
    // removed when the fixture goes.
    QTemporaryDir logDir;
    QString logPath = logDir.filePath(QStringLiteral("screen.log"));
};

TEST_F(TerminalOverTcp, AnswersAndEnqRepliesGoBackOverTheConnection)
{
    Connect();
    remote->write("\x05\x1b[6n\x10?\r\nabc");
    // One ENQ, four bytes of cursor query, four from 0x10 to the LF and three letters make 12. All
    // are in the ring before the drain, so one tick handles the whole mix.
    ASSERT_TRUE(WaitFor([&] { return Parts(terminal).Ring().Count() >= 12; }));
    DrainTick(terminal);
    // The ACK, six bytes of cursor report and nine of size make 16. The report says 1;1 because
    // nothing had been drawn yet.
    EXPECT_EQ(RemoteReceives(16), QByteArray("\x06\x1b[1;1R640, 288\r"));
    EXPECT_EQ(ScreenRow(Parts(terminal).Text(), 1), "abc") << "the LF after the query was swallowed";
}

TEST_F(TerminalOverTcp, OnceBytesComeTheSocketIsReadOnTheTickUntilATickFindsNothing)
{
    Connect();
    remote->write("ab");
    ASSERT_TRUE(WaitFor([&] { return Parts(terminal).Ring().Count() == 2; }));
    // Reading has two modes. With read events on, the socket announces data; once bytes have come
    // they are turned off and NetworkPoll looks on each tick, until a look finds nothing.
    EXPECT_FALSE(Parts(terminal).Network().ClientSocket1.ReadEvents()) << "no read event per segment";
    EXPECT_EQ(terminal.StatusTickInterval(), 15);

    // A set time, so that the reception stamp below can be compared exactly.
    clock.Set(20000);
    remote->write("cd");
    ASSERT_TRUE(remote->flush()) << "in the kernel: over the loopback, at the terminal's end at once";
    terminal.NetworkPoll(); // the 15 ms tick's look at the socket
    EXPECT_EQ(Parts(terminal).Ring().Count(), 4u);
    EXPECT_EQ(Parts(terminal).Status().LastRxTick, 20000u);
    DrainTick(terminal);
    EXPECT_EQ(ScreenRow(Parts(terminal).Text(), 1), "abcd");
    EXPECT_FALSE(Parts(terminal).Network().ClientSocket1.ReadEvents()) << "the drain leaves the reading to the tick";

    // A different time from the last reception: if an empty look wrongly stamped the clock,
    // LastRxTick would read 21000.
    clock.Set(21000);
    terminal.NetworkPoll(); // nothing came
    EXPECT_TRUE(Parts(terminal).Network().ClientSocket1.ReadEvents()) << "the next byte is the read event's again";
    EXPECT_EQ(Parts(terminal).Status().LastRxTick, 20000u) << "a look that found nothing is no reception";
    remote->write("e");
    // No NetworkPoll is called here, so the byte can reach the ring only through the read event
    // that was turned on again.
    ASSERT_TRUE(WaitFor([&] { return Parts(terminal).Ring().Count() == 1; }));
}

// A fast peer is held back by the drain's own pace: while bytes wait in the
// kernel and the ring has room, a drain tick goes on reading and drawing
// (here, on a clock that stands still, until nothing waits), instead of one
// ring-full a tick.
TEST_F(TerminalOverTcp, ADrainTickReadsOnWhileBytesWaitAndTheRingHasRoom)
{
    Connect();
    StartLog();
    // Three times the ring's size, so a drain that stopped after one ring-full would leave most of
    // the stream unread.
    const QByteArray stream = NumberedLines(3 * qsizetype{ReceiveRing::kSize}, " waits in the kernel");
    remote->write(stream);
    // Waits until the peer's socket has handed everything over and the ring is full; the rest is
    // then outside the ring when the single drain tick starts.
    ASSERT_TRUE(WaitFor([&] { return remote->bytesToWrite() == 0 && Parts(terminal).Ring().Room() == 0; }));
    DrainTick(terminal);
    EXPECT_EQ(LogClosed(), stream) << "every byte that waited, through the ring a ring-full at a time";
    EXPECT_FALSE(Parts(terminal).Network().ClientSocket1.ReadEvents()) << "the tick's look decides when to stop";
    // This look finds nothing, and that is what turns the read events back on.
    terminal.NetworkPoll();
    EXPECT_TRUE(Parts(terminal).Network().ClientSocket1.ReadEvents());
}

TEST_F(TerminalOverTcp, FourMegabytesAtFullSpeedArriveCompleteAndInOrder)
{
    Connect();
    StartLog();
    const QByteArray stream = NumberedLines(4 * 1024 * 1024, " the quick brown fox jumps over");
    remote->write(stream);
    ASSERT_TRUE(WaitFor(
        [&] {
            DrainTick(terminal); // the drain makes room; the socket refills the ring
            // At least the full size, so repeated bytes end the wait too and are then caught by
            // the comparison.
            return Logged() >= stream.size();
        },
        60000));
    // Compared inside EXPECT_TRUE so that a failure does not print both four-megabyte texts.
    EXPECT_TRUE(LogClosed() == stream) << "every byte, in order, was shown";
}

} // namespace
