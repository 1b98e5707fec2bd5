// The tarnwick program as a user starts it, run as a child process: the
// arguments it refuses before any window opens, a target it connects to at
// start, and the demo machine it starts and that ends with it.
#include "support/child_program.h"
#include "support/link_helpers.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/types.h>

namespace {

// The program over a throwaway home, so that the real settings file is
// never touched.
// The home comes first: the child starts in the constructor's body.
struct ThrowawayHome {
    QTemporaryDir home;

    // `display`: false, where no window can open: one the program tried to
    // open would end it with a failure of the window system instead.
    QProcessEnvironment Environment(bool display) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.remove(QStringLiteral("XDG_CONFIG_HOME"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), display ? QStringLiteral("offscreen") : QStringLiteral("xcb"));
        return env;
    }
};

class Program : private ThrowawayHome, public ChildProgram {
public:
    Program(const QStringList& args, bool display)
        : ChildProgram(QStringLiteral(TARNWICK_PROGRAM), args, Environment(display))
    {
    }
    QString Settings() const
    {
        QFile file(home.filePath(QStringLiteral(".config/Brackwater/Tarnwick.conf")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    using ThrowawayHome::home;
};

struct Refusal {
    const char* what;
    QStringList args;
    const char* err;
};

TEST(TheProgram, RefusesAMalformedArgumentWithOneLineAndExitCodeTwoBeforeAnyWindow)
{
    const Refusal cases[] = {
        {"two targets", {"ttyUSB0:9600", "127.0.0.1:2323"},
         "tarnwick: one target at most, not both 'ttyUSB0:9600' and '127.0.0.1:2323' "
         "(tarnwick --help lists the targets)\n"},
        {"a serial line it does not know", {"ttyUSB0:9600:7X1"},
         "tarnwick: 'ttyUSB0:9600:7X1': '7X1' is not a serial line such as 8N1, 7E1 or 8N1:rtscts "
         "(tarnwick --help lists the targets)\n"},
        {"a rate that is no number", {"serial:/dev/ttyUSB0:fast"},
         "tarnwick: 'serial:/dev/ttyUSB0:fast': 'fast' is not a baud rate, a whole number such as 115200 "
         "(tarnwick --help lists the targets)\n"},
        {"a network target without a port", {"example.org"},
         "tarnwick: 'example.org': no target of either kind: a serial port starts with /, tty or serial:, "
         "a computer on the network is host:port (tarnwick --help lists the targets)\n"},
        {"a port beyond TCP's", {"example.org:65536"},
         "tarnwick: 'example.org:65536': '65536' is not a port number from 1 to 65535 "
         "(tarnwick --help lists the targets)\n"},
        {"--demo with a target", {"--demo", "127.0.0.1:2323"},
         "tarnwick: --demo connects to a machine of its own and takes no target, not '127.0.0.1:2323' "
         "(tarnwick --help lists the options)\n"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        Program program(c.args, false);
        EXPECT_EQ(program.Ended(), 2);
        EXPECT_EQ(program.process.readAllStandardError().toStdString(), c.err);
        EXPECT_TRUE(program.process.readAllStandardOutput().isEmpty());
        EXPECT_EQ(program.Settings(), QString()) << "nothing stored";
    }
}

// Where no window can open, one line says why, with an exit code that tells
// a malformed platform argument (2, like the other arguments) from a
// display that cannot be reached (1): not Qt's four lines and an abort.
TEST(TheProgram, AWindowSystemItCannotOpenEndsItWithOneLine)
{
    struct Case {
        const char* what;
        QStringList args;
        int exitCode;
        const char* start;
    };
    const Case cases[] = {
        {"an unknown platform", {"-platform", "bogus"}, 2, "tarnwick: no window system platform named 'bogus' (there are: "},
        {"no display", {}, 1, "tarnwick: no display: DISPLAY is not set; start Tarnwick from a desktop session"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Program program(c.args, false);
        EXPECT_EQ(program.Ended(), c.exitCode);
        const QString err = QString::fromLocal8Bit(program.process.readAllStandardError());
        EXPECT_TRUE(err.startsWith(QLatin1String(c.start))) << err.toStdString();
        EXPECT_EQ(err.count(QLatin1Char('\n')), 1) << err.toStdString();
        EXPECT_EQ(program.process.exitStatus(), QProcess::NormalExit) << "no abort";
    }
}

TEST(TheProgram, ConnectsAtStartToTheTargetItIsGivenAndStoresIt)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    const QString target = QStringLiteral("127.0.0.1:%1").arg(server.serverPort());
    Program program({target}, true);
    ASSERT_TRUE(WaitFor([&] { return server.hasPendingConnections(); })) << "it did not connect";
    ASSERT_TRUE(WaitFor([&] { return program.Settings().contains(QStringLiteral("HostInfo=") + target); }))
        << program.Settings().toStdString();

    // Keys from the remote side's point of view: the ENQ answer comes back.
    std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());
    peer->write("\x05");
    ASSERT_TRUE(WaitFor([&] { return peer->bytesAvailable() > 0; }));
    EXPECT_EQ(peer->readAll(), QByteArray("\x06"));
    program.process.terminate();
    program.process.waitForFinished(5000);
}

// The children of `pid` that the system lists now.
QList<qint64> ChildrenOf(qint64 pid)
{
    QList<qint64> children;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(tasks.filePath(task + QStringLiteral("/children")));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& child : file.readAll().split(' '))
            if (!child.trimmed().isEmpty())
                children << child.trimmed().toLongLong();
    }
    return children;
}

// A process that has ended, whether or not its parent has collected it yet.
bool Gone(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close >= 0 && text.mid(close + 2, 1) == "Z";
}

QString CommandOf(qint64 pid)
{
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return cmdline.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(cmdline.readAll().replace('\0', ' ')).trimmed()
                                             : QString();
}

TEST(TheProgram, WithDemoStartsTheDemoMachineBesideItselfAndItEndsWhenTarnwickEnds)
{
    Program program({QStringLiteral("--demo")}, true);
    const qint64 tarnwick = program.process.processId();
    qint64 demo = 0;
    ASSERT_TRUE(WaitFor([&] {
        for (const qint64 child : ChildrenOf(tarnwick))
            if (CommandOf(child).contains(QStringLiteral("tarnwick-demo")))
                demo = child;
        return demo != 0;
    })) << "no tarnwick-demo child";
    EXPECT_EQ(CommandOf(demo), QStringLiteral(TARNWICK_DEMO_PROGRAM " --listen 127.0.0.1:0 --exit-on-eof"));
    EXPECT_FALSE(program.Settings().contains(QStringLiteral("HostInfo"))) << "the demo is not the operator's target";

    ASSERT_FALSE(Gone(demo));

    // Killed, so that nothing of its own clean-up runs: the demo still ends,
    // as its standard input closes with the program.
    ::kill(static_cast<pid_t>(tarnwick), SIGKILL);
    program.process.waitForFinished(5000);
    EXPECT_TRUE(WaitFor([&] { return Gone(demo); }));
}

} // namespace
