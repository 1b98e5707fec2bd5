// The remote computer for the keyboard, mouse and status tests, at the far
// end of one of the terminal's real links: a pseudo-terminal pair standing in
// for the serial adapter, or a TCP server on 127.0.0.1. SentBy() tells exactly
// which bytes an action sent: after the action a marker goes out through the
// link's own writer, and everything that arrives before the marker is the
// action's.
#pragma once

#include "core/terminal.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <memory>
#include <poll.h>
#include <pty.h>
#include <string>
#include <termios.h>
#include <unistd.h>

enum class Link { Serial, Network };

inline std::string LinkName(const ::testing::TestParamInfo<Link>& info)
{
    return info.param == Link::Serial ? "Serial" : "Network";
}

// Holds the terminal by reference, so the terminal must outlive this object. Everything runs on
// the test's own thread, which is why each wait below has to drive both ends itself.
class RemoteEnd {
public:
    explicit RemoteEnd(Terminal& terminal) : terminal_(terminal) {}
    // The terminal lets go of its port before the descriptors under it are closed. SerialClose is
    // called for a network link as well, and -1 marks a descriptor that was not opened.
    ~RemoteEnd()
    {
        terminal_.Serial.SerialClose();
        if (master_ >= 0)
            ::close(master_);
        if (slave_ >= 0)
            ::close(slave_);
    }

    bool Connect(Link link) { return link == Link::Serial ? ConnectSerial() : ConnectNetwork(); }

    // Opens the pseudo-terminal's slave side as the terminal's serial port.
    bool ConnectSerial()
    {
        char name[128] = {};
        if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
            ADD_FAILURE() << "openpty failed";
            return false;
        }
        // In raw mode the pair carries bytes unchanged. Otherwise its line discipline could echo
        // input or turn CR into LF, and comparisons of exact bytes would fail.
        termios raw{};
        ::tcgetattr(master_, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(master_, TCSANOW, &raw);
        terminal_.Serial.SerialOpen(QString::fromLocal8Bit(name), QStringLiteral("baud=38400 parity=n data=8 stop=1"));
        if (terminal_.Status.LinkState != SerialOnline) {
            ADD_FAILURE() << "the serial port did not open";
            return false;
        }
        // Set only once the port is open; it picks the pseudo-terminal or the socket in Send,
        // WriteMarker and ReadSome.
        serial_ = true;
        return true;
    }

    // Connects the terminal as the connect dialog would.
    bool ConnectNetwork()
    {
        // Port 0 lets the system choose a free port, so test runs side by side do not collide;
        // serverPort() then tells which one it was.
        if (!server_.listen(QHostAddress::LocalHost, 0)) {
            ADD_FAILURE() << "cannot listen on 127.0.0.1";
            return false;
        }
        terminal_.Network.Open(QStringLiteral("127.0.0.1"), server_.serverPort());
        terminal_.Status.LinkState = NetworkOnline;
        QElapsedTimer waited;
        waited.start();
        // The link is ready when both sides know of it, so the loop pumps events for the terminal
        // and waits on the server in turn.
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
        if (!WriteMarker()) {
            ADD_FAILURE() << "the link is closed";
            return "<closed>";
        }
        QElapsedTimer waited;
        waited.start();
        size_t at;
        // The search covers all the bytes collected so far, so a marker split over two reads is
        // still found.
        while ((at = received_.find(kMarker)) == std::string::npos) {
            ReadSome();
            if (waited.elapsed() > 5000) {
                ADD_FAILURE() << "the marker never arrived";
                return "<lost>";
            }
        }
        // Bytes behind the marker stay for the next call: with A, marker, B collected, this
        // returns A and keeps B.
        std::string sent = received_.substr(0, at);
        received_.erase(0, at + kMarker.size());
        return sent;
    }

    // Bytes the remote computer sends to the terminal, read by the link and
    // drained onto the screen.
    void Send(const std::string& bytes)
    {
        // Counted before writing and reached only if nothing empties the ring meanwhile: with 3
        // bytes waiting and 5 sent, the loop waits for 8. Draining therefore comes last.
        const uint32_t expected = terminal_.Ring.Count() + static_cast<uint32_t>(bytes.size());
        if (serial_) {
            if (::write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
                ADD_FAILURE() << "write to the pseudo-terminal failed";
        } else {
            peer_->write(bytes.data(), static_cast<qint64>(bytes.size()));
            peer_->flush();
        }
        QElapsedTimer waited;
        waited.start();
        while (terminal_.Ring.Count() < expected && waited.elapsed() < 5000) {
            if (serial_) {
                // slave_ is this object's own descriptor for the port the terminal reads, so
                // polling it shows when input is there without consuming it.
                pollfd p{slave_, POLLIN, 0};
                ::poll(&p, 1, 5);
                terminal_.SerialPoll();
            } else {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            }
        }
        EXPECT_GE(terminal_.Ring.Count(), expected) << "the terminal did not receive everything";
        terminal_.Timer2Timer();
    }

private:
    // An action must not send this text itself, or its output would be cut short there.
    static constexpr std::string_view kMarker = "\x02<end of action>\x03";

    bool WriteMarker()
    {
        if (serial_) {
            ShortString marker;
            marker.Assign(kMarker);
            return terminal_.Serial.SerialWrite(marker);
        }
        return terminal_.Network.NetworkSend(kMarker);
    }
    void ReadSome()
    {
        if (serial_) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 10) > 0) {
                char chunk[512];
                const ssize_t n = ::read(master_, chunk, sizeof chunk);
                if (n > 0)
                    received_.append(chunk, static_cast<size_t>(n));
            }
            return;
        }
        // Events run first so that the terminal's socket can write out what it has queued. Each
        // pass waits only briefly, which keeps SentBy's time limit effective.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (peer_->bytesAvailable() == 0)
            peer_->waitForReadyRead(5);
        received_ += peer_->readAll().toStdString();
    }

    Terminal& terminal_;
    bool serial_ = false;
    int master_ = -1;
    int slave_ = -1;
    QTcpServer server_;
    // Qt makes the accepted socket a child of server_. Declared after it, peer_ is destroyed first
    // and leaves the server's list of children, so it is not deleted twice.
    std::unique_ptr<QTcpSocket> peer_;
    std::string received_;
};
