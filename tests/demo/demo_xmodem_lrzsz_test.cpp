// The demo machine's XMODEM against lrzsz's rx and sx, as a PC's terminal
// program would run them: on the slave of the demo's own pseudo-terminal,
// the command typed at READY first. Real time: lrzsz keeps its own.
#include "demo/builtin_programs.h"
#include "demo/demo_server.h"
#include "demo/xmodem_session.h"
#include "support/lrzsz_peer.h"
#include "support/transfer_wire.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

uint32_t RealTick()
{
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

class DemoAgainstLrzsz : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!LrzszInstalled())
            GTEST_SKIP() << "lrzsz is not installed (apt install lrzsz)";
        ASSERT_TRUE(folder.isValid());
        std::string error;
        ASSERT_TRUE(server.OpenPty(error)) << error;
        slave = ::open(server.PtyPath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(slave, 0);
        ASSERT_TRUE(ReadUntil("READY\r\n")) << heard;
    }
    void TearDown() override
    {
        if (pid > 0 && !Exited()) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (slave >= 0)
            ::close(slave);
    }

    // The server served until the slave has given `text`.
    bool ReadUntil(std::string_view text, int mostMs = 10000)
    {
        const uint32_t end = RealTick() + uint32_t(mostMs);
        while (int32_t(RealTick() - end) < 0) {
            server.Service(5);
            char buffer[4096];
            const ssize_t n = ::read(slave, buffer, sizeof buffer);
            if (n > 0)
                heard.append(buffer, size_t(n));
            if (const size_t at = heard.find(text); at != std::string::npos) {
                heard.erase(0, at + text.size());
                return true;
            }
        }
        return false;
    }
    void Type(std::string_view line) { ASSERT_EQ(::write(slave, line.data(), line.size()), ssize_t(line.size())); }

    // lrzsz's `program` on the slave, the server served until it ends.
    int Run(const std::string& program, const std::vector<std::string>& args)
    {
        // lrzsz reads as a console is read, waiting: the descriptor it shares
        // with the test blocks while it runs.
        const int flags = ::fcntl(slave, F_GETFL);
        ::fcntl(slave, F_SETFL, flags & ~O_NONBLOCK);
        pid = SpawnLrzsz(program, args, folder.path().toStdString(), slave);
        const uint32_t end = RealTick() + 60000;
        while (!Exited() && int32_t(RealTick() - end) < 0)
            server.Service(5);
        EXPECT_TRUE(Exited()) << program << " did not end";
        ::fcntl(slave, F_SETFL, flags);
        return code;
    }
    bool Exited() { return ReapedNow(pid, exited, code); }
    std::string Path(const char* name) const { return folder.filePath(QString::fromLatin1(name)).toStdString(); }

    QTemporaryDir folder;
    DemoServer server{MachineOptions{}, RealTick};
    int slave = -1;
    std::string heard;
    pid_t pid = -1;
    bool exited = false;
    int code = -1;
};

struct Case {
    const char* name;
    std::vector<std::string> args; // before the file's name
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class RxReceives : public DemoAgainstLrzsz, public ::testing::WithParamInterface<Case> {};

TEST_P(RxReceives, AStoredProgramWithItsPadding)
{
    Type("XMODEM SEND \"LONG\"\r");
    ASSERT_TRUE(ReadUntil("START THE XMODEM RECEIVE NOW\r\n")) << heard;
    std::vector<std::string> args = GetParam().args;
    args.push_back("long.bas");
    EXPECT_EQ(Run("rx", args), 0);
    const std::string text = FindBuiltinProgram("LONG")->text;
    EXPECT_EQ(ReadFile(Path("long.bas")), WithXmodemPadding(text));
    // rx empties the line as it exits, and on a pseudo-terminal that can take
    // its ACK of the EOT with it: the machine then says EOT a few times first.
    const uint32_t mostMs = XmodemSession::kEotRepeatMs * (XmodemSession::kEotRepeats + 1) + 10000;
    EXPECT_TRUE(ReadUntil("SENT LONG, " + std::to_string(text.size()) + " BYTES\r\nREADY\r\n", int(mostMs))) << heard;
}

INSTANTIATE_TEST_SUITE_P(Modes, RxReceives, ::testing::Values(
    Case{"Checksum", {"-q"}},
    Case{"Crc", {"-q", "-c"}}),
    [](const auto& info) { return std::string(info.param.name); });

class SxSends : public DemoAgainstLrzsz, public ::testing::WithParamInterface<Case> {};

TEST_P(SxSends, AFileThatIsStoredAsAProgram)
{
    std::string file;
    for (int line = 10; line <= 900; line += 10)
        file += std::to_string(line) + " PRINT \"LINE " + std::to_string(line) + " CAME BY SX\"\r\n";
    ASSERT_GT(file.size(), 2048u);
    WriteFile(Path("sent.bas"), file);
    Type("XMODEM RECEIVE \"SX\"\r");
    ASSERT_TRUE(ReadUntil("START THE XMODEM SEND NOW\r\n")) << heard;
    std::vector<std::string> args = GetParam().args;
    args.push_back("sent.bas");
    EXPECT_EQ(Run("sx", args), 0);
    ASSERT_TRUE(ReadUntil("RECEIVED SX: 90 LINES. LOAD \"SX\" TAKES IT IN\r\nREADY\r\n")) << heard;
    std::erase(file, '\r');
    ASSERT_NE(server.Session()->Interpreter().Stored().Find("SX"), nullptr);
    EXPECT_EQ(*server.Session()->Interpreter().Stored().Find("SX"), file);
}

INSTANTIATE_TEST_SUITE_P(Modes, SxSends, ::testing::Values(
    Case{"ShortBlocks", {"-q"}},
    Case{"LongBlocks", {"-q", "-k"}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
