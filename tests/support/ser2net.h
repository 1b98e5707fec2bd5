// Debian's ser2net as the serial server of a lab, run by the test on
// 127.0.0.1: one accepter (raw tcp, telnet, or telnet with RFC 2217) whose
// connector is the slave of a pseudo-terminal pair, so that the test plays
// the board at the master and reads the port's settings from its termios.
#pragma once

#include "link/network_link.h"
#include "support/link_helpers.h"
#include "support/pty_pair.h"

#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <memory>
#include <poll.h>
#include <random>
#include <string>
#include <termios.h>
#include <utility>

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
    // of `pty`, and waits until it takes connections. Empty when it is up;
    // else why not.
    QString Start(Accepter accepter, const PtyPair& pty)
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
        if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0)
            return QStringLiteral("cannot write the ser2net configuration");
        file.close();
        // -n: stay in the foreground, -u: no UUCP lock files for the pty.
        process_.setProgram(Program());
        process_.setArguments({QStringLiteral("-n"), QStringLiteral("-u"), QStringLiteral("-c"), file.fileName(),
                               QStringLiteral("-P"), dir_.filePath(QStringLiteral("ser2net.pid"))});
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start();
        if (!process_.waitForStarted(5000))
            return QStringLiteral("ser2net did not start");
        // Up once a connection is taken; the probe's own goes at once.
        const bool up = WaitFor(
            [&] {
                QTcpSocket probe;
                probe.connectToHost(QHostAddress::LocalHost, port_);
                return probe.waitForConnected(100);
            },
            10000);
        if (!up)
            return QStringLiteral("ser2net takes no connection: ") + QString::fromLocal8Bit(process_.readAll());
        return {};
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

// Random bytes with every value in them and the runs that telnet treats
// apart: 0xFF (doubled on the wire) and CR NUL and CR LF (a lone CR in NVT).
inline std::string Payload(size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& b : bytes)
        b = static_cast<char>(random() & 0xFF);
    for (size_t i = 0; i + 4 < size; i += 997)
        bytes.replace(i, 5, "\xFF\r\0\r\n", 5);
    return bytes;
}

// The terminal's link sends `toBoard` while the board, at the pty's master,
// sends `toTerminal`, each as fast as the other end takes it; what the
// board and the terminal received, once both are complete, the link has
// failed, or a minute has passed.
inline std::pair<std::string, std::string> BothWays(NetworkLink& link, ReceiveRing& ring, PtyPair& pty,
                                                    const std::string& toBoard, const std::string& toTerminal)
{
    std::string atBoard, atTerminal;
    atBoard.reserve(toBoard.size());
    atTerminal.reserve(toTerminal.size());
    size_t sent = 0, written = 0;
    const QDeadlineTimer deadline(60000);
    constexpr size_t kChunk = 65536;
    while ((atBoard.size() < toBoard.size() || atTerminal.size() < toTerminal.size()) && !deadline.hasExpired() &&
           link.Active()) {
        if (sent < toBoard.size() && link.ClientSocket1.PendingSend() < qsizetype{4 * kChunk}) {
            const std::string_view chunk = std::string_view(toBoard).substr(sent, kChunk);
            if (link.NetworkSend(chunk))
                sent += chunk.size();
        }
        if (written < toTerminal.size()) {
            const ssize_t n = ::write(pty.Master(), toTerminal.data() + written,
                                      std::min<size_t>(4096, toTerminal.size() - written));
            if (n > 0)
                written += static_cast<size_t>(n);
        }
        char buffer[65536];
        for (ssize_t n; (n = ::read(pty.Master(), buffer, sizeof buffer)) > 0;)
            atBoard.append(buffer, static_cast<size_t>(n));
        while (!ring.Empty())
            atTerminal.push_back(static_cast<char>(ring.Take()));
        link.ResumeReading();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        pollfd p{pty.Master(), POLLIN, 0};
        ::poll(&p, 1, 1);
    }
    return {atBoard, atTerminal};
}
