// Hostile bytes from a telnet or RFC 2217 server, in chunks the input
// chooses, through the session that stands between the socket and the
// terminal, with the clock, the operator's line changes, BREAK and sends
// between them. The data bytes that come out are those of a simple model of
// telnet's framing (IAC IAC, commands, subnegotiations, CR NUL in NVT); the
// session answers no more than it was asked, so a storm cannot make it loop;
// the server's port is always a line the terminal can show.
//
// Input: byte 0 bit 0: RFC 2217 (set) or plain telnet. Then steps, each a
// control byte: below 0xF0 a chunk of (byte % 64) + 1 received bytes; 0xF0
// the clock moves 5 s on and ticks; 0xF1 BREAK on and off; 0xF2 a line
// change to the line the next byte picks; 0xF3 the terminal sends the next
// (byte % 64) + 1 bytes; above, a purge.
#include "fuzz_support.h"
#include "link/telnet_session.h"
#include "support/fake_clock.h"

#include <string>

namespace {

// The data bytes of a server's stream, as plainly as telnet defines them:
// what the session gives must be this, whatever its fast paths do.
class FramingModel {
public:
    void Take(uint8_t b, std::string& data)
    {
        switch (state_) {
        case State::Data:
            if (b == telnet::IAC) {
                state_ = State::Iac;
            } else if (binary_) {
                data.push_back(static_cast<char>(b));
                cr_ = false;
            } else if (cr_ && b == 0) {
                cr_ = false;
            } else {
                cr_ = b == '\r';
                data.push_back(static_cast<char>(b));
            }
            break;
        case State::Iac:
            state_ = State::Data;
            if (b == telnet::IAC) {
                data.push_back(static_cast<char>(b));
                cr_ = false;
            } else if (b >= telnet::WILL) {
                verb_ = b;
                state_ = State::Verb;
            } else if (b == telnet::SB) {
                state_ = State::SbOption;
            }
            break;
        case State::Verb:
            // The server's BINARY is asked for at the start and never
            // refused, so its WILL and WONT alone say whether it is on.
            if (b == telnet::Binary && verb_ == telnet::WILL)
                binary_ = true;
            if (b == telnet::Binary && verb_ == telnet::WONT)
                binary_ = false;
            state_ = State::Data;
            break;
        case State::SbOption: state_ = State::SbData; break;
        case State::SbData:
            if (b == telnet::IAC)
                state_ = State::SbIac;
            break;
        case State::SbIac:
            if (b == telnet::IAC) {
                state_ = State::SbData;
            } else if (b == telnet::SE) {
                state_ = State::Data;
            } else {
                // A command inside a subnegotiation ends it and is read.
                state_ = State::Iac;
                Take(b, data);
            }
            break;
        }
    }

private:
    enum class State { Data, Iac, Verb, SbOption, SbData, SbIac };
    State state_ = State::Data;
    uint8_t verb_ = 0;
    bool binary_ = false;
    bool cr_ = false;
};

const char* const kLines[] = {"8N1", "7E1", "8N2:rtscts", "5O2:xonxoff", "8S1:dtr=off:rts=on", "6M1"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    StartFuzzApplication();
    if (size < 1)
        return 0;
    const bool comPort = data[0] & 1;
    FakeClock clock;
    TelnetSession session(clock, QStringLiteral("lab:2001"), comPort, 115200, SerialLine{});
    std::string wire;
    size_t notices = 0;
    session.toSocket = [&](std::string_view bytes) { wire.append(bytes); };
    session.notice = [&](const QString&, const QString&) { ++notices; };
    session.Connected();
    const size_t opening = wire.size();

    FramingModel model;
    std::string got, expected;
    size_t received = 0, asked = 0, sent = 0;
    size_t i = 1;
    while (i < size) {
        const uint8_t control = data[i++];
        if (control < 0xF0) {
            const size_t n = std::min<size_t>(control % 64 + 1, size - i);
            const std::string_view chunk(reinterpret_cast<const char*>(data + i), n);
            i += n;
            received += n;
            session.Received(chunk, got);
            for (const char c : chunk)
                model.Take(static_cast<uint8_t>(c), expected);
        } else if (control == 0xF0) {
            clock.Advance(TelnetSession::kNegotiationWaitMs);
            session.Tick();
        } else if (control == 0xF1) {
            session.SetBreak(true);
            session.SetBreak(false);
            asked += 2;
        } else if (control == 0xF2) {
            const uint8_t pick = i < size ? data[i++] : 0;
            session.ApplyLine(*ParseSerialLine(QLatin1String(kLines[pick % std::size(kLines)])), 300u * (pick + 1));
            ++asked;
        } else if (control == 0xF3) {
            const size_t n = std::min<size_t>((i < size ? data[i++] : 0) % 64 + 1, size - std::min(i, size));
            session.Send(std::string_view(reinterpret_cast<const char*>(data + i), n));
            i += n;
            sent += n;
        } else {
            session.PurgeRemote();
            ++asked;
        }
        Check(got == expected, "the data bytes are those of telnet's framing");
    }

    // Every answer is to a command received (3 bytes or more each), each
    // request the operator's; the one set-up of the port is bounded, and a
    // byte sent goes out as two at most.
    constexpr size_t kSetupBytes = 200;
    constexpr size_t kRequestBytes = 80;
    Check(wire.size() <= opening + received + kSetupBytes + asked * kRequestBytes + 2 * sent,
          "the session answers no more than it is asked");
    Check(notices <= 3 + asked, "each kind of news is told once a connection, a refusal once a line change");
    if (const std::optional<RemoteLine> remote = session.Remote()) {
        const SerialLine& line = remote->line;
        Check(line.dataBits >= 5 && line.dataBits <= 8 && (line.stopBits == 1 || line.stopBits == 2),
              "the server's port is a line the terminal can show");
    }
    Check(session.Waiting() || session.ComPort().Suspended() || !session.OutputHeld(),
          "the terminal's bytes go as soon as nothing holds them");
    return 0;
}
