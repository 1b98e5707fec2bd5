// The telnet layer of a network link to a serial server: it takes the data
// bytes out of what the server sends (IAC commands, option negotiation and
// subnegotiations removed, a doubled 0xFF made one), and puts what the
// terminal sends into telnet form. Negotiation follows RFC 1143's Q method,
// so that no two ends that disagree can talk each other into a loop.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace telnet {

// The command bytes that follow IAC.
enum Command : uint8_t {
    SE = 240,
    NOP = 241,
    DM = 242,
    BRK = 243,
    IP = 244,
    AO = 245,
    AYT = 246,
    EC = 247,
    EL = 248,
    GA = 249,
    SB = 250,
    WILL = 251,
    WONT = 252,
    DO = 253,
    DONT = 254,
    IAC = 255,
};

// The options this layer knows; every other one is refused.
enum Option : uint8_t {
    Binary = 0,
    Echo = 1,
    SuppressGoAhead = 3,
    ComPortOption = 44,
};

// Which end an option is on: `Us` is what this end does (WILL/WONT from
// here, DO/DONT from the server), `Him` what the server does.
enum class Side : uint8_t { Us, Him };

} // namespace telnet

class TelnetCodec {
public:
    // The longest subnegotiation kept; a longer one is dropped whole, so that
    // a server that never sends IAC SE cannot make the buffer grow.
    static constexpr size_t kSubnegotiationLimit = 64;

    // With `comPort` the layer also offers COM-PORT-OPTION (RFC 2217).
    explicit TelnetCodec(bool comPort = false);

    struct Events {
        // A complete subnegotiation of `option`, its 0xFF bytes undoubled.
        std::function<void(uint8_t option, std::string_view payload)> subnegotiation;
        // An option turned on or off on one side.
        std::function<void(telnet::Side side, uint8_t option, bool enabled)> changed;
        // Every command as it stood in the stream (IAC and what follows, a
        // subnegotiation whole), received or sent: for the byte monitor.
        std::function<void(std::string_view command, bool received)> command;
    };
    Events events;

    // The requests the client opens the connection with: BINARY and
    // SUPPRESS-GO-AHEAD both ways, and COM-PORT-OPTION when offered.
    void Start(std::string& out);

    // Takes bytes from the server: appends the data bytes to `data` and the
    // answers that negotiation calls for to `reply`. Any split of the stream
    // into calls gives the same result.
    void Decode(std::string_view in, std::string& data, std::string& reply);

    // The terminal's bytes in telnet form: 0xFF doubled, and, while the
    // server has not agreed to receive binary, CR as CR NUL (so that a CR LF
    // the terminal sends arrives as exactly those two bytes).
    void Encode(std::string_view data, std::string& out) const;
    // IAC SB option payload IAC SE, the payload's 0xFF doubled.
    void SendSubnegotiation(uint8_t option, std::string_view payload, std::string& out) const;

    bool Enabled(telnet::Side side, uint8_t option) const;
    // True while a request of this end is unanswered.
    bool Negotiating() const;
    // Stops asking: every unanswered request is taken as refused. For a
    // server that never answers; a late answer is then handled as a request.
    void GiveUpWaiting();

private:
    // RFC 1143's states of one side of one option.
    enum class Q : uint8_t { No, Yes, WantNo, WantYes };
    struct OptionState {
        Q state = Q::No;
        bool queuedOpposite = false;
        uint8_t refusals = 0; // answers given to requests for an option this end does not do
    };
    // A server that asks again and again for an option refused is answered
    // this often, then no more: each answer costs the server a round trip,
    // so a loop it would drive ends here.
    static constexpr uint8_t kRefusalLimit = 4;
    enum class Read : uint8_t { Data, Iac, Verb, SbOption, SbData, SbIac };

    OptionState& StateOf(telnet::Side side, uint8_t option);
    const OptionState& StateOf(telnet::Side side, uint8_t option) const;
    bool Accepts(telnet::Side side, uint8_t option) const;
    // The Q method's answer to one received WILL, WONT, DO or DONT.
    void Received(uint8_t verb, uint8_t option, std::string& reply);
    void ReceivedOffer(telnet::Side side, uint8_t option, std::string& reply);
    void ReceivedRefusal(telnet::Side side, uint8_t option, std::string& reply);
    // Asks for an option on one side (RFC 1143's "we want it on").
    void Ask(telnet::Side side, uint8_t option, std::string& out);
    void Send(uint8_t verb, uint8_t option, std::string& out);
    void Turned(telnet::Side side, uint8_t option, OptionState& s, Q to);
    void EndSubnegotiation();
    void Command(std::string_view bytes, bool received) const;

    bool comPort_;
    std::array<OptionState, 256> us_{};
    std::array<OptionState, 256> him_{};
    Read read_ = Read::Data;
    uint8_t verb_ = 0;
    bool crSeen_ = false; // a CR from a server that sends NVT: a NUL after it is padding
    uint8_t sbOption_ = 0;
    bool sbOverflow_ = false;
    std::string sb_;
};
