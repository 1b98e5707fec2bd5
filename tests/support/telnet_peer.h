// A scripted telnet server on 127.0.0.1 for what a real serial server cannot
// be made to do: refuse options, answer with a storm, never answer, refuse
// COM-PORT-OPTION, answer a rate with another one. The test writes the
// server's bytes and reads exactly what the terminal's link sent.
#pragma once

#include "link/network_link.h"
#include "link/telnet.h"
#include "support/link_helpers.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>

// Bytes written as numbers: B({telnet::IAC, telnet::DO, 44}).
inline std::string B(std::initializer_list<int> bytes)
{
    std::string s;
    for (const int b : bytes)
        s.push_back(static_cast<char>(b));
    return s;
}

// IAC SB COM-PORT-OPTION payload IAC SE, as a server sends it.
inline std::string ComPortSb(std::initializer_list<int> payload)
{
    return B({telnet::IAC, telnet::SB, telnet::ComPortOption}) + B(payload) + B({telnet::IAC, telnet::SE});
}

// What every telnet link opens with, and a server that agrees to all of it.
inline const std::string kOpening = B({telnet::IAC, telnet::WILL, telnet::Binary, telnet::IAC, telnet::WILL,
                                       telnet::SuppressGoAhead, telnet::IAC, telnet::DO, telnet::Binary,
                                       telnet::IAC, telnet::DO, telnet::SuppressGoAhead});
inline const std::string kAgree = B({telnet::IAC, telnet::DO, telnet::Binary, telnet::IAC, telnet::DO,
                                     telnet::SuppressGoAhead, telnet::IAC, telnet::WILL, telnet::Binary,
                                     telnet::IAC, telnet::WILL, telnet::SuppressGoAhead});
// Data the test has the terminal send behind an action, to know where the
// action's own bytes end.
inline const std::string kMarker = "<end>";

// IAC SB COM-PORT-OPTION payload IAC SE as the link sends it.
inline std::string ClientSb(std::initializer_list<int> payload)
{
    std::string out;
    TelnetCodec().SendSubnegotiation(telnet::ComPortOption, B(payload), out);
    return out;
}

class TelnetPeer {
public:
    TelnetPeer()
    {
        if (!server_.listen(QHostAddress::LocalHost, 0))
            ADD_FAILURE() << "cannot listen on 127.0.0.1";
    }
    quint16 Port() const { return server_.serverPort(); }
    QString Target(const char* scheme) const
    {
        return QLatin1String(scheme) + QStringLiteral("127.0.0.1:") + QString::number(Port());
    }

    // Waits for the link to connect; the link's opening requests are then
    // the first bytes Take returns.
    bool Accept(NetworkLink& link)
    {
        if (!WaitFor([&] { return link.Active() && server_.hasPendingConnections(); }, 5000))
            return false;
        peer_.reset(server_.nextPendingConnection());
        return true;
    }

    void Write(const std::string& bytes)
    {
        peer_->write(bytes.data(), static_cast<qint64>(bytes.size()));
        peer_->flush();
    }

    // Exactly `count` bytes the link sent, waiting for them.
    std::string Take(size_t count)
    {
        WaitFor(
            [&] {
                received_ += peer_->readAll().toStdString();
                return received_.size() >= count;
            },
            5000);
        std::string got = received_.substr(0, count);
        received_.erase(0, got.size());
        return got;
    }

    // Everything the link sent before the marker, which the test has the
    // link send as data behind its action: nothing sent is missed, and no
    // wait for "nothing more" is needed.
    std::string TakeUntil(const std::string& marker)
    {
        size_t at = std::string::npos;
        WaitFor(
            [&] {
                received_ += peer_->readAll().toStdString();
                return (at = received_.find(marker)) != std::string::npos;
            },
            5000);
        if (at == std::string::npos) {
            ADD_FAILURE() << "the marker never arrived";
            return {};
        }
        std::string got = received_.substr(0, at);
        received_.erase(0, at + marker.size());
        return got;
    }

    QTcpSocket& Socket() { return *peer_; }

private:
    QTcpServer server_;
    std::unique_ptr<QTcpSocket> peer_;
    std::string received_;
};
