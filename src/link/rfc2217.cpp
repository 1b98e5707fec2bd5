/*
 * Speaks the client side of the serial server's option as bare payloads: a command byte followed
 * by its value. Configure notes in a Setting what it asks for and returns the matching request;
 * Answer later settles that Setting, knowing the server's reply by its command plus 100, so that
 * SET-PARITY, 3, comes back as 103. TakeRefusal compares the two sides once no Setting is awaited.
 * Nothing is sent or escaped here, so a byte 0xFF in a payload is left to the telnet codec.
 */
#include "link/rfc2217.h"

#include <array>

using namespace rfc2217;

namespace {

// A value of the line and the number RFC 2217 has for it.
template <typename T>
struct Code {
    T value;
    uint8_t code;
};
constexpr std::array<Code<Parity>, 5> kParityCodes = {{
    {Parity::None, 1}, {Parity::Odd, 2}, {Parity::Even, 3}, {Parity::Mark, 4}, {Parity::Space, 5},
}};
constexpr std::array<Code<FlowControl>, 3> kFlowCodes = {{
    {FlowControl::None, FlowNone}, {FlowControl::XonXoff, FlowXonXoff}, {FlowControl::RtsCts, FlowHardware},
}};

// A value missing from the table gets the code of the first row, so the row for None has to stay
// first in both tables. Parity::Even gives 3.
template <typename T, size_t N>
uint8_t CodeOf(const std::array<Code<T>, N>& table, T value)
{
    for (const Code<T>& c : table)
        if (c.value == value)
            return c.code;
    return table[0].code;
}

// Empty for a code without a row, which lets Answer tell a reply it can use from one it cannot: 8,
// DtrOn, is no flow control.
template <typename T, size_t N>
std::optional<T> ValueOf(const std::array<Code<T>, N>& table, uint8_t code)
{
    for (const Code<T>& c : table)
        if (c.code == code)
            return c.value;
    return std::nullopt;
}

std::string Request(uint8_t command, uint8_t value)
{
    // The braces make a string of these two characters; in parentheses the first would be a repeat
    // count.
    return {static_cast<char>(command), static_cast<char>(value)};
}

// The rate goes out as four bytes, highest first: 115200 is 0x0001C200, so the payload is 1, 0, 1,
// 0xC2, 0.
std::string RateRequest(uint32_t rate)
{
    std::string payload(1, static_cast<char>(SetBaudRate));
    for (const int shift : {24, 16, 8, 0})
        payload.push_back(static_cast<char>((rate >> shift) & 0xFF));
    return payload;
}

} // namespace

std::vector<std::string> ComPortClient::Configure(std::optional<uint32_t> rate, const SerialLine& line)
{
    std::vector<std::string> requests;
    // Without a rate of its own the server's is asked for (value 0), so that
    // the status row can show it.
    if (rate)
        rate_.Ask(*rate);
    else
        rate_.Ask(rate_.Known(), false);
    // When the rate is only asked for, the rate known so far stands as the one asked and is not
    // checked, so whatever rate comes back counts as no refusal.
    requests.push_back(RateRequest(rate.value_or(0)));
    dataBits_.Ask(line.dataBits);
    requests.push_back(Request(SetDataSize, static_cast<uint8_t>(line.dataBits)));
    parity_.Ask(line.parity);
    requests.push_back(Request(SetParity, CodeOf(kParityCodes, line.parity)));
    stopBits_.Ask(line.stopBits);
    requests.push_back(Request(SetStopSize, static_cast<uint8_t>(line.stopBits)));
    flow_.Ask(line.flow);
    requests.push_back(Request(SetControl, CodeOf(kFlowCodes, line.flow)));
    // DTR and RTS have no Setting: their answers are not waited for and cannot raise a refusal.
    if (line.dtr)
        requests.push_back(Request(SetControl, *line.dtr ? DtrOn : DtrOff));
    // Under RTS/CTS the server's port owns RTS.
    if (line.rts && line.flow != FlowControl::RtsCts)
        requests.push_back(Request(SetControl, *line.rts ? RtsOn : RtsOff));
    // The masks go out once in the life of this object, so a new connection needs a new client to
    // have them sent again.
    if (!masksSent_) {
        masksSent_ = true;
        requests.push_back(Request(SetLineStateMask, kLineBreakDetect | 0x0E)); // break and the three errors
        requests.push_back(Request(SetModemStateMask, 0xFF));
    }
    // Kept whole because the modem-line wishes, which no answer reports, are filled in from here
    // by Remote and TakeRefusal.
    line_ = line;
    return requests;
}

std::string ComPortClient::Break(bool on)
{
    return Request(SetControl, on ? BreakOn : BreakOff);
}

std::string ComPortClient::Purge()
{
    return Request(PurgeData, kPurgeReceiveBuffer);
}

void ComPortClient::Answer(std::string_view payload)
{
    if (payload.empty())
        return;
    const auto command = static_cast<uint8_t>(payload[0]);
    // FLOWCONTROL-SUSPEND and -RESUME come without a value.
    const auto value = payload.size() >= 2 ? static_cast<uint8_t>(payload[1]) : uint8_t{0};
    // A missing value reads as 0, which is no valid size, parity, stop or flow code. Size, parity
    // and stop bits then settle as Unknown, while the flow control stays awaited.
    switch (command) {
    case SetBaudRate + kServerOffset:
        // A rate answer needs the command and four bytes; a shorter one is dropped and the rate
        // stays awaited.
        if (payload.size() >= 5) {
            uint32_t rate = 0;
            // The cast keeps bytes above 0x7F from being sign-extended into the rate: 0, 1, 0xC2,
            // 0 grows through 1 and 0x1C2 to 0x1C200, 115200.
            for (int i = 1; i <= 4; ++i)
                rate = rate << 8 | static_cast<uint8_t>(payload[i]);
            rate_.Take(rate);
        }
        break;
    case SetDataSize + kServerOffset:
        if (value >= 5 && value <= 8)
            dataBits_.Take(value);
        else
            dataBits_.Unknown();
        break;
    case SetParity + kServerOffset:
        if (const auto parity = ValueOf(kParityCodes, value))
            parity_.Take(*parity);
        else
            parity_.Unknown();
        break;
    case SetStopSize + kServerOffset:
        // 3 is 1.5 stop bits, which no line here asks for.
        if (value == 1 || value == 2)
            stopBits_.Take(value);
        else
            stopBits_.Unknown();
        break;
    case SetControl + kServerOffset:
        // The answers to BREAK, DTR and RTS say nothing about the flow control.
        if (const auto flow = ValueOf(kFlowCodes, value))
            flow_.Take(*flow);
        break;
    case NotifyLineState + kServerOffset:
        if (value & kLineBreakDetect)
            ++breaksSeen_;
        break;
    case NotifyModemState + kServerOffset: modemState_ = value; break;
    case FlowControlSuspend + kServerOffset: suspended_ = true; break;
    case FlowControlResume + kServerOffset: suspended_ = false; break;
    default: break;
    }
}

bool ComPortClient::AwaitingAnswers() const
{
    return rate_.awaited || dataBits_.awaited || parity_.awaited || stopBits_.awaited || flow_.awaited;
}

std::optional<RemoteRefusal> ComPortClient::TakeRefusal()
{
    // Judging waits for the last answer, so one refusal covers all the settings. There is no time
    // limit here: a server that leaves one unanswered yields no refusal.
    if (AwaitingAnswers())
        return std::nullopt;
    const bool differs = rate_.differs || dataBits_.differs || parity_.differs || stopBits_.differs || flow_.differs;
    if (!differs)
        return std::nullopt;
    RemoteRefusal refusal;
    refusal.asked.rate = rate_.asked;
    refusal.asked.line = line_;
    refusal.answered = Remote();
    // Cleared only after both lines are copied, so the same difference is not reported twice.
    rate_.differs = dataBits_.differs = parity_.differs = stopBits_.differs = flow_.differs = false;
    return refusal;
}

// An answer to an earlier Configure stands until a newer one replaces it; the asked value serves
// only where no usable answer has come.
RemoteLine ComPortClient::Remote() const
{
    RemoteLine remote;
    remote.rate = rate_.Known();
    remote.line = line_;
    remote.line.dataBits = dataBits_.Known();
    remote.line.parity = parity_.Known();
    remote.line.stopBits = stopBits_.Known();
    remote.line.flow = flow_.Known();
    return remote;
}
