// The offer of a ZMODEM transfer the far side starts: sz on a board sends
// ZRQINIT, rz sends ZRINIT. The offer looks at the received bytes in the
// ring just before the drain takes them, and once it finds a header the
// drain takes only the bytes before it: the header and all after it stay in
// the ring (a full ring then holds the sender back), until the operator
// answers. Yes hands them to lrzsz, no lets them go to the screen as any
// other bytes and asks nothing again for 30 s. One owner for the whole
// offer: the terminal asks it where the drain stops and what to tell the
// window.
#pragma once

#include "base/receive_ring.h"
#include "transfer/zmodem_spotter.h"

#include <cstdint>

class Clock;

class ZmodemOffer {
public:
    enum class State : uint8_t {
        Watching, // the bytes are looked at as the drain comes to them
        Spotted,  // a header in the ring: the drain takes the bytes before it, then stops
        Asking,   // the drain stopped at the header; the operator is asked
        Quiet,    // declined: nothing is looked at until the quiet time is over
    };
    // What the window is to do with the question after a drain.
    enum class Turn : uint8_t { None, Ask, Withdraw };

    static constexpr uint32_t kQuietMs = 30000;
    // A header split across reads: its first bytes wait this long for the
    // rest before the drain shows them. sz writes a header in one go, so
    // its bytes follow each other at the line's pace.
    static constexpr uint32_t kPartWaitMs = 100;
    // ZMODEM's own abort: five CANs in a row end a session.
    static constexpr int kCancelRun = 5;

    explicit ZmodemOffer(Clock& clock) : clock_(clock) {}

    // Whether lrzsz is there to run; without it nothing is offered.
    bool Enabled = false;

    // Where the drain must stop taking from `ring`: its RingWrite, or the
    // first byte of a header (or of what may be the start of one). Looks at
    // the bytes that came since the last call while `mayOffer` (online, no
    // paste, transfer or replay); else it only keeps up with them.
    uint32_t DrainEnd(const ReceiveRing& ring, bool mayOffer);
    // After a drain: Ask once the drain has reached the held header;
    // Withdraw when the question is out and the far side cancelled or
    // `mayOffer` no longer holds. Either of those lets the held bytes go to
    // the screen and the offer watch again at once.
    Turn Follow(const ReceiveRing& ring, bool mayOffer);
    // Bytes held and no byte left unread: no work for the drain until more come.
    bool HoldsAll(const ReceiveRing& ring) const;
    // A header is held in the ring.
    bool Holding() const { return state_ == State::Spotted || state_ == State::Asking; }
    // The serial poll reads no more than the ring has room for: while a
    // header is held, and after, until the drain has worked the ring down
    // to half; the bytes wait in the port, whose flow control holds the
    // sender back, instead of being dropped on a full ring.
    bool HoldsThePort() const { return Holding() || backlog_; }
    State Now() const { return state_; }
    // What the far side started; None unless a header is held.
    ZmodemStart Started() const { return Holding() ? start_ : ZmodemStart::None; }
    // The held header's first byte: the held bytes run from there to RingWrite.
    uint32_t HeldFrom() const { return header_; }

    // The operator said no, or chose nothing: the held bytes go to the
    // screen, and no question comes for kQuietMs.
    void Decline();
    // The held bytes went to a transfer.
    void Taken();
    // The ring was emptied: what was held is gone with it.
    void RingDropped(const ReceiveRing& ring);

private:
    // The held header let go: `next` from now, the watch for a header and
    // for the far side's cancel begun afresh.
    void LetGo(State next);
    // Looks for a header in the ring's bytes from `scanned_` on; true once found.
    bool Spot(const ReceiveRing& ring);
    // Looks for the far side's abort in the bytes that came after the header.
    void WatchForCancel(const ReceiveRing& ring);
    // Where the drain stops while a header may be begun at the end of the bytes.
    uint32_t PartEnd(const ReceiveRing& ring);

    Clock& clock_;
    ZmodemSpotter spotter_;
    State state_ = State::Watching;
    ZmodemStart start_ = ZmodemStart::None;
    uint32_t scanned_ = 0; // ring slot of the first byte not looked at
    uint32_t header_ = 0;  // ring slot of the held header's first byte
    uint32_t quietFrom_ = 0;
    uint32_t partSince_ = 0;
    bool partWaiting_ = false; // the bytes at the end may begin a header
    int cancels_ = 0;          // CANs in a row after the header
    bool cancelled_ = false;
    bool backlog_ = false; // a hold ended with the ring perhaps full
};
