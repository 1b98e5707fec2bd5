// Receives a file by XMODEM (CRC asked for first, checksum when the sender
// does not answer that) or a batch of files by YMODEM, into a folder under
// ReceivedFile's rules. The receiver keeps the time: it asks for the first
// block, and asks again for any block that does not arrive whole.
#pragma once

#include "base/xmodem_block.h"
#include "transfer/received_file.h"
#include "transfer/transfer.h"

#include <string>

class Clock;

class BlockReceiver final : public Transfer {
public:
    static constexpr uint32_t kRequestIntervalMs = xmodem::kRequestIntervalMs;
    static constexpr int kCrcRequests = xmodem::kCrcRequests; // XMODEM only
    static constexpr uint32_t kStartWaitMs = xmodem::kStartWaitMs;
    static constexpr uint32_t kBlockWaitMs = xmodem::kBlockWaitMs;
    static constexpr uint32_t kByteWaitMs = xmodem::kByteWaitMs;
    static constexpr int kMostRetries = xmodem::kMostRetries;
    static constexpr int kCansWhilePurging = xmodem::kCansWhilePurging;
    static constexpr int64_t kLargestLength = int64_t(1) << 48; // of a YMODEM header, beyond any file

    // XMODEM saves as `xmodemName` (the protocol carries no name); YMODEM
    // takes each name from its header.
    BlockReceiver(bool ymodem, std::string folder, std::string xmodemName, TransferLink& link, Clock& clock);

    void Start() override;
    size_t Feed(std::string_view bytes) override;
    void Tick() override;
    void Cancel() override;
    void LinkLost() override;
    uint32_t TickDueIn() const override;

private:
    enum class Phase {
        Starting,    // asking for a file's first block with C or NAK
        AwaitHeader, // for the first byte of a block, or EOT
        InBlock,     // collecting a block's bytes
        Purging,     // a block was spoiled: waiting for a quiet line before asking again
        Over,
    };

    void Take(std::string_view& bytes);
    void HeaderByte(uint8_t byte);
    void Purge();
    void PurgedByte(uint8_t byte);
    void BlockComplete();
    void Accept(uint8_t number, std::string_view data);
    void TakeBatchHeader(std::string_view data);
    void TakeData(std::string_view data);
    void EndOfFile();
    void AskAgain(bool nothingCame);
    void SendRequest();
    void BeginFileStart();
    bool Send(std::string_view bytes);
    void Fail(TransferState state, std::string message);
    void FinishCancel();
    // The block of the file the receiver waits for, as messages count: 0 for
    // YMODEM's header, data blocks from 1 without wrapping.
    int64_t BlockAwaited() const;

    bool ymodem_;
    std::string folder_;
    std::string xmodemName_;
    TransferLink& link_;
    Clock& clock_;
    ReceivedFile file_;

    Phase phase_ = Phase::Starting;
    bool crc_ = true;
    int requests_ = 0;         // start requests sent for this file
    uint32_t startSince_ = 0;  // when this file's start began
    uint32_t since_ = 0;       // the last request, or the last byte of a block received
    uint32_t purgeSince_ = 0;  // when the spoiled block being passed over began to be
    uint8_t expected_ = 1;     // the number of the next block
    bool fileStarted_ = false; // a block of this file has been taken
    bool eotSeen_ = false;     // the first EOT was answered with NAK
    bool cReAsk_ = false;      // ask again with C, not NAK (the first block, YMODEM's data start)
    int cans_ = 0;
    CancelRepeat cancel_;
    int tries_ = 0;
    int64_t dataBlocks_ = 0;   // taken of this file
    int64_t length_ = -1;      // YMODEM: the length from the header, -1 unknown
    std::string block_;        // the block arriving, header byte first
    size_t blockSize_ = 0;
};
