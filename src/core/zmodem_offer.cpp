#include "core/zmodem_offer.h"

#include "platform/clock.h"

#include <algorithm>
#include <string_view>

namespace {
constexpr uint32_t kRingSize = ReceiveRing::kSize;
// "**", ZDLE, 'B', '0' and the type digit: where the spotter's find ends,
// this many bytes back the header begins.
constexpr uint32_t kHeaderStart = 6;
constexpr uint8_t kCan = 0x18;

// Ring slots from `from` up to `to`.
uint32_t Distance(uint32_t from, uint32_t to) { return (to + kRingSize - from) % kRingSize; }

// The ring's bytes from slot `from` to its RingWrite, as at most two runs.
template <typename Each>
void EachRun(const ReceiveRing& ring, uint32_t from, Each each)
{
    const auto* base = reinterpret_cast<const char*>(ring.RingBuffer.data());
    while (from != ring.RingWrite) {
        const uint32_t end = from < ring.RingWrite ? ring.RingWrite : kRingSize;
        if (!each(from, std::string_view(base + from, end - from)))
            return;
        from = end % kRingSize;
    }
}
} // namespace

uint32_t ZmodemOffer::DrainEnd(const ReceiveRing& ring, bool mayOffer)
{
    if (backlog_ && ring.Count() < ReceiveRing::kSize / 2)
        backlog_ = false;
    switch (state_) {
    case State::Quiet:
        if (clock_.MsSince(quietFrom_) < kQuietMs)
            break;
        state_ = State::Watching;
        [[fallthrough]];
    case State::Watching:
        if (!Enabled || !mayOffer)
            break;
        if (!Spot(ring))
            return PartEnd(ring);
        WatchForCancel(ring);
        return header_;
    case State::Spotted:
    case State::Asking:
        WatchForCancel(ring);
        return header_;
    }
    // Not looked at: a header that begins in them is no offer.
    spotter_.Reset();
    partWaiting_ = false;
    scanned_ = ring.RingWrite;
    return ring.RingWrite;
}

bool ZmodemOffer::Spot(const ReceiveRing& ring)
{
    bool found = false;
    EachRun(ring, scanned_, [&](uint32_t from, std::string_view run) {
        const ZmodemSpotter::Spotted spotted = spotter_.Feed(run);
        scanned_ = (from + (spotted.start == ZmodemStart::None ? run.size() : spotted.at)) % kRingSize;
        if (spotted.start == ZmodemStart::None)
            return true;
        found = true;
        start_ = spotted.start;
        // The drain may have taken the header's first bytes already, when
        // they waited longer than kPartWaitMs: it is held from the next byte.
        const uint32_t after = Distance(ring.RingRead, scanned_);
        header_ = after < kHeaderStart ? ring.RingRead : (scanned_ + kRingSize - kHeaderStart) % kRingSize;
        return false;
    });
    if (!found)
        return false;
    state_ = State::Spotted;
    partWaiting_ = false;
    cancels_ = 0;
    cancelled_ = false;
    return true;
}

uint32_t ZmodemOffer::PartEnd(const ReceiveRing& ring)
{
    const uint32_t pending = static_cast<uint32_t>(spotter_.Pending());
    if (pending == 0) {
        partWaiting_ = false;
        return ring.RingWrite;
    }
    const uint32_t now = clock_.GetTickCount();
    if (!partWaiting_) {
        partWaiting_ = true;
        partSince_ = now;
    }
    // A start that is never completed is shown after the wait.
    if (static_cast<uint32_t>(now - partSince_) >= kPartWaitMs)
        return ring.RingWrite;
    const uint32_t held = std::min(pending, ring.Count());
    return (ring.RingWrite + kRingSize - held) % kRingSize;
}

void ZmodemOffer::WatchForCancel(const ReceiveRing& ring)
{
    EachRun(ring, scanned_, [&](uint32_t, std::string_view run) {
        for (const char byte : run) {
            cancels_ = uint8_t(byte) == kCan ? cancels_ + 1 : 0;
            cancelled_ |= cancels_ >= kCancelRun;
        }
        return true;
    });
    scanned_ = ring.RingWrite;
}

ZmodemOffer::Turn ZmodemOffer::Follow(const ReceiveRing& ring, bool mayOffer)
{
    if (!Holding())
        return Turn::None;
    if (cancelled_ || !mayOffer || !Enabled) {
        // No one declined: the next header, whenever it comes, is offered.
        const bool asked = state_ == State::Asking;
        LetGo(State::Watching);
        backlog_ = true;
        return asked ? Turn::Withdraw : Turn::None;
    }
    if (state_ == State::Spotted && ring.RingRead == header_) {
        state_ = State::Asking;
        return Turn::Ask;
    }
    return Turn::None;
}

bool ZmodemOffer::HoldsAll(const ReceiveRing& ring) const
{
    return Holding() && ring.RingRead == header_ && scanned_ == ring.RingWrite;
}

void ZmodemOffer::Decline()
{
    LetGo(State::Quiet);
    quietFrom_ = clock_.GetTickCount();
    backlog_ = true;
}

void ZmodemOffer::Taken()
{
    LetGo(State::Watching);
    scanned_ = header_; // the held bytes left the ring: it ends there now
}

void ZmodemOffer::LetGo(State next)
{
    state_ = next;
    spotter_.Reset();
    cancels_ = 0;
    cancelled_ = false;
}

void ZmodemOffer::RingDropped(const ReceiveRing& ring)
{
    spotter_.Reset();
    partWaiting_ = false;
    scanned_ = ring.RingRead;
    header_ = ring.RingRead;
    cancels_ = 0;
}
