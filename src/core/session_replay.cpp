#include "core/session_replay.h"

#include "platform/clock.h"

#include <algorithm>
#include <limits>

namespace {
// The longest wait handed to a timer: a gap of hours in a recording is
// waited out in steps, each from the clock as it is then.
constexpr uint64_t kLongestWaitMs = 60000;
} // namespace

void SessionReplay::Start(CastRecording recording, int speed)
{
    recording_ = std::move(recording);
    running_ = true;
    paused_ = false;
    speed_ = ValidReplaySpeed(speed) ? speed : 1;
    next_ = 0;
    nextOffset_ = 0;
    seekTarget_.reset();
    AnswersDropped = 0;
    Anchor(0);
}

void SessionReplay::Stop()
{
    running_ = false;
    seekTarget_.reset();
    recording_ = {};
}

void SessionReplay::Anchor(uint64_t ms)
{
    anchorMs_ = ms;
    anchorTick_ = clock_.GetTickCount();
}

uint64_t SessionReplay::HandedMs() const
{
    if (next_ == 0 && nextOffset_ == 0)
        return 0;
    const size_t last = nextOffset_ > 0 ? next_ : next_ - 1;
    return recording_.events[std::min(last, recording_.events.size() - 1)].ms;
}

uint64_t SessionReplay::PositionMs()
{
    if (Finished())
        return recording_.LengthMs();
    if (seekTarget_)
        return *seekTarget_;
    if (paused_)
        return anchorMs_;
    if (speed_ == kReplayAtOnce)
        return HandedMs();
    return std::min(ReachedMs(), recording_.LengthMs());
}

uint64_t SessionReplay::ReachedMs()
{
    if (seekTarget_)
        return *seekTarget_;
    if (paused_)
        return anchorMs_;
    if (speed_ == kReplayAtOnce)
        return std::numeric_limits<uint64_t>::max();
    return anchorMs_ + clock_.MsSince(anchorTick_) * static_cast<uint64_t>(speed_);
}

void SessionReplay::TogglePause()
{
    if (!running_)
        return;
    const uint64_t at = PositionMs();
    paused_ = !paused_;
    Anchor(at);
}

void SessionReplay::SetSpeed(int speed)
{
    if (!running_ || !ValidReplaySpeed(speed) || speed == speed_)
        return;
    const uint64_t at = PositionMs();
    speed_ = speed;
    Anchor(at);
}

void SessionReplay::SeekTo(uint64_t ms)
{
    if (!running_)
        return;
    next_ = 0;
    nextOffset_ = 0;
    seekTarget_ = std::min(ms, recording_.LengthMs());
}

void SessionReplay::EndCatchUp()
{
    Anchor(*seekTarget_);
    seekTarget_.reset();
}

bool SessionReplay::Holding() const
{
    return paused_ && !seekTarget_;
}

std::optional<SessionReplay::Piece> SessionReplay::NextDue(size_t room)
{
    if (!running_ || Holding())
        return std::nullopt;
    while (!Finished()) {
        const CastEvent& event = recording_.events[next_];
        if (event.ms > ReachedMs())
            break;
        const std::string_view data = recording_.Data(event);
        if (event.way == LinkTap::Way::Sent) {
            ++next_;
            return Piece{event.way, data};
        }
        const size_t left = data.size() - nextOffset_;
        if (left > 0 && room == 0)
            return std::nullopt; // until the drain makes room
        const size_t taken = std::min(left, room);
        const std::string_view piece = data.substr(nextOffset_, taken);
        nextOffset_ += taken;
        if (nextOffset_ == data.size()) {
            ++next_;
            nextOffset_ = 0;
        }
        if (taken > 0)
            return Piece{event.way, piece};
    }
    // Caught up with the chosen time: play goes on from there.
    if (seekTarget_)
        EndCatchUp();
    return std::nullopt;
}

std::optional<uint32_t> SessionReplay::NextDueIn()
{
    if (!running_ || Finished() || Holding())
        return std::nullopt;
    const uint64_t due = recording_.events[next_].ms;
    const uint64_t reached = ReachedMs();
    if (due <= reached)
        return 0;
    if (paused_)
        return std::nullopt;
    const auto speed = static_cast<uint64_t>(speed_);
    return static_cast<uint32_t>(std::min((due - reached + speed - 1) / speed, kLongestWaitMs));
}

ReplayShown SessionReplay::Shown()
{
    return {.paused = paused_,
            .speed = speed_,
            .positionMs = PositionMs(),
            .lengthMs = recording_.LengthMs(),
            .answersDropped = AnswersDropped,
            .finished = Finished()};
}
