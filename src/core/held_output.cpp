#include "core/held_output.h"

#include "platform/beep.h"

void HeldOutput::KeyRefused(std::string_view bytes)
{
    ++keysRefused_;
    if (events_)
        events_->OutputRefused(LinkEvents::Refusal::Key, bytes);
    if (rung_)
        return;
    // The bell the text layer rings for BEL: one tone, which keeps the
    // window waiting as long as it sounds; one a key would stall the typing.
    rung_ = true;
    beep_.Sound(440, 250);
}

void HeldOutput::AnswerDropped(std::string_view bytes)
{
    ++answersDropped_;
    if (events_)
        events_->OutputRefused(LinkEvents::Refusal::Answer, bytes);
}

void HeldOutput::HoldEnded()
{
    keysRefused_ = 0;
    answersDropped_ = 0;
    rung_ = false;
}
