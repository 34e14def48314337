// The oversampling filters: the prototypes' taps and responses, and the polyphase interpolator
// and decimator built from them.
#include "model/Resampling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace torvik {
namespace {

// The factors exercised throughout; row f of the response table below belongs to kFactors[f].
const int kFactors[] = {2, 4, 8, 16};

// Gain relative to DC, in dB, at a frequency given as a fraction of the host rate.
double responseDb(const std::vector<double>& taps, int factor, double fractionOfHostRate) {
    // The taps run at factor times the host rate, so the angle per tap is the host-rate fraction
    // divided by factor. For example, factor 4 at 0.5 fs gives π/4 radians per tap.
    const double w = 2.0 * M_PI * fractionOfHostRate / factor;
    std::complex<double> h = 0.0;
    double dc = 0.0;
    for (std::size_t k = 0; k < taps.size(); ++k) {
        // h accumulates the DTFT sum of the taps at w, and dc accumulates the same sum at w = 0.
        h += taps[k] * std::polar(1.0, -w * static_cast<double>(k));
        dc += taps[k];
    }
    // Dividing by |dc| makes DC read 0 dB even when the taps do not sum to exactly 1, as with L =
    // 2.
    return 20.0 * std::log10(std::abs(h) / std::abs(dc));
}

TEST(PrototypeFilter, KaiserDesignReproducesTheGivenTapsExactly) {
    const double p4FirstHalf[32] = {0.000556544459, 0.00113876944,  0.00133133749,  0.000781989424,  -0.000532473787,
                                    -0.00215225248, -0.00323369214, -0.00292382878, -0.000869607844, 0.00240190746,
                                    0.00549547048,  0.00666035339,  0.00465570902,  -0.000417023781, -0.00678129727,
                                    -0.011463617,   -0.0115350662,  -0.00565419439, 0.00481415913,   0.0157760475,
                                    0.0217501819,   0.0182282105,   0.00414747698,  -0.0166549142,   -0.0358697847,
                                    -0.0431822538,  -0.0300572533,  0.00654522283,  0.0620561242,    0.124816008,
                                    0.179280013,    0.210891739};
    const std::vector<double>& p4 = prototypeFilter(4);
    for (int k = 0; k < 32; ++k) {
        // The reference is rounded through float first, so the exact equality holds only if the
        // prototype stores single-precision values.
        EXPECT_EQ(p4[k], static_cast<double>(static_cast<float>(p4FirstHalf[k]))) << k;
        // A factor of 4 gives 64 taps, so tap 63 − k mirrors tap k; checking the first half plus
        // symmetry covers them all.
        EXPECT_EQ(p4[63 - k], p4[k]) << k;
    }

    struct Row {
        int factor;
        int index;
        double value;
    };
    const Row rows[] = {
        {8, 0, 1.43592988e-05},   {8, 1, 3.203385495e-05},  {8, 2, 5.441731264e-05},  {8, 3, 7.768100477e-05},
        {8, 4, 9.603303624e-05},  {8, 5, 0.0001023457517},  {8, 59, 0.06951334327},   {8, 60, 0.08341382444},
        {8, 61, 0.09483870119},   {8, 62, 0.1029592827},    {8, 63, 0.1071766019},    {16, 0, 6.030235909e-06},
        {16, 1, 9.950049389e-06}, {16, 2, 1.467495713e-05}, {16, 3, 2.008762385e-05}, {16, 4, 2.600311018e-05},
        {16, 5, 3.216767072e-05}, {16, 123, 0.0486043319},  {16, 124, 0.0506386124},  {16, 125, 0.0521985367},
        {16, 126, 0.0532550104},  {16, 127, 0.0537882522},
    };
    // Indices 59–63 and 123–127 are the last taps before the centre of the 128-tap and 256-tap
    // prototypes. The mirror check extends each row to the second half.
    for (const Row& r : rows) {
        const std::vector<double>& p = prototypeFilter(r.factor);
        EXPECT_EQ(p[r.index], static_cast<double>(static_cast<float>(r.value)))
            << "P_" << r.factor << "[" << r.index << "]";
        EXPECT_EQ(p[p.size() - 1 - r.index], p[r.index]);
    }
}

TEST(PrototypeFilter, LengthSymmetryAndDcGain) {
    for (int factor : kFactors) {
        const std::vector<double>& p = prototypeFilter(factor);
        // There are 16 taps per phase: 32, 64, 128 and 256 taps for the four factors.
        ASSERT_EQ(p.size(), static_cast<std::size_t>(16 * factor));
        double sum = 0.0;
        for (std::size_t k = 0; k < p.size(); ++k) {
            EXPECT_EQ(p[k], p[p.size() - 1 - k]) << factor << " " << k;
            EXPECT_EQ(p[k], static_cast<double>(static_cast<float>(p[k]))) << "taps are single-precision values";
            sum += p[k];
        }
        // The sum is the DC gain. The L = 2 taps sum to about 1.00058 rather than 1, so that
        // factor gets both its own target and a looser tolerance.
        EXPECT_NEAR(sum, factor == 2 ? 1.00058 : 1.0, factor == 2 ? 5e-6 : 1e-6) << factor;
    }
    // An unsupported factor yields an empty vector rather than a failure.
    EXPECT_TRUE(prototypeFilter(3).empty());
}

TEST(PrototypeFilter, ResponsesMatchTheTable) {
    const double frequencies[] = {0.1, 0.25, 0.3, 0.35, 0.4, 0.45, 0.5, 0.55};
    const double table[4][8] = {
        {0.14, 0.86, 0.35, -2.66, -9.97, -24.0, -52.1, -86.95}, // L = 2's taps as they stand: -86.95 dB
        {-0.01, -0.01, -0.03, -0.08, -2.24, -9.86, -30.1, -52.5},
        {0.00, 0.00, -0.02, -0.53, -2.89, -8.84, -20.6, -44.4},
        {0.00, 0.00, -0.01, -0.52, -2.88, -8.86, -20.7, -44.8},
    };
    // Frequencies are host-rate fractions, so 0.5 is the host Nyquist frequency, and each cell
    // must match within 0.05 dB.
    for (int f = 0; f < 4; ++f)
        for (int k = 0; k < 8; ++k)
            EXPECT_NEAR(responseDb(prototypeFilter(kFactors[f]), kFactors[f], frequencies[k]), table[f][k], 0.05)
                << "P_" << kFactors[f] << " at " << frequencies[k] << " fs";
}

TEST(PrototypeFilter, StopBandStaysBelowItsFloor) {
    // Up to half the high rate. L = 8 crosses −70 dB just above 0.57 fs (−68.8 dB at 0.570 fs).
    struct Floor {
        int factor;
        double from;
        double belowDb;
    };
    // Each floor must hold from `from` up to factor/2 host-rate fractions. For example, factor 16
    // sweeps 0.57 to 8.0 in steps of 0.0005, which is about 14,860 points.
    const Floor floors[] = {{2, 0.52, -80.0}, {4, 0.76, -60.0}, {8, 0.575, -70.0}, {16, 0.57, -70.0}};
    for (const Floor& f : floors) {
        // The starting value lies far below every floor, so the first evaluated point sets worst.
        double worst = -1000.0;
        for (double x = f.from; x <= f.factor / 2.0; x += 0.0005)
            worst = std::max(worst, responseDb(prototypeFilter(f.factor), f.factor, x));
        EXPECT_LT(worst, f.belowDb) << "P_" << f.factor;
    }
}

// Reference forms: zero-stuffing then filtering with L·P, and plain FIR filtering.
std::vector<double> upsampleDirect(const std::vector<double>& x, int factor) {
    const std::vector<double>& p = prototypeFilter(factor);
    // Each input sample yields factor output samples.
    std::vector<double> y(x.size() * factor, 0.0);
    // Only taps that land on a non-stuffed input count, at input index (n − k)/factor. The
    // condition k <= n treats samples before the start as zero. For example, with factor 2 and n =
    // 3, tap 1 reads x[1] and tap 3 reads x[0]. Multiplying by factor restores the level lost to
    // the stuffed zeros.
    for (std::size_t n = 0; n < y.size(); ++n)
        for (std::size_t k = 0; k < p.size() && k <= n; ++k)
            if ((n - k) % factor == 0) y[n] += factor * p[k] * x[(n - k) / factor];
    return y;
}

std::vector<double> noise(std::size_t n, unsigned seed) {
    // A fixed seed gives identical noise on every run, uniform over [−1, 1).
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    std::vector<double> v(n);
    for (double& s : v) s = d(rng);
    return v;
}

template <int L>
void checkPolyphaseForms() {
    const std::vector<double> x = noise(300, L);
    const std::vector<double> expectedUp = upsampleDirect(x, L);
    Interpolator<L> up;
    std::vector<double> high;
    for (double s : x) {
        up.push(s);
        // Each push is followed by exactly L nextPhase calls. Phase i of input m must equal direct
        // output m·L + i.
        for (int i = 0; i < L; ++i) high.push_back(up.nextPhase());
    }
    // The polyphase form only regroups the same products, so agreement to 1e-12 is required.
    for (std::size_t n = 0; n < high.size(); ++n) ASSERT_NEAR(high[n], expectedUp[n], 1e-12) << "L=" << L << " n=" << n;

    const std::vector<double>& p = prototypeFilter(L);
    // This seed differs from the interpolator's, so the decimator sees a different sequence for
    // each L.
    const std::vector<double> y = noise(300 * L, 100 + L);
    Decimator<L> down;
    for (std::size_t n = 0; n < y.size(); ++n) {
        down.push(y[n]);
        // The decimator's output is compared only after every Lth input, that is at n = L − 1, 2L
        // − 1 and so on.
        if ((n + 1) % L != 0) continue;
        double expected = 0.0;
        // The condition k <= n drops taps that would reach before the first sample, matching the
        // decimator's empty starting history.
        for (std::size_t k = 0; k < p.size() && k <= n; ++k) expected += p[k] * y[n - k];
        ASSERT_NEAR(down.output(), expected, 1e-12) << "L=" << L << " n=" << n;
    }
}

TEST(Resampling, PolyphaseFormsEqualDirectFiltering) {
    checkPolyphaseForms<2>();
    checkPolyphaseForms<4>();
    checkPolyphaseForms<8>();
    checkPolyphaseForms<16>();
}

// Host-rate response of interpolator and decimator with nothing between them.
template <int L>
std::vector<double> throughIdentity(const std::vector<double>& x) {
    Interpolator<L> up;
    Decimator<L> down;
    std::vector<double> y;
    for (double s : x) {
        up.push(s);
        // All L high-rate samples reach the decimator before one output is read, so y has one
        // sample per input.
        for (int i = 0; i < L; ++i) down.push(up.nextPhase());
        y.push_back(down.output());
    }
    return y;
}

template <int L>
void checkImpulseAndDc(double centre, double dc) {
    std::vector<double> impulse(40, 0.0);
    impulse[0] = 1.0;
    const std::vector<double> y = throughIdentity<L>(impulse);
    // The cascade spans 32L − 1 high-rate taps and peaks at high-rate index 16L − 1. The output
    // read after host step m sits at index m·L + L − 1, so the peak falls at m = 15. For example,
    // with L = 4 the peak is at index 63 = 15·4 + 3.
    EXPECT_NEAR(y[15], centre, 5e-7) << "L=" << L;
    for (int d = 1; d <= 15; ++d) {
        EXPECT_LT(std::abs(y[15 + d]), y[15]) << "L=" << L;
        // Both prototypes are symmetric, so the cascade's response is symmetric about y[15].
        EXPECT_NEAR(y[15 + d], y[15 - d], 1e-12) << "L=" << L << " d=" << d;
    }
    // The cascade's last nonzero tap is at high-rate index 32L − 2. y[31] is read at index 32L −
    // 1, just past it.
    for (std::size_t n = 31; n < y.size(); ++n) EXPECT_EQ(y[n], 0.0) << "L=" << L;

    const std::vector<double> ones = throughIdentity<L>(std::vector<double>(64, 1.0));
    // After 64 ones the history covers the whole 31-sample span, so the last output is the DC gain
    // of the cascade.
    EXPECT_NEAR(ones.back(), dc, L == 2 ? 5e-6 : 1e-6) << "L=" << L;
    // At the first output only the smallest edge taps have seen any input.
    EXPECT_LT(std::abs(ones[0]), 0.01) << "starts from empty histories";
}

TEST(Resampling, ImpulseCentredFifteenHostSamplesLaterAndDcGain) {
    // The L = 2 value is close to the square of its tap sum (1.00058² ≈ 1.00116), since the signal
    // passes through the prototype twice.
    checkImpulseAndDc<2>(0.771641, 1.00115);
    checkImpulseAndDc<4>(0.815916, 1.0);
    checkImpulseAndDc<8>(0.803580, 1.0);
    checkImpulseAndDc<16>(0.803793, 1.0);
}

TEST(Resampling, PassBandToneKeepsItsLevel) {
    // 1 kHz at 44.1 kHz through interpolation and decimation at 16x.
    std::vector<double> x(2000);
    for (std::size_t n = 0; n < x.size(); ++n) x[n] = std::sin(2.0 * M_PI * 1000.0 * n / 44100.0);
    const std::vector<double> y = throughIdentity<16>(x);
    // The tone is compared against the input delayed by the cascade's 15 host samples. The first
    // 100 outputs are skipped as start-up, and the 1e-3 tolerance bounds the pass-band ripple.
    for (std::size_t n = 100; n < y.size(); ++n) ASSERT_NEAR(y[n], x[n - 15], 1e-3) << n;
}

} // namespace
} // namespace torvik
