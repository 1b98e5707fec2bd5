// What the terminal does with keys and answers while flow control holds the
// output and the room that may wait behind the hold is full: a key is refused
// and the bell rung, once for the whole hold (the tone holds the window's
// thread); an answer is dropped; each is counted, so nothing the operator
// typed or the remote side asked for disappears without a word.
#pragma once

#include "base/sinks.h"

#include <cstdint>
#include <string_view>

class Beep;

class HeldOutput {
public:
    explicit HeldOutput(Beep& beep) : beep_(beep) {}

    // Hears every refusal as it happens (the byte monitor); none when null.
    void SetEvents(LinkEvents* events) { events_ = events; }

    void KeyRefused(std::string_view bytes);
    void AnswerDropped(std::string_view bytes);
    // Nothing waits behind a hold any more: the counts start afresh and the
    // next hold that fills rings again.
    void HoldEnded();

    // Something was refused since the hold filled.
    bool Full() const { return keysRefused_ != 0 || answersDropped_ != 0; }
    uint32_t KeysRefused() const { return keysRefused_; }
    uint32_t AnswersDropped() const { return answersDropped_; }

private:
    Beep& beep_;
    LinkEvents* events_ = nullptr;
    uint32_t keysRefused_ = 0;
    uint32_t answersDropped_ = 0;
    bool rung_ = false;
};
