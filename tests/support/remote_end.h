// The remote computer for the keyboard, mouse and status tests, at the far
// end of one of the terminal's real links: a pseudo-terminal pair standing in
// for the serial adapter, or a TCP server on 127.0.0.1. SentBy() tells exactly
// which bytes an action sent: after the action a marker goes out through the
// link's own writer, and everything that arrives before the marker is the
// action's.
#pragma once

#include "core/terminal.h"
#include "support/terminal_probe.h"
#include "support/link_helpers.h"
#include "support/pty_pair.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <poll.h>
#include <string>
#include <unistd.h>

class RemoteEnd {
public:
    explicit RemoteEnd(Terminal& terminal) : terminal_(terminal) {}
    ~RemoteEnd() { Parts(terminal_).Serial().SerialClose(); }

    bool Connect(Link link) { return link == Link::Serial ? ConnectSerial() : ConnectNetwork(); }

    // Opens the pseudo-terminal's slave side as the terminal's serial port.
    bool ConnectSerial()
    {
        pty_.emplace();
        Parts(terminal_).Serial().SerialOpen(pty_->Name(), QStringLiteral("baud=38400 parity=n data=8 stop=1"));
        if (Parts(terminal_).Status().LinkState != SerialOnline) {
            ADD_FAILURE() << "the serial port did not open";
            return false;
        }
        return true;
    }

    // Connects the terminal as the connect dialog would.
    bool ConnectNetwork()
    {
        if (!server_.listen(QHostAddress::LocalHost, 0)) {
            ADD_FAILURE() << "cannot listen on 127.0.0.1";
            return false;
        }
        Parts(terminal_).Network().Open(QStringLiteral("127.0.0.1"), server_.serverPort());
        Parts(terminal_).Status().LinkState = NetworkOnline;
        if (!WaitFor([&] { return Parts(terminal_).Network().Active() && server_.hasPendingConnections(); }, 5000)) {
            ADD_FAILURE() << "the terminal did not connect";
            return false;
        }
        peer_.reset(server_.nextPendingConnection());
        return true;
    }
    // The server's end of the connection, once connected.
    QTcpSocket& Peer() { return *peer_; }

    std::string SentBy(const std::function<void()>& action)
    {
        action();
        if (!WriteMarker()) {
            ADD_FAILURE() << "the link is closed";
            return "<closed>";
        }
        size_t at = std::string::npos;
        if (!WaitFor(
                [&] {
                    ReadSome();
                    return (at = received_.find(kMarker)) != std::string::npos;
                },
                5000)) {
            ADD_FAILURE() << "the marker never arrived";
            return "<lost>";
        }
        std::string sent = received_.substr(0, at);
        received_.erase(0, at + kMarker.size());
        return sent;
    }

    // Bytes the remote computer sends to the terminal, read by the link and
    // drained onto the screen.
    void Send(const std::string& bytes)
    {
        const uint32_t expected = Parts(terminal_).Ring().Count() + static_cast<uint32_t>(bytes.size());
        if (pty_) {
            pty_->Send({bytes.begin(), bytes.end()});
        } else {
            peer_->write(bytes.data(), static_cast<qint64>(bytes.size()));
            peer_->flush();
        }
        WaitFor(
            [&] {
                if (pty_)
                    terminal_.SerialPoll();
                return Parts(terminal_).Ring().Count() >= expected;
            },
            5000);
        EXPECT_GE(Parts(terminal_).Ring().Count(), expected) << "the terminal did not receive everything";
        DrainTick(terminal_);
    }

private:
    static constexpr std::string_view kMarker = "\x02<end of action>\x03";

    bool WriteMarker()
    {
        if (pty_) {
            ShortString marker;
            marker.Assign(kMarker);
            return Parts(terminal_).Serial().SerialWrite(marker);
        }
        return Parts(terminal_).Network().NetworkSend(kMarker);
    }
    void ReadSome()
    {
        // The pseudo-terminal has no part in the event loop: wait on it here.
        if (pty_) {
            pollfd p{pty_->Master(), POLLIN, 0};
            if (::poll(&p, 1, 10) > 0) {
                char chunk[512];
                const ssize_t n = ::read(pty_->Master(), chunk, sizeof chunk);
                if (n > 0)
                    received_.append(chunk, static_cast<size_t>(n));
            }
            return;
        }
        received_ += peer_->readAll().toStdString();
    }

    Terminal& terminal_;
    std::optional<PtyPair> pty_;
    QTcpServer server_;
    std::unique_ptr<QTcpSocket> peer_;
    std::string received_;
};
