// Connecting and disconnecting: the real connect dialog set up by the real
// rules and closed by a script, a real TCP server for network targets, a
// scripted serial link, and the stored targets in a temporary settings file.
#include "link/connection_control.h"

#include "windows/Unit3.h"
#include "link/network_link.h"
#include "support/fake_clock.h"
#include "support/link_helpers.h"
// GCC 12 sees the copied std::optional<QString> in the scripted dialogs as
// maybe uninitialised; it is not.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include "support/scripted_dialogs.h"
#pragma GCC diagnostic pop
#include "support/temp_settings.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <set>

namespace {

// Stands in for the serial link: ports named in `present` open.
class ScriptedSerial final : public SerialOpener {
public:
    explicit ScriptedSerial(LinkStatus& status) : status_(status) {}
    // The result is told through LinkState alone. It is set to Offline first, so a name missing
    // from `present` counts as a failed open, and the attempt is recorded either way.
    void SerialOpen(const QString& name, const QString& mode) override
    {
        opens.push_back({name, mode});
        status_.LinkState = Offline;
        if (present.count(name))
            status_.LinkState = SerialOnline;
    }
    // Only the call is counted and LinkState stays as it was, so an Offline seen after a
    // disconnect was set by the control.
    void SerialClose() override { ++closes; }

    struct Open {
        QString name;
        QString mode;
    };
    std::set<QString> present;
    std::vector<Open> opens;
    int closes = 0;

private:
    LinkStatus& status_;
};

// The real form, prepared as ConnectDialog prepares it but over a port list
// of the test's choosing; each round the next step acts on the form as the
// operator would and gives the modal result. No steps left: Cancel.
class FormRunner final : public ConnectDialogRunner {
public:
    // What the form shows right after Prepare, before a step touches it.
    struct Seen {
        bool serialPage;
        QString port;
        QString baud;
        QString host;
    };
    int Run(QString& serialText, QString& hostText) override
    {
        form.Prepare(serialText, hostText, ports);
        seen.push_back({form.SerialPageShown(), form.ComboBox1->currentText(), form.ComboBox2->currentText(),
                        form.Edit1->text()});
        // 2 is the result of Cancel. It stands when no step is left, which is how a test whose
        // dialog keeps coming back ends instead of looping.
        int result = 2;
        if (!steps.empty()) {
            // The form is used again for each round, so the last round's result is cleared first.
            // A step that closes nothing would otherwise hand back the old one.
            form.setResult(0);
            form.show();
            // The step is copied before it leaves the queue, so the function being run stays
            // alive.
            const auto step = steps.front();
            steps.pop_front();
            step(form);
            result = form.result();
            form.hide();
        }
        // Both texts are references held by the caller. What Finish leaves in them is what the
        // next round's Prepare starts from, so a failed attempt comes back with the operator's own
        // entries.
        return form.Finish(result, serialText, hostText);
    }

    TForm3 form;
    // One port to a line, as in "ttyS0\nttyS1". An empty text means that no port was found.
    QString ports;
    std::deque<std::function<void(TForm3&)>> steps;
    std::vector<Seen> seen;
};

// Each page has an OK button of its own: Button1 on the serial page, Button3 on the network page.
void ClickOk(TForm3& form)
{
    (form.SerialPageShown() ? form.Button1 : form.Button3)->click();
}

auto TypeHostAndOk(const QString& host)
{
    // The host is captured by value because the step runs later, when the caller's text may be
    // gone. Label2Click brings up the network page first, whichever page the form opened on.
    return [host](TForm3& form) {
        form.Label2Click();
        form.Edit1->setText(host);
        form.Button3->click();
    };
}

class ConnectionControlTest : public ::testing::Test {
protected:
    // Port 0 lets the system pick a free port, so tests running side by side do not collide.
    // ServerTarget() reads the chosen number back.
    void SetUp() override { ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0)); }

    void Store(const QString& commPort, const QString& hostInfo)
    {
        settings.Store().WriteString(QStringLiteral("CommPort"), commPort);
        settings.Store().WriteString(QStringLiteral("HostInfo"), hostInfo);
    }
    // Goes through Reopen() rather than the store the control writes to. A null and an empty
    // QString compare equal, so a check against QString() covers a key without a value.
    QString Stored(const char* name) { return settings.Reopen()->ReadString(QLatin1String(name)); }
    QString ServerTarget() const { return QStringLiteral("127.0.0.1:%1").arg(server.serverPort()); }

    // The order of these members matters: the links take the status, the ring and the clock, and
    // the control takes the links, the settings and the dialogs. Members are built from top to
    // bottom and destroyed in reverse, so each one outlives its users.
    LinkStatus status;
    ReceiveRing ring;
    FakeClock clock;
    TempSettings settings;
    ScriptedDialogs dialogs;
    ScriptedSerial serial{status};
    NetworkLink network{status, ring, clock};
    FormRunner runner;
    ConnectionControl control{status, settings.Store(), dialogs, serial, network};
    QTcpServer server;
};

TEST_F(ConnectionControlTest, CancelEndsWithTheLinkUnchangedAndNothingStored)
{
    Store(QStringLiteral("ttyS0:9600"), QStringLiteral("h:1"));
    runner.ports = QStringLiteral("ttyS0");
    runner.steps.push_back([](TForm3& form) { form.Button2->click(); });
    control.ConnectOrDisconnect(false, runner);
    EXPECT_EQ(runner.seen.size(), 1u);
    EXPECT_TRUE(serial.opens.empty());
    EXPECT_EQ(status.LinkState.load(), Offline);
    EXPECT_EQ(Stored("CommPort"), QStringLiteral("ttyS0:9600"));
    EXPECT_EQ(Stored("HostInfo"), QStringLiteral("h:1"));
}

TEST_F(ConnectionControlTest, TheStoredTargetsSetUpTheDialog)
{
    Store(QStringLiteral("ttyUSB1:115200"), QStringLiteral("example.org:23"));
    runner.ports = QStringLiteral("ttyUSB0\nttyUSB1");
    // The runner has no step, so it notes what the form shows and cancels. The stored port is the
    // second in the list, so a form that merely showed the first would fail.
    control.ConnectOrDisconnect(false, runner);
    ASSERT_EQ(runner.seen.size(), 1u);
    EXPECT_TRUE(runner.seen[0].serialPage);
    EXPECT_EQ(runner.seen[0].port, QStringLiteral("ttyUSB1"));
    EXPECT_EQ(runner.seen[0].baud, QStringLiteral("115200"));
    EXPECT_EQ(runner.seen[0].host, QStringLiteral("example.org:23"));
}

TEST_F(ConnectionControlTest, ASerialPortThatOpensIsStoredWithItsRate)
{
    // The target is stored without a rate. The form then settles on 38400, which reaches both the
    // mode of the open and the text stored after it.
    Store(QStringLiteral("COM7"), QString());
    runner.ports = QStringLiteral("COM1\nCOM7");
    serial.present = {QStringLiteral("COM7")};
    runner.steps.push_back(ClickOk);
    control.ConnectOrDisconnect(false, runner);
    ASSERT_EQ(serial.opens.size(), 1u);
    EXPECT_EQ(serial.opens[0].name, QStringLiteral("COM7"));
    EXPECT_EQ(serial.opens[0].mode, QStringLiteral("baud=38400 parity=n data=8 stop=1"));
    EXPECT_EQ(status.LinkState.load(), SerialOnline);
    EXPECT_EQ(Stored("CommPort"), QStringLiteral("COM7:38400"));
    EXPECT_EQ(runner.seen.size(), 1u);
}

TEST_F(ConnectionControlTest, ASerialPortThatFailsBringsTheDialogBackAsItWasLeft)
{
    Store(QStringLiteral("ttyS0:9600"), QString());
    runner.ports = QStringLiteral("ttyS0\nttyS1");
    serial.present = {QStringLiteral("ttyS0")};
    // The step picks the second port and the rate at index 11, which is 115200. That port is not
    // present, so the open fails and the dialog is shown again, this time with no step, hence
    // Cancel.
    runner.steps.push_back([](TForm3& form) {
        form.ComboBox1->setCurrentIndex(1);
        form.ComboBox2->setCurrentIndex(11);
        form.Button1->click();
    });
    control.ConnectOrDisconnect(false, runner);
    ASSERT_EQ(runner.seen.size(), 2u);
    // These are the operator's choices and not the stored ttyS0:9600, which a failed open leaves
    // alone.
    EXPECT_EQ(runner.seen[1].port, QStringLiteral("ttyS1"));
    EXPECT_EQ(runner.seen[1].baud, QStringLiteral("115200"));
    ASSERT_EQ(serial.opens.size(), 1u);
    EXPECT_EQ(serial.opens[0].name, QStringLiteral("ttyS1"));
    EXPECT_EQ(status.LinkState.load(), Offline);
    EXPECT_EQ(Stored("CommPort"), QStringLiteral("ttyS0:9600"));
}

TEST_F(ConnectionControlTest, WithNoPortListedTheEmptySerialPageOpensNothingAndTheDialogComesBack)
{
    runner.ports = QString();
    // The step goes to the serial page although no port is listed, and presses OK with nothing
    // chosen. No name reaches the opener, so this is refused before any open is tried.
    runner.steps.push_back([](TForm3& form) {
        form.Label3Click();
        form.Button1->click();
    });
    control.ConnectOrDisconnect(false, runner);
    ASSERT_EQ(runner.seen.size(), 2u);
    EXPECT_FALSE(runner.seen[0].serialPage);
    EXPECT_FALSE(runner.seen[1].serialPage) << "the page follows the port list again";
    EXPECT_TRUE(serial.opens.empty());
    EXPECT_EQ(Stored("CommPort"), QString());
}

TEST_F(ConnectionControlTest, EnterInTheHostFieldConnectsAndStoresTheHostAtOnce)
{
    Store(QString(), ServerTarget());
    runner.ports = QString();
    runner.steps.push_back([](TForm3& form) {
        // The stored host already fills the field, so Enter alone is enough. sendEvent delivers
        // the key at once, which is why the event may live on the stack.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QCoreApplication::sendEvent(form.Edit1, &enter);
    });
    control.ConnectOrDisconnect(false, runner);
    EXPECT_EQ(runner.seen.size(), 1u);
    EXPECT_EQ(status.LinkState.load(), NetworkOnline) << "set before the connection stands";
    // No events have been handled since the connect began, so the socket cannot be up yet. WaitFor
    // below lets it finish, and these checks must come before it.
    EXPECT_FALSE(network.Active());
    EXPECT_EQ(network.Host(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(network.Port(), server.serverPort());
    EXPECT_EQ(Stored("HostInfo"), ServerTarget());
    ASSERT_TRUE(WaitFor([&] { return network.Active() && server.hasPendingConnections(); }));
}

TEST_F(ConnectionControlTest, TheStoredKindOfServerIsOfferedAndTheChosenOneConnectsAndIsStored)
{
    struct Case {
        int storedKind;
        int chosenKind;
        const char* typedRest; // after the port, in the field
        QByteArray opening;    // what the server receives first
    };
    // The length is needed because the bytes include zeros. The kind at index 2 opens with the
    // same twelve bytes and three more.
    const QByteArray telnet("\xFF\xFB\x00\xFF\xFB\x03\xFF\xFD\x00\xFF\xFD\x03", 12);
    const Case cases[] = {
        {2, 2, ":19200:7E1", telnet + QByteArray("\xFF\xFB\x2C", 3)},
        {2, 1, "", telnet},
        {1, 0, "", QByteArray("raw")},
    };
    for (const Case& c : cases) {
        // The trace shows both kinds as two digits: 21 is stored 2, chosen 1.
        SCOPED_TRACE(c.storedKind * 10 + c.chosenKind);
        Store(QString(), ServerTarget());
        settings.Store().WriteInteger(QStringLiteral("HostKind"), c.storedKind);
        // A fresh runner and, below, a fresh control hide the fixture's, so each case starts from
        // the settings just written. The network link and the server are shared by the cases.
        FormRunner runner;
        runner.ports = QString();
        runner.steps.push_back([&](TForm3& form) {
            EXPECT_EQ(form.ComboBox3->currentIndex(), c.storedKind);
            EXPECT_EQ(form.Edit1->text(), ServerTarget());
            form.ComboBox3->setCurrentIndex(c.chosenKind);
            form.Edit1->setText(ServerTarget() + QLatin1String(c.typedRest));
            form.Button3->click();
        });
        ConnectionControl control(status, settings.Store(), dialogs, serial, network);
        control.ConnectOrDisconnect(false, runner);
        EXPECT_EQ(network.Kind(), static_cast<HostKind>(c.chosenKind));
        EXPECT_EQ(Stored("HostInfo"), ServerTarget() + QLatin1String(c.typedRest)) << "without its scheme";
        EXPECT_EQ(settings.Reopen()->ReadInteger(QStringLiteral("HostKind")), c.chosenKind);
        ASSERT_TRUE(WaitFor([&] { return network.Active() && server.hasPendingConnections(); }));
        std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());
        // A raw connection sends nothing of its own, so the test sends something to wait for. Had
        // the link sent an opening as well, it would stand before "raw" and the comparison would
        // fail.
        if (c.chosenKind == 0)
            network.NetworkSend("raw");
        QByteArray got;
        ASSERT_TRUE(WaitFor([&] {
            // TCP may deliver the opening in pieces, so the reads are added up until enough has
            // come.
            got += peer->readAll();
            return got.size() >= c.opening.size();
        }));
        EXPECT_EQ(got, c.opening);
        // Without this the next case would find the link online, and ConnectOrDisconnect would
        // disconnect instead of showing the dialog.
        status.LinkState = Offline;
        network.Close();
    }
}

TEST_F(ConnectionControlTest, HostInfoIsStoredEvenWhenTheConnectThenFails)
{
    // Listening for a moment and closing again yields a port number that nobody answers on, so the
    // connect is refused.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const QString closed = QStringLiteral("127.0.0.1:%1").arg(probe.serverPort());
    probe.close();

    runner.ports = QString();
    runner.steps.push_back(TypeHostAndOk(closed));
    control.ConnectOrDisconnect(false, runner);
    EXPECT_EQ(Stored("HostInfo"), closed);
    // The refusal arrives only once events are handled, long after the host was stored. On Linux
    // 111 is the error number of a refused connection.
    ASSERT_TRUE(WaitFor([&] { return status.LinkState.load() == Offline; }));
    EXPECT_TRUE(status.PendingErrorText.Peek().startsWith(
        QStringLiteral("Network I/O error: locating or connecting to server failed\r(111)")));
}

TEST_F(ConnectionControlTest, ANetworkTargetThatCannotBeUsedBringsTheDialogBackWithItsText)
{
    // Targets with no port, no host, a port that is no whole number or is outside 1 to 65535, an
    // IPv6 address without brackets, brackets without a port or without their end, and a name in
    // brackets.
    for (const char* target : {"example", ":23", "host:", "host:telnet", "host:0", "host:65536", "host:70000",
                               "host:-23", "host:2.5", "::1:23", "[::1]", "[::1:23", "[example.org]:23"}) {
        SCOPED_TRACE(target);
        FormRunner runner;
        runner.ports = QString();
        runner.steps.push_back(TypeHostAndOk(QString::fromLatin1(target)));
        ConnectionControl control(status, settings.Store(), dialogs, serial, network);
        control.ConnectOrDisconnect(false, runner);
        // The first showing takes the target and the second comes because it was refused. With no
        // step left, that one is cancelled.
        ASSERT_EQ(runner.seen.size(), 2u);
        EXPECT_EQ(runner.seen[1].host, QLatin1String(target));
        EXPECT_EQ(status.LinkState.load(), Offline);
        EXPECT_EQ(network.Host(), QString()) << "the socket was not touched";
        EXPECT_EQ(Stored("HostInfo"), QString());
    }
}

TEST_F(ConnectionControlTest, TheNetworkPageTakesAnIpv6AddressInBrackets)
{
    QTcpServer v6;
    ASSERT_TRUE(v6.listen(QHostAddress::LocalHostIPv6, 0));
    // The brackets keep the colons of the address apart from the one before the port. They belong
    // to the written target only: the link is given the bare ::1.
    const QString target = QStringLiteral("[::1]:%1").arg(v6.serverPort());
    runner.ports = QString();
    runner.steps.push_back(TypeHostAndOk(target));
    control.ConnectOrDisconnect(false, runner);
    EXPECT_EQ(runner.seen.size(), 1u);
    EXPECT_EQ(network.Host(), QStringLiteral("::1"));
    EXPECT_EQ(Stored("HostInfo"), target) << "stored as typed, brackets and all";
    ASSERT_TRUE(WaitFor([&] { return network.Active() && v6.hasPendingConnections(); }));
    EXPECT_EQ(runner.seen.size(), 1u);
}

TEST_F(ConnectionControlTest, ANetworkTargetOpenedDirectlyIsStoredButTheDemosIsNot)
{
    EXPECT_TRUE(control.OpenNetworkTarget(ServerTarget()));
    EXPECT_EQ(status.LinkState.load(), NetworkOnline);
    EXPECT_EQ(Stored("HostInfo"), ServerTarget());
    ASSERT_TRUE(WaitFor([&] { return network.Active() && server.hasPendingConnections(); }));
    // The link is closed by hand here, and LinkState is set back so that the refused target below
    // can be seen to leave it Offline.
    network.Close();
    status.LinkState = Offline;

    EXPECT_FALSE(control.OpenNetworkTarget(QStringLiteral("127.0.0.1")));
    EXPECT_EQ(status.LinkState.load(), Offline);

    QTcpServer demo;
    ASSERT_TRUE(demo.listen(QHostAddress::LocalHost, 0));
    // This entry takes a host and port already taken apart and connects without writing HostInfo,
    // whereas OpenNetworkTarget takes the text and stores it.
    control.OpenNetwork({.host = QStringLiteral("127.0.0.1"), .port = demo.serverPort()});
    EXPECT_EQ(status.LinkState.load(), NetworkOnline);
    ASSERT_TRUE(WaitFor([&] { return network.Active() && demo.hasPendingConnections(); }));
    EXPECT_EQ(Stored("HostInfo"), ServerTarget()) << "the operator's last target stays";
}

TEST_F(ConnectionControlTest, APortNamedWithoutARateOpensAtTheStoredRate)
{
    struct Case {
        const char* what;
        const char* commPort; // stored before
        const char* target;
        const char* mode;     // handed to the open
        const char* stored;   // CommPort after it
    };
    const Case cases[] = {
        {"the rate last used", "ttyS0:115200", "ttyUSB0", "baud=115200 parity=n data=8 stop=1", "ttyUSB0:115200"},
        {"nothing stored", "", "ttyUSB0", "baud=38400 parity=n data=8 stop=1", "ttyUSB0:38400"},
        {"a stored rate that is no number", "ttyS0:fast", "/dev/ttyACM0", "baud=38400 parity=n data=8 stop=1",
         "/dev/ttyACM0:38400"},
        {"a rate given wins", "ttyS0:115200", "ttyUSB0:9600", "baud=9600 parity=n data=8 stop=1", "ttyUSB0:9600"},
        {"and a line with it", "ttyS0:115200", "ttyUSB0:9600:7E1", "baud=9600 parity=e data=7 stop=1",
         "ttyUSB0:9600"},
    };
    // One control serves all the cases, and a typed line stays in use after its port opens. The
    // case with 7E1 therefore has to stay last, or the cases after it would open with 7E1 too.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Store(QLatin1String(c.commPort), QString());
        serial.present = {QStringLiteral("ttyUSB0"), QStringLiteral("/dev/ttyACM0")};
        EXPECT_TRUE(control.OpenSerialPortOrTarget(QLatin1String(c.target)));
        // The opens pile up over the cases, so the last one is this case's.
        EXPECT_EQ(serial.opens.back().mode, QLatin1String(c.mode));
        EXPECT_EQ(Stored("CommPort"), QLatin1String(c.stored));
    }
    serial.present.clear();
    Store(QStringLiteral("ttyS0:115200"), QString());
    EXPECT_FALSE(control.OpenSerialPortOrTarget(QStringLiteral("ttyUSB0")));
    EXPECT_EQ(Stored("CommPort"), QStringLiteral("ttyS0:115200")) << "a port that did not open is not stored";
}

TEST_F(ConnectionControlTest, ShiftTypesASerialTargetThatIsStoredOnceItOpens)
{
    Store(QStringLiteral("ttyS0:9600"), QStringLiteral("h:1"));
    serial.present = {QStringLiteral("COM12")};
    // The box starts with the stored target and this answer replaces it. COM12 need not be in any
    // port list, as the dialog is not involved.
    dialogs.inputAnswers = {QStringLiteral("COM12:57600")};
    control.ConnectOrDisconnect(true, runner);
    ASSERT_EQ(dialogs.inputs.size(), 1u);
    EXPECT_EQ(dialogs.inputs[0].caption, QStringLiteral("CONNECT"));
    EXPECT_EQ(dialogs.inputs[0].prompt, QStringLiteral("enter <port>:<baud>"));
    EXPECT_EQ(dialogs.inputs[0].initial, QStringLiteral("ttyS0:9600"));
    EXPECT_TRUE(runner.seen.empty()) << "no dialog with Shift";
    ASSERT_EQ(serial.opens.size(), 1u);
    EXPECT_EQ(serial.opens[0].name, QStringLiteral("COM12"));
    EXPECT_EQ(serial.opens[0].mode, QStringLiteral("baud=57600 parity=n data=8 stop=1"));
    EXPECT_EQ(Stored("CommPort"), QStringLiteral("COM12:57600"));
}

TEST_F(ConnectionControlTest, ShiftKeepsAskingWithTheLastTextUntilCancel)
{
    // "COM12" has no colon and ":9600" has no port, so neither is tried. The third is split at its
    // first colon, and as "1" is no line setting, all of "9600:1" is passed on as the rate. That
    // port is not present, so the box comes back, and the empty answer cancels.
    dialogs.inputAnswers = {QStringLiteral("COM12"), QStringLiteral(":9600"), QStringLiteral("ttyUSB0:9600:1"),
                            std::nullopt};
    control.ConnectOrDisconnect(true, runner);
    ASSERT_EQ(dialogs.inputs.size(), 4u);
    EXPECT_EQ(dialogs.inputs[1].initial, QStringLiteral("COM12"));
    EXPECT_EQ(dialogs.inputs[3].initial, QStringLiteral("ttyUSB0:9600:1"));
    // Only the last target has a port before its first colon.
    ASSERT_EQ(serial.opens.size(), 1u);
    EXPECT_EQ(serial.opens[0].name, QStringLiteral("ttyUSB0"));
    EXPECT_EQ(serial.opens[0].mode, QStringLiteral("baud=9600:1 parity=n data=8 stop=1"));
    EXPECT_EQ(status.LinkState.load(), Offline);
    EXPECT_TRUE(runner.seen.empty());
    EXPECT_EQ(Stored("CommPort"), QString());
}

TEST_F(ConnectionControlTest, DisconnectClosesTheSerialPort)
{
    status.LinkState = SerialOnline;
    control.ConnectOrDisconnect(false, runner);
    EXPECT_EQ(status.LinkState.load(), Offline);
    EXPECT_EQ(serial.closes, 1);
    EXPECT_TRUE(runner.seen.empty());
    EXPECT_TRUE(dialogs.inputs.empty());
}

TEST_F(ConnectionControlTest, DisconnectClosesTheConnectionAndAConnectStillUnderWay)
{
    // The link is opened directly, past the control, so the test sets the LinkState that tells
    // ConnectOrDisconnect to disconnect.
    network.Open(QStringLiteral("127.0.0.1"), server.serverPort());
    status.LinkState = NetworkOnline;
    ASSERT_TRUE(WaitFor([&] { return network.Active() && server.hasPendingConnections(); }));
    QTcpSocket* peer = server.nextPendingConnection();
    control.ConnectOrDisconnect(false, runner);
    EXPECT_EQ(status.LinkState.load(), Offline);
    EXPECT_FALSE(network.Active());
    // The far side sees the end as well, which shows that the socket itself was closed and not
    // only the state changed.
    EXPECT_TRUE(WaitFor([&] { return peer->state() == QAbstractSocket::UnconnectedState; }));

    network.Open(QStringLiteral("127.0.0.1"), server.serverPort());
    status.LinkState = NetworkOnline;
    // No events are handled between the open and this call, so the connect is still under way when
    // it is given up.
    control.ConnectOrDisconnect(false, runner);
    EXPECT_EQ(status.LinkState.load(), Offline);
    // The condition never holds, so this simply handles events for 100 ms, time enough for a
    // connect that was not given up to reach the server.
    WaitFor([] { return false; }, 100);
    EXPECT_FALSE(server.hasPendingConnections()) << "the connect must not complete after DISCONNECT";
    EXPECT_FALSE(network.Active());
    EXPECT_TRUE(runner.seen.empty());
    EXPECT_EQ(serial.closes, 0);
}

TEST_F(ConnectionControlTest, NothingHappensWhileThePortIsBeingRevalidated)
{
    status.LinkState = SerialCheck;
    // The step would connect if the dialog were shown, so a state wrongly taken for offline would
    // not go unnoticed.
    runner.steps.push_back(TypeHostAndOk(ServerTarget()));
    control.ConnectOrDisconnect(false, runner);
    EXPECT_EQ(status.LinkState.load(), SerialCheck);
    EXPECT_TRUE(runner.seen.empty());
    EXPECT_EQ(serial.closes, 0);
}

// ---------------------------------------------------------------------------
// The serial line on the way to the open.

TEST_F(ConnectionControlTest, ATargetTypedWithItsLineOpensWithItAndStoresPortRateAndLineApart)
{
    serial.present = {QStringLiteral("ttyUSB0")};
    dialogs.inputAnswers = {QStringLiteral("ttyUSB0:115200:7E1:rtscts")};
    control.ConnectOrDisconnect(true, runner);
    ASSERT_EQ(serial.opens.size(), 1u);
    EXPECT_EQ(serial.opens[0].name, QStringLiteral("ttyUSB0"));
    // 7E1 is taken apart into data=7, parity=e and stop=1, and the flow control is added as a word
    // of its own.
    EXPECT_EQ(serial.opens[0].mode, QStringLiteral("baud=115200 parity=e data=7 stop=1 flow=rtscts"));
    EXPECT_EQ(Stored("CommPort"), QStringLiteral("ttyUSB0:115200"));
    EXPECT_EQ(Stored("SerialLine"), QStringLiteral("7E1:rtscts"));
    EXPECT_EQ(control.Line(), (SerialLine{.dataBits = 7, .parity = Parity::Even, .flow = FlowControl::RtsCts}));
}

TEST_F(ConnectionControlTest, TheDialogsTargetOpensWithTheLineInUse)
{
    Store(QStringLiteral("ttyS0:9600"), QString());
    // A line given this way is put to use but not written, so SerialLine stays empty after the
    // open. Its two fields that differ from the defaults show up as stop=2 and dtr=off.
    control.UseStoredLine({.stopBits = 2, .dtr = false});
    runner.ports = QStringLiteral("ttyS0");
    serial.present = {QStringLiteral("ttyS0")};
    runner.steps.push_back(ClickOk);
    control.ConnectOrDisconnect(false, runner);
    ASSERT_EQ(serial.opens.size(), 1u);
    EXPECT_EQ(serial.opens[0].mode, QStringLiteral("baud=9600 parity=n data=8 stop=2 dtr=off"));
    EXPECT_EQ(Stored("CommPort"), QStringLiteral("ttyS0:9600"));
    EXPECT_EQ(Stored("SerialLine"), QString()) << "nothing new to store";
}

TEST_F(ConnectionControlTest, ATypedLineKeepsTheModemLinesChosenInTheMenu)
{
    // Three settings are in use before the typed line. 8N2 replaces the framing and drops the flow
    // control, while the two about DTR stay because the typed text does not mention them; keepDtr
    // becomes hupcl=off.
    control.UseStoredLine({.flow = FlowControl::XonXoff, .dtr = false, .keepDtr = true});
    serial.present = {QStringLiteral("ttyACM0")};
    dialogs.inputAnswers = {QStringLiteral("ttyACM0:9600:8N2")};
    control.ConnectOrDisconnect(true, runner);
    ASSERT_EQ(serial.opens.size(), 1u);
    EXPECT_EQ(serial.opens[0].mode, QStringLiteral("baud=9600 parity=n data=8 stop=2 dtr=off hupcl=off"))
        << "a typed line without flow control means none";
    EXPECT_EQ(Stored("SerialLine"), QStringLiteral("8N2:dtr=off:hupcl=off"));
}

TEST_F(ConnectionControlTest, ATypedLineIsKeptOnlyOnceThePortOpens)
{
    // The port is missing from `present`, so the open is tried with the typed line and fails.
    // Neither setting is written, and the line in use stays the default one.
    dialogs.inputAnswers = {QStringLiteral("ttyUSB7:9600:7O1"), std::nullopt};
    control.ConnectOrDisconnect(true, runner);
    ASSERT_EQ(serial.opens.size(), 1u);
    EXPECT_EQ(serial.opens[0].mode, QStringLiteral("baud=9600 parity=o data=7 stop=1"));
    EXPECT_EQ(dialogs.inputs[1].initial, QStringLiteral("ttyUSB7:9600:7O1")) << "the box comes back as typed";
    EXPECT_EQ(Stored("CommPort"), QString());
    EXPECT_EQ(Stored("SerialLine"), QString());
    EXPECT_EQ(control.Line(), SerialLine{});
}

TEST_F(ConnectionControlTest, OpenSerialTargetOpensAndStoresWhatTheCommandLineGives)
{
    serial.present = {QStringLiteral("ttyUSB0")};
    EXPECT_TRUE(control.OpenSerialTarget(QStringLiteral("ttyUSB0:57600:8N1:xonxoff")));
    EXPECT_EQ(serial.opens.back().mode, QStringLiteral("baud=57600 parity=n data=8 stop=1 flow=xonxoff"));
    EXPECT_EQ(Stored("CommPort"), QStringLiteral("ttyUSB0:57600"));
    EXPECT_EQ(Stored("SerialLine"), QStringLiteral("8N1:xonxoff"));
    // The count is taken before the refused target, as the open above has already added to it.
    const size_t opens = serial.opens.size();
    EXPECT_FALSE(control.OpenSerialTarget(QStringLiteral(":57600")));
    EXPECT_EQ(serial.opens.size(), opens) << "no port, nothing opened";
}

// ---------------------------------------------------------------------------
// What the dialog keeps from one CONNECT to the next: the real form, shown
// modally by the control as CONNECT shows it, over ports of the test's
// choosing. At each showing the next step acts on it through its widgets as
// the operator would (no steps left: Cancel), once what it shows is noted.

class Operator final : public QObject {
public:
    struct Shown {
        bool serialPage;
        QStringList ports;
        QString baud;
        QString host;
        QString problem; // under the host field; empty while none is shown
        bool hostFocused;
    };

    explicit Operator(const QStringList& ports)
    {
        // The form asks this function for the ports, so the test decides what is found. The names
        // are copied into it and outlive the constructor's argument.
        form.PortsPresent = [ports] {
            std::vector<SerialPortEntry> entries;
            for (const QString& name : ports)
                entries.push_back({.name = name, .identity = {}, .noAccess = {}});
            return entries;
        };
        form.installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The Show event comes before the modal loop has started, so acting at once would be too
        // early. A timer of zero runs Act as soon as that loop handles events, and the step's
        // click can then end it.
        if (watched == &form && event->type() == QEvent::Show)
            QTimer::singleShot(0, &form, [this] { Act(); });
        // The event is only watched, and goes on to the form.
        return false;
    }

    TForm3 form;
    std::deque<std::function<void(TForm3&)>> steps;
    std::vector<Shown> shown;

private:
    void Act()
    {
        Shown now{form.SerialPageShown(), {}, form.ComboBox2->currentText(), form.Edit1->text(), {},
                  form.focusWidget() == form.Edit1};
        for (int i = 0; i < form.ComboBox1->count(); ++i)
            now.ports << form.ComboBox1->itemText(i);
        // The label may still hold an older text while hidden, so it counts only when visible.
        if (form.Label6->isVisible())
            now.problem = form.Label6->text();
        shown.push_back(now);
        // Each page has its own Cancel, and only the one on the page in view can be clicked by an
        // operator.
        if (steps.empty()) {
            (form.SerialPageShown() ? form.Button2 : form.Button4)->click();
            return;
        }
        const auto step = steps.front();
        steps.pop_front();
        step(form);
    }
};

void TypeHostAndEnter(TForm3& form, const QString& host)
{
    // The label leads from the serial page to the network page, so it is clicked only when the
    // serial page is in view.
    if (form.SerialPageShown())
        QTest::mouseClick(form.Label2, Qt::LeftButton);
    // The field may hold the stored host or the last attempt, and typing would add to it.
    form.Edit1->clear();
    QTest::keyClicks(form.Edit1, host);
    QTest::keyClick(form.Edit1, Qt::Key_Return);
}

void SerialPageOk(TForm3& form)
{
    if (!form.SerialPageShown())
        QTest::mouseClick(form.Label3, Qt::LeftButton);
    QTest::mouseClick(form.Button1, Qt::LeftButton);
}

class DialogMemoryTest : public ConnectionControlTest {
protected:
    // 0 is the serial page and 1 the network page. -1 means that none was stored.
    int32_t StoredPage() { return settings.Reopen()->ReadInteger(QStringLiteral("ConnectPage")).value_or(-1); }
    // CONNECT, then DISCONNECT of whatever it connected.
    void ConnectOnce(Operator& person)
    {
        control.ConnectOrDisconnect(false, person.form);
        // After a Cancel the link is still Offline, and a second call would show the dialog again
        // instead of disconnecting.
        if (status.LinkState.load() != Offline)
            control.ConnectOrDisconnect(false, person.form);
    }
};

TEST_F(DialogMemoryTest, TheDialogOpensOnThePageOfTheLastConnect)
{
    serial.present = {QStringLiteral("ttyS0")};
    Operator person({QStringLiteral("ttyS0")});
    // One step for each of the first three showings: a network target, then OK on the serial page
    // twice. The second of them starts from the network page, and SerialPageOk changes over by
    // itself.
    person.steps = {[&](TForm3& form) { TypeHostAndEnter(form, ServerTarget()); },
                    SerialPageOk,
                    SerialPageOk};
    ConnectOnce(person); // a network session
    EXPECT_EQ(StoredPage(), 1);
    ConnectOnce(person); // the network page again; a serial session from it
    EXPECT_EQ(StoredPage(), 0);
    ConnectOnce(person);
    ASSERT_EQ(person.shown.size(), 3u);
    EXPECT_TRUE(person.shown[0].serialPage) << "nothing stored: the page follows the port list";
    EXPECT_FALSE(person.shown[1].serialPage) << "after a network session";
    EXPECT_TRUE(person.shown[1].hostFocused);
    EXPECT_TRUE(person.shown[2].serialPage) << "after a serial session";

    // A network target from the command line is a connect as well.
    ASSERT_TRUE(control.OpenNetworkTarget(ServerTarget()));
    // The link is online from the command line's target, so this call disconnects and shows
    // nothing. The next one shows the dialog, and with no step left it is cancelled.
    control.ConnectOrDisconnect(false, person.form);
    ConnectOnce(person);
    ASSERT_EQ(person.shown.size(), 4u);
    EXPECT_FALSE(person.shown[3].serialPage);
}

TEST_F(DialogMemoryTest, AMalformedHostKeepsTheNetworkPageAndSaysWhatIsWrongUnderTheField)
{
    Operator person({QStringLiteral("ttyS0")});
    // The first two hosts are refused and bring the dialog back, the third connects. The problem
    // seen at a showing thus belongs to the step before it.
    person.steps = {[](TForm3& form) { TypeHostAndEnter(form, QStringLiteral("127.0.0.1 2398")); },
                    [](TForm3& form) { TypeHostAndEnter(form, QStringLiteral("host:telnet")); },
                    [&](TForm3& form) { TypeHostAndEnter(form, ServerTarget()); }};
    control.ConnectOrDisconnect(false, person.form);
    ASSERT_EQ(person.shown.size(), 3u);
    EXPECT_EQ(person.shown[0].problem, QString());
    for (const size_t i : {1u, 2u}) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(person.shown[i].serialPage);
        EXPECT_TRUE(person.shown[i].hostFocused) << "not OK, as before";
    }
    EXPECT_EQ(person.shown[1].host, QStringLiteral("127.0.0.1 2398"));
    EXPECT_EQ(person.shown[1].problem, QStringLiteral("a space where the ':' goes: 127.0.0.1:2398"));
    EXPECT_EQ(person.shown[2].problem, QStringLiteral("'telnet' is not a port number from 1 to 65535"));
    EXPECT_EQ(status.LinkState.load(), NetworkOnline);
    EXPECT_EQ(Stored("HostInfo"), ServerTarget());
    // Disconnects the session just made, so that the next call shows the dialog again.
    control.ConnectOrDisconnect(false, person.form);

    // A serial attempt that fails says nothing of the host any more.
    person.steps = {[](TForm3& form) { TypeHostAndEnter(form, QStringLiteral("host")); }, SerialPageOk};
    control.ConnectOrDisconnect(false, person.form);
    ASSERT_EQ(person.shown.size(), 6u);
    EXPECT_EQ(person.shown[4].problem, QStringLiteral("no ':port' after the host"));
    EXPECT_TRUE(person.shown[5].serialPage) << "back where the attempt was made";
    EXPECT_EQ(person.shown[5].problem, QString());
}

TEST_F(DialogMemoryTest, TheSerialDropDownListsTheTargetsOpenedByHand)
{
    const QString byId = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    serial.present = {QStringLiteral("ttyS0"), QStringLiteral("/dev/pts/0"), byId};
    Operator person({QStringLiteral("ttyS0")});

    dialogs.inputAnswers = {QStringLiteral("/dev/pts/0:38400")}; // the Shift box
    control.ConnectOrDisconnect(true, person.form);
    // The link is online after the Shift box, so this disconnects. The same follows the command
    // line's target below, and neither adds a showing.
    control.ConnectOrDisconnect(false, person.form);
    ASSERT_TRUE(control.OpenSerialPortOrTarget(byId + QStringLiteral(":115200:8N1"))); // the command line
    control.ConnectOrDisconnect(false, person.form);
    // The operator picks the older typed one; it comes with its own rate.
    person.steps = {[](TForm3& form) {
        // The target opened last is the one selected, as its rate of 115200 shows. One press of
        // Down moves to the older one below it, and its rate of 38400 comes along.
        form.ComboBox1->setFocus();
        QTest::keyClick(form.ComboBox1, Qt::Key_Down);
        SerialPageOk(form);
    }};
    ConnectOnce(person);
    // No step is left, so this showing only records the new order and cancels.
    ConnectOnce(person);

    ASSERT_EQ(person.shown.size(), 2u);
    EXPECT_EQ(person.shown[0].ports, QStringList({QStringLiteral("ttyS0"), byId, QStringLiteral("/dev/pts/0")}))
        << "the ports present, then those typed, newest first";
    EXPECT_EQ(person.shown[0].baud, QStringLiteral("115200"));
    ASSERT_FALSE(serial.opens.empty());
    EXPECT_EQ(serial.opens.back().name, QStringLiteral("/dev/pts/0"));
    EXPECT_EQ(serial.opens.back().mode, QStringLiteral("baud=38400 parity=n data=8 stop=1"));
    EXPECT_EQ(person.shown[1].ports, QStringList({QStringLiteral("ttyS0"), QStringLiteral("/dev/pts/0"), byId}))
        << "picked again, it comes first";

    // A port picked from those found is not one typed by hand.
    person.steps = {[](TForm3& form) {
        form.ComboBox1->setCurrentIndex(0);
        SerialPageOk(form);
    }};
    // Taken before the open, because the point is that opening a port from the found ones leaves
    // the list unchanged.
    const QString before = Stored("TypedTargets");
    ConnectOnce(person);
    EXPECT_EQ(serial.opens.back().name, QStringLiteral("ttyS0"));
    EXPECT_EQ(Stored("TypedTargets"), before);
}

TEST_F(DialogMemoryTest, TheTypedTargetsStayFewAndSaneWhateverIsStored)
{
    // Twelve opened by hand, one of them twice: the last ten, newest first, once each.
    for (int i = 0; i < 12; ++i)
        serial.present.insert(QStringLiteral("/dev/pts/%1").arg(i));
    // Opening number 5 again moves it to the front instead of listing it twice. Of the twelve
    // different targets ten are kept, so 0 and 1 fall out.
    for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 5})
        ASSERT_TRUE(control.OpenSerialTarget(QStringLiteral("/dev/pts/%1:9600").arg(i)));
    QStringList expected = {QStringLiteral("/dev/pts/5:9600")};
    for (int i = 11; expected.size() < 10; --i)
        if (i != 5)
            expected << QStringLiteral("/dev/pts/%1:9600").arg(i);
    EXPECT_EQ(TypedTargetsFrom(Stored("TypedTargets")), expected);
    // The opens left the link online, and the dialog is shown only from Offline.
    status.LinkState = Offline;

    struct Case {
        const char* what;
        QString stored;
        QStringList offered;
    };
    const QString huge(100000, QLatin1Char('x'));
    QString many;
    QStringList firstTen;
    for (int i = 0; i < 100000; ++i) {
        many += QStringLiteral("p%1:9600\n").arg(i);
        if (i < 10)
            firstTen << QStringLiteral("p%1:9600").arg(i);
    }
    // Each stored text is cut down when read: a line that is too long, has no port, has no rate
    // above zero or holds a control character is passed over. Of two lines for one port the first
    // stays, and no more than ten are taken.
    const Case cases[] = {
        {"a line too long", huge + QStringLiteral(":9600\nok:9600"), {QStringLiteral("ok:9600")}},
        {"lines that are no serial target", QStringLiteral("\n:9600\nnorate\nx:fast\nx:0\nok:1200"),
         {QStringLiteral("ok:1200")}},
        {"a control character", QStringLiteral("bad\x1b[2J:9600\nok:9600"), {QStringLiteral("ok:9600")}},
        {"a port twice", QStringLiteral("a:9600\na:1200"), {QStringLiteral("a:9600")}},
        {"a hundred thousand", many, firstTen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        settings.Store().WriteString(QStringLiteral("TypedTargets"), c.stored);
        // No port is found, so the drop-down holds nothing but the typed targets.
        Operator person({});
        control.ConnectOrDisconnect(false, person.form);
        ASSERT_EQ(person.shown.size(), 1u);
        QStringList offered;
        // The drop-down names the port alone, so the rate is cut off at the first colon before
        // comparing: "ok:9600" is offered as "ok".
        for (const QString& target : c.offered)
            offered << target.section(QLatin1Char(':'), 0, 0);
        EXPECT_EQ(person.shown[0].ports, offered);
    }
}

} // namespace
