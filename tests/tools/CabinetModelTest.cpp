// The shipped cabinet: the shape its filters promise, at the rates hosts run.
#include "tools/common/CabinetModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

using namespace torvik;

namespace {

// Evaluates the FIR h as a discrete-time Fourier transform at frequency f: each tap n is weighted
// by a unit phasor at angle -2πfn/rate, and the magnitude of the sum is given in dB, so an
// all-zero h would give minus infinity.
double gainDb(const std::vector<double>& h, double rate, double f) {
    std::complex<double> sum = 0.0;
    for (std::size_t n = 0; n < h.size(); ++n) sum += h[n] * std::polar(1.0, -2.0 * M_PI * f * double(n) / rate);
    return 20.0 * std::log10(std::abs(sum));
}

} // namespace

TEST(CabinetModel, ResponseHasTheCabinetsShapeAtEveryRate) {
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        const std::vector<double> h = cabinetImpulseResponse(rate, cabinetLength(rate));
        // The length is 40 ms of samples, rounded: 1764 at 44.1 kHz, 1920 at 48 kHz and 3840 at 96
        // kHz.
        ASSERT_EQ(h.size(), std::size_t(std::lround(0.04 * rate)));
        double energy = 0.0;
        for (double v : h) energy += v * v;
        // Unit energy pins the overall level, so the band checks below only compare gains against
        // the one at 1 kHz.
        EXPECT_NEAR(energy, 1.0, 1e-9) << rate;
        const double at1k = gainDb(h, rate, 1000.0);
        EXPECT_LT(gainDb(h, rate, 40.0), at1k - 10.0) << rate << ": below the box resonance";
        EXPECT_GT(gainDb(h, rate, 100.0), at1k - 3.0) << rate << ": the resonance bump";
        EXPECT_LT(gainDb(h, rate, 500.0), at1k - 2.0) << rate << ": the mid hollow";
        EXPECT_GT(gainDb(h, rate, 2500.0), at1k + 2.0) << rate << ": presence";
        EXPECT_LT(gainDb(h, rate, 10000.0), at1k - 18.0) << rate << ": beyond the cone";
        EXPECT_LT(std::abs(h.back()), 1e-4) << rate << ": faded out";
    }
    // The same cabinet at every rate: its response at 1 kHz moves with the length, not the shape.
    const std::vector<double> a = cabinetImpulseResponse(44100.0, cabinetLength(44100.0));
    const std::vector<double> b = cabinetImpulseResponse(96000.0, cabinetLength(96000.0));
    // Taken as differences, the presence lift over 1 kHz must agree within 0.5 dB between the two
    // rates.
    EXPECT_NEAR(gainDb(a, 44100.0, 2500.0) - gainDb(a, 44100.0, 1000.0),
                gainDb(b, 96000.0, 2500.0) - gainDb(b, 96000.0, 1000.0), 0.5);
}
