// Sends files by XMODEM (checksum or CRC, as the receiver asks; 1K blocks
// for XMODEM-1K) or as a YMODEM batch (block 0 with name and length, 1K
// blocks, the empty block 0 that ends the batch). The receiver drives the
// pace: a block goes again only when it is asked for, never on the sender's
// own timeout, so that an ACK can never be taken for the wrong block.
#pragma once

#include "base/xmodem_block.h"
#include "transfer/transfer.h"

#include <memory>
#include <string>
#include <vector>

class Clock;

enum class BlockProtocol { Xmodem, Xmodem1K, Ymodem };

class BlockSender final : public Transfer {
public:
    static constexpr uint32_t kStartWaitMs = xmodem::kStartWaitMs; // for the receiver to ask for the first block
    static constexpr uint32_t kAnswerWaitMs = xmodem::kAnswerWaitMs;
    static constexpr uint32_t kEndAckWaitMs = 1000; // for the ACK of the batch's end, which some never send
    static constexpr uint32_t kEotRepeatMs = xmodem::kEotRepeatMs;
    static constexpr int kEotRepeats = xmodem::kEotRepeats;
    static constexpr int kMostRetries = xmodem::kMostRetries;
    static constexpr uint32_t kStaleRequestMs = 1000;
    // A YMODEM receiver such as lrzsz's rb empties its input just after it
    // asks for a block 0; one sent at once can be emptied away with it on a
    // busy machine, and then the end of the batch is never heard (rb asks
    // again only after 10 s, when a sender that heard no ACK has ended).
    static constexpr uint32_t kHeaderDelayMs = 300;

    // `paths` are sent in order; XMODEM sends the first alone.
    BlockSender(BlockProtocol protocol, std::vector<std::string> paths, TransferLink& link, Clock& clock);
    ~BlockSender() override;

    void Start() override;
    size_t Feed(std::string_view bytes) override;
    void Tick() override;
    void Cancel() override;
    void LinkLost() override;
    uint32_t TickDueIn() const override;

private:
    class SourceFile;
    enum class Phase {
        AwaitStart,     // for the receiver's C or NAK before a file (before block 0 in YMODEM)
        HeaderDelay,    // YMODEM: asked for a block 0, which waits a moment before it goes
        AwaitDataStart, // YMODEM: block 0 was taken, for the C before block 1
        AwaitBlockAck,
        AwaitEotAck,
        AwaitEndAck,    // YMODEM: the empty block 0 that ends the batch
        Over,
    };

    bool Send(std::string_view bytes);
    void Wait(Phase phase, uint32_t ms);
    void Answer(uint8_t byte);
    void Started(uint8_t byte);
    void SendYmodemHeader();
    void BlockTaken();
    void BlockRefused();
    bool OpenNextFile();
    void SendHeaderBlock();
    void SendNextDataBlock();
    void SendPending(Phase awaiting, uint32_t waitMs);
    void FileDone();
    void Fail(TransferState state, std::string message);
    void FinishCancel();
    bool StaleStartRequest() const;
    // The block the receiver has not taken, as messages count: 0 for
    // YMODEM's block 0, else the file's data block from 1, never wrapping.
    int64_t BlockPending() const;

    BlockProtocol protocol_;
    std::vector<std::string> paths_;
    TransferLink& link_;
    Clock& clock_;

    Phase phase_ = Phase::AwaitStart;
    uint32_t since_ = 0;
    uint32_t waitMs_ = 0;
    bool crc_ = true;
    bool startAnswered_ = false; // the block pending answers a C or NAK
    bool headerPending_ = false; // the block pending is YMODEM's block 0 of a file
    int cans_ = 0;
    CancelRepeat cancel_;
    int tries_ = 0;
    int eotRepeats_ = 0;
    uint8_t number_ = 1; // of the next data block
    int64_t dataBlocks_ = 0; // of this file, taken
    std::string pending_; // the framed block (or EOT) last sent, for a resend
    size_t pendingData_ = 0; // how many file bytes it carries
    size_t nextPath_ = 0;
    std::unique_ptr<SourceFile> file_;
};
