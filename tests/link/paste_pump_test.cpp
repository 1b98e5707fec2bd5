// The paste pump against real links: a pseudo-terminal pair stands in for the
// serial adapter and a TCP server on 127.0.0.1 for the remote computer; the
// fake clock stamps every byte with the moment it left. The remote side's
// answers are simulated by setting LastRxTick, as the link readers do.
#include "link/paste_pump.h"

#include "base/link_status.h"
#include "support/fake_clock.h"
#include "support/link_helpers.h"
#include "support/scripted_dialogs.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <pty.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

// Both ends of both links. The pump writes into the near ends; Collect()
// reads the far ends until every byte written has arrived, and stamps it
// with the fake time of the tick that wrote it.
class FarEnd final : public PasteLinks {
public:
    struct Write {
        uint32_t at;
        int size;
        bool failed;
    };
    struct Arrival {
        uint32_t at;
        char byte;
    };

    explicit FarEnd(FakeClock& clock) : clock_(clock)
    {
        if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) {
            ADD_FAILURE() << "openpty failed";
            return;
        }
        termios raw{};
        ::tcgetattr(slave_, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(slave_, TCSANOW, &raw);

        if (!server_.listen(QHostAddress::LocalHost, 0)) {
            ADD_FAILURE() << "cannot listen on 127.0.0.1";
            return;
        }
        client_.connectToHost(QHostAddress::LocalHost, server_.serverPort());
        if (!client_.waitForConnected(5000) || !server_.waitForNewConnection(5000)) {
            ADD_FAILURE() << "no TCP connection on 127.0.0.1";
            return;
        }
        peer_.reset(server_.nextPendingConnection());
    }
    ~FarEnd() override
    {
        ::close(master_);
        ::close(slave_);
    }

    bool SerialWrite(const ShortString& data) override
    {
        writes.push_back({clock_.Now(), data.Length, failNext > 0});
        if (failNext > 0) {
            --failNext;
            return false;
        }
        size_t done = 0;
        while (done < data.Length) {
            const ssize_t n = ::write(slave_, data.Bytes.data() + done, data.Length - done);
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        written_ += data.Length;
        return true;
    }

    bool NetworkSend(std::string_view text) override
    {
        writes.push_back({clock_.Now(), static_cast<int>(text.size()), failNext > 0});
        if (failNext > 0) {
            --failNext;
            return false;
        }
        if (client_.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()))
            return false;
        client_.flush();
        written_ += text.size();
        return true;
    }

    void Collect()
    {
        const uint32_t now = clock_.Now();
        while (arrivals.size() < written_) {
            char chunk[4096];
            qint64 n = 0;
            if (peer_ && peer_->bytesAvailable() > 0) {
                n = peer_->read(chunk, sizeof chunk);
            } else {
                pollfd p{master_, POLLIN, 0};
                if (::poll(&p, 1, 0) > 0) {
                    n = ::read(master_, chunk, sizeof chunk);
                } else if (client_.bytesToWrite() > 0) {
                    client_.waitForBytesWritten(10);
                } else if (peer_ && !peer_->waitForReadyRead(10)) {
                    ::poll(&p, 1, 10);
                }
            }
            for (qint64 i = 0; i < n; ++i)
                arrivals.push_back({now, chunk[i]});
            if (++spins_ > 100000) {
                ADD_FAILURE() << "bytes written but never arrived";
                return;
            }
        }
        spins_ = 0;
    }

    QByteArray Received() const
    {
        QByteArray bytes;
        for (const Arrival& a : arrivals)
            bytes.append(a.byte);
        return bytes;
    }
    std::vector<Write> GoodWrites() const
    {
        std::vector<Write> good;
        std::copy_if(writes.begin(), writes.end(), std::back_inserter(good), [](const Write& w) { return !w.failed; });
        return good;
    }

    int failNext = 0;
    std::vector<Write> writes;
    std::vector<Arrival> arrivals;

private:
    FakeClock& clock_;
    int master_ = -1;
    int slave_ = -1;
    QTcpServer server_;
    QTcpSocket client_;
    std::unique_ptr<QTcpSocket> peer_;
    size_t written_ = 0;
    int spins_ = 0;
};

class PasteTest : public ::testing::TestWithParam<Link> {
protected:
    void SetUp() override
    {
        status.LinkState = Online();
        Silence();
    }

    int32_t Online() const { return GetParam() == Link::Serial ? SerialOnline : NetworkOnline; }
    // The remote side sent its last byte long ago.
    void Silence() { status.LastRxTick = clock.Now() - 100000; }
    // A byte from the remote side `ago` ms before now.
    void ReceivedAgo(uint32_t ago) { status.LastRxTick = clock.Now() - ago; }

    void Paste(const QByteArray& text)
    {
        QGuiApplication::clipboard()->setText(QString::fromLatin1(text));
        pump.Run(PasteSource::Clipboard, QString());
    }

    // One tick of Timer3, the far end read; returns the interval asked for.
    int Tick()
    {
        if (!started_) {
            started_ = true;
            t0 = clock.Now();
        }
        if (beforeTick)
            beforeTick(clock.Now() - t0);
        const int interval = pump.Step();
        far.Collect();
        return interval;
    }

    // Ticks as Timer3 would, each after the interval the previous one asked
    // for, until the paste ends or `limitMs` has passed since the first.
    void Run(uint32_t limitMs = 60000)
    {
        for (;;) {
            const int interval = Tick();
            if (pump.PastePos == 0 || clock.Now() - t0 >= limitMs)
                return;
            clock.Advance(static_cast<uint32_t>(interval));
        }
    }

    // Time of each good write, relative to the first tick, with its size.
    std::vector<std::pair<uint32_t, int>> Writes() const
    {
        std::vector<std::pair<uint32_t, int>> out;
        for (const FarEnd::Write& w : far.GoodWrites())
            out.emplace_back(w.at - t0, w.size);
        return out;
    }
    // When the byte at `index` of the text reached the far end.
    uint32_t ArrivalOf(size_t index) const { return far.arrivals.at(index).at - t0; }

    FakeClock clock{50000};
    LinkStatus status;
    ScriptedDialogs dialogs;
    FarEnd far{clock};
    PastePump pump{status, far, clock, dialogs};
    std::function<void(uint32_t sinceFirstTick)> beforeTick;
    uint32_t t0 = 0;

private:
    bool started_ = false;
};

INSTANTIATE_TEST_SUITE_P(BothLinks, PasteTest, ::testing::Values(Link::Serial, Link::Network), LinkName);

QByteArray Letters(int n)
{
    QByteArray text;
    for (int i = 0; i < n; ++i)
        text.append(static_cast<char>('A' + i % 26));
    return text;
}

TEST_P(PasteTest, SilentRemoteGetsOneByteEvery15msForHalfASecondThenTheRest)
{
    const QByteArray text = Letters(100);
    Paste(text);
    Run();
    ASSERT_EQ(far.Received(), text);
    // A tick at exactly 500 ms would still be in the byte phase; ticks fall
    // at 0, 15, ... 495, so 34 single bytes, then the line at 510.
    for (size_t i = 0; i < 34; ++i)
        EXPECT_EQ(ArrivalOf(i), 15 * i) << "byte " << i;
    const auto writes = Writes();
    ASSERT_EQ(writes.size(), 35u);
    EXPECT_EQ(writes.back(), std::make_pair(510u, 66));
    EXPECT_EQ(pump.PastePos, 0);
}

TEST_P(PasteTest, ByteAfterACarriageReturnWaits330msAndThenFor300msOfQuiet)
{
    // The CR goes at 30 ms; the remote side may answer it some time later.
    struct Case {
        const char* what;
        std::vector<uint32_t> answers; // ms after the first tick
        uint32_t nextByteAt;
    };
    const Case cases[] = {
        {"silent remote: the 330 ms pause alone", {}, 360},
        {"answer at 130 ms: waits till 300 ms after it", {130}, 435},
        {"answer at 135 ms: 300 ms of quiet exactly is enough", {135}, 435},
        {"answer at 190 ms: the quiet ends at the 495 ms tick", {190}, 495},
        {"answer at 250 ms: the half second ends first, then 30 ms of quiet suffice", {250}, 510},
        {"answers at 200 and 500 ms: the line phase waits for more than 30 ms of quiet", {200, 500}, 545},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeClock clock2{70000};
        LinkStatus status2;
        status2.LinkState = Online();
        status2.LastRxTick = clock2.Now() - 100000;
        FarEnd far2{clock2};
        PastePump pump2{status2, far2, clock2, dialogs};
        QGuiApplication::clipboard()->setText(QStringLiteral("AB\rCDEFGH"));
        pump2.Run(PasteSource::Clipboard, QString());
        const uint32_t start = clock2.Now();
        int intervalAfterCr = 0;
        while (pump2.PastePos != 0 && clock2.Now() - start < 3000) {
            for (const uint32_t answer : c.answers)
                if (clock2.Now() - start >= answer)
                    status2.LastRxTick = start + answer;
            const int interval = pump2.Step();
            far2.Collect();
            if (far2.arrivals.size() == 3 && intervalAfterCr == 0)
                intervalAfterCr = interval;
            clock2.Advance(static_cast<uint32_t>(interval));
        }
        ASSERT_EQ(far2.Received(), QByteArray("AB\rCDEFGH"));
        EXPECT_EQ(far2.arrivals[2].at - start, 30u);
        EXPECT_EQ(intervalAfterCr, 330);
        EXPECT_EQ(far2.arrivals[3].at - start, c.nextByteAt);
    }
}

TEST_P(PasteTest, LinePhaseSendsOneLineEvery35msWhileTheRemoteIsQuiet)
{
    QByteArray text;
    for (int n = 1; n <= 30; ++n)
        text += "PRINT " + QByteArray::number(n * 1000) + "\r";
    Paste(text);
    Run();
    ASSERT_EQ(far.Received(), text);
    // "PRINT 1000\r" is 11 bytes: its CR goes at 150 ms, the next byte at
    // 480 and 495, and from 510 on every tick carries one (rest of a) line.
    const auto writes = Writes();
    size_t first = 0;
    while (first < writes.size() && writes[first].first < 510)
        ++first;
    ASSERT_EQ(first, 13u);
    EXPECT_EQ(writes[first].second, 9); // the rest of line 2, up to its CR
    for (size_t i = first; i < writes.size(); ++i)
        EXPECT_EQ(writes[i].first, 510 + 35 * (i - first)) << "write " << i;
    EXPECT_EQ(writes.size() - first, 29u); // the rest of line 2 and 28 whole lines
}

TEST_P(PasteTest, RemoteThatKeepsEchoingHoldsTheLinesUntilItHasBeenQuietFor30ms)
{
    // The first line is longer than the byte phase, so no CR pause mixes in.
    const QByteArray text = Letters(60) + "\r" + Letters(20) + "\r" + Letters(20) + "\r";
    beforeTick = [&](uint32_t since) {
        // the remote echoes without pause until 1005 ms
        status.LastRxTick = t0 + std::min(since, 1005u);
    };
    Paste(text);
    Run();
    ASSERT_EQ(far.Received(), text);
    const auto writes = Writes();
    // 34 single bytes in the byte phase (echo does not hold bytes there),
    // then nothing until the echo has stopped for more than 30 ms.
    ASSERT_EQ(writes.size(), 34u + 3u);
    EXPECT_EQ(writes[33].first, 495u);
    // at 1035 the quiet is exactly 30 ms, not more
    EXPECT_EQ(writes[34], std::make_pair(1070u, 27));
    EXPECT_EQ(writes[35], std::make_pair(1105u, 21));
    EXPECT_EQ(writes[36], std::make_pair(1140u, 21));
}

TEST_P(PasteTest, LongLineLeavesSeriallyIn255BytePiecesEachAfterItsOwnQuiet)
{
    const QByteArray longLine = QByteArray(599, 'B') + "\r";
    const QByteArray text = "10 REM\r" + longLine;
    // The remote answers the first line at 250 ms, so the byte phase ends
    // waiting; afterwards it echoes each write for 100 ms.
    beforeTick = [&](uint32_t since) {
        uint32_t last = since >= 250 ? 250 : 0;
        for (const FarEnd::Write& w : far.GoodWrites())
            if (w.at - t0 >= 510)
                last = std::min(since, w.at - t0 + 100);
        if (last > 0)
            status.LastRxTick = t0 + last;
    };
    Paste(text);
    Run();
    ASSERT_EQ(far.Received(), text);
    auto writes = Writes();
    ASSERT_GE(writes.size(), 7u);
    writes.erase(writes.begin(), writes.begin() + 7); // "10 REM\r" byte by byte
    if (GetParam() == Link::Serial) {
        // 510; then the echo ends at 610 and the first tick after 640 is 650
        const std::vector<std::pair<uint32_t, int>> expected{{510, 255}, {650, 255}, {790, 90}};
        EXPECT_EQ(writes, expected);
    } else {
        const std::vector<std::pair<uint32_t, int>> expected{{510, 600}};
        EXPECT_EQ(writes, expected);
    }
}

// A program that set CSI ? 2004 takes the paste as one piece: the text goes
// between the brackets a line a tick from the first tick, echo or not, in the
// pump's usual write sizes; an ESC in the text cannot close the bracket early.
TEST_P(PasteTest, BracketedPasteGoesOutBetweenTheBracketsALineATickWithoutWaitingForTheEcho)
{
    RemoteModes modes;
    modes.BracketedPaste = true;
    pump.FollowModes(modes);
    beforeTick = [&](uint32_t since) { status.LastRxTick = t0 + since; }; // echo without pause
    const QByteArray longLine(300, 'L');
    Paste("echo one\x1b[201~\n" + longLine + "\nlast");
    modes.BracketedPaste = false; // the paste keeps the mode it started with
    Run();
    const QByteArray inside = "echo one[201~\r" + longLine + "\rlast";
    ASSERT_EQ(far.Received(), "\x1b[200~" + inside + "\x1b[201~");
    std::vector<std::pair<uint32_t, int>> expected{{0, 6 + 14}, {35, 301}, {70, 4 + 6}};
    if (GetParam() == Link::Serial)
        expected = {{0, 6 + 14}, {35, 255}, {70, 46}, {105, 4 + 6}};
    EXPECT_EQ(Writes(), expected);
    EXPECT_FALSE(pump.Bracketed);

    // the mode off: the old pace, and no brackets
    const qsizetype before = far.Received().size();
    Paste("plain");
    Run();
    EXPECT_EQ(far.Received().mid(before), QByteArray("plain"));
}

TEST_P(PasteTest, TextWithoutCarriageReturnIsOneLine)
{
    const QByteArray text = Letters(800);
    Paste(text);
    Run();
    ASSERT_EQ(far.Received(), text);
    auto writes = Writes();
    writes.erase(writes.begin(), writes.begin() + 34);
    std::vector<std::pair<uint32_t, int>> expected{{510, 766}};
    if (GetParam() == Link::Serial)
        expected = {{510, 255}, {545, 255}, {580, 255}, {615, 1}};
    EXPECT_EQ(writes, expected);
}

TEST_P(PasteTest, ActedOnEscapeSequenceReturnsARunningPasteToTheBytePhase)
{
    QByteArray text;
    for (int n = 0; n < 10; ++n)
        text += Letters(60) + "\r";
    beforeTick = [&](uint32_t since) {
        // between the line ticks at 685 and 720 the remote clears its screen
        if (since == 720) {
            status.LastRxTick = t0 + 700;
            status.PasteStartTick = t0 + 700;
        }
    };
    Paste(text);
    Run();
    ASSERT_EQ(far.Received(), text);
    const auto writes = Writes();
    std::vector<std::pair<uint32_t, int>> after;
    std::copy_if(writes.begin(), writes.end(), std::back_inserter(after),
                 [](const auto& w) { return w.first >= 685 && w.first <= 1250; });
    // A line at 685 ended in a CR, and the sequence was received at 700: the
    // byte phase first waits for 300 ms of quiet, so single bytes go every
    // 15 ms from 1005 through 1200 (500 ms after the sequence), then lines.
    ASSERT_GE(after.size(), 16u);
    EXPECT_EQ(after[0].first, 685u);
    EXPECT_EQ(after[0].second, 61);
    for (size_t i = 1; i <= 14; ++i)
        EXPECT_EQ(after[i], std::make_pair(static_cast<uint32_t>(990 + 15 * i), 1)) << "byte " << i;
    EXPECT_EQ(after[15].first, 1215u);
    EXPECT_GT(after[15].second, 1);
}

TEST_P(PasteTest, NewPasteReplacesTheRunningOneAndCancelStopsIt)
{
    Paste("AAAAAAAAAA");
    for (int i = 0; i < 3; ++i) {
        Tick();
        clock.Advance(15);
    }
    Paste("BBB");
    EXPECT_EQ(pump.PastePos, 1);
    EXPECT_EQ(pump.PasteSize, 3);
    clock.Advance(200);
    Tick();
    EXPECT_EQ(status.PasteStartTick, clock.Now()); // the new paste has its own half second
    EXPECT_EQ(far.Received(), QByteArray("AAAB"));

    // only blanks and controls: nothing to paste, the running one goes on
    Paste("  \t\x1b  ");
    EXPECT_EQ(pump.PasteBuffer, QByteArray("BBB"));
    EXPECT_EQ(pump.PastePos, 2);

    pump.Run(PasteSource::Cancel, QString());
    EXPECT_EQ(pump.PastePos, 0);
    EXPECT_EQ(pump.PasteSize, 0);
    EXPECT_TRUE(pump.PasteBuffer.isEmpty());
    EXPECT_EQ(pump.LastPasted, 'B'); // left as it was
    EXPECT_EQ(Tick(), PastePump::kIdleInterval);
    EXPECT_EQ(far.Received(), QByteArray("AAAB"));

    // cancelling with no paste running changes nothing
    pump.Run(PasteSource::Cancel, QString());
    EXPECT_EQ(pump.PastePos, 0);
    EXPECT_EQ(pump.LastPasted, 'B');
    EXPECT_EQ(pump.Interval(), PastePump::kIdleInterval);
}

TEST_P(PasteTest, FailedSendIsTriedAgainOnALaterTick)
{
    const QByteArray text = "AB\r" + Letters(40) + "\rEF\rGH\r";
    Paste(text);
    EXPECT_EQ(Tick(), 15); // A at 0
    clock.Advance(15);
    far.failNext = 1;
    EXPECT_EQ(Tick(), 15); // B fails at 15
    EXPECT_EQ(pump.PastePos, 2);
    clock.Advance(15);
    EXPECT_EQ(Tick(), 15); // B again at 30
    clock.Advance(15);
    far.failNext = 1;
    EXPECT_EQ(Tick(), 330); // the CR fails at 45, and still the long wait
    EXPECT_EQ(pump.PastePos, 3);
    clock.Advance(330);
    EXPECT_EQ(Tick(), 330); // the CR goes at 375
    EXPECT_EQ(far.Received(), QByteArray("AB\r"));

    clock.Advance(330);
    EXPECT_EQ(Tick(), 35); // 705: line phase, the 40 letters and their CR
    clock.Advance(35);
    far.failNext = 1;
    Tick(); // "EF\r" fails at 740
    EXPECT_EQ(far.Received(), "AB\r" + Letters(40) + "\r");
    clock.Advance(35);
    Tick(); // and goes whole at 775
    EXPECT_EQ(far.Received(), "AB\r" + Letters(40) + "\rEF\r");
    clock.Advance(35);
    Run();
    EXPECT_EQ(far.Received(), text);
    const std::vector<std::pair<uint32_t, int>> expected{{0, 1}, {30, 1}, {375, 1}, {705, 41}, {775, 3}, {810, 3}};
    EXPECT_EQ(Writes(), expected);
}

TEST_P(PasteTest, PasteWaitsUnchangedWhileTheLinkIsDown)
{
    status.LinkState = Offline;
    const uint32_t before = status.PasteStartTick = clock.Now() - 5;
    Paste("HELLO\rWORLD\r");
    for (const int32_t state : {Offline, SerialCheck, Offline}) {
        status.LinkState = state;
        EXPECT_EQ(Tick(), PastePump::kIdleInterval); // as it was
        clock.Advance(100);
    }
    EXPECT_EQ(pump.PastePos, 1);
    EXPECT_EQ(status.PasteStartTick, before);
    EXPECT_TRUE(far.writes.empty());

    status.LinkState = Online();
    const uint32_t back = clock.Now();
    EXPECT_EQ(Tick(), 15);
    EXPECT_EQ(status.PasteStartTick, back);
    EXPECT_EQ(far.Received(), QByteArray("H"));

    // dropped mid-way for two seconds: it goes on from the byte that had not
    // gone out, in the line phase because the half second is long over
    clock.Advance(15);
    status.LinkState = Offline;
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(Tick(), 15);
        clock.Advance(100);
    }
    status.LinkState = Online();
    EXPECT_EQ(Tick(), 35);
    EXPECT_EQ(far.Received(), QByteArray("HELLO\r"));
    clock.Advance(35);
    Tick();
    EXPECT_EQ(far.Received(), QByteArray("HELLO\rWORLD\r"));
}

TEST_P(PasteTest, EndOfThePasteClearsItAndTheNextTickIdles)
{
    Paste("OK\r");
    Run();
    EXPECT_EQ(far.Received(), QByteArray("OK\r"));
    EXPECT_EQ(pump.PastePos, 0);
    EXPECT_EQ(pump.PasteSize, 0);
    EXPECT_TRUE(pump.PasteBuffer.isEmpty());
    EXPECT_EQ(pump.LastPasted, 0);
    EXPECT_EQ(pump.Interval(), 330); // the tick that ended it still had the CR's interval
    EXPECT_EQ(Tick(), PastePump::kIdleInterval);
    EXPECT_EQ(pump.Interval(), PastePump::kIdleInterval);
}

// A remote BASIC machine on a 9600-baud line: every byte takes 1.04 ms on
// the wire, and each is echoed 1.04 ms after it arrived.
class EchoingBasic {
public:
    static constexpr double kByteMs = 10.0 * 1000.0 / 9600.0;

    void Arrive(uint32_t sentAt, size_t bytes)
    {
        for (size_t i = 0; i < bytes; ++i) {
            wireFree_ = std::max(wireFree_, static_cast<double>(sentAt)) + kByteMs;
            echoes_.push_back(wireFree_ + kByteMs);
        }
    }
    // The tick of the last echo heard by `now`, if any yet.
    std::optional<uint32_t> LastEchoBy(uint32_t now) const
    {
        std::optional<uint32_t> last;
        for (auto it = echoes_.rbegin(); it != echoes_.rend(); ++it) {
            if (*it <= now) {
                last = static_cast<uint32_t>(std::floor(*it));
                break;
            }
        }
        return last;
    }
    double EchoEnd() const { return echoes_.empty() ? 0 : echoes_.back(); }

private:
    double wireFree_ = 0;
    std::vector<double> echoes_;
};

TEST(PasteBasicProgram, ArrivesCompleteAndInOrderAtAnEchoingRemote)
{
    // from a file, as the operator would paste it; LF line ends, one
    // indented, one with a tab, some long
    QByteArray program;
    QByteArray expected;
    for (int n = 10; n <= 3000; n += 10) {
        QByteArray line = QByteArray::number(n) + " PRINT \"LINE " + QByteArray::number(n) + "\"";
        if (n % 70 == 0)
            line += ": REM " + QByteArray(120, 'x');
        if (n % 130 == 0)
            line += "   "; // trailing blanks go
        program += line + "\n";
        expected += line.trimmed() + "\r";
    }
    program.replace("10 PRINT \"LINE 10\"", "10 PRINT\t\"LINE 10\"");
    expected.replace("10 PRINT \"LINE 10\"", "10 PRINT\"LINE 10\"");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prog.bas"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(program);
    }

    // near the 32-bit wrap of the tick counter
    FakeClock clock{0xFFFFF000u};
    LinkStatus status;
    status.LinkState = SerialOnline;
    status.LastRxTick = clock.Now() - 10000;
    ScriptedDialogs dialogs;
    dialogs.openAnswers.push_back(path);
    FarEnd far{clock};
    PastePump pump{status, far, clock, dialogs};
    pump.Run(PasteSource::TextFile, dir.path());
    ASSERT_EQ(pump.PasteBuffer, expected);

    EchoingBasic remote;
    const uint32_t start = clock.Now();
    uint32_t elapsed = 0;
    size_t seenWrites = 0;
    int ticks = 0;
    while (pump.PastePos != 0 && ticks < 100000) {
        if (const auto echo = remote.LastEchoBy(elapsed))
            status.LastRxTick = start + *echo;
        const int interval = pump.Step();
        far.Collect();
        for (; seenWrites < far.writes.size(); ++seenWrites) {
            const FarEnd::Write& w = far.writes[seenWrites];
            // nothing goes out while the remote is still echoing a line
            if (w.size > 1) {
                EXPECT_GT(static_cast<double>(elapsed), remote.EchoEnd() + 30.0) << "write at " << elapsed;
            }
            remote.Arrive(elapsed, static_cast<size_t>(w.size));
        }
        clock.Advance(static_cast<uint32_t>(interval));
        elapsed += static_cast<uint32_t>(interval);
        ++ticks;
    }
    EXPECT_EQ(pump.PastePos, 0);
    EXPECT_EQ(far.Received(), expected);
    // 300 lines, each echoed in roughly 30 to 170 ms: well under a minute
    EXPECT_LT(elapsed, 60000u);
}

// ----- preparing the text ---------------------------------------------------

class PrepareTest : public ::testing::Test {
protected:
    enum Source { Clipboard, File };

    void Prepare(Source source, const QByteArray& input)
    {
        if (source == Clipboard) {
            QGuiApplication::clipboard()->setText(QString::fromLatin1(input));
            pump.Run(PasteSource::Clipboard, QString());
        } else {
            const QString path = dir.filePath(QStringLiteral("paste.txt"));
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(input);
            f.close();
            dialogs.openAnswers.push_back(path);
            pump.Run(PasteSource::TextFile, dir.path());
        }
    }

    QTemporaryDir dir;
    FakeClock clock;
    LinkStatus status;
    ScriptedDialogs dialogs;
    struct NoLinks final : PasteLinks {
        bool SerialWrite(const ShortString&) override { return true; }
        bool NetworkSend(std::string_view) override { return true; }
    } links;
    PastePump pump{status, links, clock, dialogs};
};

TEST_F(PrepareTest, TextIsCleanedToCarriageReturnLinesWithoutControlsOrTrailingBlanks)
{
    struct Case {
        const char* what;
        Source source;
        QByteArray input;
        QByteArray buffer; // empty: no paste starts
    };
    const Case cases[] = {
        {"CR LF lines", Clipboard, "10 A\r\n20 B\r\n", "10 A\r20 B\r"},
        {"bare LF lines", Clipboard, "10 A\n20 B\n", "10 A\r20 B\r"},
        {"bare CR lines", Clipboard, "10 A\r20 B\r", "10 A\r20 B\r"},
        {"LF CR is two line ends", Clipboard, "A\n\rB", "A\r\rB"},
        {"CR CR LF keeps both CRs", Clipboard, "A\r\r\nB", "A\r\rB"},
        {"tab removed, not widened", Clipboard, "10\tPRINT", "10PRINT"},
        {"escape and other controls removed", Clipboard, QByteArray("A\x1b[2J\x01\x07\x0b\x0c\x1f" "B"), "A[2JB"},
        {"bytes 127 and above stay", Clipboard, "A\x7f\xe9\xff", "A\x7f\xe9\xff"},
        {"trailing blanks of every line", Clipboard, "A   \r\nB \nC", "A\rB\rC"},
        {"blanks before a removed control", Clipboard, "A \t \r\nB", "A\rB"},
        {"blanks at the end of the text", Clipboard, "A\rB    ", "A\rB"},
        {"blank lines stay", Clipboard, "A\r\n\r\n   \r\nB", "A\r\r\rB"},
        {"leading blanks stay", Clipboard, "  A", "  A"},
        {"only blanks and controls", Clipboard, " \t\x1b \r\n  \n", "\r\r"},
        {"only blanks and tabs", Clipboard, "  \t  ", ""},
        {"empty clipboard text", Clipboard, "", ""},
        {"clipboard: last line without line end", Clipboard, "10 A\r\n20 B", "10 A\r20 B"},
        {"file: last line without line end gets one", File, "10 A\r\n20 B", "10 A\r20 B\r"},
        {"file: CR LF, LF and CR lines", File, "A\r\nB\nC\rD", "A\rB\rC\rD\r"},
        {"file: trailing line end makes no extra line", File, "A\n", "A\r"},
        {"file: empty lines kept", File, "A\n\nB\n", "A\r\rB\r"},
        {"file: a NUL ends the text", File, QByteArray("A\nB\0C\nD\n", 8), "A\rB\r"},
        {"file: NUL first", File, QByteArray("\0A\n", 3), ""},
        {"file: empty", File, "", ""},
        {"file: only blanks", File, "   \n \n", "\r\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pump.Run(PasteSource::Cancel, QString());
        Prepare(c.source, c.input);
        EXPECT_EQ(pump.PasteBuffer, c.buffer);
        EXPECT_EQ(pump.PasteSize, c.buffer.size());
        EXPECT_EQ(pump.PastePos, c.buffer.isEmpty() ? 0 : 1);
        if (c.source == Clipboard) {
            EXPECT_EQ(CleanPasteText(c.input), c.buffer);
        }
    }
}

TEST_F(PrepareTest, ClipboardCharactersBecomeTheFontsBytesOrQuestionMarks)
{
    // a CP437-like font: é is 130, ü is 129, the box corner 218; no €
    pump.SetCharset([](QChar ch) -> std::optional<uint8_t> {
        switch (ch.unicode()) {
        case 0x00E9: return 130;
        case 0x00FC: return 129;
        case 0x250C: return 218;
        default: return std::nullopt;
        }
    });
    QGuiApplication::clipboard()->setText(QStringLiteral("caf\u00e9 \u00fc\u250c\u20ac \U0001F600!\r\n"));
    pump.Run(PasteSource::Clipboard, QString());
    EXPECT_EQ(pump.PasteBuffer, QByteArray("caf\x82 \x81\xda? ?!\r"));

    // without a character set: Latin-1
    PastePump plain{status, links, clock, dialogs};
    QGuiApplication::clipboard()->setText(QStringLiteral("\u00e9\u20ac"));
    plain.Run(PasteSource::Clipboard, QString());
    EXPECT_EQ(plain.PasteBuffer, QByteArray("\xe9?"));
}

TEST_F(PrepareTest, ClipboardWithoutTextStartsNothing)
{
    QGuiApplication::clipboard()->clear();
    pump.Run(PasteSource::Clipboard, QString());
    EXPECT_EQ(pump.PastePos, 0);
}

TEST_F(PrepareTest, OpenDialogOffersBasicAndTextFilesFirstFromTheFolderItIsGiven)
{
    pump.Run(PasteSource::TextFile, QStringLiteral("/opt/tarnwick"));
    ASSERT_EQ(dialogs.fileOptions.size(), 1u);
    EXPECT_EQ(dialogs.fileOptions[0].defaultExtension, QStringLiteral("txt"));
    EXPECT_EQ(dialogs.fileOptions[0].filter,
              QStringLiteral("BASIC and text files (*.bas *.BAS *.txt)|*.bas;*.BAS;*.txt|Text Files (*.TXT)|*.txt|"
                             "Basic Files (*.BAS)|*.bas|All Files (*.*)|*.*|All files (*)|*"));
    EXPECT_EQ(dialogs.fileOptions[0].startFolder, QStringLiteral("/opt/tarnwick"));
    EXPECT_EQ(pump.PastePos, 0); // cancelled
}

TEST_F(PrepareTest, UnreadableFilesStartNothingAndLeaveARunningPaste)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("RUN\r\n"));
    pump.Run(PasteSource::Clipboard, QString());
    ASSERT_EQ(pump.PasteBuffer, QByteArray("RUN\r"));

    const QString fifo = dir.filePath(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString big = dir.filePath(QStringLiteral("big.txt"));
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const QByteArray line = QByteArray(1023, 'A') + "\n";
        for (int i = 0; i < 16 * 1024 + 1; ++i)
            f.write(line);
    }
    for (const QString& path : {dir.filePath(QStringLiteral("missing.txt")), dir.path(), fifo, big}) {
        SCOPED_TRACE(path.toStdString());
        dialogs.openAnswers.push_back(path);
        pump.Run(PasteSource::TextFile, dir.path());
        EXPECT_EQ(pump.PasteBuffer, QByteArray("RUN\r"));
        EXPECT_EQ(pump.PastePos, 1);
    }
}

TEST_F(PrepareTest, AFileThatCannotBeReadOrIsTooLargeSaysSo)
{
    // One byte more than may be pasted, and no NUL to end the text early.
    const QString big = dir.filePath(QStringLiteral("big.txt"));
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(QByteArray(PastePump::kMaxPasteBytes + 1, 'A')), PastePump::kMaxPasteBytes + 1);
    }
    struct Case {
        const char* what;
        QString path;
        QString text; // empty: no message
    };
    const QString missing = dir.filePath(QStringLiteral("gone.bas"));
    const Case cases[] = {
        {"a file gone since the dialog", missing,
         QStringLiteral("Paste error: cannot read ") + missing + QStringLiteral("\r(2)  \"No such file or directory\"")},
        {"a folder", dir.path(),
         QStringLiteral("Paste error: cannot read ") + dir.path() + QStringLiteral("\r(21)  \"Is a directory\"")},
        {"more than can be pasted", big,
         QStringLiteral("Paste error: ") + big + QStringLiteral(" is larger than 16 MiB, too large to paste")},
        {"an empty file is no failure", QStringLiteral("/dev/null"), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs.messages.clear();
        dialogs.openAnswers.push_back(c.path);
        EXPECT_EQ(pump.Run(PasteSource::TextFile, dir.path()), c.path);
        EXPECT_EQ(pump.PastePos, 0);
        if (c.text.isEmpty()) {
            EXPECT_TRUE(dialogs.messages.empty());
            continue;
        }
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_EQ(dialogs.messages[0].text, c.text);
        EXPECT_EQ(dialogs.messages[0].type, MsgType::Error);
        EXPECT_EQ(dialogs.messages[0].buttons, MsgButtons::Ok);
        EXPECT_TRUE(dialogs.messages[0].help.startsWith(QStringLiteral("Nothing was pasted")));
    }
}

TEST_F(PrepareTest, AClipboardTextTooLargeToPasteSaysSo)
{
    QGuiApplication::clipboard()->setText(QString(PastePump::kMaxPasteBytes + 1, QLatin1Char('A')));
    pump.Run(PasteSource::Clipboard, QString());
    EXPECT_EQ(pump.PastePos, 0);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text,
              QStringLiteral("Paste error: the clipboard text is larger than 16 MiB, too large to paste"));
    QGuiApplication::clipboard()->clear();
}

TEST_F(PrepareTest, DeviceFilesAreReadOnlyUpToTheirFirstNul)
{
    dialogs.openAnswers.push_back(QStringLiteral("/dev/zero"));
    pump.Run(PasteSource::TextFile, dir.path());
    EXPECT_EQ(pump.PastePos, 0);
}

} // namespace
