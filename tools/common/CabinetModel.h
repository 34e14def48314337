#pragma once

#include <vector>

namespace torvik {

// The guitar cabinet the project ships as an impulse response: a closed-back 2x12 with 12-inch
// speakers of the usual British kind, modelled as a cascade of second-order sections (the audio
// EQ cookbook's biquads) whose corners and gains follow what such cabinets measure on axis:
//   - the speaker's resonance in the closed box: high-pass at 90 Hz, Q 1.4 (a bump, then 12 dB
//     per octave below);
//   - the cone's mid-range hollow: -4 dB at 500 Hz, Q 1;
//   - cone break-up, the "presence" a guitar speaker is chosen for: +5 dB at 2.5 kHz, Q 1.5;
//   - no output above the cone's range: two low-passes at 5 kHz (Q 0.71 and 0.9), 24 dB per
//     octave beyond.
// The response is minimum phase (a filter's own impulse response), `length` samples at `rate`,
// faded out over its last quarter with a raised cosine, and scaled to unit energy.
std::vector<double> cabinetImpulseResponse(double rate, int length);

// The length the shipped response has at a rate: 40 ms.
int cabinetLength(double rate);

} // namespace torvik
