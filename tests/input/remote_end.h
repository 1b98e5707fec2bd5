// The remote computer for the keyboard and mouse tests: a TCP server on
// 127.0.0.1 that the terminal's own network link connects to. SentBy() tells
// exactly which bytes an action sent: after the action a marker goes out
// through the link's writer itself, and everything that arrives before the
// marker is the action's.
#pragma once

#include "core/terminal.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

class RemoteEnd {
public:
    explicit RemoteEnd(Terminal& terminal) : terminal_(terminal) {}

    // Connects the terminal as the connect dialog would; false (with a test
    // failure) when no connection came about.
    bool ConnectNetwork()
    {
        if (!server_.listen(QHostAddress::LocalHost, 0)) {
            ADD_FAILURE() << "cannot listen on 127.0.0.1";
            return false;
        }
        terminal_.Network.Open(QStringLiteral("127.0.0.1"), server_.serverPort());
        terminal_.Status.LinkState = NetworkOnline;
        QElapsedTimer waited;
        waited.start();
        while (!(terminal_.Network.Active() && server_.hasPendingConnections())) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            server_.waitForNewConnection(10);
            if (waited.elapsed() > 5000) {
                ADD_FAILURE() << "the terminal did not connect";
                return false;
            }
        }
        peer_.reset(server_.nextPendingConnection());
        return true;
    }

    std::string SentBy(const std::function<void()>& action)
    {
        action();
        if (!terminal_.Network.NetworkSend(kMarker)) {
            ADD_FAILURE() << "the link is closed";
            return "<closed>";
        }
        QElapsedTimer waited;
        waited.start();
        size_t at;
        while ((at = received_.find(kMarker)) == std::string::npos) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (peer_->bytesAvailable() == 0)
                peer_->waitForReadyRead(5);
            received_ += peer_->readAll().toStdString();
            if (waited.elapsed() > 5000) {
                ADD_FAILURE() << "the marker never arrived";
                return "<lost>";
            }
        }
        std::string sent = received_.substr(0, at);
        received_.erase(0, at + kMarker.size());
        return sent;
    }

    // Bytes the remote computer sends to the terminal, drained onto the screen.
    void Send(const std::string& bytes)
    {
        peer_->write(bytes.data(), static_cast<qint64>(bytes.size()));
        peer_->flush();
        QElapsedTimer waited;
        waited.start();
        const uint32_t expected = terminal_.Ring.Count() + static_cast<uint32_t>(bytes.size());
        while (terminal_.Ring.Count() < expected && waited.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        terminal_.Timer2Timer();
    }

private:
    static constexpr std::string_view kMarker = "\x02<end of action>\x03";
    Terminal& terminal_;
    QTcpServer server_;
    std::unique_ptr<QTcpSocket> peer_;
    std::string received_;
};
