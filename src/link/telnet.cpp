/*
 * Separates a telnet byte stream into user data and protocol commands, and builds the outgoing
 * side, working only on strings the caller passes in. Decode keeps its position between calls, so
 * a command may be split anywhere across reads; the bytes it must answer with go to a separate
 * reply string that the caller has to transmit. Option negotiation keeps one state per option for
 * each side, and that state feeds back into the data path: whether Binary is on decides how CR is
 * read in Decode and written in Encode. Commands in both directions, option changes and finished
 * subnegotiations are also reported through optional callbacks.
 */
#include "link/telnet.h"

#include <cstring>

using namespace telnet;

namespace {

constexpr char kCr = '\r';

// The verb that agrees to, or refuses, an option on one side.
uint8_t AgreeVerb(Side side) { return side == Side::Us ? WILL : DO; }
uint8_t RefuseVerb(Side side) { return side == Side::Us ? WONT : DONT; }

void AppendByte(std::string& out, uint8_t byte) { out.push_back(static_cast<char>(byte)); }

// `data` with every 0xFF doubled, and with `crAsCrNul` every CR followed by NUL.
void AppendEscaped(std::string_view data, bool crAsCrNul, std::string& out)
{
    // Room for the unescaped data plus a little for escapes; data with more of them still works,
    // as the string grows by itself.
    out.reserve(out.size() + data.size() + data.size() / 64 + 4);
    size_t from = 0;
    for (size_t i = 0; i < data.size(); ++i) {
        const auto byte = static_cast<uint8_t>(data[i]);
        if (byte == IAC) {
            // The run copied includes the special byte itself, and its companion follows. For 41
            // FF 42, i = 1 appends 41 FF and then FF, `from` becomes 2, and the final append adds
            // 42: 41 FF FF 42.
            out.append(data.substr(from, i + 1 - from));
            AppendByte(out, IAC);
            from = i + 1;
        } else if (crAsCrNul && data[i] == kCr) {
            out.append(data.substr(from, i + 1 - from));
            out.push_back('\0');
            from = i + 1;
        }
    }
    out.append(data.substr(from));
}

void AppendSubnegotiation(uint8_t option, std::string_view payload, std::string& out)
{
    AppendByte(out, IAC);
    AppendByte(out, SB);
    AppendByte(out, option);
    // Only the payload is escaped: the framing IACs must stay single to be read as commands. CR
    // stays bare here, whatever the Binary state.
    AppendEscaped(payload, false, out);
    AppendByte(out, IAC);
    AppendByte(out, SE);
}

} // namespace

TelnetCodec::TelnetCodec(bool comPort) : comPort_(comPort) {}

TelnetCodec::OptionState& TelnetCodec::StateOf(Side side, uint8_t option)
{
    return side == Side::Us ? us_[option] : him_[option];
}

const TelnetCodec::OptionState& TelnetCodec::StateOf(Side side, uint8_t option) const
{
    return side == Side::Us ? us_[option] : him_[option];
}

// The policy for offers from the other end only; Ask does not consult it. An option not listed is
// refused.
bool TelnetCodec::Accepts(Side side, uint8_t option) const
{
    switch (option) {
    case Binary:
    case SuppressGoAhead: return true;
    // The server echoes what the board does not; this end never echoes.
    case Echo: return side == Side::Him;
    // The client drives the server's port; a server has no port of ours.
    case ComPortOption: return comPort_ && side == Side::Us;
    default: return false;
    }
}

bool TelnetCodec::Enabled(Side side, uint8_t option) const
{
    return StateOf(side, option).state == Q::Yes;
}

// True while a request of ours is still unanswered on either side.
bool TelnetCodec::Negotiating() const
{
    for (const auto* sides : {&us_, &him_})
        for (const OptionState& s : *sides)
            if (s.state == Q::WantYes || s.state == Q::WantNo)
                return true;
    return false;
}

void TelnetCodec::GiveUpWaiting()
{
    for (auto* sides : {&us_, &him_}) {
        for (OptionState& s : *sides) {
            // The refusal count is carried over, or each timeout would allow another round of
            // refusals. No change is reported, since a waiting option was not on. An answer that
            // comes later meets state No: an offer is then handled as a new one, a refusal is
            // ignored.
            if (s.state == Q::WantYes || s.state == Q::WantNo)
                s = {Q::No, false, s.refusals};
        }
    }
}

// Appends the opening requests. Each option asked for goes to WantYes and counts as on only once
// the other end agrees.
void TelnetCodec::Start(std::string& out)
{
    for (const Side side : {Side::Us, Side::Him}) {
        Ask(side, Binary, out);
        Ask(side, SuppressGoAhead, out);
    }
    if (comPort_)
        Ask(Side::Us, ComPortOption, out);
}

// Appends the three-byte command and reports it as sent; transmitting `out` is left to the caller.
void TelnetCodec::Send(uint8_t verb, uint8_t option, std::string& out)
{
    const char bytes[] = {static_cast<char>(IAC), static_cast<char>(verb), static_cast<char>(option)};
    out.append(bytes, sizeof bytes);
    Command({bytes, sizeof bytes}, false);
}

void TelnetCodec::Command(std::string_view bytes, bool received) const
{
    if (events.command)
        events.command(bytes, received);
}

void TelnetCodec::Turned(Side side, uint8_t option, OptionState& s, Q to)
{
    const bool was = s.state == Q::Yes;
    // The state is stored before the callback runs, so Enabled already gives the new answer inside
    // it. Only moves into or out of Yes are reported: WantYes to No, a request turned down, stays
    // silent.
    s.state = to;
    const bool now = to == Q::Yes;
    if (was != now && events.changed)
        events.changed(side, option, now);
}

void TelnetCodec::Ask(Side side, uint8_t option, std::string& out)
{
    OptionState& s = StateOf(side, option);
    switch (s.state) {
    case Q::No:
        // Marking the request as pending lets ReceivedOffer take the agreement as an answer and
        // send nothing back.
        s.state = Q::WantYes;
        Send(AgreeVerb(side), option, out);
        break;
    case Q::Yes: break;
    // A request cannot overtake the pending refusal, so the wish is remembered and ReceivedRefusal
    // acts on it when the answer comes.
    case Q::WantNo: s.queuedOpposite = true; break;
    case Q::WantYes: s.queuedOpposite = false; break;
    }
}

// WILL (him) or DO (us): the other end offers, or asks for, the option.
void TelnetCodec::ReceivedOffer(Side side, uint8_t option, std::string& reply)
{
    OptionState& s = StateOf(side, option);
    switch (s.state) {
    case Q::No:
        if (Accepts(side, option)) {
            Turned(side, option, s, Q::Yes);
            Send(AgreeVerb(side), option, reply);
        } else if (s.refusals < kRefusalLimit) {
            ++s.refusals;
            Send(RefuseVerb(side), option, reply);
        }
        break;
    case Q::Yes:
        // Already on: answering again is what makes two ends loop.
        break;
    case Q::WantNo:
        // Our refusal answered by an offer breaks the protocol; the option
        // stays off, and nothing is sent that could start a loop.
        if (s.queuedOpposite) {
            s.queuedOpposite = false;
            Turned(side, option, s, Q::Yes);
        } else {
            Turned(side, option, s, Q::No);
        }
        break;
    case Q::WantYes:
        if (s.queuedOpposite) {
            s.queuedOpposite = false;
            s.state = Q::WantNo;
            Send(RefuseVerb(side), option, reply);
        } else {
            // This is the answer to our own request, so it gets no reply.
            Turned(side, option, s, Q::Yes);
        }
        break;
    }
}

// WONT (him) or DONT (us).
void TelnetCodec::ReceivedRefusal(Side side, uint8_t option, std::string& reply)
{
    OptionState& s = StateOf(side, option);
    switch (s.state) {
    // Already off, so no answer: confirming again could set two ends looping.
    case Q::No: break;
    case Q::Yes:
        Turned(side, option, s, Q::No);
        // Turning off is confirmed once. The state is No by now, so a repeated refusal gets no
        // second answer.
        Send(RefuseVerb(side), option, reply);
        break;
    case Q::WantNo:
        if (s.queuedOpposite) {
            s.queuedOpposite = false;
            // The earlier refusal is now settled, so the wish queued by Ask goes out as a new
            // request.
            s.state = Q::WantYes;
            Send(AgreeVerb(side), option, reply);
        } else {
            Turned(side, option, s, Q::No);
        }
        break;
    case Q::WantYes:
        s.queuedOpposite = false;
        Turned(side, option, s, Q::No);
        break;
    }
}

void TelnetCodec::Received(uint8_t verb, uint8_t option, std::string& reply)
{
    const char bytes[] = {static_cast<char>(IAC), static_cast<char>(verb), static_cast<char>(option)};
    Command({bytes, sizeof bytes}, true);
    // WILL and WONT speak of the other end's side, DO and DONT of ours; the same two handlers
    // serve both.
    switch (verb) {
    case WILL: ReceivedOffer(Side::Him, option, reply); break;
    case WONT: ReceivedRefusal(Side::Him, option, reply); break;
    case DO: ReceivedOffer(Side::Us, option, reply); break;
    case DONT: ReceivedRefusal(Side::Us, option, reply); break;
    default: break;
    }
}

void TelnetCodec::EndSubnegotiation()
{
    if (events.command) {
        std::string whole;
        // The collected payload had its doubled IACs reduced to one, so it is escaped again to
        // show the command as it stood on the wire.
        AppendSubnegotiation(sbOption_, sb_, whole);
        // A payload cut at the limit is shown with dots before the closing IAC SE, hence the 2. It
        // is not passed to the subnegotiation callback, which gets complete payloads only.
        if (sbOverflow_)
            whole.insert(whole.size() - 2, "...");
        Command(whole, true);
    }
    if (!sbOverflow_ && events.subnegotiation)
        events.subnegotiation(sbOption_, sb_);
    sb_.clear();
    sbOverflow_ = false;
}

void TelnetCodec::Decode(std::string_view in, std::string& data, std::string& reply)
{
    size_t i = 0;
    while (i < in.size()) {
        if (read_ == Read::Data) {
            // The bulk of a binary stream: runs up to the next IAC at once.
            if (Enabled(Side::Him, Binary)) {
                const void* at = std::memchr(in.data() + i, IAC, in.size() - i);
                const size_t end = at ? static_cast<size_t>(static_cast<const char*>(at) - in.data()) : in.size();
                data.append(in.substr(i, end - i));
                i = end;
                if (i < in.size()) {
                    read_ = Read::Iac;
                    ++i;
                }
                // In binary mode a NUL after CR is data, so no pending CR may be carried over into
                // text mode.
                crSeen_ = false;
                continue;
            }
            const char byte = in[i++];
            // The cast matters: where char is signed, 0xFF reads as -1 and would not equal IAC.
            if (static_cast<uint8_t>(byte) == IAC) {
                read_ = Read::Iac;
                continue;
            }
            // An NVT sends a CR alone as CR NUL: the NUL is not data.
            if (crSeen_ && byte == '\0') {
                crSeen_ = false;
                continue;
            }
            // Remembered across calls, so a CR ending one read still swallows a NUL starting the
            // next. CR NUL LF comes out as CR LF.
            crSeen_ = byte == kCr;
            data.push_back(byte);
            continue;
        }
        const auto byte = static_cast<uint8_t>(in[i++]);
        switch (read_) {
        case Read::Data: break;
        case Read::Iac:
            // Data is the default next state; the branches below override it where more bytes
            // belong to the command.
            read_ = Read::Data;
            // A doubled IAC is one data byte 0xFF. It stands between a CR and whatever follows, so
            // a later NUL is kept.
            if (byte == IAC) {
                data.push_back(static_cast<char>(IAC));
                crSeen_ = false;
            } else if (byte >= WILL) {
                verb_ = byte;
                read_ = Read::Verb;
            } else if (byte == SB) {
                read_ = Read::SbOption;
            } else {
                // NOP, GA, DM, AYT and the rest carry nothing for a terminal
                // whose far end is a serial port.
                const char bytes[] = {static_cast<char>(IAC), static_cast<char>(byte)};
                Command({bytes, sizeof bytes}, true);
            }
            break;
        case Read::Verb:
            read_ = Read::Data;
            Received(verb_, byte, reply);
            break;
        case Read::SbOption:
            sbOption_ = byte;
            sb_.clear();
            sbOverflow_ = false;
            read_ = Read::SbData;
            break;
        case Read::SbData:
            if (byte == IAC)
                read_ = Read::SbIac;
            else if (sb_.size() < kSubnegotiationLimit)
                sb_.push_back(static_cast<char>(byte));
            else
                sbOverflow_ = true;
            break;
        case Read::SbIac:
            if (byte == IAC) {
                read_ = Read::SbData;
                if (sb_.size() < kSubnegotiationLimit)
                    sb_.push_back(static_cast<char>(IAC));
                else
                    sbOverflow_ = true;
            } else if (byte == SE) {
                read_ = Read::Data;
                EndSubnegotiation();
            } else {
                // A command inside a subnegotiation: the server lost track of
                // it. What was collected is dropped; the command is read.
                sb_.clear();
                sbOverflow_ = false;
                read_ = Read::Iac;
                // Steps back so that this byte is read again as the one after IAC. `i` was
                // advanced past it above, so it is at least 1 here.
                --i;
            }
            break;
        }
    }
}

// Until the other end has agreed to Binary on our side, CR goes out as CR NUL, so CR LF becomes CR
// NUL LF; 0xFF is doubled in either mode.
void TelnetCodec::Encode(std::string_view data, std::string& out) const
{
    AppendEscaped(data, !Enabled(Side::Us, Binary), out);
}

void TelnetCodec::SendSubnegotiation(uint8_t option, std::string_view payload, std::string& out) const
{
    // `out` may already hold earlier bytes; only the part appended here is reported as the
    // command.
    const size_t from = out.size();
    AppendSubnegotiation(option, payload, out);
    Command(std::string_view(out).substr(from), false);
}
