// The command line's target connected once the window is up: a TCP server on
// 127.0.0.1 and a pseudo-terminal through the real open routines, what is
// stored, the message of a connect that fails (with the program left offline
// and no dialog), and the demo machine started as a child, connected and
// ended with the terminal.
#include "support/shown_status.h"
#include "support/link_helpers.h"
#include "support/pty_pair.h"
#include "support/terminal_rig.h"

#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QFile>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>
#include <termios.h>

namespace {

StartTarget Serial(const QString& text)
{
    return {.kind = StartTarget::Kind::Serial, .text = text};
}
StartTarget Network(const QString& text)
{
    return {.kind = StartTarget::Kind::Network, .text = text};
}

// A connect dialog that must not be needed.
class DialogNeverShown final : public ConnectDialogRunner {
public:
    int Run(QString&, QString&) override
    {
        // The call is recorded rather than failed on the spot, so the test checks the flag at its
        // end.
        ran = true;
        return 0;
    }
    bool ran = false;
};

// The terminal is already started here, so ConnectAtStart is the first thing a test does to it.
// Targets are real sockets and pseudo-terminals; only the dialogs are scripted, and what they were
// asked is kept in the rig's lists.
class ConnectAtStart : public ::testing::Test, protected TerminalRig {
protected:
    // Reads through a reopened store, so a value counts as stored only if a later start of the
    // program would find it. A key that was never written compares equal to an empty string.
    QString Stored(const char* name) { return settings.Reopen()->ReadString(QLatin1String(name)); }
    // Drains until `row` shows `text`.
    bool Shows(int row, const std::string& text)
    {
        // Each pass polls the serial port and then drains one tick, so the same helper serves TCP
        // and pseudo-terminal targets. It returns false when the row never gets to the exact text.
        return WaitFor([&] {
            terminal.SerialPoll();
            DrainTick(terminal);
            return ScreenRow(Parts(terminal).Text(), row) == text;
        });
    }
    // Nothing asked the operator for a target: neither the input box nor,
    // since ConnectOrDisconnect never ran, the connect dialog.
    void NoDialogWasShown() { EXPECT_TRUE(dialogs.inputs.empty()); }
};

TEST_F(ConnectAtStart, ANetworkTargetConnectsShowsWhatTheServerSendsAndIsStored)
{
    QTcpServer server;
    // Port 0 lets the system pick a free port, so the target is built from serverPort()
    // afterwards.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    const QString target = QStringLiteral("127.0.0.1:%1").arg(server.serverPort());
    ASSERT_TRUE(terminal.FirstRunHintShown());

    terminal.ConnectAtStart(Network(target));
    // The link state is online as soon as ConnectAtStart returns, while the socket may still be
    // connecting; that is why the next wait looks at Active() and at the server's side.
    EXPECT_EQ(Parts(terminal).Status().LinkState, NetworkOnline);
    EXPECT_FALSE(terminal.FirstRunHintShown());
    ASSERT_TRUE(WaitFor([&] { return Parts(terminal).Network().Active() && server.hasPendingConnections(); }));
    // The socket is also a child of the server. Declared after it, the pointer is destroyed first
    // and takes the socket out of the server's children, so it is deleted once.
    std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());
    peer->write("HELLO FROM THE BOARD");
    EXPECT_TRUE(Shows(1, "HELLO FROM THE BOARD"));
    EXPECT_EQ(Stored("HostInfo"), target);
    // A network connect fills in its own key and leaves the serial one empty.
    EXPECT_EQ(Stored("CommPort"), QString());
    EXPECT_TRUE(dialogs.messages.empty());
    NoDialogWasShown();
}

// --log FILE: the log runs from before the connect, so that it has every
// byte the target sends; a file that cannot be made says so and the
// connect goes on without a log.
TEST_F(ConnectAtStart, TheLogGivenOnTheCommandLineHasEveryByteTheTargetSends)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QTemporaryDir dir;
    StartTarget start = Network(QStringLiteral("127.0.0.1:%1").arg(server.serverPort()));
    start.logPath = dir.filePath(QStringLiteral("board.log"));
    terminal.ConnectAtStart(start);
    // Checked before the server has sent anything: the log is already open when the first byte can
    // arrive.
    EXPECT_TRUE(Parts(terminal).Log().Logging);
    ASSERT_TRUE(WaitFor([&] { return server.hasPendingConnections(); }));
    std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());
    peer->write("FIRST LINE\r\n");
    EXPECT_TRUE(Shows(1, "FIRST LINE"));
    // Closing the log first makes sure the file is complete before it is read back. The comparison
    // is with the raw bytes, CR and LF included, not with the text on the screen.
    Parts(terminal).Log().Close();
    QFile log(start.logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll(), QByteArray("FIRST LINE\r\n"));

    StartTarget nowhere = Network(QStringLiteral("127.0.0.1:%1").arg(server.serverPort()));
    nowhere.logPath = dir.filePath(QStringLiteral("no/such/folder/board.log"));
    // The first connection is taken down by hand, link and state both, so the second
    // ConnectAtStart begins offline. The server still listens, so this connect can succeed and the
    // log is the one thing that fails.
    Parts(terminal).Network().Close();
    Parts(terminal).Status().LinkState = Offline;
    terminal.ConnectAtStart(nowhere);
    EXPECT_FALSE(Parts(terminal).Log().Logging);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_TRUE(dialogs.messages[0].text.startsWith(QStringLiteral("Log error: cannot create ") + nowhere.logPath));
    EXPECT_EQ(Parts(terminal).Status().LinkState, NetworkOnline) << "the connect goes on";
}

TEST_F(ConnectAtStart, ANetworkTargetThatRefusesShowsTheMessageAndLeavesTheProgramOffline)
{
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const QString target = QStringLiteral("127.0.0.1:%1").arg(probe.serverPort());
    // Closing the probe leaves a port number that was free a moment ago and has no listener now,
    // so the connect is refused; 111 in the message is Linux's ECONNREFUSED.
    probe.close();

    terminal.ConnectAtStart(Network(target));
    // The refusal comes after ConnectAtStart has returned and is shown by a drain tick, so the
    // wait has to run ticks as well as let time pass.
    ASSERT_TRUE(WaitFor([&] {
        DrainTick(terminal);
        return !dialogs.messages.empty();
    }));
    EXPECT_EQ(Parts(terminal).Status().LinkState, Offline);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_TRUE(dialogs.messages[0].text.startsWith(
        QStringLiteral("Network I/O error: locating or connecting to server failed\r(111)")))
        << dialogs.messages[0].text.toStdString();
    EXPECT_TRUE(dialogs.messages[0].help.contains(target)) << dialogs.messages[0].help.toStdString();
    EXPECT_EQ(Stored("HostInfo"), target) << "as the dialog stores a connect that then fails";
    EXPECT_FALSE(terminal.FirstRunHintShown()) << "the hint would suggest the form that just failed";
    NoDialogWasShown();
}

TEST_F(ConnectAtStart, ASerialPortWithoutARateOpensAtTheStoredRateAndIsStoredWithIt)
{
    // The stored entry names another port on purpose: only its rate, 115200, may be taken over,
    // and the port comes from the command line.
    settings.Store().WriteString(QStringLiteral("CommPort"), QStringLiteral("ttyUSB0:115200"));
    PtyPair pty;
    terminal.ConnectAtStart(Serial(pty.Name()));
    ASSERT_EQ(Parts(terminal).Status().LinkState, SerialOnline);
    EXPECT_FALSE(terminal.FirstRunHintShown());
    termios t{};
    // Line settings belong to the terminal device and not to one descriptor, so reading them at
    // the slave shows what opening the port has set.
    ASSERT_EQ(::tcgetattr(pty.Slave(), &t), 0);
    EXPECT_EQ(::cfgetospeed(&t), speed_t(B115200));
    EXPECT_EQ(Parts(terminal).Serial().SerialPortName, pty.Name()) << "a path is used as it is";
    EXPECT_EQ(Stored("CommPort"), pty.Name() + QStringLiteral(":115200"));
    EXPECT_EQ(Stored("SerialLine"), QString()) << "no line given, none stored";

    pty.Send({'R', 'E', 'A', 'D', 'Y'});
    // All five bytes of READY must be waiting before the polls begin.
    ASSERT_TRUE(pty.WaitQueued(5));
    EXPECT_TRUE(Shows(1, "READY"));
    EXPECT_TRUE(dialogs.messages.empty());
    NoDialogWasShown();
}

TEST_F(ConnectAtStart, ASerialTargetWithItsLineOpensWithItAndAReconnectUsesRateAndLineAgain)
{
    PtyPair pty;
    // The target has four parts: path, rate, line format and flow control. They are stored under
    // two keys, the path with the rate in CommPort and the rest in SerialLine.
    terminal.ConnectAtStart(Serial(pty.Name() + QStringLiteral(":9600:8N2:xonxoff")));
    ASSERT_EQ(Parts(terminal).Status().LinkState, SerialOnline);
    // Used after both opens. An ASSERT inside the lambda leaves only the lambda, so the test
    // itself would run on.
    auto expectLine = [&] {
        termios t{};
        ASSERT_EQ(::tcgetattr(pty.Slave(), &t), 0);
        EXPECT_EQ(::cfgetospeed(&t), speed_t(B9600));
        EXPECT_EQ(t.c_cflag & CSTOPB, tcflag_t(CSTOPB));
        // Both flow control bits must be set; one alone gives a different masked value and fails.
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF), tcflag_t(IXON | IXOFF));
    };
    expectLine();
    EXPECT_EQ(Stored("CommPort"), pty.Name() + QStringLiteral(":9600"));
    EXPECT_EQ(Stored("SerialLine"), QStringLiteral("8N2:xonxoff"));

    // DISCONNECT, then CONNECT with Shift: the box offers what was stored,
    // and OK on it opens the same port at the same rate and line.
    DialogNeverShown never;
    terminal.ConnectOrDisconnect(false, never);
    ASSERT_EQ(Parts(terminal).Status().LinkState, Offline);
    ::termios plain{};
    // The device keeps its settings after the close. Setting it raw at 38400 here makes sure the
    // second expectLine() sees what the reconnect has set and not what the first open left behind.
    ASSERT_EQ(::tcgetattr(pty.Slave(), &plain), 0);
    ::cfmakeraw(&plain);
    ::cfsetspeed(&plain, B38400);
    ASSERT_EQ(::tcsetattr(pty.Slave(), TCSANOW, &plain), 0);
    // The answer has the rate but no line format, so 8N2 and xonxoff can come back only from the
    // stored SerialLine.
    dialogs.inputAnswers.push_back(pty.Name() + QStringLiteral(":9600"));
    // The first argument is Shift: true asks for the target in the input box, where the disconnect
    // above passed false.
    terminal.ConnectOrDisconnect(true, never);
    ASSERT_EQ(Parts(terminal).Status().LinkState, SerialOnline);
    ASSERT_EQ(dialogs.inputs.size(), 1u);
    EXPECT_EQ(dialogs.inputs[0].initial, pty.Name() + QStringLiteral(":9600"));
    expectLine();
    EXPECT_FALSE(never.ran);
}

TEST_F(ConnectAtStart, ASerialPortThatCannotOpenShowsItsMessageAndLeavesTheProgramOffline)
{
    // A good entry is stored beforehand, so the test can tell "left alone" from "never written".
    settings.Store().WriteString(QStringLiteral("CommPort"), QStringLiteral("ttyS0:9600"));
    terminal.ConnectAtStart(Serial(QStringLiteral("/dev/tarnwick-no-such-port:9600")));
    EXPECT_EQ(Parts(terminal).Status().LinkState, Offline);
    ASSERT_EQ(dialogs.messages.size(), 1u) << "one message, and no dialog after it";
    // The 2 is ENOENT, and the text in quotes is the system's own for it.
    EXPECT_EQ(dialogs.messages[0].text,
              QStringLiteral("Serial I/O error: CreateFile failed\r(2)  \"No such file or directory\""));
    EXPECT_TRUE(dialogs.messages[0].help.contains(QStringLiteral("/dev/tarnwick-no-such-port")))
        << dialogs.messages[0].help.toStdString();
    EXPECT_EQ(Stored("CommPort"), QStringLiteral("ttyS0:9600")) << "a port that did not open is not stored";
    EXPECT_FALSE(terminal.FirstRunHintShown()) << "beside the error, the hint would repeat the form that failed";
    NoDialogWasShown();
}

TEST_F(ConnectAtStart, NoTargetLeavesTheProgramOfflineAndAsksNothing)
{
    // A target left at its defaults stands for a command line without one. It must not count as a
    // first connect, so the hint stays.
    terminal.ConnectAtStart({});
    EXPECT_EQ(Parts(terminal).Status().LinkState, Offline);
    EXPECT_TRUE(terminal.FirstRunHintShown());
    EXPECT_TRUE(dialogs.messages.empty());
    NoDialogWasShown();
    EXPECT_FALSE(Parts(terminal).Demo().Running());
}

TEST_F(ConnectAtStart, Utf8OnTheCommandLineIsForThisSessionAndTheStoredChoiceStays)
{
    EXPECT_FALSE(Parts(terminal).Text().Utf8()) << "code page 437 unless chosen";
    // No kind is given, so only the character set changes and nothing is connected.
    terminal.ConnectAtStart({.utf8 = true});
    EXPECT_TRUE(Parts(terminal).Text().Utf8());
    // Reading the store again shows that the option did not slip into the settings, where the next
    // start would have picked it up.
    EXPECT_TRUE(Stored("Charset").isEmpty()) << "nothing stored";
    EXPECT_EQ(terminal.MenuNow().charset, 1) << "the menu shows what is in force";

    settings.WriteRaw("Charset=1\n");
    // A second terminal on the same settings stands for the next start of the program; the first
    // one keeps running beside it.
    StartedTerminal stored(settings);
    EXPECT_TRUE(Parts(stored.terminal).Text().Utf8()) << "the stored choice at the next start";
    settings.WriteRaw("BackspaceDel=1\n");
    StartedTerminal del(settings);
    EXPECT_TRUE(Parts(del.terminal).Keys().BackspaceDel) << "Backspace sends DEL as stored";
    // Out of range and not a number are treated alike: the default holds. Both settings are
    // checked for every entry, so the BackspaceDel=1 from above must not survive the rewrite
    // either.
    for (const char* bad : {"Charset=2\n", "Charset=utf8\n", "BackspaceDel=2\n"}) {
        settings.WriteRaw(bad);
        StartedTerminal again(settings);
        EXPECT_FALSE(Parts(again.terminal).Text().Utf8()) << bad;
        EXPECT_FALSE(Parts(again.terminal).Keys().BackspaceDel) << bad;
    }
}

class DemoAtStart : public ::testing::Test, protected TerminalRig {
protected:
    // Start is left to the tests, because the folder passed to it decides where the demo program
    // is looked for.
    DemoAtStart() : TerminalRig({.started = false}) {}
    QString Stored(const char* name) { return settings.Reopen()->ReadString(QLatin1String(name)); }
};

TEST_F(DemoAtStart, StartsTheDemoMachineShowsItsBannerAndReadyAndEndsItWithTheTerminal)
{
    // The build defines the path of the demo program, and its folder takes the place of the
    // program's own folder.
    terminal.Start(QFileInfo(QStringLiteral(TARNWICK_DEMO_PROGRAM)).absolutePath());
    terminal.ConnectAtStart({.kind = StartTarget::Kind::Demo, .text = {}});
    EXPECT_TRUE(dialogs.messages.empty());
    ASSERT_TRUE(Parts(terminal).Demo().Running());
    EXPECT_EQ(Parts(terminal).Status().LinkState, NetworkOnline);
    EXPECT_EQ(Parts(terminal).Network().Host(), QStringLiteral("127.0.0.1"));
    // The child needs time to start and to send its banner. READY on row 5 comes after the banner,
    // so once it shows, row 1 can be checked without another wait.
    ASSERT_TRUE(WaitFor([&] {
        DrainTick(terminal);
        return ScreenRow(Parts(terminal).Text(), 5) == "READY";
    })) << ScreenRow(Parts(terminal).Text(), 1);
    EXPECT_EQ(ScreenRow(Parts(terminal).Text(), 1), "*** TARNWICK DEMO BASIC ***");
    EXPECT_EQ(Stored("HostInfo"), QString()) << "the demo is not the operator's target";

    // The process id is taken while the child runs, since it is needed after Close(). The check
    // above zero matters: kill() with 0 or a negative number would address a process group.
    const pid_t demo = static_cast<pid_t>(Parts(terminal).Demo().ProcessId());
    ASSERT_GT(demo, 0);
    terminal.Close();
    EXPECT_FALSE(Parts(terminal).Demo().Running());
    // Signal 0 sends nothing and only asks whether the process exists. A child that has ended but
    // was not waited for still exists, so -1 shows that it was collected too.
    EXPECT_EQ(::kill(demo, 0), -1) << "the child has ended and been collected";
    EXPECT_EQ(Parts(terminal).Status().LinkState, Offline);
}

// Started from the desktop menu there is no command line: the popup menu's
// row does what --demo does, and the title names the demo machine rather
// than its loopback address.
TEST_F(DemoAtStart, TheMenuRowStartsTheDemoMachineAndTheTitleNamesIt)
{
    terminal.Start(QFileInfo(QStringLiteral(TARNWICK_DEMO_PROGRAM)).absolutePath());
    ASSERT_TRUE(terminal.FirstRunHintShown());
    EXPECT_TRUE(FirstRunHint::Text().contains(QStringLiteral("\"try the demo machine\"")));
    ASSERT_TRUE(LookOf(MenuRowOf(MenuId::TryDemo), terminal.MenuNow()).visible);
    // The command runs through the menu row itself, so the row's link to the demo is tested and
    // not only the routine behind it.
    terminal.RunMenuCommand(MenuRowOf(MenuId::TryDemo), {});
    ASSERT_TRUE(Parts(terminal).Demo().Running());
    EXPECT_EQ(Parts(terminal).Status().LinkState, NetworkOnline);
    EXPECT_FALSE(terminal.FirstRunHintShown());
    EXPECT_FALSE(LookOf(MenuRowOf(MenuId::TryDemo), terminal.MenuNow()).visible) << "shown only while offline";
    ShownStatus view;
    terminal.RefreshStatus(view);
    EXPECT_TRUE(view.caption.startsWith(QStringLiteral("demo machine   Tarnwick"))) << view.caption.toStdString();
    EXPECT_FALSE(view.caption.contains(QStringLiteral("127.0.0.1")));
    ASSERT_TRUE(WaitFor([&] {
        DrainTick(terminal);
        return ScreenRow(Parts(terminal).Text(), 5) == "READY";
    }));
    terminal.Close();
}

TEST_F(DemoAtStart, ADemoThatCannotStartSaysWhyAndLeavesTheProgramOffline)
{
    QTemporaryDir empty;
    // An empty folder as the program's folder means that tarnwick-demo cannot be found there.
    terminal.Start(empty.path());
    terminal.ConnectAtStart({.kind = StartTarget::Kind::Demo, .text = {}});
    EXPECT_EQ(Parts(terminal).Status().LinkState, Offline);
    EXPECT_FALSE(Parts(terminal).Demo().Running());
    // The failure is already told when ConnectAtStart returns; no drain tick is needed, unlike
    // with a refused connection.
    ASSERT_EQ(dialogs.messages.size(), 1u);
    const QString program = empty.filePath(QStringLiteral("tarnwick-demo"));
    EXPECT_EQ(dialogs.messages[0].text,
              QStringLiteral("tarnwick-demo: cannot start %1: there is no such file").arg(program));
    EXPECT_EQ(dialogs.messages[0].type, MsgType::Error);
    EXPECT_TRUE(dialogs.messages[0].help.contains(program));
    // The help has to name the file that was tried and also the other way to go on, CONNECT.
    EXPECT_TRUE(dialogs.messages[0].help.contains(QStringLiteral("CONNECT")));
    EXPECT_TRUE(dialogs.inputs.empty());
}

} // namespace
