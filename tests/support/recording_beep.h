/*
 * Keeps each requested tone as a frequency and duration pair, in call order, playing nothing.
 */
#pragma once

#include "platform/beep.h"

#include <utility>
#include <vector>

class RecordingBeep final : public Beep {
public:
    void Sound(unsigned frequencyHz, unsigned durationMs) override { tones.emplace_back(frequencyHz, durationMs); }
    std::vector<std::pair<unsigned, unsigned>> tones;
};
