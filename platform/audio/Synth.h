// The game's sounds, synthesised at start-up so that no sample files ship: a soft percussive hit,
// a bright rising chime for a passed bar, a short fanfare for a passed level and a calm seamless
// music loop. Output is deterministic
// (same sample rate, same samples) and every clip starts and ends at silence, peaks below clipping.
#pragma once

#include "platform/audio/SoundClip.h"

namespace bd {

class Synth {
  public:
    static constexpr int kDefaultSampleRate = 44100;

    // "hit": a soft pluck on a low thump, about 120 ms, mono.
    static SoundClip hit(int sampleRate = kDefaultSampleRate);
    // "pass": three rising bell-like notes, about 250 ms, mono.
    static SoundClip pass(int sampleRate = kDefaultSampleRate);
    // "levelPassed": a quick rising arpeggio (C5, E5, G5) that lands on a ringing C major chord
    // an octave up, about 0.9 s, mono.
    static SoundClip levelPassed(int sampleRate = kDefaultSampleRate);
    // "music": four bars (C, Am, F, G) at 80 beats a minute, 12 s, stereo: a soft pad, a plucked
    // bass on beats one and three and an eighth-note arpeggio panned left and right. Every note
    // fades in and out inside the loop, so the end meets the start without a click.
    static SoundClip musicLoop(int sampleRate = kDefaultSampleRate);
};

}  // namespace bd
