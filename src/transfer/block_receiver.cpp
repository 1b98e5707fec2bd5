#include "transfer/block_receiver.h"

#include "base/xmodem_block.h"
#include "platform/clock.h"
#include "transfer/transfer_messages.h"

#include <algorithm>

namespace msg = transfer_messages;
using namespace xmodem;

BlockReceiver::BlockReceiver(bool ymodem, std::string folder, std::string xmodemName, TransferLink& link,
                             Clock& clock)
    : ymodem_(ymodem), folder_(std::move(folder)), xmodemName_(std::move(xmodemName)), link_(link), clock_(clock)
{
}

void BlockReceiver::Start()
{
    progress_.startedAt = clock_.GetTickCount();
    if (!ymodem_) {
        // The name is known before the first block: a folder that cannot be
        // written is said at once, not after the sender has started.
        if (!file_.Open(folder_, xmodemName_)) {
            Fail(TransferState::Failed, msg::CannotWrite(CleanFileName(xmodemName_), file_.Error()));
            return;
        }
        progress_.fileName = file_.Name();
        progress_.fileNumber = 1;
    }
    BeginFileStart();
}

void BlockReceiver::BeginFileStart()
{
    phase_ = Phase::Starting;
    requests_ = 0;
    expected_ = ymodem_ ? 0 : 1;
    fileStarted_ = false;
    dataBlocks_ = 0;
    eotSeen_ = false;
    cReAsk_ = true;
    tries_ = 0;
    startSince_ = clock_.GetTickCount();
    SendRequest();
}

// C while CRC is still hoped for, NAK after: XMODEM gives a sender that
// knows no CRC three Cs to ignore; YMODEM always has CRC.
void BlockReceiver::SendRequest()
{
    crc_ = ymodem_ || requests_ < kCrcRequests;
    ++requests_;
    since_ = clock_.GetTickCount();
    Send(std::string(1, char(crc_ ? CRC_REQUEST : NAK)));
}

bool BlockReceiver::Send(std::string_view bytes)
{
    if (link_.Write(bytes))
        return true;
    Fail(TransferState::Failed, msg::LinkLost());
    return false;
}

void BlockReceiver::Fail(TransferState state, std::string message)
{
    if (!Running())
        return;
    phase_ = Phase::Over;
    if (file_.IsOpen() && !fileStarted_) {
        file_.Discard(); // XMODEM's file, made before any block came
    } else if (file_.IsOpen()) {
        file_.Abandon();
        message += msg::PartKept(file_.PartName());
    }
    End(state, std::move(message));
}

size_t BlockReceiver::Feed(std::string_view bytes)
{
    if (cancel_.Active()) {
        if (!bytes.empty())
            cancel_.Heard(clock_.GetTickCount());
        return bytes.size();
    }
    const size_t given = bytes.size();
    // Only a block's own bytes, or those of one being passed over, put the
    // timeout off: noise between blocks must not keep the receiver waiting.
    if (!bytes.empty() && (phase_ == Phase::InBlock || phase_ == Phase::Purging))
        since_ = clock_.GetTickCount();
    while (!bytes.empty() && phase_ != Phase::Over) {
        if (phase_ == Phase::InBlock) {
            Take(bytes);
            continue;
        }
        const uint8_t byte = uint8_t(bytes.front());
        bytes.remove_prefix(1);
        if (phase_ == Phase::Purging)
            PurgedByte(byte);
        else
            HeaderByte(byte);
    }
    return given - bytes.size();
}

// As much of the block as has come, in one piece.
void BlockReceiver::Take(std::string_view& bytes)
{
    const size_t wanted = std::min(bytes.size(), blockSize_ - block_.size());
    block_.append(bytes.substr(0, wanted));
    bytes.remove_prefix(wanted);
    if (block_.size() == blockSize_)
        BlockComplete();
}

void BlockReceiver::HeaderByte(uint8_t byte)
{
    if (byte == CAN) {
        // Two in a row end it; a single one is noise.
        if (++cans_ >= 2)
            Fail(TransferState::Cancelled, msg::CancelledByRemote());
        return;
    }
    cans_ = 0;
    if (byte == SOH || byte == STX) {
        phase_ = Phase::InBlock;
        block_.assign(1, char(byte));
        since_ = clock_.GetTickCount();
        blockSize_ = FramedSize(byte == STX ? kLongBlock : kShortBlock, crc_);
        return;
    }
    if (byte == EOT && (fileStarted_ || !ymodem_)) {
        // The first EOT is asked again: a lone EOT made by noise would
        // otherwise end the file early.
        if (!eotSeen_) {
            eotSeen_ = true;
            Send(std::string(1, char(NAK)));
            return;
        }
        EndOfFile();
        return;
    }
    // Before the first block a board may still be printing; after it,
    // anything else between blocks is a block whose start was spoiled.
    if (phase_ == Phase::AwaitHeader)
        Purge();
}

// Until the line is quiet every byte is the rest of a spoiled block, however
// much it looks like EOT or a block's start: only a long run of CANs is the
// sender giving up.
void BlockReceiver::Purge()
{
    phase_ = Phase::Purging;
    since_ = purgeSince_ = clock_.GetTickCount();
    cans_ = 0;
}

void BlockReceiver::PurgedByte(uint8_t byte)
{
    cans_ = byte == CAN ? cans_ + 1 : 0;
    if (cans_ >= kCansWhilePurging)
        Fail(TransferState::Cancelled, msg::CancelledByRemote());
}

void BlockReceiver::BlockComplete()
{
    phase_ = Phase::AwaitHeader;
    if (!BlockIntact(block_, crc_)) {
        Purge();
        return;
    }
    const uint8_t number = uint8_t(block_[1]);
    const std::string_view data = std::string_view(block_).substr(3, blockSize_ - 3 - (crc_ ? 2 : 1));
    if (number == expected_) {
        Accept(number, data);
        return;
    }
    if (number == uint8_t(expected_ - 1)) {
        // Our ACK was lost and the sender sent the block again.
        Send(std::string(1, char(ACK)));
        if (ymodem_ && number == 0)
            Send(std::string(1, char(CRC_REQUEST)));
        return;
    }
    Send(CancelSequence());
    Fail(TransferState::Failed, msg::OutOfOrder(BlockAwaited()));
}

void BlockReceiver::Accept(uint8_t number, std::string_view data)
{
    tries_ = 0;
    eotSeen_ = false;
    cReAsk_ = false;
    ++progress_.blocks;
    if (ymodem_ && number == 0 && !fileStarted_) {
        TakeBatchHeader(data);
        return;
    }
    fileStarted_ = true;
    ++dataBlocks_;
    TakeData(data);
}

void BlockReceiver::TakeBatchHeader(std::string_view data)
{
    const std::string_view name = data.substr(0, data.find('\0'));
    if (name.empty()) {
        // The empty block 0: the batch is over.
        Send(std::string(1, char(ACK)));
        phase_ = Phase::Over;
        End(TransferState::Done);
        return;
    }
    std::string_view rest = data.substr(std::min(data.size(), name.size() + 1));
    length_ = -1;
    if (!rest.empty() && rest.front() >= '0' && rest.front() <= '9') {
        length_ = 0;
        for (; !rest.empty() && rest.front() >= '0' && rest.front() <= '9'; rest.remove_prefix(1))
            length_ = std::min(kLargestLength, length_ * 10 + (rest.front() - '0'));
    }
    if (!file_.Open(folder_, name)) {
        Send(CancelSequence());
        Fail(TransferState::Failed, msg::CannotWrite(CleanFileName(name), file_.Error()));
        return;
    }
    ++progress_.fileNumber;
    progress_.fileName = file_.Name();
    progress_.bytesDone = 0;
    progress_.bytesTotal = length_;
    fileStarted_ = true;
    expected_ = 1;
    cReAsk_ = true;
    // ACK takes block 0, the C asks for the data.
    if (Send(std::string(1, char(ACK))))
        Send(std::string(1, char(CRC_REQUEST)));
}

void BlockReceiver::TakeData(std::string_view data)
{
    // YMODEM's length cuts the padding of the last block; XMODEM keeps it,
    // having no way to tell padding from data.
    if (length_ >= 0)
        data = data.substr(0, size_t(std::max<int64_t>(0, std::min<int64_t>(data.size(), length_ - file_.Written()))));
    if (!file_.Write(data)) {
        Send(CancelSequence());
        Fail(TransferState::Failed, msg::CannotWrite(file_.Name(), file_.Error()));
        return;
    }
    progress_.bytesDone = file_.Written();
    expected_ = uint8_t(expected_ + 1);
    Send(std::string(1, char(ACK)));
}

void BlockReceiver::EndOfFile()
{
    if (!file_.Finish()) {
        Send(CancelSequence());
        Fail(TransferState::Failed, msg::CannotWrite(file_.Name(), file_.Error()));
        return;
    }
    saved_.push_back(file_.Path());
    if (!Send(std::string(1, char(ACK))))
        return;
    if (!ymodem_) {
        phase_ = Phase::Over;
        End(TransferState::Done);
        return;
    }
    length_ = -1;
    BeginFileStart();
}

// A block that did not arrive whole is asked for again; the tenth time it
// fails the transfer ends. A block that did not come at all, where the
// sender waits to be started (the first block, YMODEM's data after block 0),
// is asked for with C again: the C may have been lost, and a NAK there
// could turn a sender to checksum blocks.
void BlockReceiver::AskAgain(bool nothingCame)
{
    phase_ = Phase::AwaitHeader;
    ++progress_.retries;
    if (++tries_ >= kMostRetries) {
        Send(CancelSequence());
        Fail(TransferState::Failed, msg::TooManyRetries(BlockAwaited()));
        return;
    }
    since_ = clock_.GetTickCount();
    Send(std::string(1, char(nothingCame && cReAsk_ && crc_ ? CRC_REQUEST : NAK)));
}

int64_t BlockReceiver::BlockAwaited() const
{
    return (ymodem_ && !fileStarted_) ? 0 : dataBlocks_ + 1;
}

void BlockReceiver::Tick()
{
    if (cancel_.Active()) {
        if (phase_ != Phase::Over && cancel_.Settle(clock_.GetTickCount()))
            FinishCancel();
        return;
    }
    switch (phase_) {
    case Phase::Starting:
        if (clock_.MsSince(startSince_) >= kStartWaitMs) {
            Send(CancelSequence());
            Fail(TransferState::Failed, msg::NoSender());
        } else if (clock_.MsSince(since_) >= kRequestIntervalMs) {
            SendRequest();
        }
        return;
    case Phase::AwaitHeader:
        if (clock_.MsSince(since_) >= kBlockWaitMs)
            AskAgain(true);
        return;
    case Phase::InBlock:
    case Phase::Purging:
        // A spoiled block is passed over until the line is quiet, but no
        // longer than a block's whole wait: a line that never falls quiet
        // is asked again all the same, and counts its retries.
        if (clock_.MsSince(since_) >= kByteWaitMs ||
            (phase_ == Phase::Purging && clock_.MsSince(purgeSince_) >= kBlockWaitMs))
            AskAgain(false);
        return;
    case Phase::Over:
        return;
    }
}

void BlockReceiver::Cancel()
{
    if (phase_ == Phase::Over || cancel_.Active())
        return;
    cancel_.Begin(clock_.GetTickCount(), link_, CancelSequence());
}

void BlockReceiver::FinishCancel()
{
    Fail(TransferState::Cancelled, msg::CancelledHere());
}

void BlockReceiver::LinkLost()
{
    if (phase_ != Phase::Over)
        Fail(TransferState::Failed, msg::LinkLost());
}

uint32_t BlockReceiver::TickDueIn() const
{
    if (cancel_.Active() && phase_ != Phase::Over)
        return cancel_.DueIn(clock_.GetTickCount());
    uint64_t wait = 0;
    switch (phase_) {
    case Phase::Starting: wait = kRequestIntervalMs; break;
    case Phase::AwaitHeader: wait = kBlockWaitMs; break;
    case Phase::InBlock:
    case Phase::Purging: wait = kByteWaitMs; break;
    case Phase::Over: return UINT32_MAX;
    }
    const uint64_t passed = clock_.MsSince(since_);
    uint32_t due = passed >= wait ? 0 : uint32_t(wait - passed);
    if (phase_ == Phase::Purging) {
        const uint64_t purging = clock_.MsSince(purgeSince_);
        due = std::min(due, purging >= kBlockWaitMs ? 0 : uint32_t(kBlockWaitMs - purging));
    }
    return due;
}
