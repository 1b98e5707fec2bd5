/*
 * Runs one XMODEM transfer, sending or receiving, as a state machine that never blocks: Feed
 * brings the bytes that arrived, Run acts on the time that has passed, and WakeAt says when Run is
 * next due. `phase_` decides what a byte or a silence means, and silences are measured from
 * `lastAt_`. A transfer that ends by itself goes through Finish into Draining, where late bytes
 * are swallowed until the line falls quiet, and then to Over; Stop goes straight to Over.
 */
#include "demo/xmodem_session.h"

#include "base/xmodem_block.h"

#include <algorithm>

namespace {

// Unsigned, so it holds when the tick wraps: now 5 and then 0xFFFFFFFB give 10.
uint32_t Since(uint32_t now, uint32_t then) { return now - then; }

} // namespace

XmodemSession::XmodemSession(bool sending, BasicOutput& out, uint32_t now)
    : sending_(sending), out_(&out), startedAt_(now), lastAt_(now)
{
}

// Sends nothing yet: the first block waits for the receiver's request, which also picks the check.
XmodemSession XmodemSession::Sender(std::string data, BasicOutput& out, uint32_t now)
{
    XmodemSession session(true, out, now);
    session.data_ = std::move(data);
    return session;
}

XmodemSession XmodemSession::Receiver(size_t largest, BasicOutput& out, uint32_t now)
{
    XmodemSession session(false, out, now);
    session.largest_ = largest;
    session.Request(now);
    return session;
}

// XMODEM fills the last block up with SUB, so trailing SUBs are cut off, including any the file
// itself ended in. The view points into `data_` and lasts no longer than that stays unchanged.
std::string_view XmodemSession::Received() const
{
    std::string_view data = data_;
    const size_t last = data.find_last_not_of(char(xmodem::SUB));
    return data.substr(0, last == std::string_view::npos ? 0 : last + 1);
}

void XmodemSession::Feed(std::string_view bytes, uint32_t now)
{
    for (const char c : bytes) {
        if (phase_ == Phase::Over)
            return;
        Byte(uint8_t(c), now);
    }
}

void XmodemSession::Byte(uint8_t byte, uint32_t now)
{
    switch (phase_) {
    case Phase::Starting:
    case Phase::AwaitHeader:
        if (sending_)
            Answer(byte, now);
        else
            HeaderByte(byte, now);
        return;
    case Phase::AwaitAnswer:
        Answer(byte, now);
        return;
    case Phase::InBlock:
        BlockByte(byte, now);
        return;
    case Phase::Purging:
        lastAt_ = now;
        cans_ = byte == xmodem::CAN ? cans_ + 1 : 0;
        // The rest of a damaged block may hold CAN bytes as data, so a longer run is asked for
        // here than between blocks.
        if (cans_ >= kCansWhilePurging)
            Finish(XmodemEnd::CancelledThere, now);
        return;
    case Phase::Draining:
        lastAt_ = now;
        // Our ACK of the end was lost: the sender says EOT again.
        if (end_ == XmodemEnd::Done && !sending_ && byte == xmodem::EOT) {
            const char ack = char(xmodem::ACK);
            Send(std::string_view(&ack, 1));
        }
        return;
    case Phase::Over:
        return;
    }
}

// Two CANs in a row where a block or an answer should begin.
bool XmodemSession::CancelHeard(uint8_t byte, uint32_t now)
{
    // Any other byte starts the count afresh, so a single stray CAN does not end the transfer.
    cans_ = byte == xmodem::CAN ? cans_ + 1 : 0;
    if (cans_ < 2)
        return false;
    Finish(XmodemEnd::CancelledThere, now);
    return true;
}

void XmodemSession::Run(uint32_t now)
{
    const uint32_t quiet = Since(now, lastAt_);
    switch (phase_) {
    case Phase::Starting:
        // Measured from the start and tested first, because each request moves `lastAt_` and would
        // put the limit off for ever.
        if (Since(now, startedAt_) >= kStartMs)
            Fail(XmodemEnd::NoAnswer, now);
        else if (!sending_ && quiet >= kRequestMs)
            Request(now);
        return;
    case Phase::AwaitHeader:
        if (quiet >= kBlockMs)
            AskAgain(now);
        return;
    case Phase::InBlock:
    case Phase::Purging:
        // A block cut short has had its quiet second already.
        if (quiet >= kByteMs)
            AskAgain(now);
        return;
    case Phase::AwaitAnswer:
        // A `payload_` of 0 marks that the last thing sent was the EOT and not a block.
        if (payload_ == 0 && quiet >= kEotRepeatMs)
            RepeatEot(now);
        else if (quiet >= kAnswerMs)
            Fail(XmodemEnd::NoAnswer, now);
        return;
    case Phase::Draining:
        // The second limit ends the wait even if the other side never stops talking.
        if (quiet >= kReportQuietMs || Since(now, drainFrom_) >= kLongestDrainMs)
            phase_ = Phase::Over;
        return;
    case Phase::Over:
        return;
    }
}

std::optional<uint32_t> XmodemSession::WakeAt() const
{
    switch (phase_) {
    case Phase::Starting:
        return sending_ ? startedAt_ + kStartMs : lastAt_ + kRequestMs;
    case Phase::AwaitHeader:
        return lastAt_ + kBlockMs;
    case Phase::InBlock:
    case Phase::Purging:
        return lastAt_ + kByteMs;
    case Phase::AwaitAnswer:
        return lastAt_ + (payload_ == 0 ? kEotRepeatMs : kAnswerMs);
    case Phase::Draining: {
        const uint32_t quiet = lastAt_ + kReportQuietMs, longest = drainFrom_ + kLongestDrainMs;
        // The earlier of two ticks by signed difference, right across a wrap: 0xFFFFFFF0 against
        // 0x10 gives -32, so `quiet` comes first.
        return int32_t(quiet - longest) < 0 ? quiet : longest;
    }
    case Phase::Over:
        break;
    }
    return std::nullopt;
}

void XmodemSession::Stop()
{
    if (phase_ == Phase::Over)
        return;
    // While draining the result is already settled, so it is kept and no cancel is sent.
    if (end_ == XmodemEnd::Running) {
        Send(xmodem::CancelSequence());
        end_ = XmodemEnd::Stopped;
    }
    phase_ = Phase::Over;
}

void XmodemSession::Send(std::string_view bytes) { out_->Sequence(bytes); }

// `drainFrom_` stays put from here on, while `lastAt_` moves with each late byte.
void XmodemSession::Finish(XmodemEnd end, uint32_t now)
{
    end_ = end;
    phase_ = Phase::Draining;
    lastAt_ = drainFrom_ = now;
}

void XmodemSession::Fail(XmodemEnd end, uint32_t now)
{
    Send(xmodem::CancelSequence());
    Finish(end, now);
}

// ---------------------------------------------------------------- receiving

void XmodemSession::Request(uint32_t now)
{
    // The mode is the one last asked for: a sender answers the request it heard.
    crc_ = requests_ < kCrcRequests;
    ++requests_;
    const char request = char(crc_ ? xmodem::CRC_REQUEST : xmodem::NAK);
    Send(std::string_view(&request, 1));
    lastAt_ = now;
}

void XmodemSession::HeaderByte(uint8_t byte, uint32_t now)
{
    if (CancelHeard(byte, now))
        return;
    if (byte == xmodem::SOH || byte == xmodem::STX) {
        // The header byte is kept, so positions are those of the frame: number at 1, its
        // complement at 2, payload from 3, then two CRC bytes or one checksum byte.
        block_.assign(1, char(byte));
        blockSize_ = xmodem::FramedSize(byte == xmodem::STX ? xmodem::kLongBlock : xmodem::kShortBlock, crc_);
        phase_ = Phase::InBlock;
        lastAt_ = now;
        return;
    }
    if (byte == xmodem::EOT) {
        const char ack = char(xmodem::ACK);
        Send(std::string_view(&ack, 1));
        Finish(XmodemEnd::Done, now);
    }
    // Anything else is noise on the line before a block: passed over.
}

void XmodemSession::BlockByte(uint8_t byte, uint32_t now)
{
    block_ += char(byte);
    lastAt_ = now;
    if (block_.size() == blockSize_)
        BlockComplete(now);
}

void XmodemSession::BlockComplete(uint32_t now)
{
    if (!xmodem::BlockIntact(block_, crc_)) {
        Purge(now);
        return;
    }
    const uint8_t number = uint8_t(block_[1]);
    // Block numbers start at 1 and wrap in eight bits: after 255 blocks the next is 0.
    const uint8_t expected = uint8_t(blocksDone_ + 1);
    const char ack = char(xmodem::ACK);
    // Without the test of `blocksDone_` a first block numbered 0 would pass for a repeat and be
    // acknowledged though nothing was stored.
    if (number == uint8_t(expected - 1) && blocksDone_ > 0) {
        // Our ACK of the last one was lost: it came again.
        Send(std::string_view(&ack, 1));
        phase_ = Phase::AwaitHeader;
        return;
    }
    if (number != expected) {
        Fail(XmodemEnd::OutOfStep, now);
        return;
    }
    const std::string_view payload = std::string_view(block_).substr(3, blockSize_ - 3 - (crc_ ? 2 : 1));
    // Padding counts here, as it is cut off only in Received: a text of 200 bytes needs room for
    // 256.
    if (data_.size() + payload.size() > largest_) {
        Fail(XmodemEnd::TooLong, now);
        return;
    }
    data_ += payload;
    ++blocksDone_;
    retries_ = 0;
    Send(std::string_view(&ack, 1));
    phase_ = Phase::AwaitHeader;
}

// The damaged block's remaining bytes are let pass until the line is quiet, and then Run asks
// again. Asking at once would leave those bytes to be read as headers.
void XmodemSession::Purge(uint32_t now)
{
    phase_ = Phase::Purging;
    cans_ = 0;
    lastAt_ = now;
}

void XmodemSession::AskAgain(uint32_t now)
{
    // Counts failures in a row: a new block taken sets it back to 0.
    if (++retries_ > kMostRetries) {
        Fail(XmodemEnd::Retries, now);
        return;
    }
    cans_ = 0;
    if (blocksDone_ == 0) {
        // Before the first block the start's own rhythm goes on, C or NAK
        // as it had reached.
        phase_ = Phase::Starting;
        // Request counts up again, so the same request is repeated. It cannot go below zero, as
        // Receiver has already asked once.
        --requests_;
        Request(now);
        return;
    }
    const char nak = char(xmodem::NAK);
    Send(std::string_view(&nak, 1));
    phase_ = Phase::AwaitHeader;
    lastAt_ = now;
}

// ---------------------------------------------------------------- sending

void XmodemSession::Answer(uint8_t byte, uint32_t now)
{
    if (CancelHeard(byte, now))
        return;
    if (phase_ == Phase::Starting) {
        if (byte != xmodem::NAK && byte != xmodem::CRC_REQUEST)
            return;
        crc_ = byte == xmodem::CRC_REQUEST;
        SendCurrent(now);
        return;
    }
    if (byte == xmodem::ACK) {
        if (payload_ == 0) {
            Finish(XmodemEnd::Done, now);
            return;
        }
        offset_ += payload_;
        ++blocksDone_;
        retries_ = 0;
        SendCurrent(now);
        return;
    }
    // A receiver that has not taken the first block may ask again with C.
    if (byte == xmodem::NAK || (byte == xmodem::CRC_REQUEST && blocksDone_ == 0))
        Resend(now);
}

void XmodemSession::SendCurrent(uint32_t now)
{
    // The padded last block can carry `offset_` past the end: 200 bytes go as two blocks of 128,
    // leaving it at 256. Nothing left means EOT, which for an empty file is the first thing sent.
    const size_t left = data_.size() - std::min(offset_, data_.size());
    if (left == 0) {
        payload_ = 0;
        const char eot = char(xmodem::EOT);
        Send(std::string_view(&eot, 1));
    } else {
        // 1K blocks only to a CRC receiver, and only while they are full:
        // the last part goes in short blocks, so the padding stays under 128.
        payload_ = crc_ && left >= xmodem::kLongBlock ? xmodem::kLongBlock : xmodem::kShortBlock;
        // 2100 bytes go to a CRC receiver as 1024, 1024 and one short block with the last 52.
        std::string framed;
        xmodem::AppendBlock(framed, uint8_t(blocksDone_ + 1), std::string_view(data_).substr(offset_), payload_, crc_);
        Send(framed);
    }
    phase_ = Phase::AwaitAnswer;
    lastAt_ = now;
}

// Every block was taken and the EOT went unanswered: said again, and after
// a few times the file counts as sent.
void XmodemSession::RepeatEot(uint32_t now)
{
    if (++eotRepeats_ > kEotRepeats) {
        Finish(XmodemEnd::Done, now);
        return;
    }
    SendCurrent(now);
}

// `offset_` and `blocksDone_` move only on an ACK, so SendCurrent builds the same block, or the
// EOT, once more.
void XmodemSession::Resend(uint32_t now)
{
    if (++retries_ > kMostRetries) {
        Fail(XmodemEnd::Retries, now);
        return;
    }
    SendCurrent(now);
}
