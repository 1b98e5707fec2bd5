// The far end of the serial line hangs up: the master of the terminal's
// pseudo-terminal closes, as a test board's or a serial server's pty does
// when it goes away (an unplugged USB adapter's tty fails the same way
// before the USB watch hears of it). The slave is then hung up: FIONREAD,
// writes and the termios calls fail with EIO, poll(2) reports POLLHUP, and
// read(2) returns 0 as it does for "nothing yet" on a port set up with
// VMIN=0 and VTIME=0, so the zero alone tells nothing.
//
// Through the terminal: online, the next poll takes the link offline with
// the words for a lost adapter, and the reconnect waits for the port as
// for one that vanished; mid-file, the transfer ends on that same poll as
// link lost, a file arriving stays as NAME.part and no lrzsz child of ours
// is left.
#include "support/line_relay.h"
#include "support/lrzsz_peer.h"
#include "support/terminal_rig.h"
#include "support/transfer_wire.h"

#include "link/serial_help.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

const QString kMode = QStringLiteral("baud=115200 parity=n data=8 stop=1");
const QString kHungUp = QStringLiteral("Serial I/O error: ClearCommError failed\r(5)  \"Input/output error\"");

// ---------------------------------------------------------------------------
// Online, no transfer.

// A pty whose slave nobody holds, under a link of a fixed name, as a serial
// server publishes its port: the terminal opens the link. The server going
// away closes the master; started again, the link names a new pty.
class ServerPort {
public:
    explicit ServerPort(const QString& dir) : path_((dir + QStringLiteral("/ttyBOARD")).toStdString()) { Start(); }
    ~ServerPort() { GoAway(); }
    ServerPort(const ServerPort&) = delete;
    ServerPort& operator=(const ServerPort&) = delete;

    QString Path() const { return QString::fromStdString(path_); }
    int Master() const { return master_; }
    void Start()
    {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(master_, 0);
        ASSERT_EQ(::grantpt(master_), 0);
        ASSERT_EQ(::unlockpt(master_), 0);
        ::unlink(path_.c_str());
        ASSERT_EQ(::symlink(::ptsname(master_), path_.c_str()), 0);
    }
    void GoAway()
    {
        if (master_ >= 0)
            ::close(master_);
        master_ = -1;
    }

private:
    std::string path_;
    int master_ = -1;
};

struct OnlineCase {
    const char* name;
    bool reconnect;
};

class HungUpOnline : public ::testing::TestWithParam<OnlineCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        if (GetParam().reconnect)
            rig.terminal.ToggleReconnect();
        Parts(rig.terminal).Serial().SerialOpen(port.Path(), kMode);
        ASSERT_EQ(Status().LinkState, SerialOnline);
        Parts(rig.terminal).PathWait().Remember(); // as CONNECT does once online
    }
    LinkStatus& Status() { return Parts(rig.terminal).Status(); }
    // One status tick of the window, 15 ms on the clock.
    void Tick(uint32_t ms = 15)
    {
        rig.clock.Advance(ms);
        rig.terminal.TimerFired(WindowTimer::StatusTick);
    }
    // Ticks until bytes sent at the master are in the ring: the pty hands
    // them over asynchronously, so a bounded real wait between ticks.
    bool TickUntilReceived(uint32_t before)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        for (;;) {
            Tick();
            if (Parts(rig.terminal).Ring().Count() > before)
                return true;
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            ::poll(nullptr, 0, 2);
        }
    }

    QTemporaryDir folder;
    ServerPort port{folder.path()};
    TerminalRig rig;
};

INSTANTIATE_TEST_SUITE_P(Reconnect, HungUpOnline,
                         ::testing::Values(OnlineCase{"Off", false}, OnlineCase{"On", true}),
                         [](const ::testing::TestParamInfo<OnlineCase>& info) { return info.param.name; });

TEST_P(HungUpOnline, TheNextPollTakesTheLinkOfflineAndTellsTheOperator)
{
    const bool reconnect = GetParam().reconnect;
    // Bytes before the hang-up are read as ever; a quiet line is no hang-up.
    ASSERT_EQ(::write(port.Master(), "up", 2), 2);
    EXPECT_TRUE(TickUntilReceived(0));
    for (int i = 0; i < 5; ++i)
        Tick();
    ASSERT_EQ(Status().LinkState, SerialOnline) << "a line with nothing to read stays up";

    port.GoAway();
    Tick();
    EXPECT_EQ(Status().LinkState, Offline) << "one poll after the hang-up";
    EXPECT_FALSE(Parts(rig.terminal).Serial().IsOpen());
    Tick(); // the loss is followed up on the poll after it
    EXPECT_EQ(Parts(rig.terminal).PathWait().Waiting(), reconnect);
    const ParkedMessage parked = Status().PendingErrorText.TakeMessage();
    EXPECT_EQ(parked.text, kHungUp);
    const QString device = QString::fromStdString(SerialDevicePath(port.Path()));
    EXPECT_EQ(parked.help, reconnect ? ReconnectWaitHelp(port.Path()) : InUseFailureHelp(device, EIO));

    if (!reconnect)
        return;
    // The server comes back: the port is reopened at its rate, unasked.
    port.Start();
    for (int i = 0; i < 40 && Status().LinkState != SerialOnline; ++i)
        Tick(AdapterReconnect::kLookMs);
    EXPECT_EQ(Status().LinkState, SerialOnline);
    EXPECT_EQ(Parts(rig.terminal).Serial().OpenedMode, kMode);
    ASSERT_EQ(::write(port.Master(), "back", 4), 4);
    EXPECT_TRUE(TickUntilReceived(Parts(rig.terminal).Ring().Count())) << "the reopened port is read";
}

// ---------------------------------------------------------------------------
// Mid-file, against lrzsz on a board.

struct MidFileCase {
    const char* name;
    MenuId row;
    const char* far;                 // lrzsz's program on the board
    std::vector<std::string> args;   // its arguments; the file is big.bin
    const char* message;             // how the parked message begins
};

const MidFileCase kMidFileCases[] = {
    {"YmodemReceive", MenuId::ReceiveYmodem, "sb", {"-q", "--", "big.bin"}, "YMODEM receive: The link was lost"},
    {"YmodemSend", MenuId::SendYmodem, "rb", {"-q"}, "YMODEM send: The link was lost"},
    {"ZmodemReceive", MenuId::ReceiveZmodem, "sz", {"-q", "-b", "--", "big.bin"},
     "ZMODEM receive: The link was lost"},
    {"ZmodemSend", MenuId::SendZmodem, "rz", {"-q", "-b"}, "ZMODEM send: The link was lost"},
};

// The terminal on the slave of `line`; lrzsz on a board's console, the
// slave of a second pair; a cable (a relay) between the two masters, as a
// serial server carries a board's UART. The server going away stops the
// cable and closes the master of the terminal's pty.
class HungUpMidFile : public ::testing::TestWithParam<MidFileCase> {
protected:
    void SetUp() override
    {
        if (!LrzszInstalled())
            GTEST_SKIP() << "lrzsz is not installed (apt install lrzsz)";
        ASSERT_TRUE(ours.isValid() && theirs.isValid());
        Parts(rig.terminal).Serial().SerialOpen(line.Name(), kMode);
        ASSERT_EQ(Parts(rig.terminal).Status().LinkState, SerialOnline);
        termios raw;
        ::tcgetattr(board.Slave(), &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(board.Slave(), TCSANOW, &raw);
        cable = std::make_unique<LineRelay>(line.Master(), board.Master());
    }
    void TearDown() override
    {
        if (far > 0 && !ReapedNow(far, farExited, farCode)) {
            ::kill(far, SIGKILL);
            ::waitpid(far, nullptr, 0);
        }
    }
    bool Transferring() { return rig.terminal.MenuNow().transferring; }
    void Choose(MenuId id) { rig.terminal.RunMenuCommand(MenuRowOf(id), {}); }
    std::string Parked() { return Parts(rig.terminal).Status().PendingErrorText.Peek().toStdString(); }
    // One round of the window's timers, the fake clock following the real
    // one, which lrzsz keeps.
    void Round()
    {
        QCoreApplication::processEvents();
        rig.terminal.TimerFired(WindowTimer::StatusTick);
        rig.terminal.TimerFired(WindowTimer::TransferTick);
        pollfd none{-1, 0, 0};
        ::poll(&none, 1, 1); // lrzsz's turn
        const auto now = std::chrono::steady_clock::now();
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - lastRound_).count();
        rig.clock.Advance(uint32_t(ms));
        lastRound_ += std::chrono::milliseconds(ms);
    }
    void HangUp()
    {
        cable.reset();
        line.CloseMaster();
    }

    QTemporaryDir ours;   // the terminal's files
    QTemporaryDir theirs; // the board's
    PtyPair line;
    PtyPair board;
    std::unique_ptr<LineRelay> cable;
    TerminalRig rig;
    pid_t far = -1;
    bool farExited = false;
    int farCode = -1;

private:
    std::chrono::steady_clock::time_point lastRound_ = std::chrono::steady_clock::now();
};

INSTANTIATE_TEST_SUITE_P(Ways, HungUpMidFile, ::testing::ValuesIn(kMidFileCases),
                         [](const ::testing::TestParamInfo<MidFileCase>& info) { return info.param.name; });

TEST_P(HungUpMidFile, EndsAtOnceAsLinkLost)
{
    const MidFileCase& c = GetParam();
    const bool receiving = c.row == MenuId::ReceiveYmodem || c.row == MenuId::ReceiveZmodem;
    if (c.row == MenuId::ReceiveZmodem || c.row == MenuId::SendZmodem)
        if (!ZmodemAvailable())
            GTEST_SKIP() << "lrzsz's sz and rz are not installed";
    const std::string& from = receiving ? theirs.path().toStdString() : ours.path().toStdString();
    const std::string& to = receiving ? ours.path().toStdString() : theirs.path().toStdString();
    WriteFile(from + "/big.bin", TestBytes(4 << 20, 37));
    if (receiving) {
        rig.dialogs.folderAnswers.push_back(ours.path());
        Choose(c.row);
        far = SpawnLrzsz(c.far, c.args, from, board.Slave());
    } else {
        far = SpawnLrzsz(c.far, c.args, to, board.Slave());
        rig.dialogs.openManyAnswers.push_back(QStringList{ours.filePath(QStringLiteral("big.bin"))});
        Choose(c.row);
    }
    ASSERT_GT(far, 0);
    ASSERT_TRUE(Transferring()) << Parked();

    // Well into the file, so that blocks have come and gone both ways.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        Round();
        const std::optional<TransferFigures> shown = rig.terminal.TransferShown();
        if (shown && std::atoll(shown->bytes.c_str()) >= 200000)
            break;
        ASSERT_TRUE(Transferring()) << "ended before the hang-up: " << Parked();
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the transfer did not get going";
    }

    HangUp();
    rig.terminal.TimerFired(WindowTimer::StatusTick); // the one poll it may take
    EXPECT_FALSE(Transferring()) << "the transfer waits for its own timeouts";
    EXPECT_EQ(Parts(rig.terminal).Status().LinkState, Offline);
    EXPECT_EQ(Parked().rfind(c.message, 0), 0u) << Parked();
    EXPECT_EQ(OurLrzszChildren(far), std::vector<pid_t>{}) << "an rz or sz of ours left running";
    if (receiving) {
        EXPECT_TRUE(QFileInfo::exists(ours.filePath(QStringLiteral("big.bin.part"))))
            << QDir(ours.path()).entryList(QDir::Files).join(' ').toStdString();
        EXPECT_FALSE(QFileInfo::exists(ours.filePath(QStringLiteral("big.bin"))));
        EXPECT_NE(Parked().find("big.bin.part"), std::string::npos) << "the .part is said: " << Parked();
    }
    // Later ticks find nothing left to do and the link stays down.
    for (int i = 0; i < 5; ++i)
        Round();
    EXPECT_EQ(Parts(rig.terminal).Status().LinkState, Offline);
}

} // namespace
