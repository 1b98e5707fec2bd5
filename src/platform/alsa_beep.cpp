#include "platform/beep.h"

#include <alsa/asoundlib.h>

#include <cmath>
#include <vector>

namespace {

constexpr unsigned kRate = 22050;

// Opening fails fast on a machine without sound; remember that so that a
// stream of BEL bytes does not retry the device every time.
bool g_noDevice = false;

} // namespace

void AlsaBeep::Sound(unsigned frequencyHz, unsigned durationMs)
{
    if (g_noDevice || durationMs == 0)
        return;
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
        g_noDevice = true;
        return;
    }
    snd_pcm_nonblock(pcm, 0);
    if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, kRate, 1,
                           50000) < 0) {
        snd_pcm_close(pcm);
        g_noDevice = true;
        return;
    }
    const size_t frames = static_cast<size_t>(kRate) * durationMs / 1000;
    std::vector<int16_t> samples(frames);
    const double step = 2.0 * M_PI * frequencyHz / kRate;
    for (size_t i = 0; i < frames; ++i)
        samples[i] = static_cast<int16_t>(8000.0 * std::sin(step * static_cast<double>(i)));
    size_t done = 0;
    while (done < frames) {
        const snd_pcm_sframes_t n = snd_pcm_writei(pcm, samples.data() + done, frames - done);
        if (n < 0) {
            if (snd_pcm_recover(pcm, static_cast<int>(n), 1) < 0)
                break;
            continue;
        }
        done += static_cast<size_t>(n);
    }
    snd_pcm_drain(pcm); // the tone has ended when this returns
    snd_pcm_close(pcm);
}
