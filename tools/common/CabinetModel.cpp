/*
 * Builds the cabinet impulse response by running a unit impulse through a fixed cascade of five
 * biquad sections, then fading the tail and scaling to unit energy. The unnamed-namespace helpers
 * turn a corner frequency, Q and gain into coefficients through `normalised`, and
 * `cabinetImpulseResponse` passes each sample through every section in turn, so each section's
 * state carries from one sample to the next. `cabinetLength` turns a rate into a sample count.
 */
#include "tools/common/CabinetModel.h"

#include <cmath>

namespace torvik {

namespace {

// One second-order section, direct form I, coefficients normalised by a0.
struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    double process(double x) {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// Dividing everything by a0 lets `process` drop the leading output coefficient.
Biquad normalised(double b0, double b1, double b2, double a0, double a1, double a2) {
    Biquad q;
    q.b0 = b0 / a0;
    q.b1 = b1 / a0;
    q.b2 = b2 / a0;
    q.a1 = a1 / a0;
    q.a2 = a2 / a0;
    return q;
}

Biquad highPass(double rate, double f, double Q) {
    // w is the corner in radians per sample: 90 Hz at 48000 Hz gives about 0.01178. alpha sets the
    // bandwidth from Q.
    const double w = 2 * M_PI * f / rate, alpha = std::sin(w) / (2 * Q), c = std::cos(w);
    return normalised((1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha);
}

Biquad lowPass(double rate, double f, double Q) {
    const double w = 2 * M_PI * f / rate, alpha = std::sin(w) / (2 * Q), c = std::cos(w);
    return normalised((1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha);
}

Biquad peaking(double rate, double f, double Q, double db) {
    // db/40 makes A the square root of the linear gain: -4 dB gives A ≈ 0.794. The gain is split
    // between the numerator and the denominator.
    const double A = std::pow(10.0, db / 40.0), w = 2 * M_PI * f / rate, alpha = std::sin(w) / (2 * Q), c = std::cos(w);
    return normalised(1 + alpha * A, -2 * c, 1 - alpha * A, 1 + alpha / A, -2 * c, 1 - alpha / A);
}

} // namespace

// At 48000 Hz this is 1920 samples; at 44100 Hz it is 1764.
int cabinetLength(double rate) { return static_cast<int>(std::lround(0.04 * rate)); }

std::vector<double> cabinetImpulseResponse(double rate, int length) {
    Biquad sections[] = {highPass(rate, 90.0, 1.4), peaking(rate, 500.0, 1.0, -4.0), peaking(rate, 2500.0, 1.5, 5.0),
                         lowPass(rate, 5000.0, 0.71), lowPass(rate, 5000.0, 0.9)};
    // A length of zero or less still yields one sample.
    std::vector<double> response(static_cast<std::size_t>(std::max(length, 1)));
    for (std::size_t n = 0; n < response.size(); ++n) {
        double v = n == 0 ? 1.0 : 0.0;
        for (Biquad& s : sections) v = s.process(v);
        response[n] = v;
    }
    // Example: 1764 samples give fadeStart 1323 and fadeLength 441. The +1 makes the last factor
    // 0.5(1+cos π) = 0.
    const std::size_t fadeStart = response.size() * 3 / 4, fadeLength = response.size() - fadeStart;
    for (std::size_t n = fadeStart; n < response.size(); ++n)
        response[n] *= 0.5 * (1.0 + std::cos(M_PI * double(n - fadeStart + 1) / double(fadeLength)));
    double energy = 0.0;
    for (double v : response) energy += v * v;
    // An all-zero response is left as it is rather than divided by zero.
    if (energy > 0.0)
        for (double& v : response) v /= std::sqrt(energy);
    return response;
}

} // namespace torvik
