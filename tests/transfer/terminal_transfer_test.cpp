// File transfers through the terminal, as the operator starts them from the
// menu: lrzsz's rb and sb at the far end of a pseudo-terminal (the terminal
// has the slave, as it has a board's adapter) and of a TCP connection. While
// a transfer runs, the link is its own: nothing reaches the ring or the
// screen, keys are not sent, a paste is refused; Esc cancels once confirmed.
#include "support/line_relay.h"
#include "support/lrzsz_peer.h"
#include "support/terminal_rig.h"
#include "support/transfer_wire.h"
#include "transfer/received_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QKeyEvent>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <thread>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

enum class Over { Pty, Tcp };

// DISCONNECT asks no dialog: a runner that is never run.
class NoConnectDialog final : public ConnectDialogRunner {
public:
    int Run(QString&, QString&) override { return 0; }
};

// One of lrzsz's programs with its standard input and output on `fd`: the
// far end of the terminal's link.
class FarProgram {
public:
    FarProgram(int fd, const std::string& program, std::vector<std::string> args, const std::string& folder)
    {
        pid_ = SpawnLrzsz(program, args, folder, fd);
    }
    ~FarProgram()
    {
        if (pid_ > 0 && !Exited()) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool Exited() { return ReapedNow(pid_, exited_, code_); }
    int Code() const { return code_; }
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    bool exited_ = false;
    int code_ = -1;
};

class TerminalTransfer : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!LrzszInstalled())
            GTEST_SKIP() << "lrzsz is not installed (apt install lrzsz)";
        ASSERT_TRUE(ours.isValid() && theirs.isValid());
    }
    void TearDown() override
    {
        cable_.reset();
        if (listener_ >= 0)
            ::close(listener_);
        if (peerFd_ >= 0)
            ::close(peerFd_);
    }

    std::string Ours() const { return ours.path().toStdString(); }
    std::string Theirs() const { return theirs.path().toStdString(); }

    // The terminal online over `over`; the descriptor of the far end. On a
    // pty, `bytesPerSecond` paces the cable as a slower line than the port's.
    int Connect(Over over, uint32_t bytesPerSecond = 0, const QString& baud = QStringLiteral("115200"))
    {
        if (over == Over::Pty) {
            Parts(rig.terminal).Serial().SerialOpen(pty.Name(), QStringLiteral("baud=%1 parity=n data=8 stop=1").arg(baud));
            EXPECT_EQ(Parts(rig.terminal).Status().LinkState, SerialOnline);
            // lrzsz sits on a console of its own, the slave of a second pair;
            // a relay carries bytes between the two masters, as a cable with
            // a UART at each end would.
            board_.emplace();
            termios raw;
            ::tcgetattr(board_->Slave(), &raw);
            ::cfmakeraw(&raw);
            ::tcsetattr(board_->Slave(), TCSANOW, &raw);
            cable_ = std::make_unique<LineRelay>(pty.Master(), board_->Master(), bytesPerSecond);
            return board_->Slave();
        }
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), length), 0);
        EXPECT_EQ(::listen(listener_, 1), 0);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        Parts(rig.terminal).Network().Open(QStringLiteral("127.0.0.1"), ntohs(address.sin_port));
        Parts(rig.terminal).Status().LinkState = NetworkOnline;
        for (int i = 0; i < 500 && peerFd_ < 0; ++i) {
            QCoreApplication::processEvents();
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 10) > 0)
                peerFd_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        }
        EXPECT_GE(peerFd_, 0) << "the terminal did not connect";
        for (int i = 0; i < 50 && !Parts(rig.terminal).Network().Active(); ++i) {
            QCoreApplication::processEvents();
            ::usleep(2000);
        }
        return peerFd_;
    }

    bool Transferring() { return rig.terminal.MenuNow().transferring; }
    // The far end of a TCP connection closed, as a serial server or socat
    // closes it when the program on its line exits.
    void CloseFarEnd()
    {
        if (peerFd_ >= 0)
            ::close(std::exchange(peerFd_, -1));
    }


    // The fake clock moved on by the real time since the last round: lrzsz
    // keeps real time, and its answers must come when ours expect them.
    void FollowRealTime()
    {
        const auto now = std::chrono::steady_clock::now();
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - lastRound_).count();
        if (ms > 0) {
            rig.clock.Advance(uint32_t(ms));
            lastRound_ += std::chrono::milliseconds(ms);
        }
    }

    // Runs the terminal's ticks as the window's timers would, the fake clock
    // following the real one, until the transfer has ended and (with
    // `farToo`) `far` has exited, or a minute of real time has passed: an
    // lrzsz receiver that emptied away a block a pty brought too early asks
    // again only after its ten seconds, and on a busy machine that happens.
    void RunUntilOver(FarProgram& far, bool farToo = true)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (std::chrono::steady_clock::now() < end) {
            const auto began = std::chrono::steady_clock::now();
            QCoreApplication::processEvents();
            rig.terminal.TimerFired(WindowTimer::StatusTick);
            rig.terminal.TimerFired(WindowTimer::TransferTick);
            longestRoundMs = std::max<int64_t>(
                longestRoundMs,
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count());
            if (onRound)
                onRound();
            if ((far.Exited() || !farToo) && !Transferring())
                return;
            ::usleep(500);
            FollowRealTime();
        }
        ADD_FAILURE() << "the transfer did not end in time" << (Transferring() ? "; ours runs" : "") << (far.Exited() ? "" : "; the far program runs");
    }

    // The line emptied between two runs: a board program killed mid-session
    // (not ended) leaves bytes in flight both ways, and the next run's
    // programs must not take them for their own session. What was on its
    // way to the terminal reaches its screen; what was on its way to the
    // board is dropped there.
    void SettleLine(int board)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        while (std::chrono::steady_clock::now() < end) {
            QCoreApplication::processEvents();
            rig.terminal.TimerFired(WindowTimer::StatusTick);
            rig.terminal.TimerFired(WindowTimer::DrainTick);
            ::usleep(2000);
            FollowRealTime();
        }
        ::tcflush(board, TCIOFLUSH);
    }

    void Choose(MenuId id) { rig.terminal.RunMenuCommand(MenuRowOf(id), {}); }
    // The message the transfer ended with, parked for the drain; empty on success.
    std::string Ended() { return Parts(rig.terminal).Status().PendingErrorText.Peek().toStdString(); }

    QTemporaryDir ours;
    QTemporaryDir theirs;
    PtyPair pty;
    TerminalRig rig;
    std::function<void()> onRound;
    int64_t longestRoundMs = 0; // the longest the program was held by one round of RunUntilOver

private:
    std::chrono::steady_clock::time_point lastRound_ = std::chrono::steady_clock::now();
    std::optional<PtyPair> board_;
    std::unique_ptr<LineRelay> cable_;
    int listener_ = -1;
    int peerFd_ = -1;
};

struct Case {
    Over over;
    size_t size;
};

class ByteForByte : public TerminalTransfer, public ::testing::WithParamInterface<Case> {};

std::vector<Case> Cases()
{
    std::vector<Case> cases;
    for (const Over over : {Over::Pty, Over::Tcp})
        for (const size_t size : {size_t(0), size_t(1), size_t(127), size_t(128), size_t(129), size_t(1023),
                                  size_t(1024), size_t(1025), size_t(1) << 20})
            cases.push_back({over, size});
    return cases;
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info)
{
    return std::string(info.param.over == Over::Pty ? "Pty_" : "Tcp_") + std::to_string(info.param.size);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ByteForByte, ::testing::ValuesIn(Cases()), CaseName);

TEST_P(ByteForByte, YmodemSentToRb)
{
    const std::string bytes = TestBytes(GetParam().size, 7);
    WriteFile(Ours() + "/sent.bin", bytes);
    const int fd = Connect(GetParam().over);
    FarProgram far(fd, "rb", {"-q"}, Theirs());
    rig.dialogs.openManyAnswers.push_back(QStringList{ours.filePath(QStringLiteral("sent.bin"))});
    const QString lastFolder = Parts(rig.terminal).FileFolder().Current();
    Choose(MenuId::SendYmodem);
    ASSERT_TRUE(Transferring()) << Ended();
    // Nothing of the transfer reaches the ring, and so neither the screen nor the log.
    bool ringUsed = false;
    onRound = [&] { ringUsed |= Transferring() && !Parts(rig.terminal).Ring().Empty(); };
    EXPECT_EQ(rig.dialogs.fileOptions.back().startFolder, lastFolder);
    EXPECT_EQ(Parts(rig.terminal).FileFolder().Current(), ours.path()) << "the next dialog starts where this one ended";
    RunUntilOver(far);
    EXPECT_EQ(far.Code(), 0);
    EXPECT_EQ(Ended(), "");
    EXPECT_EQ(ReadFile(Theirs() + "/sent.bin"), bytes);
    EXPECT_FALSE(ringUsed);
}

TEST_P(ByteForByte, YmodemReceivedFromSb)
{
    const std::string bytes = TestBytes(GetParam().size, 11);
    WriteFile(Theirs() + "/board.bin", bytes);
    const int fd = Connect(GetParam().over);
    rig.dialogs.folderAnswers.push_back(ours.path());
    Choose(MenuId::ReceiveYmodem);
    ASSERT_TRUE(Transferring());
    FarProgram far(fd, "sb", {"-q", "--", "board.bin"}, Theirs());
    RunUntilOver(far);
    EXPECT_EQ(far.Code(), 0);
    EXPECT_EQ(Ended(), "");
    EXPECT_EQ(ReadFile(Ours() + "/board.bin"), bytes);
    EXPECT_EQ(QDir(ours.path()).entryList(QDir::Files).join(QLatin1Char(' ')).toStdString(), "board.bin");
}

TEST_P(ByteForByte, ZmodemSentToRz)
{
    const std::string bytes = TestBytes(GetParam().size, 13);
    WriteFile(Ours() + "/sent.bin", bytes);
    const int fd = Connect(GetParam().over);
    FarProgram far(fd, "rz", {"-q", "-b"}, Theirs());
    rig.dialogs.openManyAnswers.push_back(QStringList{ours.filePath(QStringLiteral("sent.bin"))});
    Choose(MenuId::SendZmodem);
    ASSERT_TRUE(Transferring()) << Ended();
    RunUntilOver(far);
    EXPECT_EQ(far.Code(), 0);
    EXPECT_EQ(Ended(), "");
    EXPECT_EQ(ReadFile(Theirs() + "/sent.bin"), bytes);
}

TEST_P(ByteForByte, ZmodemReceivedFromSz)
{
    const std::string bytes = TestBytes(GetParam().size, 17);
    WriteFile(Theirs() + "/board.bin", bytes);
    WriteFile(Ours() + "/board.bin", "an older file of the same name");
    const int fd = Connect(GetParam().over);
    rig.dialogs.folderAnswers.push_back(ours.path());
    Choose(MenuId::ReceiveZmodem);
    ASSERT_TRUE(Transferring()) << Ended();
    FarProgram far(fd, "sz", {"-q", "-b", "--", "board.bin"}, Theirs());
    // Promptly, though sz on a pty loses its over-and-out as it exits: our
    // rz is not left waiting half a minute for it.
    RunUntilOver(far);
    EXPECT_EQ(far.Code(), 0);
    EXPECT_EQ(Ended(), "");
    EXPECT_EQ(ReadFile(Ours() + "/board (1).bin"), bytes) << "never in place of a file that was there";
    EXPECT_EQ(ReadFile(Ours() + "/board.bin"), "an older file of the same name");
}

// A board behind socat or a serial server: the connection ends as its sz
// exits, often before our rz has answered the sender's ZFIN. The session was
// over by then and the file whole, so it is kept under its name.
TEST_F(TerminalTransfer, ZmodemFromSzWhoseConnectionEndsAsItExitsKeepsTheFile)
{
    const std::string bytes = TestBytes(300000, 23);
    WriteFile(Theirs() + "/board.bin", bytes);
    const int fd = Connect(Over::Tcp);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    rig.dialogs.folderAnswers.push_back(ours.path());
    Choose(MenuId::ReceiveZmodem);
    ASSERT_TRUE(Transferring()) << Ended();
    // sz on a console of its own, carried to the connection as socat does:
    // its over-and-out is flushed away as it exits.
    PtyPair board;
    termios raw;
    ::tcgetattr(board.Slave(), &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(board.Slave(), TCSANOW, &raw);
    auto server = std::make_unique<LineRelay>(fd, board.Master());
    FarProgram far(board.Slave(), "sz", {"-q", "-b", "--", "board.bin"}, Theirs());
    onRound = [&] {
        if (server && far.Exited()) {
            server.reset();
            CloseFarEnd();
        }
    };
    RunUntilOver(far);
    EXPECT_EQ(far.Code(), 0);
    EXPECT_EQ(Ended(), "");
    EXPECT_TRUE(ReadFile(Ours() + "/board.bin") == bytes) << "the file whole under its name";
    EXPECT_FALSE(QFileInfo::exists(ours.filePath(QStringLiteral("board.bin.part"))));
}

// XMODEM carries no length: what arrives is the bytes and the SUB padding of
// the last block, 128 or 1024 long as the sender chose. A mebibyte of
// 128-byte blocks, each waiting for its ACK through the terminal's ticks,
// would cost half a minute: 128 KiB hold every byte value as well.
TEST_P(ByteForByte, XmodemBothWaysWithThePadding)
{
    const size_t size = std::min<size_t>(GetParam().size, 128 << 10);
    if (size == 0)
        GTEST_SKIP() << "XMODEM cannot tell an empty file from none";
    const struct {
        MenuId row;
        const char* program;
        std::vector<std::string> args;
        size_t longestPad;
    } kRows[] = {
        {MenuId::SendXmodem, "rx", {"-q", "-c", "got.bin"}, 127},
        {MenuId::SendXmodem1K, "rx", {"-q", "-c", "got.bin"}, 1023},
        {MenuId::ReceiveXmodem, "sx", {"-q", "--", "board.bin"}, 127},
        {MenuId::ReceiveXmodem, "sx", {"-q", "-k", "--", "board.bin"}, 1023},
    };
    const int fd = Connect(GetParam().over);
    for (const auto& row : kRows) {
        SCOPED_TRACE(std::string(row.program) + (row.longestPad > 127 ? " with 1K blocks" : ""));
        const std::string bytes = TestBytes(size, uint32_t(size) + 19);
        const bool sending = row.row != MenuId::ReceiveXmodem;
        std::unique_ptr<FarProgram> far;
        if (sending) {
            WriteFile(Ours() + "/sent.bin", bytes);
            rig.dialogs.openAnswers.push_back(ours.filePath(QStringLiteral("sent.bin")));
            far = std::make_unique<FarProgram>(fd, row.program, row.args, Theirs());
            Choose(row.row);
        } else {
            WriteFile(Theirs() + "/board.bin", bytes);
            QFile::remove(ours.filePath(QStringLiteral("got.bin")));
            rig.dialogs.saveAnswers.push_back(ours.filePath(QStringLiteral("got.bin")));
            Choose(row.row);
            far = std::make_unique<FarProgram>(fd, row.program, row.args, Theirs());
        }
        ASSERT_TRUE(Transferring()) << Ended();
        RunUntilOver(*far);
        EXPECT_EQ(far->Code(), 0);
        EXPECT_EQ(Ended(), "");
        const std::string got = ReadFile((sending ? Theirs() : Ours()) + "/got.bin");
        EXPECT_TRUE(got.substr(0, size) == bytes) << got.size() << " bytes of " << size;
        EXPECT_EQ(got.find_first_not_of('\x1A', size), std::string::npos);
        EXPECT_EQ(got.size() % 128, 0u);
        EXPECT_LE(got.size() - size, row.longestPad);
        if (sending)
            QFile::remove(theirs.filePath(QStringLiteral("got.bin")));
    }
}

// A YMODEM batch of three, each way through the terminal: every file under
// its own name and length, the empty one too. (rb waits a second after each
// EOT and before each header, on its alarm clock: about 8 s for the batch.)
class YmodemBatch : public TerminalTransfer, public ::testing::WithParamInterface<bool> {};

INSTANTIATE_TEST_SUITE_P(Ways, YmodemBatch, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "ToRb" : "FromSb"; });

TEST_P(YmodemBatch, OfThreeFiles)
{
    const std::vector<std::pair<QString, size_t>> files = {
        {QStringLiteral("one.bas"), 0}, {QStringLiteral("two.hex"), 1025}, {QStringLiteral("three.bin"), 200000}};
    const int fd = Connect(Over::Pty);
    const bool sending = GetParam();
    QTemporaryDir from, to;
    QStringList paths;
    std::vector<std::string> names = {"-q", "--"};
    for (const auto& [name, size] : files) {
        WriteFile(from.filePath(name).toStdString(), TestBytes(size, uint32_t(size) + 23));
        paths << from.filePath(name);
        names.push_back(name.toStdString());
    }
    std::unique_ptr<FarProgram> far;
    if (sending) {
        rig.dialogs.openManyAnswers.push_back(paths);
        far = std::make_unique<FarProgram>(fd, "rb", std::vector<std::string>{"-q"}, to.path().toStdString());
        Choose(MenuId::SendYmodem);
    } else {
        rig.dialogs.folderAnswers.push_back(to.path());
        Choose(MenuId::ReceiveYmodem);
        far = std::make_unique<FarProgram>(fd, "sb", names, from.path().toStdString());
    }
    ASSERT_TRUE(Transferring()) << Ended();
    RunUntilOver(*far);
    EXPECT_EQ(far->Code(), 0);
    EXPECT_EQ(Ended(), "");
    for (const auto& [name, size] : files)
        EXPECT_TRUE(ReadFile(to.filePath(name).toStdString()) == ReadFile(from.filePath(name).toStdString()) &&
                    QFileInfo(to.filePath(name)).size() == qint64(size))
            << name.toStdString();
    EXPECT_EQ(QDir(to.path()).entryList(QDir::Files).size(), 3);
}

// Hostile names from a board's sz sending full paths (-f): a climb out of
// the folder, an absolute path, control bytes, a path of 4 KiB. Each lands
// inside the chosen folder under a clean name, or is refused; nothing is
// written anywhere else. lrzsz's restricted rz refuses some itself before
// our name rules see them: a climb ends its session, an absolute path or
// one with folders it cannot make is skipped. (An empty name cannot come
// from sz, nor from YMODEM, where it ends the batch: CleanFileName's own
// test has it.)
TEST_F(TerminalTransfer, HostileNamesFromSzLandInsideTheFolder)
{
    std::string deep = "d";
    while (deep.size() < 3900)
        deep += "/" + std::string(200, 'd');
    const struct {
        std::string sent;   // the path sz is given, from theirs/a/b
        const char* landed; // the name it lands under; null when refused
    } kCases[] = {
        {"../../.bashrc", nullptr},
        {"/etc/hostname", nullptr},
        {"evil\x1b]0;title\x07.txt", "evil]0;title.txt"},
        {deep + "/deep.bin", nullptr},
    };
    const QDir board(theirs.path());
    ASSERT_TRUE(board.mkpath(QString::fromStdString("a/b/" + deep)));
    WriteFile(Theirs() + "/.bashrc", "climbed");
    WriteFile(Theirs() + "/a/b/" + kCases[2].sent, "control bytes");
    WriteFile(Theirs() + "/a/b/" + kCases[3].sent, "deep");
    // The chosen folder inside one of its own, to see that nothing lands beside it.
    QTemporaryDir outer;
    const QString into = outer.filePath(QStringLiteral("in"));
    ASSERT_TRUE(QDir().mkpath(into));
    const int fd = Connect(Over::Pty);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.sent.substr(0, 40));
        SettleLine(fd);
        for (const QString& name : QDir(into).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(into + QLatin1Char('/') + name);
        Parts(rig.terminal).Status().PendingErrorText.Take();
        rig.dialogs.folderAnswers.push_back(into);
        Choose(MenuId::ReceiveZmodem);
        ASSERT_TRUE(Transferring()) << Ended();
        FarProgram far(fd, "sz", {"-q", "-b", "-f", "--", c.sent}, Theirs() + "/a/b");
        // A refused name may leave the board's sz waiting on after our
        // side has ended, though told (a cancel it hears only in some states).
        RunUntilOver(far, c.landed != nullptr);
        const QStringList landed = QDir(into).entryList(QDir::Files | QDir::Hidden | QDir::System);
        EXPECT_EQ(landed.join(QLatin1Char(' ')).toStdString(), c.landed ? c.landed : "");
        if (c.landed)
            EXPECT_EQ(Ended(), "");
        else
            EXPECT_NE(Ended(), "") << "a refused name is said, never a success with nothing kept";
        EXPECT_EQ(QDir(outer.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("in")})
            << "nothing beside the chosen folder";
    }
}

// A line slower than the port (a 115,200 baud cable behind a port opened at
// 921,600, as a USB adapter's buffer fills): the senders that stream, sz and
// the raw send, are held back by the line, never the program. No round of
// the window's timers waits for the line, the link stays up, and every byte
// arrives.
TEST_F(TerminalTransfer, ASlowLineHoldsTheSenderBackNotTheProgram)
{
    constexpr uint32_t kLineRate = 11520; // bytes a second
    const int fd = Connect(Over::Pty, kLineRate, QStringLiteral("921600"));
    for (const MenuId row : {MenuId::SendZmodem, MenuId::SendRaw}) {
        SCOPED_TRACE(row == MenuId::SendZmodem ? "ZMODEM" : "raw");
        const std::string bytes = TestBytes(24 << 10, 29);
        WriteFile(Ours() + "/sent.bin", bytes);
        longestRoundMs = 0;
        std::unique_ptr<FarProgram> far;
        if (row == MenuId::SendZmodem) {
            far = std::make_unique<FarProgram>(fd, "rz", std::vector<std::string>{"-q", "-b", "-y"}, Theirs());
            rig.dialogs.openManyAnswers.push_back(QStringList{ours.filePath(QStringLiteral("sent.bin"))});
        } else {
            rig.dialogs.openAnswers.push_back(ours.filePath(QStringLiteral("sent.bin")));
        }
        Choose(row);
        ASSERT_TRUE(Transferring()) << Ended();
        if (row == MenuId::SendZmodem) {
            RunUntilOver(*far);
            EXPECT_EQ(far->Code(), 0);
            EXPECT_TRUE(ReadFile(Theirs() + "/sent.bin") == bytes);
        } else {
            std::string got;
            const auto started = std::chrono::steady_clock::now();
            while (got.size() < bytes.size() && std::chrono::steady_clock::now() - started < std::chrono::seconds(9)) {
                const auto began = std::chrono::steady_clock::now();
                rig.terminal.TimerFired(WindowTimer::StatusTick);
                rig.terminal.TimerFired(WindowTimer::TransferTick);
                longestRoundMs = std::max<int64_t>(longestRoundMs, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                       std::chrono::steady_clock::now() - began)
                                                                       .count());
                pollfd p{fd, POLLIN, 0};
                char buffer[4096];
                ssize_t n = 0;
                if (::poll(&p, 1, 2) > 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0)
                    got.append(buffer, size_t(n));
                FollowRealTime();
            }
            EXPECT_FALSE(Transferring());
            EXPECT_TRUE(got == bytes) << got.size() << " of " << bytes.size();
        }
        EXPECT_EQ(Ended(), "");
        EXPECT_EQ(Parts(rig.terminal).Status().LinkState, SerialOnline);
        EXPECT_LT(longestRoundMs, 100) << "a round of the timers waited for the line";
        std::printf("longest round: %lld ms\n", static_cast<long long>(longestRoundMs));
    }
}

// A transfer stopped part way in each way the operator meets: cancelled
// here (the menu row), DISCONNECT, the window closed.
// No hang, no lrzsz child of ours left running, the link as the operator
// expects, the message parked, and what had arrived kept as NAME.part and
// said. (A cancel from the board's side is the CAN CAN of the back-to-back
// tests: lrzsz's programs killed by a signal send none.)
enum class Stop { CancelHere, Disconnect, CloseWindow };

struct StopCase {
    const char* name;
    Stop stop;
    MenuId row;
    const char* message; // how the parked message begins; "" when the window is gone
    int32_t linkAfter;
};

const StopCase kStopCases[] = {
    {"CancelZmodemReceive", Stop::CancelHere, MenuId::ReceiveZmodem, "ZMODEM receive: The transfer was cancelled",
     SerialOnline},
    {"CancelZmodemSend", Stop::CancelHere, MenuId::SendZmodem, "ZMODEM send: The transfer was cancelled",
     SerialOnline},
    {"DisconnectInZmodemReceive", Stop::Disconnect, MenuId::ReceiveZmodem, "ZMODEM receive: The link was lost",
     Offline},
    {"WindowClosedInZmodemReceive", Stop::CloseWindow, MenuId::ReceiveZmodem, "", Offline},
};

class StoppedMidFile : public TerminalTransfer, public ::testing::WithParamInterface<StopCase> {};

INSTANTIATE_TEST_SUITE_P(Ways, StoppedMidFile, ::testing::ValuesIn(kStopCases),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return info.param.name; });

TEST_P(StoppedMidFile, EndsCleanly)
{
    const StopCase& c = GetParam();
    QTemporaryDir from, to;
    WriteFile(from.path().toStdString() + "/big.bin", TestBytes(4 << 20, 31));
    const int fd = Connect(Over::Pty);
    const bool receiving = c.row != MenuId::SendZmodem;
    std::unique_ptr<FarProgram> far;
    if (receiving) {
        rig.dialogs.folderAnswers.push_back(to.path());
        Choose(c.row);
        far = std::make_unique<FarProgram>(fd, c.row == MenuId::ReceiveZmodem ? "sz" : "sb",
                                           c.row == MenuId::ReceiveZmodem
                                               ? std::vector<std::string>{"-q", "-b", "--", "big.bin"}
                                               : std::vector<std::string>{"-q", "--", "big.bin"},
                                           from.path().toStdString());
    } else {
        rig.dialogs.openManyAnswers.push_back(QStringList{from.filePath(QStringLiteral("big.bin"))});
        far = std::make_unique<FarProgram>(fd, "rz", std::vector<std::string>{"-q", "-b"}, to.path().toStdString());
        Choose(c.row);
    }
    ASSERT_TRUE(Transferring()) << Ended();
    bool stopped = false;
    onRound = [&] {
        const std::optional<TransferFigures> shown = rig.terminal.TransferShown();
        // Well into the file: rz has made it, and blocks have been written.
        if (stopped || !shown || std::atoll(shown->bytes.c_str()) < 200000)
            return;
        stopped = true;
        switch (c.stop) {
        case Stop::CancelHere: Choose(MenuId::CancelTransfer); break;
        case Stop::Disconnect: {
            NoConnectDialog none;
            rig.terminal.ConnectOrDisconnect(false, none);
            break;
        }
        case Stop::CloseWindow: rig.terminal.Close(); break;
        }
    };
    // The board's lrzsz is not ours to end once the line has gone.
    RunUntilOver(*far, c.stop == Stop::CancelHere);
    onRound = nullptr;
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(Transferring());
    EXPECT_EQ(OurLrzszChildren(far->Pid()), std::vector<pid_t>{}) << "an rz or sz of ours left running";
    if (*c.message)
        EXPECT_EQ(Ended().rfind(c.message, 0), 0u) << Ended();
    EXPECT_EQ(Parts(rig.terminal).Status().LinkState, c.linkAfter);
    if (receiving) {
        EXPECT_TRUE(QFileInfo::exists(to.filePath(QStringLiteral("big.bin.part"))))
            << QDir(to.path()).entryList(QDir::Files).join(' ').toStdString();
        EXPECT_FALSE(QFileInfo::exists(to.filePath(QStringLiteral("big.bin"))));
        if (*c.message)
            EXPECT_NE(Ended().find("big.bin.part"), std::string::npos) << "the .part is said: " << Ended();
    }
}

TEST_F(TerminalTransfer, WhileRunningTheLinkIsTheTransfersAndEscCancelsOnceConfirmed)
{
    WriteFile(Theirs() + "/big.bin", TestBytes(1 << 20, 3));
    const int fd = Connect(Over::Pty);
    rig.dialogs.folderAnswers.push_back(ours.path());
    Choose(MenuId::ReceiveYmodem);
    FarProgram far(fd, "sb", {"-q", "--", "big.bin"}, Theirs());
    const MenuState during = rig.terminal.MenuNow();
    EXPECT_FALSE(LookOf(MenuRowOf(MenuId::SendYmodem), during).enabled);
    EXPECT_TRUE(LookOf(MenuRowOf(MenuId::CancelTransfer), during).visible);

    bool asked = false;
    onRound = [&] {
        const std::optional<TransferFigures> shown = rig.terminal.TransferShown();
        if (asked || !shown || shown->bytes.rfind("0 ", 0) == 0)
            return;
        asked = true;
        EXPECT_EQ(shown->title, "YMODEM receive");
        EXPECT_EQ(shown->file, "big.bin");
        // A typed key is not sent; a paste is refused with a word.
        const QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        EXPECT_TRUE(rig.terminal.Key(a, true).taken);
        rig.terminal.Paste(PasteSource::Clipboard);
        EXPECT_EQ(rig.dialogs.messages.back().text.toStdString(), "A file transfer is running: paste once it has ended.");
        EXPECT_FALSE(Parts(rig.terminal).Paste().PastePos != 0);
        // Esc asks first: "No" goes on, "Yes" cancels.
        const QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        rig.dialogs.messageAnswers = {MsgResult::No, MsgResult::Yes};
        rig.terminal.Key(esc, true);
        EXPECT_TRUE(Transferring());
        rig.terminal.Key(esc, true);
        EXPECT_EQ(rig.dialogs.messages.back().text.toStdString(), "Cancel the YMODEM receive?");
    };
    RunUntilOver(far);
    EXPECT_TRUE(asked);
    EXPECT_EQ(Ended().rfind("YMODEM receive: The transfer was cancelled", 0), 0u) << Ended();
    EXPECT_TRUE(QFileInfo::exists(ours.filePath(QStringLiteral("big.bin.part"))));
    EXPECT_FALSE(QFileInfo::exists(ours.filePath(QStringLiteral("big.bin"))));
    EXPECT_EQ(Parts(rig.terminal).Status().LinkState, SerialOnline) << "a cancel does not end the connection";
}

TEST_F(TerminalTransfer, ADisconnectMidFileEndsItAsLinkLost)
{
    WriteFile(Theirs() + "/big.bin", TestBytes(1 << 20, 5));
    const int fd = Connect(Over::Tcp);
    rig.dialogs.folderAnswers.push_back(ours.path());
    Choose(MenuId::ReceiveYmodem);
    FarProgram far(fd, "sb", {"-q", "--", "big.bin"}, Theirs());
    onRound = [&] {
        const std::optional<TransferFigures> shown = rig.terminal.TransferShown();
        if (shown && shown->bytes.rfind("0 ", 0) != 0 && Parts(rig.terminal).Status().LinkState == NetworkOnline) {
            rig.dialogs.messageAnswers.clear();
            NoConnectDialog none;
            rig.terminal.ConnectOrDisconnect(false, none);
        }
    };
    for (int i = 0; i < 20000 && Transferring(); ++i) {
        QCoreApplication::processEvents();
        rig.terminal.TimerFired(WindowTimer::StatusTick);
        onRound();
        ::usleep(500);
        FollowRealTime();
    }
    EXPECT_FALSE(Transferring());
    EXPECT_EQ(Ended().rfind("YMODEM receive: The link was lost", 0), 0u) << Ended();
    EXPECT_TRUE(QFileInfo::exists(ours.filePath(QStringLiteral("big.bin.part"))));
}

} // namespace

// A board prints its prompt as soon as it has ACKed the last EOT, often in the
// same read: what follows the transfer's end is the screen's, not lost with
// it. The board here is played by hand, one XMODEM block of one byte.
class AfterTheEnd : public TerminalTransfer, public ::testing::WithParamInterface<Over> {
protected:
    void Round()
    {
        QCoreApplication::processEvents();
        rig.terminal.TimerFired(WindowTimer::StatusTick);
        rig.terminal.TimerFired(WindowTimer::TransferTick);
        DrainTick(rig.terminal);
    }
    // Runs the terminal's ticks until `count` bytes have come from it to `fd`.
    std::string Await(int fd, size_t count)
    {
        std::string got;
        for (int round = 0; round < 4000 && got.size() < count; ++round) {
            Round();
            char buffer[256];
            const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, count - got.size()));
            if (n > 0)
                got.append(buffer, size_t(n));
            else
                ::usleep(500);
        }
        return got;
    }
};

TEST_P(AfterTheEnd, TheBoardsPromptInTheReadOfItsLastAckIsShown)
{
    const int fd = Connect(GetParam());
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    WriteFile(Ours() + "/one.bin", "x");
    rig.dialogs.openAnswers.push_back(ours.filePath(QStringLiteral("one.bin")));
    Choose(MenuId::SendXmodem);
    ASSERT_TRUE(Transferring()) << Ended();
    ASSERT_EQ(::write(fd, "C", 1), 1);
    const std::string block = Await(fd, 133);
    ASSERT_EQ(block.size(), 133u);
    EXPECT_EQ(block.substr(0, 4), std::string("\x01\x01\xFE", 3) + "x");
    ASSERT_EQ(::write(fd, "\x06", 1), 1);
    ASSERT_EQ(Await(fd, 1), "\x04");
    const std::string endAndPrompt = "\x06" "READY\r\n";
    ASSERT_EQ(::write(fd, endAndPrompt.data(), endAndPrompt.size()), ssize_t(endAndPrompt.size()));
    for (int round = 0; round < 4000 && (Transferring() || ScreenRow(Parts(rig.terminal).Text(), 1).rfind("READY", 0) != 0);
         ++round) {
        Round();
        ::usleep(200);
    }
    EXPECT_FALSE(Transferring());
    EXPECT_EQ(Ended(), "");
    EXPECT_EQ(ScreenRow(Parts(rig.terminal).Text(), 1).substr(0, 5), "READY");
}

INSTANTIATE_TEST_SUITE_P(BothLinks, AfterTheEnd, ::testing::Values(Over::Pty, Over::Tcp),
                         [](const auto& info) { return std::string(info.param == Over::Pty ? "Pty" : "Tcp"); });
