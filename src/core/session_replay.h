// Where a replay of a recorded session stands: which recorded bytes are due
// by the terminal's clock at the chosen speed, played or paused, and seeking,
// which replays from the start at once up to the chosen time. It hands the
// bytes out piece by piece, as much as the receive ring has room for; the
// terminal puts them through the same ring and drain as live bytes.
#pragma once

#include "link/session_recording.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

class Clock;

// The speeds a replay runs at: 0 shows the whole recording at once.
inline constexpr int kReplayAtOnce = 0;
inline constexpr std::array<int, 5> kReplaySpeeds = {1, 2, 4, 16, kReplayAtOnce};
constexpr bool ValidReplaySpeed(int speed)
{
    for (const int s : kReplaySpeeds)
        if (s == speed)
            return true;
    return false;
}

// The replay bar's controls (and Space and Esc on the main window).
enum class ReplayCommand { PlayOrPause, Speed, Seek, Stop };

// What the replay bar shows.
struct ReplayShown {
    bool paused = false;
    int speed = 1;
    uint64_t positionMs = 0;
    uint64_t lengthMs = 0;
    uint32_t answersDropped = 0; // what the terminal would have sent back
    bool finished = false;       // every recorded byte is handed out
    bool operator==(const ReplayShown&) const = default;
};

class SessionReplay {
public:
    explicit SessionReplay(Clock& clock) : clock_(clock) {}

    void Start(CastRecording recording, int speed);
    void Stop();
    bool Running() const { return running_; }
    const CastRecording& Recording() const { return recording_; }

    void TogglePause();
    void SetSpeed(int speed);
    // From the start again, at once up to `ms`; then on as before, paused or not.
    void SeekTo(uint64_t ms);

    // The next bytes due now: the rest of a received event, at most `room`
    // bytes of it, or a whole sent one. Empty when nothing is due (or only
    // received bytes that find no room).
    struct Piece {
        LinkTap::Way way;
        std::string_view bytes;
    };
    std::optional<Piece> NextDue(size_t room);
    // Milliseconds until the next event is due (0: due now); empty while
    // paused with nothing due, or when every event is handed out.
    std::optional<uint32_t> NextDueIn();
    // Everything due is handed out as fast as the drain takes it: "at once",
    // or a seek catching up.
    bool CatchingUp() const { return running_ && ((speed_ == kReplayAtOnce && !paused_) || seekTarget_); }
    bool Finished() const { return next_ >= recording_.events.size(); }
    // The recording's time the replay shows now.
    uint64_t PositionMs();

    ReplayShown Shown();
    uint32_t AnswersDropped = 0;

private:
    // The recording's time the clock has reached.
    uint64_t ReachedMs();
    // The clock anchored at the recording's `ms` now.
    void Anchor(uint64_t ms);
    void EndCatchUp();
    // The time of the last event handed out, whole or in part.
    uint64_t HandedMs() const;
    // Paused, and no seek catching up: nothing is handed out.
    bool Holding() const;

    Clock& clock_;
    CastRecording recording_;
    bool running_ = false;
    bool paused_ = false;
    int speed_ = 1;
    size_t next_ = 0;        // the next event to hand out
    size_t nextOffset_ = 0;  // how much of it is handed out
    uint64_t anchorMs_ = 0;  // the recording's time at anchorTick_
    uint32_t anchorTick_ = 0;
    std::optional<uint64_t> seekTarget_;
};
