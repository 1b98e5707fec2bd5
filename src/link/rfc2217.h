// The client side of RFC 2217's COM-PORT-OPTION: the requests that set the
// serial server's port (rate, frame, flow control, modem lines, BREAK, purge)
// and what the server's answers and notifications say about that port. It
// deals in subnegotiation payloads only; the telnet codec frames them.
#pragma once

#include "link/serial_line.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rfc2217 {

// Client commands; the server answers each with the same number plus 100.
enum Command : uint8_t {
    Signature = 0,
    SetBaudRate = 1,
    SetDataSize = 2,
    SetParity = 3,
    SetStopSize = 4,
    SetControl = 5,
    NotifyLineState = 6,
    NotifyModemState = 7,
    FlowControlSuspend = 8,
    FlowControlResume = 9,
    SetLineStateMask = 10,
    SetModemStateMask = 11,
    PurgeData = 12,
};
constexpr uint8_t kServerOffset = 100;

// Values of SET-CONTROL that this client sends or reads back.
enum Control : uint8_t {
    FlowNone = 1,
    FlowXonXoff = 2,
    FlowHardware = 3,
    BreakOn = 5,
    BreakOff = 6,
    DtrOn = 8,
    DtrOff = 9,
    RtsOn = 11,
    RtsOff = 12,
};

// PURGE-DATA 1: what the server's port has received and not yet sent on.
constexpr uint8_t kPurgeReceiveBuffer = 1;
// NOTIFY-LINESTATE's bit for a break seen on the line.
constexpr uint8_t kLineBreakDetect = 0x10;

} // namespace rfc2217

// The server's port as its answers describe it.
struct RemoteLine {
    uint32_t rate = 0; // 0 until the server has said
    SerialLine line;
    bool operator==(const RemoteLine&) const = default;
};

// What the server answered when it did not take what was asked.
struct RemoteRefusal {
    RemoteLine asked;
    RemoteLine answered;
};

class ComPortClient {
public:
    // The payloads that set the port to `line` and, when given, `rate`
    // (without, the rate is only asked for): SET-BAUDRATE, SET-DATASIZE,
    // SET-PARITY, SET-STOPSIZE, SET-CONTROL for the flow control and the
    // modem lines the line names, and, the first time, the masks that make
    // the server report line and modem state. Each answer is awaited.
    std::vector<std::string> Configure(std::optional<uint32_t> rate, const SerialLine& line);
    static std::string Break(bool on);
    static std::string Purge();

    // One COM-PORT-OPTION subnegotiation from the server.
    void Answer(std::string_view payload);

    // True while an answer to the last Configure is missing.
    bool AwaitingAnswers() const;
    // Once every answer to the last Configure is in, and any differs from
    // what was asked: both lines. Given once.
    std::optional<RemoteRefusal> TakeRefusal();

    // The port as the server reports it; what it has not answered is taken
    // as asked.
    RemoteLine Remote() const;
    // The server has asked (FLOWCONTROL-SUSPEND) for no data until it resumes.
    bool Suspended() const { return suspended_; }
    // The last NOTIFY-MODEMSTATE (CD 0x80, RI 0x40, DSR 0x20, CTS 0x10, and
    // their change bits below), and how many breaks NOTIFY-LINESTATE told of.
    uint8_t ModemState() const { return modemState_; }
    uint32_t BreaksSeen() const { return breaksSeen_; }

private:
    // One setting of the port: what was asked and whether its answer is in.
    template <typename T>
    struct Setting {
        T asked{};
        std::optional<T> answered;
        bool awaited = false;
        bool check = true; // false for a question, which any answer answers
        bool differs = false;
        void Ask(T value, bool checked = true)
        {
            asked = value;
            check = checked;
            awaited = true;
        }
        void Take(T value)
        {
            answered = value;
            differs = differs || (awaited && check && value != asked);
            awaited = false;
        }
        // An answer that names no value this client knows.
        void Unknown()
        {
            differs = differs || (awaited && check);
            awaited = false;
        }
        T Known() const { return answered.value_or(asked); }
    };

    Setting<uint32_t> rate_;
    Setting<int> dataBits_;
    Setting<Parity> parity_;
    Setting<int> stopBits_;
    Setting<FlowControl> flow_;
    SerialLine line_;
    bool masksSent_ = false;
    bool suspended_ = false;
    uint8_t modemState_ = 0;
    uint32_t breaksSeen_ = 0;
};
