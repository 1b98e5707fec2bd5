/*
 * Reads a file in steps and hands each chunk to the link, paced by the clock. Start opens the file
 * and runs a first Tick; later Ticks read as many bytes as the elapsed time and the link's room
 * allow. After the last chunk the transfer stays Running, its file already closed, until the link
 * says everything has gone out.
 */
#include "transfer/raw_sender.h"

#include "platform/clock.h"
#include "transfer/transfer_messages.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace msg = transfer_messages;


RawSender::RawSender(std::string path, uint32_t bytesPerSecond, TransferLink& link, Clock& clock)
    : path_(std::move(path)), bytesPerSecond_(bytesPerSecond), link_(link), clock_(clock)
{
}

RawSender::~RawSender() { Close(); }

void RawSender::Close()
{
    if (fd_ >= 0)
        ::close(fd_);
    // Marks the file closed, so that Sent, which may run on several Ticks, and the destructor can
    // call Close again.
    fd_ = -1;
}

void RawSender::Start()
{
    progress_.startedAt = lastStep_ = clock_.GetTickCount();
    progress_.fileName = BaseName(path_);
    progress_.fileNumber = 1;
    fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
        // The message is built before Close, which could change errno.
        End(TransferState::Failed, msg::CannotRead(progress_.fileName, std::strerror(errno)));
        Close();
        return;
    }
    progress_.bytesTotal = st.st_size;
    Tick();
}

size_t RawSender::StepBytes(uint32_t elapsedMs) const
{
    if (bytesPerSecond_ == 0)
        return kLargestStep;
    // Counted in thousandths of a byte so that no fraction is lost: at 11520 bytes/s, 10 ms gives
    // 115200, so 115 bytes go and 200 stay owed; the fifth such step reaches 116000 and sends 116.
    const uint64_t carried = owed_ + uint64_t(elapsedMs) * bytesPerSecond_;
    return size_t(std::min<uint64_t>(carried / 1000, kLargestStep));
}

void RawSender::Tick()
{
    if (!Running())
        return;
    if (allRead_) {
        Sent();
        return;
    }
    const uint32_t now = clock_.GetTickCount();
    // Unsigned subtraction stays right when the tick counter wraps past zero.
    const uint32_t elapsed = now - lastStep_;
    size_t want = StepBytes(elapsed);
    // What the line could carry in the time is owed to the next step, but
    // never more than a step: a stalled program does not burst afterwards.
    owed_ = bytesPerSecond_ == 0 ? 0
                                 : std::min<uint64_t>(owed_ + uint64_t(elapsed) * bytesPerSecond_ - want * 1000,
                                                      uint64_t(kLargestStep) * 1000);
    lastStep_ = now;
    // A line slower than its rate says (a pty, a USB adapter's buffer full)
    // holds the send back rather than the program.
    want = std::min(want, link_.Room());
    if (want == 0)
        return;
    std::string chunk(want, '\0');
    const ssize_t got = ::read(fd_, chunk.data(), want);
    if (got < 0) {
        End(TransferState::Failed, msg::CannotRead(progress_.fileName, std::strerror(errno)));
        Close();
        return;
    }
    if (got == 0) {
        Sent();
        return;
    }
    chunk.resize(size_t(got));
    if (!link_.Write(chunk)) {
        LinkLost();
        return;
    }
    progress_.bytesDone += got;
    ++progress_.blocks;
    if (progress_.bytesDone >= progress_.bytesTotal)
        Sent();
}

void RawSender::Sent()
{
    Close();
    allRead_ = true;
    // If the link still holds bytes, the next Tick comes back here through allRead_.
    if (link_.AllSent())
        End(TransferState::Done);
}

void RawSender::Cancel()
{
    // An outcome already reached is not overwritten.
    if (!Running())
        return;
    Close();
    End(TransferState::Cancelled, msg::CancelledHere());
}

void RawSender::LinkLost()
{
    if (!Running())
        return;
    Close();
    End(TransferState::Failed, msg::LinkLost());
}

uint32_t RawSender::TickDueIn() const
{
    return kStepMs;
}
