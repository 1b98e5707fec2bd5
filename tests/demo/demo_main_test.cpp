// The tarnwick-demo program as a user, or a parent process, starts it: its
// help and its refusals, the line that tells where it listens, the port file,
// a terminal connecting to it, and the ways it ends.
#include "support/child_program.h"
#include "support/demo_ends.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

namespace {

// The program started with `args`, its output read as it comes.
class DemoProgram : public ChildProgram {
public:
    // The program's path comes from the TARNWICK_DEMO_PROGRAM macro, which has to expand to a
    // string literal because QStringLiteral accepts nothing else.
    explicit DemoProgram(const QStringList& args) : ChildProgram(QStringLiteral(TARNWICK_DEMO_PROGRAM), args) {}
};

// Gives 0 for a line that is not exactly the listening line, so one ASSERT_NE(port, 0) in a caller
// catches both a wrong line and a missing port. The cast keeps 16 bits: a printed 65536 would come
// back as 0 too.
uint16_t PortIn(const QString& line)
{
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^tarnwick-demo: listening on 127\\.0\\.0\\.1:(\\d+)$")).match(line);
    return m.hasMatch() ? uint16_t(m.captured(1).toUInt()) : 0;
}

TEST(DemoProgram, HelpSaysHowToServeAndEnds)
{
    DemoProgram demo({QStringLiteral("--help")});
    // The end is awaited before the output is read, since readAllStandardOutput gives what has
    // arrived so far and does not wait for the rest.
    ASSERT_EQ(demo.Ended(), 0);
    const QString help = QString::fromLocal8Bit(demo.process.readAllStandardOutput());
    EXPECT_TRUE(help.startsWith(QStringLiteral("Usage: tarnwick-demo [OPTION]...\n"))) << help.toStdString();
    for (const char* option :
         {"--listen ADDRESS:PORT", "--pty", "--echo-ms N", "--port-file FILE", "--exit-on-eof", "--help", "--version"})
        EXPECT_TRUE(help.contains(QLatin1String(option))) << option;
    EXPECT_TRUE(help.contains(QStringLiteral("default 127.0.0.1:2323")));
    // A line of 79 characters fits an 80-column screen without wrapping. The last newline leaves
    // an empty string at the end of the split, which passes.
    for (const QString& line : help.split(QLatin1Char('\n')))
        EXPECT_LE(line.size(), 79) << line.toStdString();
}

TEST(DemoProgram, VersionSaysWhichBuildItIsAndEnds)
{
    DemoProgram demo({QStringLiteral("--version")});
    ASSERT_EQ(demo.Ended(), 0);
    EXPECT_EQ(QString::fromLocal8Bit(demo.process.readAllStandardOutput()),
              QStringLiteral("tarnwick-demo %1\n").arg(QStringLiteral(TARNWICK_TEST_VERSION)));
}

struct RefusalCase {
    const char* name;
    QStringList args;
    int exitCode;
    const char* message; // the start of what it says on standard error
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name on a failure
// instead of the bytes of the struct.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class DemoProgramRefuses : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(DemoProgramRefuses, WithAMessageAndAnExitCode)
{
    DemoProgram demo(GetParam().args);
    EXPECT_EQ(demo.Ended(), GetParam().exitCode);
    const std::string said = demo.process.readAllStandardError().toStdString();
    // Compares as many characters as the expected message has, so a row may give just the
    // beginning. If the program said less than that, substr returns the shorter text and the
    // comparison fails.
    EXPECT_EQ(said.substr(0, std::string(GetParam().message).size()), GetParam().message) << said;
    // A refusal leaves standard output empty, so a parent that waits there for the listening line
    // cannot take an error for it.
    EXPECT_TRUE(demo.process.readAllStandardOutput().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Arguments, DemoProgramRefuses, ::testing::Values(
    RefusalCase{"UnknownOption", {"--bogus"}, 2, "tarnwick-demo: unknown option \"--bogus\"\nTry tarnwick-demo --help.\n"},
    RefusalCase{"EchoNotANumber", {"--echo-ms", "fast"}, 2,
                "tarnwick-demo: --echo-ms takes a whole number of milliseconds from 0 to 1000, not \"fast\""},
    RefusalCase{"EchoTooSlow", {"--echo-ms=1001"}, 2, "tarnwick-demo: --echo-ms takes a whole number"},
    RefusalCase{"ValueMissing", {"--listen"}, 2, "tarnwick-demo: --listen needs ADDRESS:PORT"},
    RefusalCase{"FlagWithAValue", {"--pty=yes"}, 2, "tarnwick-demo: --pty takes no value"},
    RefusalCase{"PortFileWithPty", {"--pty", "--port-file", "p"}, 2, "tarnwick-demo: --port-file is for TCP"},
    RefusalCase{"NoPort", {"--listen", "127.0.0.1"}, 1,
                "tarnwick-demo: \"127.0.0.1\" is not an address and a port, such as 127.0.0.1:2323"},
    RefusalCase{"PortOutOfRange", {"--listen", "127.0.0.1:65536"}, 1, "tarnwick-demo: \"127.0.0.1:65536\" is not"},
    RefusalCase{"PortFileNowhere", {"--listen", "127.0.0.1:0", "--port-file", "/nonexistent/port"}, 1,
                "tarnwick-demo: cannot write the port to /nonexistent/port\n"},
    RefusalCase{"AnAddressOfAnotherComputer", {"--listen", "192.0.2.1:2323"}, 1,
                "tarnwick-demo: cannot listen on 192.0.2.1:2323: Cannot assign requested address\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DemoProgram, APortInUseIsSaidSo)
{
    // Holds the port for the whole test. Port 0 lets the system pick a free one, so the test does
    // not depend on a fixed number being unused.
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    const QString address = QStringLiteral("127.0.0.1:%1").arg(taken.serverPort());
    DemoProgram demo({QStringLiteral("--listen"), address});
    EXPECT_EQ(demo.Ended(), 1);
    EXPECT_EQ(demo.process.readAllStandardError().toStdString(),
              "tarnwick-demo: cannot listen on " + address.toStdString() + ": Address already in use\n");
}

TEST(DemoProgram, TellsItsPortServesATerminalAndEndsWithItsStandardInput)
{
    QTemporaryDir dir;
    const QString portFile = dir.filePath(QStringLiteral("port"));
    // Port 0 makes the system choose, so the real number can be learnt just from the printed line
    // and the port file. An echo time of 0 takes the machine's pacing out of the waits below.
    DemoProgram demo({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--echo-ms"),
                      QStringLiteral("0"), QStringLiteral("--port-file"), portFile, QStringLiteral("--exit-on-eof")});
    const uint16_t port = PortIn(demo.FirstLine());
    ASSERT_NE(port, 0);
    QFile file(portFile);
    // The file is opened without waiting, right after the line was read: it has to be complete by
    // the time the program prints where it listens.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray::number(port) + "\n");
    EXPECT_FALSE(QFile::exists(portFile + QStringLiteral(".partial")));

    // CONNECT, the network page, the address it printed
    TerminalRig rig;
    NetworkPage page(QStringLiteral("127.0.0.1:%1").arg(port));
    rig.terminal.ConnectOrDisconnect(false, page);
    // Searches from the bottom row upwards and returns the first row with text, or an empty string
    // for a blank screen.
    auto lastLine = [&] {
        for (int row = TextLayer::kRows; row >= 1; --row)
            if (std::string line = ScreenRow(Parts(rig.terminal).Text(), row); !line.empty())
                return line;
        return std::string();
    };
    // The condition drives the terminal itself: without DrainTick on each try, received bytes
    // would not reach the screen and the wait would run out.
    ASSERT_TRUE(WaitFor([&] {
        DrainTick(rig.terminal);
        return lastLine() == "READY";
    }));
    EXPECT_EQ(ScreenRow(Parts(rig.terminal).Text(), 1), "*** TARNWICK DEMO BASIC ***");
    for (const char c : std::string("PRINT 2+3\r"))
        Parts(rig.terminal).Keys().FormKeyPress(uint8_t(c));
    // Waits for a fixed row, not for lastLine, because a READY from the greeting is already on the
    // screen. The answer stands on row 7 and the new READY on row 8.
    ASSERT_TRUE(WaitFor([&] {
        DrainTick(rig.terminal);
        return ScreenRow(Parts(rig.terminal).Text(), 8) == "READY";
    })) << ScreenRow(Parts(rig.terminal).Text(), 7);
    EXPECT_EQ(ScreenRow(Parts(rig.terminal).Text(), 7), " 5");

    // the parent lets go of the pipe: the demo ends, and the terminal's
    // connection with it
    demo.process.closeWriteChannel();
    EXPECT_EQ(demo.Ended(), 0);
    // The close has to travel over the socket first, so the terminal's side is waited for and not
    // checked at once.
    EXPECT_TRUE(WaitFor([&] { return !Parts(rig.terminal).Network().Active(); }));
}

TEST(DemoProgram, EndsOnSigterm)
{
    DemoProgram demo({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")});
    const uint16_t port = PortIn(demo.FirstLine());
    ASSERT_NE(port, 0);
    // 26 is the length of the expected beginning, "In Tarnwick choose CONNECT".
    EXPECT_EQ(demo.process.readLine().trimmed().toStdString().substr(0, 26), "In Tarnwick choose CONNECT");
    EXPECT_EQ(demo.FirstLine(), QStringLiteral("or start Tarnwick with: tarnwick 127.0.0.1:%1").arg(port));
    // On Unix terminate sends SIGTERM. The exit code 0 expected next means an orderly end and not
    // a death by the signal.
    demo.process.terminate();
    EXPECT_EQ(demo.Ended(), 0);
}

TEST(DemoProgram, OnAPseudoTerminalPrintsThePathToOpen)
{
    DemoProgram demo({QStringLiteral("--pty"), QStringLiteral("--echo-ms"), QStringLiteral("0")});
    const QString line = demo.FirstLine();
    ASSERT_TRUE(line.startsWith(QStringLiteral("tarnwick-demo: serving on /dev/pts/"))) << line.toStdString();
    // Takes the last field between spaces: "tarnwick-demo: serving on /dev/pts/4" gives
    // "/dev/pts/4".
    const QString path = line.section(QLatin1Char(' '), -1);
    EXPECT_EQ(demo.process.readLine().trimmed(),
              QStringLiteral("In Tarnwick hold Shift while choosing CONNECT and enter %1:38400").arg(path));
    EXPECT_EQ(demo.FirstLine(), QStringLiteral("or start Tarnwick with: tarnwick %1").arg(path));

    TerminalRig rig;
    Parts(rig.terminal).Serial().SerialOpen(path, QStringLiteral("baud=38400 parity=n data=8 stop=1"));
    ASSERT_EQ(Parts(rig.terminal).Status().LinkState, SerialOnline);
    // A serial port has to be polled for its bytes before DrainTick can show them, a step the TCP
    // test does without.
    ASSERT_TRUE(WaitFor([&] {
        rig.terminal.SerialPoll();
        DrainTick(rig.terminal);
        return ScreenRow(Parts(rig.terminal).Text(), 5) == "READY";
    }));
    EXPECT_EQ(ScreenRow(Parts(rig.terminal).Text(), 1), "*** TARNWICK DEMO BASIC ***");
    // The terminal lets go of the pseudo-terminal before the program that serves it is stopped.
    Parts(rig.terminal).Serial().SerialClose();
    demo.process.terminate();
    EXPECT_EQ(demo.Ended(), 0);
}

} // namespace
