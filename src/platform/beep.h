// The bell: a tone that holds the calling thread until it has ended.
#pragma once

class Beep {
public:
    virtual ~Beep() = default;
    virtual void Sound(unsigned frequencyHz, unsigned durationMs) = 0;
};

// A sine tone through ALSA's default device; returns at once when there is no
// audio device, so a headless machine is not slowed down by BEL bytes.
class AlsaBeep final : public Beep {
public:
    void Sound(unsigned frequencyHz, unsigned durationMs) override;
};
