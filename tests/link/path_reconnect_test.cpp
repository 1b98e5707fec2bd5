// Reconnecting by path: a port that is no USB adapter, lost, is waited for
// at the name the operator chose. The rules of the looks and the opens with
// the serial seam's fake and a fake clock; then a real pty bridge (socat)
// killed and started again under the same link, twenty times.
#include "link/path_reconnect.h"

#include "link/serial_link.h"
#include "support/fake_clock.h"
#include "support/link_helpers.h"
#include "support/scripted_dialogs.h"
#include "support/scripted_serial_os.h"
#include "support/terminal_rig.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <dirent.h>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

class PathWaitRules : public ::testing::Test {
protected:
    void SetUp() override
    {
        link.SerialOpen(QStringLiteral("/dev/serial/by-path/board"), QStringLiteral("baud=57600 parity=e data=7 stop=1"));
        ASSERT_EQ(status.LinkState, SerialOnline);
        wait.Remember();
        status.LinkState = Offline; // the port went away
        link.SerialClose();
        wait.PortLost();
        ASSERT_TRUE(wait.Waiting());
    }
    // `ms` of 15 ms ticks; the number of opens tried meanwhile.
    int Ticks(uint32_t ms)
    {
        const int before = os.Count("Open");
        for (uint32_t t = 0; t < ms; t += 15) {
            clock.Advance(15);
            wait.Tick();
        }
        return os.Count("Open") - before;
    }

    FakeClock clock{5000};
    ScriptedDialogs dialogs;
    ScriptedSerialOs os;
    LinkStatus status;
    SerialLink link{status, clock, dialogs, os};
    PathReconnect wait{status, link, os, clock};
};

TEST_F(PathWaitRules, OnlyADeviceThatMayBeOpenedAndIsNotHeldHereIsOpened)
{
    for (const PortPresence p : {PortPresence::Absent, PortPresence::NotADevice, PortPresence::NotPermitted,
                                 PortPresence::HeldHere}) {
        SCOPED_TRACE(static_cast<int>(p));
        os.presence = p;
        EXPECT_EQ(Ticks(3000), 0);
        EXPECT_TRUE(wait.Waiting());
        EXPECT_EQ(status.LinkState, Offline);
    }
    EXPECT_EQ(wait.WaitingFor(), QStringLiteral("/dev/serial/by-path/board"));
    EXPECT_TRUE(status.PendingErrorText.Peek().isEmpty()) << "waiting is no failure";

    os.presence = PortPresence::Ready;
    clock.Advance(15);
    const bool online = wait.Tick() || (Ticks(250), status.LinkState == SerialOnline);
    EXPECT_TRUE(online) << "within a look of 250 ms";
    EXPECT_FALSE(wait.Waiting());
    EXPECT_EQ(os.Paths().back(), "/dev/serial/by-path/board") << "at the same path";
    EXPECT_EQ(link.SerialBaud, 57600u) << "with the last open's mode";
    EXPECT_EQ(link.LineInForce.dataBits, 7);
    EXPECT_EQ(link.LineInForce.parity, Parity::Even);
}

TEST_F(PathWaitRules, LooksEveryQuarterSecondThenEveryTwoSecondsAfterThreeRefusedOpens)
{
    os.Script("Open", EBUSY, 5);
    EXPECT_EQ(Ticks(750), 3) << "every 250 ms while the device refuses";
    EXPECT_EQ(Ticks(1740), 0) << "then none for two seconds";
    EXPECT_EQ(Ticks(60), 1);
    EXPECT_EQ(Ticks(2000), 1);
    EXPECT_EQ(status.LinkState, Offline);
    EXPECT_EQ(Ticks(2000), 1) << "the sixth open works";
    EXPECT_EQ(status.LinkState, SerialOnline);
    EXPECT_FALSE(wait.Waiting());
}

TEST_F(PathWaitRules, EndsWhenStoppedOrWhenTheLinkIsInUseSomeOtherWay)
{
    os.presence = PortPresence::Absent;
    wait.Stop();
    os.presence = PortPresence::Ready;
    EXPECT_EQ(Ticks(1000), 0);
    EXPECT_FALSE(wait.Waiting());

    wait.PortLost();
    status.LinkState = NetworkOnline; // the operator connected elsewhere
    EXPECT_EQ(Ticks(1000), 0);
    EXPECT_FALSE(wait.Waiting());
}

// The look at the path on the real file system: the link followed anew to
// what it points at now.
TEST(PortPresence, FollowsTheLinkToACharacterDeviceNotHeldHere)
{
    QTemporaryDir dir;
    const std::string link = dir.filePath(QStringLiteral("port")).toStdString();
    EXPECT_EQ(PortPresenceOf(link), PortPresence::Absent);

    const std::string file = dir.filePath(QStringLiteral("file")).toStdString();
    ASSERT_TRUE(QFile(QString::fromStdString(file)).open(QIODevice::WriteOnly));
    ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
    EXPECT_EQ(PortPresenceOf(link), PortPresence::NotADevice);

    // A pty whose slave nobody opened, as a bridge leaves it.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string slave = ::ptsname(master);
    ASSERT_EQ(::unlink(link.c_str()), 0);
    ASSERT_EQ(::symlink(slave.c_str(), link.c_str()), 0);
    EXPECT_EQ(PortPresenceOf(link), PortPresence::Ready);

    const int held = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    EXPECT_EQ(PortPresenceOf(link), PortPresence::HeldHere) << "this program has it open already";
    ::close(held);
    EXPECT_EQ(PortPresenceOf(link), PortPresence::Ready);

    ::close(master);
    EXPECT_EQ(PortPresenceOf(link), PortPresence::Absent) << "a link left pointing at nothing";
}

// ----- a real pty bridge

// socat's two ptys, each under a link of a fixed name: the terminal opens one
// link, the test plays the board at the other. Started again, the links
// point at new /dev/pts entries.
class SocatBridge {
public:
    explicit SocatBridge(const QString& dir)
        : port_(dir + QStringLiteral("/ttyBOARD")), peer_(dir + QStringLiteral("/peer"))
    {
    }
    ~SocatBridge() { Stop(); }

    static QString Program() { return QStandardPaths::findExecutable(QStringLiteral("socat")); }
    QString Port() const { return port_; }

    bool Start()
    {
        process_.start(Program(), {QStringLiteral("PTY,raw,echo=0,link=") + port_,
                                   QStringLiteral("PTY,raw,echo=0,link=") + peer_});
        if (!process_.waitForStarted(5000))
            return false;
        // Real time: socat makes its links when it is ready, bounded here.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!(QFileInfo::exists(port_) && QFileInfo::exists(peer_))) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    // The bridge goes away as a restarted service's does: SIGTERM, and its
    // links removed.
    void Stop()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        process_.waitForFinished(5000);
        QFile::remove(port_);
        QFile::remove(peer_);
    }
    // The board sends `bytes` through the other pty.
    bool PeerSends(const std::string& bytes)
    {
        const int fd = ::open(peer_.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        ::close(fd);
        return ok;
    }

private:
    QString port_;
    QString peer_;
    QProcess process_;
};

int OpenDescriptors()
{
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(dir))
            count += entry->d_name[0] != '.';
        ::closedir(dir);
    }
    return count;
}

class NoDialog final : public ConnectDialogRunner {
public:
    int Run(QString&, QString&) override { return 0; }
};

TEST(PathReconnectOverSocat, TheBridgeKilledAndStartedAgainIsReopenedWithinASecondTwentyTimes)
{
    if (SocatBridge::Program().isEmpty())
        GTEST_SKIP() << "socat is not installed (apt-get install socat)";
    QTemporaryDir dir;
    SocatBridge bridge(dir.path());
    ASSERT_TRUE(bridge.Start());

    TerminalRig rig;
    Terminal& terminal = rig.terminal;
    terminal.ToggleReconnect();
    // A pty keeps no frame but 8N1; the flow control is the line it keeps.
    rig.dialogs.inputAnswers.push_back(bridge.Port() + QStringLiteral(":57600:8N1:xonxoff"));
    NoDialog none;
    terminal.ConnectOrDisconnect(true, none); // Shift+CONNECT, the target typed
    ASSERT_EQ(Parts(terminal).Status().LinkState, SerialOnline)
        << (rig.dialogs.messages.empty() ? QString() : rig.dialogs.messages[0].text).toStdString();
    const auto tick = [&] {
        rig.clock.Advance(15);
        terminal.SerialPoll();
    };
    // A real pty hands bytes over asynchronously: real time, bounded.
    const auto receives = [&](const std::string& bytes) {
        if (!bridge.PeerSends(bytes))
            return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (Parts(terminal).Ring().Count() < bytes.size() && std::chrono::steady_clock::now() < deadline) {
            terminal.SerialPoll();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return Parts(terminal).Ring().Count() >= bytes.size();
    };
    ASSERT_TRUE(receives("hi"));
    Parts(terminal).Ring().Reset();
    const int descriptors = OpenDescriptors();

    for (int round = 1; round <= 20; ++round) {
        SCOPED_TRACE(round);
        bridge.Stop();
        for (int i = 0; i < 20 && Parts(terminal).Status().LinkState != Offline; ++i)
            tick();
        ASSERT_EQ(Parts(terminal).Status().LinkState, Offline) << "the hang-up ends the link";
        tick(); // the next tick sees why, and the wait begins
        EXPECT_EQ(Parts(terminal).PathWait().WaitingFor(), bridge.Port());
        EXPECT_TRUE(terminal.MenuNow().reconnectWaiting) << "DISCONNECT ends the wait";
        if (round == 1) {
            EXPECT_TRUE(Parts(terminal).Status().PendingErrorText.PeekHelp().contains(
                QStringLiteral("Tarnwick is waiting for it")));
            EXPECT_FALSE(Parts(terminal).Status().PendingErrorText.PeekHelp().contains(QStringLiteral("CONNECT.")));
        }
        DrainTick(terminal); // the message shown and closed
        for (int i = 0; i < 100; ++i)
            tick(); // away for a while
        ASSERT_TRUE(Parts(terminal).PathWait().Waiting());

        ASSERT_TRUE(bridge.Start());
        uint32_t waited = 0;
        while (Parts(terminal).Status().LinkState != SerialOnline && waited < 5000) {
            tick();
            waited += 15;
        }
        ASSERT_EQ(Parts(terminal).Status().LinkState, SerialOnline);
        EXPECT_LE(waited, 1000u) << "within a second of coming back";
        EXPECT_EQ(Parts(terminal).Serial().SerialPortName, bridge.Port()) << "by the operator's name";
        EXPECT_EQ(Parts(terminal).Serial().SerialBaud, 57600u);
        EXPECT_EQ(Parts(terminal).Serial().LineInForce.flow, FlowControl::XonXoff);
        ASSERT_TRUE(receives("ok")) << "the new pty is the one read";
        Parts(terminal).Ring().Reset();
        EXPECT_EQ(OpenDescriptors(), descriptors) << "no descriptor left behind";
    }

    // DISCONNECT while waiting ends the wait.
    bridge.Stop();
    for (int i = 0; i < 20 && Parts(terminal).Status().LinkState != Offline; ++i)
        tick();
    tick();
    ASSERT_TRUE(Parts(terminal).PathWait().Waiting());
    terminal.ConnectOrDisconnect(false, none);
    EXPECT_FALSE(terminal.MenuNow().reconnectWaiting);
    ASSERT_TRUE(bridge.Start());
    for (int i = 0; i < 100; ++i)
        tick();
    EXPECT_EQ(Parts(terminal).Status().LinkState, Offline);
}

} // namespace
