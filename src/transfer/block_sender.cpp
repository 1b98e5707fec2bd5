#include "transfer/block_sender.h"

#include "base/xmodem_block.h"
#include "platform/clock.h"
#include "transfer/transfer_messages.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace msg = transfer_messages;
using namespace xmodem;

// A file being sent, read block by block so that its size costs no memory.
class BlockSender::SourceFile {
public:
    explicit SourceFile(const std::string& path)
    {
        name = BaseName(path);
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st;
        if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
            error = std::strerror(errno);
            return;
        }
        if (!S_ISREG(st.st_mode)) {
            error = "not a plain file";
            return;
        }
        length = st.st_size;
        mtime = st.st_mtime;
        mode = st.st_mode & 07777;
    }
    ~SourceFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;

    // Up to `count` bytes from where the last read ended; false on an error.
    bool Read(size_t count, std::string& out)
    {
        out.resize(count);
        size_t got = 0;
        while (got < count) {
            const ssize_t n = ::read(fd_, out.data() + got, count - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                error = std::strerror(errno);
                return false;
            }
            if (n == 0)
                break;
            got += size_t(n);
        }
        out.resize(got);
        return true;
    }

    std::string name;
    std::string error;
    int64_t length = 0;
    int64_t mtime = 0;
    unsigned mode = 0644;
    int64_t sent = 0; // bytes acknowledged

private:
    int fd_ = -1;
};

BlockSender::BlockSender(BlockProtocol protocol, std::vector<std::string> paths, TransferLink& link, Clock& clock)
    : protocol_(protocol), paths_(std::move(paths)), link_(link), clock_(clock)
{
    if (protocol_ != BlockProtocol::Ymodem && paths_.size() > 1)
        paths_.resize(1);
}

BlockSender::~BlockSender() = default;

void BlockSender::Start()
{
    progress_.startedAt = clock_.GetTickCount();
    // XMODEM opens its one file at once, so that an unreadable one is said
    // before anything is asked of the receiver; YMODEM opens each in turn.
    if (protocol_ != BlockProtocol::Ymodem && !OpenNextFile())
        return;
    Wait(Phase::AwaitStart, kStartWaitMs);
}

bool BlockSender::OpenNextFile()
{
    if (nextPath_ >= paths_.size()) {
        Fail(TransferState::Failed, msg::CannotRead("(no file)", "nothing was chosen"));
        return false;
    }
    file_ = std::make_unique<SourceFile>(paths_[nextPath_++]);
    dataBlocks_ = 0;
    progress_.fileName = file_->name;
    progress_.bytesDone = 0;
    progress_.bytesTotal = file_->length;
    ++progress_.fileNumber;
    if (!file_->error.empty()) {
        Fail(TransferState::Failed, msg::CannotRead(file_->name, file_->error));
        return false;
    }
    return true;
}

bool BlockSender::Send(std::string_view bytes)
{
    if (link_.Write(bytes))
        return true;
    Fail(TransferState::Failed, msg::LinkLost());
    return false;
}

void BlockSender::Wait(Phase phase, uint32_t ms)
{
    phase_ = phase;
    since_ = clock_.GetTickCount();
    waitMs_ = ms;
}

void BlockSender::Fail(TransferState state, std::string message)
{
    if (phase_ == Phase::Over)
        return;
    phase_ = Phase::Over;
    End(state, std::move(message));
}

size_t BlockSender::Feed(std::string_view bytes)
{
    if (cancel_.Active()) {
        if (!bytes.empty())
            cancel_.Heard(clock_.GetTickCount());
        return bytes.size();
    }
    size_t taken = 0;
    while (taken < bytes.size() && phase_ != Phase::Over) {
        const uint8_t byte = uint8_t(bytes[taken++]);
        // Two CANs in a row end it from the far side; one alone is noise.
        if (byte == CAN) {
            if (++cans_ >= 2)
                Fail(TransferState::Cancelled, msg::CancelledByRemote());
            continue;
        }
        cans_ = 0;
        Answer(byte);
    }
    return taken;
}

void BlockSender::Answer(uint8_t byte)
{
    switch (phase_) {
    case Phase::AwaitStart:
        if (byte == CRC_REQUEST || byte == NAK)
            Started(byte);
        break;
    case Phase::AwaitDataStart:
        if (byte == CRC_REQUEST || byte == NAK) {
            SendNextDataBlock();
            startAnswered_ = true;
        } else if (byte == ACK)
            Wait(Phase::AwaitDataStart, kAnswerWaitMs); // block 0 acknowledged twice
        break;
    case Phase::AwaitBlockAck:
    case Phase::AwaitEotAck:
    case Phase::AwaitEndAck:
        if (byte == ACK)
            BlockTaken();
        else if (byte == NAK || (byte == CRC_REQUEST && startAnswered_ && !StaleStartRequest()))
            BlockRefused();
        break;
    case Phase::HeaderDelay: // the receiver asking again while its block 0 waits
    case Phase::Over:
        break;
    }
}

void BlockSender::Started(uint8_t byte)
{
    crc_ = byte == CRC_REQUEST;
    if (protocol_ == BlockProtocol::Ymodem) {
        Wait(Phase::HeaderDelay, kHeaderDelayMs);
        return;
    }
    number_ = 1;
    SendNextDataBlock();
    startAnswered_ = true;
}

void BlockSender::SendYmodemHeader()
{
    if (!file_ && nextPath_ >= paths_.size()) {
        // The empty block 0: the batch is over.
        pending_.clear();
        AppendBlock(pending_, 0, {}, kShortBlock, crc_, 0);
        pendingData_ = 0;
        tries_ = 0;
        SendPending(Phase::AwaitEndAck, kEndAckWaitMs);
        return;
    }
    if (!file_ && !OpenNextFile()) {
        Send(CancelSequence());
        return;
    }
    SendHeaderBlock();
}

// A receiver still asking to start has not seen the first block, and asks
// again as for a NAK; but a request that comes within a second of the block
// was sent before the block arrived, and answering it would send the block
// twice and be acknowledged twice.
bool BlockSender::StaleStartRequest() const
{
    return clock_.MsSince(since_) < kStaleRequestMs;
}

void BlockSender::SendHeaderBlock()
{
    // name NUL length mtime mode NUL: the length in decimal, the others in octal.
    std::string header = file_->name;
    header += '\0';
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, "%lld %llo %o", static_cast<long long>(file_->length),
                  static_cast<unsigned long long>(file_->mtime), file_->mode);
    header += numbers;
    header += '\0';
    pending_.clear();
    AppendBlock(pending_, 0, header, header.size() <= kShortBlock ? kShortBlock : kLongBlock, crc_, 0);
    pendingData_ = 0;
    tries_ = 0;
    headerPending_ = true;
    SendPending(Phase::AwaitBlockAck, kAnswerWaitMs);
    startAnswered_ = true;
}

void BlockSender::SendNextDataBlock()
{
    const int64_t left = file_->length - file_->sent;
    tries_ = 0;
    if (left <= 0) {
        pending_.assign(1, char(EOT));
        pendingData_ = 0;
        eotRepeats_ = 0;
        SendPending(Phase::AwaitEotAck, kEotRepeatMs);
        return;
    }
    // 1K blocks only with a CRC (an 8-bit sum guards a long block too
    // weakly), and a short one for a tail that fits in it.
    const bool longBlocks = protocol_ != BlockProtocol::Xmodem && crc_ && left > int64_t(kShortBlock);
    const size_t payload = longBlocks ? kLongBlock : kShortBlock;
    std::string data;
    if (!file_->Read(payload, data)) {
        Send(CancelSequence());
        Fail(TransferState::Failed, msg::CannotRead(file_->name, file_->error));
        return;
    }
    if (data.empty()) {
        // The file shrank while it was sent: end it where it now ends.
        file_->length = file_->sent;
        SendNextDataBlock();
        return;
    }
    pending_.clear();
    AppendBlock(pending_, number_, data, payload, crc_);
    pendingData_ = data.size();
    SendPending(Phase::AwaitBlockAck, kAnswerWaitMs);
}

// The pending block (or EOT) goes out and its answer is waited for, unless
// the link failed under it.
void BlockSender::SendPending(Phase awaiting, uint32_t waitMs)
{
    Send(pending_);
    if (phase_ != Phase::Over)
        Wait(awaiting, waitMs);
}

void BlockSender::BlockTaken()
{
    ++progress_.blocks;
    startAnswered_ = false;
    switch (phase_) {
    case Phase::AwaitBlockAck:
        if (headerPending_) {
            // Block 0 taken: the receiver asks again, with C, for the data.
            headerPending_ = false;
            number_ = 1;
            Wait(Phase::AwaitDataStart, kAnswerWaitMs);
            return;
        }
        number_ = uint8_t(number_ + 1);
        ++dataBlocks_;
        file_->sent += int64_t(pendingData_);
        progress_.bytesDone = file_->sent;
        SendNextDataBlock();
        return;
    case Phase::AwaitEotAck:
        FileDone();
        return;
    case Phase::AwaitEndAck:
        phase_ = Phase::Over;
        End(TransferState::Done);
        return;
    default:
        return;
    }
}

void BlockSender::FileDone()
{
    file_.reset();
    if (protocol_ != BlockProtocol::Ymodem) {
        phase_ = Phase::Over;
        End(TransferState::Done);
        return;
    }
    Wait(Phase::AwaitStart, kAnswerWaitMs);
}

void BlockSender::BlockRefused()
{
    // The first NAK of an EOT is the protocol's own check, not a retry.
    if (phase_ != Phase::AwaitEotAck || tries_ > 0)
        ++progress_.retries;
    if (++tries_ >= kMostRetries) {
        Send(CancelSequence());
        Fail(TransferState::Failed, msg::TooManyRetries(BlockPending()));
        return;
    }
    SendPending(phase_, phase_ == Phase::AwaitEotAck ? kEotRepeatMs : kAnswerWaitMs);
}

int64_t BlockSender::BlockPending() const
{
    if (headerPending_ || phase_ == Phase::AwaitEndAck)
        return 0;
    return dataBlocks_ + 1;
}

void BlockSender::Tick()
{
    if (cancel_.Active()) {
        if (phase_ != Phase::Over && cancel_.Settle(clock_.GetTickCount()))
            FinishCancel();
        return;
    }
    if (phase_ == Phase::Over || clock_.MsSince(since_) < waitMs_)
        return;
    if (phase_ == Phase::HeaderDelay) {
        SendYmodemHeader();
        return;
    }
    if (phase_ == Phase::AwaitEotAck) {
        // Every block was taken. EOT, unlike a block, is safe to say again
        // unasked; a receiver that ended at once may have lost its ACK
        // (lrzsz's does, on a busy machine), so silence after a few ends
        // the file as sent.
        if (++eotRepeats_ > kEotRepeats) {
            FileDone();
            return;
        }
        SendPending(Phase::AwaitEotAck, kEotRepeatMs);
        return;
    }
    if (phase_ == Phase::AwaitEndAck) {
        // Every file was taken; some receivers (lrzsz's rb) end without
        // acknowledging the empty block 0.
        phase_ = Phase::Over;
        End(TransferState::Done);
        return;
    }
    Send(CancelSequence());
    if (phase_ == Phase::AwaitStart && progress_.blocks == 0)
        Fail(TransferState::Failed, msg::NoReceiver());
    else
        Fail(TransferState::Failed, msg::ReceiverStopped(BlockPending()));
}

void BlockSender::Cancel()
{
    if (phase_ == Phase::Over || cancel_.Active())
        return;
    cancel_.Begin(clock_.GetTickCount(), link_, CancelSequence());
}

void BlockSender::FinishCancel()
{
    Fail(TransferState::Cancelled, msg::CancelledHere());
}

void BlockSender::LinkLost()
{
    Fail(TransferState::Failed, msg::LinkLost());
}

uint32_t BlockSender::TickDueIn() const
{
    if (cancel_.Active() && phase_ != Phase::Over)
        return cancel_.DueIn(clock_.GetTickCount());
    if (phase_ == Phase::Over)
        return UINT32_MAX;
    const uint64_t passed = clock_.MsSince(since_);
    return passed >= waitMs_ ? 0 : uint32_t(waitMs_ - passed);
}
