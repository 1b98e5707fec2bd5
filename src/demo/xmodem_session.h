// One XMODEM transfer of the demo machine, either way, as the protocol's own
// description has it: the receiver asks with C (CRC-16) and falls back to
// NAK (the 8-bit checksum), takes 128- and 1024-byte blocks, and asks again
// for a block that arrives spoiled, up to ten times; the sender follows
// what the receiver asked for, sends 1024-byte blocks while a CRC receiver
// has that much left and 128-byte blocks otherwise, pads the last block with
// SUB and ends with EOT, said again while unanswered. Two CANs in a row from
// the far side end it. The time comes from the machine's millisecond tick;
// nothing here waits.
#pragma once

#include "base/xmodem_block.h"
#include "demo/basic_output.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

enum class XmodemEnd : uint8_t {
    Running,
    Done,
    CancelledThere, // CAN CAN from the far side
    NoAnswer,       // the far side never started, or went silent
    Retries,        // one block failed more often than allowed
    OutOfStep,      // a block numbered neither this one nor the last
    TooLong,        // more came than the receiver may hold
    Stopped,        // this machine's own Ctrl+C
};

class XmodemSession {
public:
    static constexpr uint32_t kRequestMs = xmodem::kRequestIntervalMs;
    static constexpr int kCrcRequests = xmodem::kCrcRequests;
    static constexpr uint32_t kStartMs = xmodem::kStartWaitMs;
    static constexpr uint32_t kBlockMs = xmodem::kBlockWaitMs;
    static constexpr uint32_t kByteMs = xmodem::kByteWaitMs;
    static constexpr uint32_t kAnswerMs = xmodem::kAnswerWaitMs;
    static constexpr uint32_t kEotRepeatMs = xmodem::kEotRepeatMs;
    static constexpr int kEotRepeats = xmodem::kEotRepeats;
    // The end is told once the line has been this quiet: the far side's
    // program has let go of the line by then (a terminal's cancel waits for
    // a quiet second of its own), so the words reach its screen.
    static constexpr uint32_t kReportQuietMs = 1500;
    static constexpr uint32_t kLongestDrainMs = 10000;
    static constexpr int kMostRetries = xmodem::kMostRetries;
    static constexpr int kCansWhilePurging = xmodem::kCansWhilePurging;

    // Sends `data`, waiting for the receiver to begin.
    static XmodemSession Sender(std::string data, BasicOutput& out, uint32_t now);
    // Receives at most `largest` bytes; asks for the first block at once.
    static XmodemSession Receiver(size_t largest, BasicOutput& out, uint32_t now);

    void Feed(std::string_view bytes, uint32_t now);
    // Whatever the time has made due: a request again, a give-up.
    void Run(uint32_t now);
    // When Run next has something to do; none once over.
    std::optional<uint32_t> WakeAt() const;
    // Ends it from this side: the far side is told.
    void Stop();

    // Over once the end is known and the line has gone quiet: what the far
    // side still sends must not reach the line editor.
    bool Over() const { return phase_ == Phase::Over; }
    XmodemEnd End() const { return end_; }
    bool Sending() const { return sending_; }
    // What arrived, without the SUB padding of the last block.
    std::string_view Received() const;
    // The block being sent or waited for, from 1 and without wrapping.
    size_t Block() const { return blocksDone_ + 1; }
    size_t Bytes() const { return sending_ ? data_.size() : Received().size(); }

private:
    enum class Phase {
        Starting,    // receiver: asking for the first block; sender: waiting to be asked
        AwaitHeader, // receiver: for SOH, STX or EOT
        InBlock,     // receiver: the rest of a block
        Purging,     // receiver: a spoiled block, waiting for a quiet line
        AwaitAnswer, // sender: for ACK or NAK to a block or the EOT
        Draining,    // the end is known: passing over what still comes
        Over,
    };

    XmodemSession(bool sending, BasicOutput& out, uint32_t now);

    void Byte(uint8_t byte, uint32_t now);
    bool CancelHeard(uint8_t byte, uint32_t now);
    void Send(std::string_view bytes);
    void Finish(XmodemEnd end, uint32_t now);
    void Fail(XmodemEnd end, uint32_t now);

    // the receiver
    void Request(uint32_t now);
    void HeaderByte(uint8_t byte, uint32_t now);
    void BlockByte(uint8_t byte, uint32_t now);
    void BlockComplete(uint32_t now);
    void Purge(uint32_t now);
    void AskAgain(uint32_t now);

    // the sender
    void Answer(uint8_t byte, uint32_t now);
    void SendCurrent(uint32_t now);
    void Resend(uint32_t now);
    void RepeatEot(uint32_t now);

    bool sending_;
    BasicOutput* out_;
    Phase phase_ = Phase::Starting;
    XmodemEnd end_ = XmodemEnd::Running;
    bool crc_ = true;
    uint32_t startedAt_;
    uint32_t lastAt_; // the last request or block sent, or the last byte heard
    uint32_t drainFrom_ = 0;
    int retries_ = 0;
    int cans_ = 0;
    size_t blocksDone_ = 0;

    // receiver
    size_t largest_ = 0;
    int requests_ = 0;
    std::string block_;
    size_t blockSize_ = 0;

    // sender
    std::string data_;
    size_t offset_ = 0;  // where the block being sent starts
    size_t payload_ = 0; // its size: 128 or 1024, 0 for the EOT
    int eotRepeats_ = 0;
};
