// The demo machine as the terminal's child process: the real tarnwick-demo
// started, listening where it says and ended by letting go of its standard
// input; and, where the real program cannot be made to fail, small stand-ins
// that fail the ways a broken install would.
#include "link/demo_child.h"

#include "support/link_helpers.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/types.h>

namespace {

// Signal 0 delivers nothing and merely asks whether the pid exists. A child that has ended but not
// been waited for still exists as a zombie, so -1 means it has both ended and been reaped. Pid 0
// would ask about the caller's own process group and give false, so the pid must be read while the
// child still runs.
bool Collected(qint64 pid)
{
    return ::kill(static_cast<pid_t>(pid), 0) == -1;
}

// A stand-in for the demo program: a shell script named as it is.
QString StandIn(const QTemporaryDir& dir, const QByteArray& script, bool executable = true)
{
    const QString path = dir.filePath(DemoChild::kProgramName);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n" + script + "\n");
    // Closed before anyone runs it: the buffered bytes must have reached the file, and Linux
    // refuses to execute a file that is still open for writing.
    file.close();
    file.setPermissions(executable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                   : QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

TEST(DemoChild, StartsTheDemoOnAFreeLoopbackPortAndEndsItWhenLetGo)
{
    DemoChild demo;
    QString why;
    const std::optional<NetworkTarget> address = demo.Start(QStringLiteral(TARNWICK_DEMO_PROGRAM), why);
    ASSERT_TRUE(address) << why.toStdString();
    EXPECT_EQ(address->host, QStringLiteral("127.0.0.1"));
    EXPECT_NE(address->port, 0);
    EXPECT_TRUE(demo.Running());

    QTcpSocket socket;
    socket.connectToHost(address->host, address->port);
    // canReadLine() waits for a whole line including its newline, so a greeting that arrives in
    // pieces is not read too early.
    ASSERT_TRUE(WaitFor([&] { return socket.canReadLine(); }));
    EXPECT_EQ(socket.readLine().trimmed(), QByteArray("*** TARNWICK DEMO BASIC ***"));

    // Taken before End(), since ProcessId() is 0 afterwards and there would be nothing left to
    // check.
    const qint64 pid = demo.ProcessId();
    // The deadline starts just before End() and so measures that whole call; the check relies on a
    // kill coming later than 900 ms.
    QDeadlineTimer quick(900);
    demo.End();
    EXPECT_FALSE(quick.hasExpired()) << "it ended on its own as its standard input closed, not by the kill";
    EXPECT_FALSE(demo.Running());
    EXPECT_EQ(demo.ProcessId(), 0);
    EXPECT_TRUE(Collected(pid));
    EXPECT_TRUE(WaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState || socket.atEnd(); }));
}

TEST(DemoChild, EndsTheChildWhenItGoesAway)
{
    // Declared outside the block so that it outlives the DemoChild, whose destructor runs at the
    // closing brace and has to end the child and reap it.
    qint64 pid = 0;
    {
        DemoChild demo;
        QString why;
        ASSERT_TRUE(demo.Start(QStringLiteral(TARNWICK_DEMO_PROGRAM), why));
        pid = demo.ProcessId();
    }
    EXPECT_TRUE(Collected(pid));
}

TEST(DemoChild, StartingAgainEndsTheOneBefore)
{
    DemoChild demo;
    QString why;
    ASSERT_TRUE(demo.Start(QStringLiteral(TARNWICK_DEMO_PROGRAM), why));
    const qint64 first = demo.ProcessId();
    // There is no End() in between: by the time the second Start() returns, the first child must
    // already be gone and reaped.
    ASSERT_TRUE(demo.Start(QStringLiteral(TARNWICK_DEMO_PROGRAM), why));
    EXPECT_TRUE(Collected(first));
    EXPECT_NE(demo.ProcessId(), first);
}

TEST(DemoChild, WhatGoesWrongIsSaidInOneLine)
{
    QTemporaryDir dir;
    struct Case {
        const char* what;
        QByteArray script; // empty: no program at all
        bool executable;
        QString why;
    };
    const QString path = dir.filePath(DemoChild::kProgramName);
    const Case cases[] = {
        {"no program", {}, true, QStringLiteral("tarnwick-demo: cannot start %1: there is no such file").arg(path)},
        {"a program that may not run", "exit 0", false,
         QStringLiteral("tarnwick-demo: cannot start %1: it is not executable").arg(path)},
        {"it ends with its reason", "echo 'tarnwick-demo: cannot listen on 127.0.0.1:0: No buffer space' >&2\n"
                                    "echo 'and more' >&2\nexit 1",
         true, QStringLiteral("tarnwick-demo: cannot listen on 127.0.0.1:0: No buffer space")},
        {"it ends without one", "exit 3", true,
         QStringLiteral("tarnwick-demo: it ended (exit code 3) before it listened")},
        {"it is killed", "kill -9 $$", true, QStringLiteral("tarnwick-demo: it crashed before it listened")},
        {"it says something else", "echo 'hello'\nexec cat >/dev/null", true,
         QStringLiteral("tarnwick-demo: it said \"hello\" instead of where it listens")},
        {"it names no port", "echo 'tarnwick-demo: listening on 127.0.0.1:0'\nexec cat >/dev/null", true,
         QStringLiteral("tarnwick-demo: it said \"tarnwick-demo: listening on 127.0.0.1:0\" instead of where it "
                        "listens")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(path);
        if (!c.script.isEmpty())
            StandIn(dir, c.script, c.executable);
        DemoChild demo;
        QString why;
        EXPECT_FALSE(demo.Start(path, why));
        EXPECT_EQ(why.toStdString(), c.why.toStdString());
        EXPECT_FALSE(demo.Running()) << "nothing is left running";
    }
}

TEST(DemoChild, OneThatIgnoresItsStandardInputIsKilled)
{
    QTemporaryDir dir;
    // It listens, as far as its first line says, but never reads its input.
    const QString path = StandIn(dir, "echo 'tarnwick-demo: listening on 127.0.0.1:2323'\nexec sleep 60");
    DemoChild demo;
    QString why;
    ASSERT_TRUE(demo.Start(path, why)) << why.toStdString();
    const qint64 pid = demo.ProcessId();
    // Closing standard input means nothing to sleep, so End() has to fall back on the kill. Thanks
    // to "exec" the pid is that of sleep itself and not of a shell waiting for it, so no
    // grandchild is left behind.
    demo.End();
    EXPECT_FALSE(demo.Running());
    EXPECT_TRUE(Collected(pid));
}

} // namespace
