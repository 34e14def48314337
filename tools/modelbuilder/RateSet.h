#pragma once

#include <vector>

namespace torvik::builder {

// The host rates and oversampling factors the model set supports, and the running rates
// (host rate x factor) they give. Blocks 1, 2 and 4 have one file for every rate and files of
// their own for `ownFileRates`, the running rates hosts use most: there the plug-in runs without
// correcting for the port impedances, at half the cost per sample and closer to the circuit.
// They are 48 kHz at 1x, 96 kHz (48 kHz at 2x, 96 kHz at 1x) and the 16x rates of 44.1, 48 and
// 96 kHz, where the cost per sample counts sixteen times over.
struct RateSet {
    std::vector<long> hostRates;
    std::vector<int> factors;
    std::vector<long> ownFileRates;

    static RateSet full() {
        return {{22050, 24000, 32000, 44100, 48000, 88200, 96000, 176400, 192000},
                {1, 2, 4, 8, 16},
                {48000, 96000, 705600, 768000, 1536000}};
    }
    static RateSet quick() { return {{44100, 48000}, {1, 2}, {48000, 96000}}; }

    // Distinct running rates, ascending.
    std::vector<long> runningRates() const;
};

} // namespace torvik::builder
