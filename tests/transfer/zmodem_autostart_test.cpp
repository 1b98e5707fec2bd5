// ZMODEM started by the far side, through the terminal on a pseudo-terminal:
// the header sz or rz sends as it starts stops the drain in front of it and
// the operator is asked; yes runs lrzsz on the bytes held, no shows them as
// any other bytes and quiets the question for 30 s on the terminal's clock.
// First with the headers written at the board's end by hand (every way a
// read may split them, across the ring's end, the far side's cancel, a lost
// link, a ring filled while the question waits, on the pty and over TCP),
// then with lrzsz's own sz and rz on a board's console at the far end of a
// cable.
#include "support/board_on_pty.h"
#include "support/lrzsz_peer.h"
#include "support/pty_cable.h"
#include "support/recording_tap.h"
#include "support/remote_end.h"
#include "support/terminal_rig.h"
#include "support/transfer_wire.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// As sz sends it first ("rz\r" before it), and as rz sends it.
const std::string kZrqinit = "**\x18" "B00000000000000\r\x8a\x11";
const std::string kZrinit = "**\x18" "B0100000023be50\r\x8a\x11";
const std::string kAskReceive = "The far side is sending files by ZMODEM. Receive them?";
const std::string kAskSend = "The far side is ready to receive files by ZMODEM. Send files?";

class NoConnectDialog final : public ConnectDialogRunner {
public:
    int Run(QString&, QString&) override { return 0; }
};

std::vector<std::string> Screen(Terminal& terminal)
{
    std::vector<std::string> rows;
    for (int row = 1; row <= TextLayer::kRows; ++row)
        rows.push_back(ScreenRow(Parts(terminal).Text(), row));
    return rows;
}

// The screen a terminal that offers nothing shows for `bytes`: an offline one.
std::vector<std::string> ScreenAsToday(std::string_view bytes)
{
    TerminalRig plain;
    Receive(plain.terminal, bytes);
    return Screen(plain.terminal);
}

std::string Question(const WindowPlan& plan)
{
    return plan.zmodemQuestion ? plan.zmodemQuestion->text.toStdString() : std::string();
}

// The bytes in the ring from the drain's place on.
std::string RingBytes(Terminal& terminal)
{
    const ReceiveRing& ring = Parts(terminal).Ring();
    std::string bytes;
    for (uint32_t at = ring.RingRead; at != ring.RingWrite; at = (at + 1) % ReceiveRing::kSize)
        bytes.push_back(static_cast<char>(ring.RingBuffer[at]));
    return bytes;
}

// A terminal online on a pty whose master plays the board.
struct Online {
    Online()
    {
        EXPECT_TRUE(board.Open());
        EXPECT_TRUE(Parts(rig.terminal).Offer().Enabled) << "lrzsz is installed";
    }
    // The board sends; one serial poll and one drain tick; that tick's plan.
    WindowPlan Sends(std::string_view bytes)
    {
        board.pty.Send(std::vector<uint8_t>(bytes.begin(), bytes.end()));
        EXPECT_TRUE(board.pty.WaitQueued(static_cast<int>(bytes.size())));
        rig.terminal.SerialPoll();
        return rig.terminal.TimerFired(WindowTimer::DrainTick);
    }

    TerminalRig rig;
    BoardOnPty board{rig.terminal};
};

class ZmodemAutostart : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!ZmodemAvailable())
            GTEST_SKIP() << "lrzsz is not installed (apt install lrzsz)";
    }
};

TEST_F(ZmodemAutostart, TheHeaderStopsTheDrainWhereverTheReadsSplitIt)
{
    const std::string before = "$ sz board.bin\r\nrz\r";
    for (const auto& [header, question] : {std::pair(kZrqinit, kAskReceive), std::pair(kZrinit, kAskSend)}) {
        const std::string bytes = before + header;
        // Cut before, inside and right after the six bytes that make the header.
        for (size_t cut = before.size() - 1; cut <= before.size() + 7; ++cut) {
            SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + question);
            Online t;
            std::vector<std::string> asked;
            for (const std::string& read : {bytes.substr(0, cut), bytes.substr(cut)})
                if (const std::string q = Question(t.Sends(read)); !q.empty())
                    asked.push_back(q);
            EXPECT_EQ(asked, std::vector<std::string>{question}) << "asked once";
            EXPECT_EQ(Screen(t.rig.terminal), ScreenAsToday(before)) << "nothing of the header on the screen";
            EXPECT_EQ(RingBytes(t.rig.terminal), header) << "the header and what follows wait in the ring";
            EXPECT_FALSE(t.rig.terminal.DrainPending()) << "held bytes are no work for the drain tick";
        }
    }
}

TEST_F(ZmodemAutostart, AHeaderAcrossTheRingsEndIsHeldAndHandedOverWhole)
{
    for (uint32_t last = 1; last <= 6; ++last) {
        SCOPED_TRACE(std::to_string(last) + " of the header's bytes before the ring's end");
        Online t;
        // Text the board sent before, which brings the ring's slots round.
        for (uint32_t left = ReceiveRing::kSize - last; left > 0;) {
            const uint32_t piece = std::min<uint32_t>(left, 2048);
            t.Sends(std::string(piece, 'x'));
            left -= piece;
        }
        const ReceiveRing& ring = Parts(t.rig.terminal).Ring();
        ASSERT_EQ(ring.RingRead, ReceiveRing::kSize - last);
        ASSERT_EQ(Question(t.Sends(kZrqinit)), kAskReceive);
        EXPECT_EQ(RingBytes(t.rig.terminal), kZrqinit);
        QTemporaryDir folder;
        t.rig.dialogs.folderAnswers.push_back(folder.path());
        t.rig.terminal.ZmodemAnswered(true);
        ASSERT_TRUE(t.rig.terminal.MenuNow().transferring);
        EXPECT_TRUE(ring.Empty());
        const std::optional<TransferFigures> shown = t.rig.terminal.TransferShown();
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->bytes.rfind(std::to_string(kZrqinit.size()) + " ", 0), 0u)
            << "rz was fed the header whole: " << shown->bytes;
        t.rig.terminal.CancelTransfer();
    }
}

TEST_F(ZmodemAutostart, NoShowsTheBytesAsTodayAndAsksNothingMoreFor30Seconds)
{
    // A yes whose folder dialog is cancelled is a no.
    for (const bool yesThenNoFolder : {false, true}) {
        SCOPED_TRACE(yesThenNoFolder ? "yes, then no folder chosen" : "no");
        Online t;
        const std::string bytes = "rz\r" + kZrqinit;
        ASSERT_EQ(Question(t.Sends(bytes)), kAskReceive);
        if (yesThenNoFolder)
            t.rig.dialogs.folderAnswers.push_back(std::nullopt);
        const WindowPlan answered = t.rig.terminal.ZmodemAnswered(yesThenNoFolder);
        EXPECT_TRUE(t.rig.dialogs.folderAnswers.empty());
        EXPECT_TRUE(answered.Timer(WindowTimer::DrainTick).kind == TimerOrder::Kind::Start ||
                    Parts(t.rig.terminal).Schedule().Active(WindowTimer::DrainTick))
            << "the held bytes are the drain's again";
        t.rig.terminal.TimerFired(WindowTimer::DrainTick);
        EXPECT_EQ(Screen(t.rig.terminal), ScreenAsToday(bytes));
        EXPECT_TRUE(Parts(t.rig.terminal).Ring().Empty());

        // A late second answer finds no question: no dialog, nothing started.
        t.rig.dialogs.folderAnswers.push_back(QDir::tempPath());
        t.rig.terminal.ZmodemAnswered(true);
        EXPECT_EQ(t.rig.dialogs.folderAnswers.size(), 1u);
        EXPECT_FALSE(t.rig.terminal.MenuNow().transferring);

        // Within the 30 s a header is shown as any bytes; once they are over, asked about.
        t.rig.clock.Advance(ZmodemOffer::kQuietMs - 1);
        EXPECT_EQ(Question(t.Sends(kZrqinit)), "");
        EXPECT_TRUE(Parts(t.rig.terminal).Ring().Empty());
        t.rig.clock.Advance(1);
        EXPECT_EQ(Question(t.Sends(kZrinit)), kAskSend);
        EXPECT_EQ(RingBytes(t.rig.terminal), kZrinit);
    }
}

TEST_F(ZmodemAutostart, AZmodemReceiveChosenFromTheMenuMeanwhileTakesTheHeldBytes)
{
    Online t;
    ASSERT_EQ(Question(t.Sends("rz\r" + kZrqinit)), kAskReceive);
    QTemporaryDir folder;
    t.rig.dialogs.folderAnswers.push_back(folder.path());
    const WindowPlan plan = t.rig.terminal.RunMenuCommand(MenuRowOf(MenuId::ReceiveZmodem), {});
    ASSERT_TRUE(t.rig.terminal.MenuNow().transferring);
    EXPECT_TRUE(plan.zmodemQuestionWithdrawn) << "the question is void";
    EXPECT_TRUE(Parts(t.rig.terminal).Ring().Empty()) << "the header went to rz, not to the screen";
    EXPECT_EQ(Screen(t.rig.terminal), ScreenAsToday("rz\r"));
    // rz answers the held ZRQINIT with its ZRINIT.
    std::string answer;
    for (int i = 0; i < 500 && answer.size() < 4; ++i) {
        t.rig.terminal.TimerFired(WindowTimer::TransferTick);
        answer += t.board.Received(4 - answer.size(), 10);
    }
    EXPECT_EQ(answer, "**\x18" "B");
    t.rig.terminal.CancelTransfer();
}

TEST_F(ZmodemAutostart, TheQuestionIsWithdrawnWhenTheFarSideCancelsOrTheLinkGoes)
{
    // sz stopped on the board sends ZMODEM's abort: CANs, then backspaces.
    const std::string abort = std::string(8, '\x18') + std::string(10, '\b') + "$ ";
    for (const bool linkGoes : {false, true}) {
        SCOPED_TRACE(linkGoes ? "DISCONNECT" : "the far side cancels");
        Online t;
        ASSERT_EQ(Question(t.Sends("rz\r" + kZrqinit)), kAskReceive);
        WindowPlan plan;
        if (linkGoes) {
            NoConnectDialog none;
            plan = t.rig.terminal.RunMenuCommand(MenuRowOf(MenuId::Disconnect), {.connectDialog = &none});
            ASSERT_EQ(Parts(t.rig.terminal).Status().LinkState, Offline);
        } else {
            plan = t.Sends(abort);
        }
        EXPECT_TRUE(plan.zmodemQuestionWithdrawn);
        EXPECT_FALSE(plan.zmodemQuestion);
        t.rig.terminal.TimerFired(WindowTimer::DrainTick);
        EXPECT_EQ(Screen(t.rig.terminal), ScreenAsToday("rz\r" + kZrqinit + (linkGoes ? "" : abort)));
        EXPECT_TRUE(Parts(t.rig.terminal).Ring().Empty());
        // An answer that comes after starts nothing.
        t.rig.dialogs.folderAnswers.push_back(QDir::tempPath());
        t.rig.terminal.ZmodemAnswered(true);
        EXPECT_FALSE(t.rig.terminal.MenuNow().transferring);
        EXPECT_EQ(t.rig.dialogs.folderAnswers.size(), 1u);
        if (!linkGoes)
            EXPECT_EQ(Question(t.Sends(kZrqinit)), kAskReceive) << "no one said no: the next start is asked at once";
    }
}

TEST_F(ZmodemAutostart, NothingIsAskedWithoutLrzszOrOffline)
{
    for (const bool online : {false, true}) {
        Online t;
        if (online) {
            Parts(t.rig.terminal).Offer().Enabled = false; // as on a system without lrzsz
            EXPECT_EQ(Question(t.Sends("rz\r" + kZrqinit)), "");
        } else {
            NoConnectDialog none;
            t.rig.terminal.RunMenuCommand(MenuRowOf(MenuId::Disconnect), {.connectDialog = &none});
            ASSERT_EQ(Parts(t.rig.terminal).Status().LinkState, Offline);
            PutInRing(Parts(t.rig.terminal).Ring(), "rz\r" + kZrqinit);
            EXPECT_EQ(Question(t.rig.terminal.TimerFired(WindowTimer::DrainTick)), "");
        }
        EXPECT_TRUE(Parts(t.rig.terminal).Ring().Empty());
        EXPECT_EQ(Screen(t.rig.terminal), ScreenAsToday("rz\r" + kZrqinit));
    }
}

TEST_F(ZmodemAutostart, StarsAtTheEndOfAReadWaitATenthOfASecondForTheRest)
{
    Online t;
    t.Sends("$ ls **");
    EXPECT_EQ(ScreenRow(Parts(t.rig.terminal).Text(), 1), "$ ls") << "a header may begin with them";
    EXPECT_TRUE(t.rig.terminal.DrainPending()) << "the drain comes back for them";
    t.rig.clock.Advance(ZmodemOffer::kPartWaitMs);
    t.rig.terminal.TimerFired(WindowTimer::DrainTick);
    EXPECT_EQ(ScreenRow(Parts(t.rig.terminal).Text(), 1), "$ ls **");
}

// More than the ring holds, in lines that tell where a gap would be.
std::string Flood()
{
    std::string lines;
    for (int i = 0; lines.size() < 2 * ReceiveRing::kSize; ++i)
        lines += "line " + std::to_string(100000 + i) + "\r\n";
    return lines;
}

// The far side floods the terminal while the question waits, then the
// operator says no. `pump` runs the link's reads and the drain once;
// `sent` tells when the far side has sent everything.
class FloodWhileAsked {
public:
    FloodWhileAsked(Terminal& terminal, Dialogs& dialogs) : terminal_(terminal)
    {
        terminal_.JoinTap(tap_);
        EXPECT_TRUE(Parts(terminal_).Log().StartAt(dialogs, folder_.filePath(QStringLiteral("shown.txt"))));
    }
    // Until the ring is full behind the header; true when it filled and was
    // never filled to dropping.
    bool FillRing(const std::function<void()>& pump)
    {
        const ReceiveRing& ring = Parts(terminal_).Ring();
        for (int i = 0; i < 4000 && ring.Room() >= 255; ++i)
            pump();
        pump();
        return ring.Room() < 255 && ring.Count() >= kZrqinit.size() + ReceiveRing::kSize / 2;
    }
    // After the no: everything the far side sent, on the screen in order.
    void ShowsEverything(const std::string& lines, const std::function<void()>& pump,
                         const std::function<bool()>& sent)
    {
        terminal_.ZmodemAnswered(false);
        const ReceiveRing& ring = Parts(terminal_).Ring();
        const auto over = [&] { return sent() && ring.Empty() && Received() == kZrqinit.size() + lines.size(); };
        for (int i = 0; i < 40000 && !over(); ++i)
            pump();
        terminal_.LeaveTap(tap_);
        Parts(terminal_).Log().Close();
        const std::string shown = ReadFile(folder_.filePath(QStringLiteral("shown.txt")).toStdString());
        ASSERT_GE(shown.size(), lines.size());
        EXPECT_TRUE(shown.substr(shown.size() - lines.size()) == lines) << "every line, in order, after the header";
    }

    // After a yes: rz is started and the reads go on, into it.
    void GoesToRz(const std::string& lines, const std::function<void()>& pump, ScriptedDialogs& dialogs)
    {
        dialogs.folderAnswers.push_back(folder_.path());
        terminal_.ZmodemAnswered(true);
        EXPECT_TRUE(terminal_.MenuNow().transferring);
        for (int i = 0; i < 40000 && Received() < kZrqinit.size() + lines.size(); ++i)
            pump();
        EXPECT_EQ(Received(), kZrqinit.size() + lines.size()) << "every byte read";
        EXPECT_TRUE(Parts(terminal_).Ring().Empty()) << "none of them into the ring";
        terminal_.CancelTransfer();
        terminal_.LeaveTap(tap_);
    }
    // What the link has given the terminal so far.
    size_t Received() const { return tap_.received.size(); }

private:
    Terminal& terminal_;
    RecordingTap tap_; // every byte the link gave the terminal
    QTemporaryDir folder_;
};

TEST_F(ZmodemAutostart, ARingFullBehindTheQuestionHoldsTheBoardBackAndLosesNothing)
{
    Online t;
    FloodWhileAsked flood(t.rig.terminal, t.rig.dialogs);
    ASSERT_EQ(Question(t.Sends(kZrqinit)), kAskReceive);
    const std::string lines = Flood();
    std::atomic<bool> sent{false};
    std::atomic<bool> stalled{false};
    std::thread board([&] {
        try {
            t.board.pty.Send(std::vector<uint8_t>(lines.begin(), lines.end()));
        } catch (const std::exception&) {
            stalled = true; // a port that was never read again
        }
        sent = true;
    });
    const auto pump = [&] {
        t.rig.terminal.SerialPoll();
        t.rig.terminal.TimerFired(WindowTimer::DrainTick);
        ::usleep(200);
    };
    EXPECT_TRUE(flood.FillRing(pump));
    EXPECT_TRUE(t.board.pty.WaitQueued(1)) << "the rest waits in the port";
    flood.ShowsEverything(lines, pump, [&] { return sent.load(); });
    board.join();
    EXPECT_FALSE(stalled);
}

enum class Answer { Yes, No };
class OverTcp : public ZmodemAutostart, public ::testing::WithParamInterface<Answer> {};

// No: the bytes go to the screen; yes: the reads go on, into rz.
INSTANTIATE_TEST_SUITE_P(Answers, OverTcp, ::testing::Values(Answer::Yes, Answer::No),
                         [](const auto& info) { return std::string(info.param == Answer::No ? "No" : "Yes"); });

TEST_P(OverTcp, AFullRingHoldsTheSenderBackAndLosesNothing)
{
    TerminalRig rig;
    RemoteEnd far(rig.terminal);
    ASSERT_TRUE(far.ConnectNetwork());
    FloodWhileAsked flood(rig.terminal, rig.dialogs);
    std::vector<std::string> asked;
    const auto pump = [&] {
        QCoreApplication::processEvents();
        for (const WindowTimer job : {WindowTimer::StatusTick, WindowTimer::DrainTick})
            if (const std::string q = Question(rig.terminal.TimerFired(job)); !q.empty())
                asked.push_back(q);
        ::usleep(200);
    };
    far.Peer().write(kZrqinit.data(), qint64(kZrqinit.size()));
    for (int i = 0; i < 2000 && asked.empty(); ++i)
        pump();
    ASSERT_EQ(asked, std::vector<std::string>{kAskReceive});
    const std::string lines = Flood();
    far.Peer().write(lines.data(), qint64(lines.size()));
    EXPECT_TRUE(flood.FillRing(pump));
    for (int i = 0; i < 20; ++i)
        pump();
    EXPECT_LE(flood.Received(), kZrqinit.size() + ReceiveRing::kSize - 1) << "the rest waits in TCP, unread";
    if (GetParam() == Answer::No)
        flood.ShowsEverything(lines, pump, [&] { return far.Peer().bytesToWrite() == 0; });
    else
        flood.GoesToRz(lines, pump, rig.dialogs);
    EXPECT_EQ(asked.size(), 1u);
}

// lrzsz's sz and rz on a board's console, joined to the terminal's port by a cable.
class WithLrzsz : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!LrzszInstalled() || !ZmodemAvailable())
            GTEST_SKIP() << "lrzsz is not installed (apt install lrzsz)";
        ASSERT_TRUE(ours.isValid() && theirs.isValid());
        Parts(rig.terminal).Serial().SerialOpen(pty.Name(), QStringLiteral("baud=115200 parity=n data=8 stop=1"));
        ASSERT_EQ(Parts(rig.terminal).Status().LinkState, SerialOnline);
        rig.terminal.JoinTap(tap);
    }
    void TearDown() override
    {
        rig.terminal.LeaveTap(tap);
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    void OnBoard(const std::string& program, std::vector<std::string> args)
    {
        pid_ = SpawnLrzsz(program, args, Theirs(), cable.BoardConsole());
    }
    bool BoardExited() { return ReapedNow(pid_, exited_, code_); }
    bool Transferring() { return rig.terminal.MenuNow().transferring; }
    std::string Ours() const { return ours.path().toStdString(); }
    std::string Theirs() const { return theirs.path().toStdString(); }

    // The window's timers, the fake clock following the real one (lrzsz
    // keeps real time), until `done` or `limitMs` of real time; the question
    // of any plan into `asked`.
    void RunUntil(const std::function<bool()>& done, int limitMs = 60000)
    {
        auto last = std::chrono::steady_clock::now();
        const auto deadline = last + std::chrono::milliseconds(limitMs);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline) {
                ADD_FAILURE() << "not in time";
                return;
            }
            QCoreApplication::processEvents();
            for (const WindowTimer job : {WindowTimer::StatusTick, WindowTimer::DrainTick, WindowTimer::TransferTick})
                if (const std::string q = Question(rig.terminal.TimerFired(job)); !q.empty())
                    asked.push_back(q);
            ::usleep(500);
            const auto now = std::chrono::steady_clock::now();
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count();
            rig.clock.Advance(uint32_t(ms));
            last += std::chrono::milliseconds(ms);
        }
    }
    void RunUntilOver()
    {
        RunUntil([&] { return BoardExited() && !Transferring(); });
    }

    QTemporaryDir ours;
    QTemporaryDir theirs;
    PtyPair pty;
    PtyCable cable{pty};
    TerminalRig rig;
    RecordingTap tap;
    std::vector<std::string> asked;
    int code_ = -1;

private:
    pid_t pid_ = -1;
    bool exited_ = false;
};

class SzOnTheBoard : public WithLrzsz, public ::testing::WithParamInterface<size_t> {};

INSTANTIATE_TEST_SUITE_P(Sizes, SzOnTheBoard, ::testing::Values(size_t(1) << 20));

TEST_P(SzOnTheBoard, IsOfferedAndYesReceivesTheFileByteForByte)
{
    const std::string bytes = TestBytes(GetParam(), 19);
    WriteFile(Theirs() + "/board.bin", bytes);
    OnBoard("sz", {"-q", "-b", "--", "board.bin"});
    RunUntil([&] { return !asked.empty(); }, 15000);
    ASSERT_EQ(asked, std::vector<std::string>{kAskReceive});
    EXPECT_EQ(RingBytes(rig.terminal).substr(0, 5), "**\x18" "B0") << "held from the header on";
    for (const std::string& row : Screen(rig.terminal))
        EXPECT_EQ(row.find('*'), std::string::npos) << "nothing of the header on the screen: " << row;
    EXPECT_FALSE(rig.terminal.DrainPending());

    rig.dialogs.folderAnswers.push_back(ours.path());
    rig.terminal.ZmodemAnswered(true);
    ASSERT_TRUE(Transferring());
    EXPECT_TRUE(Parts(rig.terminal).Ring().Empty()) << "the held bytes went to rz";
    RunUntilOver();
    EXPECT_EQ(code_, 0);
    EXPECT_EQ(Parts(rig.terminal).Status().PendingErrorText.Peek().toStdString(), "");
    EXPECT_EQ(ReadFile(Ours() + "/board.bin"), bytes);
    EXPECT_EQ(asked.size(), 1u) << "nothing asked again during or after the transfer";
}

TEST_F(WithLrzsz, RzOnTheBoardIsOfferedAndYesSendsTheFilesByteForByte)
{
    const std::string first = TestBytes(70000, 23);
    const std::string second = TestBytes(300, 29);
    WriteFile(Ours() + "/first.bin", first);
    WriteFile(Ours() + "/second.bin", second);
    OnBoard("rz", {"-q", "-b"});
    RunUntil([&] { return !asked.empty(); }, 15000);
    ASSERT_EQ(asked, std::vector<std::string>{kAskSend});
    rig.dialogs.openManyAnswers.push_back(
        QStringList{ours.filePath(QStringLiteral("first.bin")), ours.filePath(QStringLiteral("second.bin"))});
    rig.terminal.ZmodemAnswered(true);
    ASSERT_TRUE(Transferring());
    RunUntilOver();
    EXPECT_EQ(code_, 0);
    EXPECT_EQ(ReadFile(Theirs() + "/first.bin"), first);
    EXPECT_EQ(ReadFile(Theirs() + "/second.bin"), second);
}

TEST_F(WithLrzsz, NoToSzShowsWhatItSentAsToday)
{
    WriteFile(Theirs() + "/board.bin", "data");
    OnBoard("sz", {"-q", "-b", "--", "board.bin"});
    RunUntil([&] { return !asked.empty(); }, 15000);
    ASSERT_EQ(asked.size(), 1u);
    rig.terminal.ZmodemAnswered(false);
    rig.terminal.TimerFired(WindowTimer::DrainTick);
    EXPECT_TRUE(Parts(rig.terminal).Ring().Empty());
    EXPECT_EQ(Screen(rig.terminal), ScreenAsToday(tap.received));
    EXPECT_NE(tap.received.find(kZrqinit), std::string::npos) << "sz's own header, shown";
}

} // namespace
