/*
 * Turns a chain's running sums into a valve brightness. levelOf derives the mean and standard
 * deviation from sums scaled by an inverse length. indexFor maps mean plus four deviations onto
 * one of 50 steps of the headroom above the mean, taking the louder chain in stereo. viewValueFor
 * looks that step up in a curve built once.
 */
#include "editor/Glow.h"

#include <cmath>

namespace torvik::glow {

namespace {
constexpr double kFullScaleMean = 0.007; // amperes
constexpr int kSteps = 50;
} // namespace

// Built on first use: entry 0 is dark, and entries 1..49 rise as exp(2.5 * (i / 49 - 1)), rounded
// to six decimals. Entry 49 is 1, entry 1 is about 0.0864.
const std::array<float, 50>& table() {
    static const std::array<float, 50> entries = [] {
        std::array<float, 50> t{};
        t[0] = 0.0f;
        for (int i = 1; i < 50; ++i)
            t[i] = static_cast<float>(std::round(std::exp(2.5 * (i / 49.0 - 1.0)) * 1.0e6) / 1.0e6);
        return t;
    }();
    return entries;
}

Level levelOf(const BlockLevels& levels) {
    const double mean = levels.inverseLength * levels.sum;
    // fabs keeps rounding, which can push E[x²] - mean² slightly below zero, from reaching sqrt.
    return {mean, std::sqrt(std::fabs(levels.inverseLength * levels.sumOfSquares - mean * mean))};
}

namespace {

// k from a level rounded to single precision and the mean, before clamping.
int indexFromLevel(double level, double mean, double deviation) {
    const double headroom = kFullScaleMean - mean;
    if (headroom <= 0.0) return deviation > 0.0 ? kSteps - 1 : 0;
    // Example: mean 0.002 and level 0.004 leave headroom 0.005, so k is about (0.002 * 50) / 0.005
    // = 20.
    const float k = static_cast<float>((static_cast<double>(static_cast<float>(level)) - mean) * kSteps / headroom);
    if (std::isnan(k) || k < 0.0f) return 0;
    if (k > static_cast<float>(kSteps - 1)) return kSteps - 1;
    return static_cast<int>(k);
}

} // namespace

int indexFor(const Level& level) {
    return indexFromLevel(4.0 * level.deviation + level.mean, level.mean, level.deviation);
}

int indexFor(const Level& chain0, const Level& chain1, bool stereo) {
    const Level quiet{};
    // In mono, the second chain counts as silent, and a tie goes to the second chain.
    const Level& second = stereo ? chain1 : quiet;
    const double level0 = 4.0 * chain0.deviation + chain0.mean;
    const double level1 = 4.0 * second.deviation + second.mean;
    return level0 > level1 ? indexFor(chain0) : indexFor(second);
}

float viewValueFor(int index) {
    if (index < 0) index = 0;
    if (index > kSteps - 1) index = kSteps - 1;
    // Clamps out-of-range steps to 0..49, then scales the table entry by 24.
    return static_cast<float>(table()[static_cast<std::size_t>(index)] * 24.0);
}

} // namespace torvik::glow
