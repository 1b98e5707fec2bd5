// What every file transfer shares, whichever protocol runs it: the narrow
// road to the link it writes to, the bytes and time it is fed, and the
// progress and outcome the terminal shows. While one runs, the terminal
// hands it every received data byte instead of the ring.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The link as a transfer sees it: a place to write bytes. False once the
// link cannot take them any more (unplugged, closed): the transfer then ends
// as "link lost".
class TransferLink {
public:
    virtual ~TransferLink() = default;
    virtual bool Write(std::string_view bytes) = 0;
    // How many more bytes the link takes now without waiting. A sender that
    // streams (lrzsz's sz, a raw send) offers no more than this, so that a
    // slow line holds the sender back, not the program.
    virtual size_t Room() const { return SIZE_MAX; }
    // Whether everything written has gone onto the line; a sender whose
    // last bytes still wait is not done.
    virtual bool AllSent() const { return true; }
};

enum class TransferState { Running, Done, Failed, Cancelled };

// The last part of a local path: the name a sent file goes by.
inline std::string BaseName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The operator's cancel is said at once, and said again to whatever the
// far side sends after it, until the line has been quiet for a second: a
// receiver such as lrzsz's empties its input just after each answer, so a
// cancel that came just before that is lost, and the answer after it shows
// that the far side is still waiting. The repeat goes a moment after the
// answer, not at once, so that it is not emptied away in its turn. A far
// side that never falls quiet (a board printing on, which was never in a
// transfer) does not keep the link from the operator: the cancel is over
// after a few seconds whatever comes.
class CancelRepeat {
public:
    static constexpr uint32_t kQuietMs = 1000;
    static constexpr uint32_t kAfterAnswerMs = 100;
    static constexpr int kMostRepeats = 5;
    static constexpr uint32_t kLongestMs = 5000;

    // Says the cancel (`sequence`, which outlives this) on `link`, the
    // first time.
    void Begin(uint32_t now, TransferLink& link, std::string_view sequence)
    {
        active_ = true, pending_ = false, began_ = lastOnLine_ = now, repeats_ = 0;
        link_ = &link, sequence_ = sequence;
        link.Write(sequence);
    }
    bool Active() const { return active_; }
    // Bytes came from the far side at `now`.
    void Heard(uint32_t now)
    {
        lastOnLine_ = now;
        if (!pending_ && repeats_ < kMostRepeats)
            pending_ = true, repeatAt_ = now + kAfterAnswerMs;
    }
    // Says the cancel again when due. Whether the cancel is over: the line
    // quiet since the last cancel said or answer heard, so the far side has
    // taken it, or the link gone, or the longest wait passed.
    bool Settle(uint32_t now)
    {
        if (pending_ && int32_t(now - repeatAt_) >= 0) {
            pending_ = false;
            ++repeats_;
            lastOnLine_ = now;
            if (!link_->Write(sequence_))
                return true;
        }
        return DueIn(now) == 0;
    }
    uint32_t DueIn(uint32_t now) const
    {
        const uint32_t sinceBegun = now - began_;
        if (sinceBegun >= kLongestMs)
            return 0;
        if (pending_)
            return int32_t(repeatAt_ - now) > 0 ? repeatAt_ - now : 0;
        const uint32_t passed = now - lastOnLine_;
        return std::min(passed >= kQuietMs ? 0 : kQuietMs - passed, kLongestMs - sinceBegun);
    }

private:
    TransferLink* link_ = nullptr;
    std::string_view sequence_;
    bool active_ = false;
    bool pending_ = false; // a repeat waits for repeatAt_
    int repeats_ = 0;
    uint32_t repeatAt_ = 0;
    uint32_t began_ = 0;
    uint32_t lastOnLine_ = 0; // the last answer heard or cancel said
};

struct TransferProgress {
    std::string fileName;    // the file being sent or received now
    int64_t bytesDone = 0;   // of that file
    int64_t bytesTotal = -1; // -1 while the protocol has not told
    int64_t blocks = 0;      // blocks passed, all files
    int64_t retries = 0;     // blocks sent or asked for again, all files
    int fileNumber = 0;      // 1-based; 0 before the first
    uint32_t startedAt = 0;  // the clock's tick at Start
};

class Transfer {
public:
    virtual ~Transfer() = default;

    // Begins: a receiver asks for the first block, a sender waits to be asked.
    virtual void Start() = 0;
    // Bytes received from the link, in order. Returns how many it took: all
    // of them while it runs; one that ends partway takes the bytes up to its
    // end, and what follows (a board's prompt after the last ACK) is the
    // terminal's again.
    virtual size_t Feed(std::string_view bytes) = 0;
    // Time has passed: timeouts and retries are due by the clock.
    virtual void Tick() = 0;
    // The operator cancels: the far side is told, a partial file stays as .part.
    virtual void Cancel() = 0;
    // The link went away under the transfer.
    virtual void LinkLost() = 0;
    // How many milliseconds from now Tick next has work; the terminal's timer.
    virtual uint32_t TickDueIn() const = 0;

    TransferState State() const { return state_; }
    bool Running() const { return state_ == TransferState::Running; }
    // Why it ended, in words that name the fix; empty while running and on success.
    const std::string& Message() const { return message_; }
    const TransferProgress& Progress() const { return progress_; }
    // The files that arrived complete, as saved (receivers only).
    const std::vector<std::string>& SavedFiles() const { return saved_; }

protected:
    void End(TransferState state, std::string message = {})
    {
        state_ = state;
        message_ = std::move(message);
    }

    TransferProgress progress_;
    std::vector<std::string> saved_;

private:
    TransferState state_ = TransferState::Running;
    std::string message_;
};
