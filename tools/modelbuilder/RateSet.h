#pragma once

#include <vector>

namespace torvik::builder {

// The host rates and oversampling factors the model set supports, and the running rates
// (host rate x factor) they give. Blocks 1, 2 and 4 have one file for every rate and files of
// their own for `ownFileRates`, the running rates hosts use most: there the plug-in runs without
// correcting for the port impedances, at half the cost per sample.
struct RateSet {
    std::vector<long> hostRates;
    std::vector<int> factors;
    std::vector<long> ownFileRates;

    static RateSet full() {
        return {{22050, 24000, 32000, 44100, 48000, 88200, 96000, 176400, 192000}, {1, 2, 4, 8, 16}, {48000}};
    }
    static RateSet quick() { return {{44100, 48000}, {1, 2}, {48000}}; }

    // Distinct running rates, ascending.
    std::vector<long> runningRates() const;
};

} // namespace torvik::builder
