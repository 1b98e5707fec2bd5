// Debian's ser2net as the serial server of a lab, run by the test on
// 127.0.0.1: one accepter (raw tcp, telnet, or telnet with RFC 2217) whose
// connector is the slave of a pseudo-terminal pair, so that the test plays
// the board at the master and reads the port's settings from its termios.
#pragma once

#include "support/link_helpers.h"
#include "support/pty_pair.h"

#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <termios.h>

class Ser2net {
public:
    // The accepter's protocol as ser2net's configuration names it.
    enum class Accepter { Tcp, Telnet, Rfc2217 };

    // Where ser2net is; empty when it is not installed.
    static QString Program()
    {
        return QStandardPaths::findExecutable(QStringLiteral("ser2net"),
                                              {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"),
                                               QStringLiteral("/sbin"), QStringLiteral("/usr/local/sbin")});
    }
    static constexpr const char* kMissing =
        "ser2net is not installed (apt-get install ser2net): the tests against a real serial server are skipped";

    // Starts ser2net with one accepter on a free port of 127.0.0.1 in front
    // of `pty`, and waits until it takes connections. False, with a failure
    // added, when it does not come up.
    bool Start(Accepter accepter, const PtyPair& pty)
    {
        port_ = FreePort();
        const char* protocol = accepter == Accepter::Tcp       ? ""
                               : accepter == Accepter::Telnet ? "telnet,"
                                                              : "telnet(rfc2217),";
        const QString config = QStringLiteral("%YAML 1.1\n---\nconnection: &board\n"
                                              "  accepter: %1tcp,127.0.0.1,%2\n"
                                              "  connector: serialdev,%3,9600n81,local\n"
                                              "  options:\n    kickolduser: true\n")
                                   .arg(QLatin1String(protocol), QString::number(port_), pty.Name());
        QFile file(dir_.filePath(QStringLiteral("ser2net.yaml")));
        if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0) {
            ADD_FAILURE() << "cannot write the ser2net configuration";
            return false;
        }
        file.close();
        // -n: stay in the foreground, -u: no UUCP lock files for the pty.
        process_.setProgram(Program());
        process_.setArguments({QStringLiteral("-n"), QStringLiteral("-u"), QStringLiteral("-c"), file.fileName(),
                               QStringLiteral("-P"), dir_.filePath(QStringLiteral("ser2net.pid"))});
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start();
        if (!process_.waitForStarted(5000)) {
            ADD_FAILURE() << "ser2net did not start";
            return false;
        }
        // Up once a connection is taken; the probe's own goes at once.
        const bool up = WaitFor(
            [&] {
                QTcpSocket probe;
                probe.connectToHost(QHostAddress::LocalHost, port_);
                return probe.waitForConnected(100);
            },
            10000);
        if (!up)
            ADD_FAILURE() << "ser2net takes no connection: " << process_.readAll().toStdString();
        return up;
    }

    ~Ser2net()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(3000)) {
                process_.kill();
                process_.waitForFinished(3000);
            }
        }
    }

    quint16 Port() const { return port_; }

private:
    static quint16 FreePort()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }

    QTemporaryDir dir_;
    QProcess process_;
    quint16 port_ = 0;
};

// The port's settings as the board's side of the pseudo-terminal has them.
inline termios PortSettings(const PtyPair& pty)
{
    termios settings{};
    ::tcgetattr(pty.Slave(), &settings);
    return settings;
}
