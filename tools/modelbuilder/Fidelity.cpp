/*
 * Measures one fidelity case. It loads the network chain at the case's rate, gain and tone, sets
 * an exact chain to the same settings, and copies that exact chain so the two start from the same
 * resting state. A seeded guitar signal is then run through both, one sample at a time. The
 * reference runs all four blocks exactly, while the test runs the masked blocks through their
 * networks and the rest through the copy. The squared difference at the compared block is summed
 * against that block's swing about its resting output.
 */
#include "tools/modelbuilder/Fidelity.h"

#include "model/ChainFiles.h"
#include "model/ExactChain.h"
#include "model/ModelChain.h"
#include "model/ModelFileNames.h"
#include "tools/common/GuitarSignal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

namespace torvik::builder {
namespace {

// Both block kinds take one input in u[0], advance one step, and leave the output in y[0]. Only
// the chosen block's state moves.
template <class NetworkBlock, class ExactBlockType>
double stepEither(bool network, NetworkBlock& n, ExactBlockType& e, double in) {
    if (network) {
        n.u[0] = in;
        n.step();
        return n.y[0];
    }
    e.u[0] = in;
    e.step();
    return e.y[0];
}

// One sample through blocks 1 to 4, each by its network or exactly; every block's output.
std::array<double, 4> mixedSample(ModelChain& net, ExactChain& exact, unsigned mask, double in) {
    std::array<double, 4> y;
    // Each block is fed the previous block's output whichever way that output was computed. A
    // network's error therefore flows into the exactly solved blocks after it.
    y[0] = stepEither(mask & 1u, net.b1(), exact.b1, in);
    y[1] = stepEither(mask & 2u, net.b2(), exact.b2, y[0]);
    y[2] = stepEither(mask & 4u, net.b3(), exact.b3, y[1]);
    y[3] = stepEither(mask & 8u, net.b4(), exact.b4, y[2]);
    return y;
}

} // namespace

FidelityResult measureFidelity(const std::string& folder, TubeFamily family, const FidelityCase& c) {
    FidelityResult result;
    result.settings = c;
    const unsigned tone = TonePots::index(c.treble, c.bass, c.middle);

    auto net = std::make_unique<ModelChain>();
    const std::string problem = loadChainAtRate(*net, folder, family, c.rate, c.gain, tone);
    // If the chain cannot be loaded, the result is +inf dB plus the loader's message, and no exact
    // chain is built.
    if (!problem.empty()) {
        result.errorToSignalDb = INFINITY;
        result.problem = problem;
        return result;
    }

    auto exact = std::make_unique<ExactChain>();
    exact->setTubeFamily(family);
    exact->setSampleRate(c.rate);
    exact->setGainPosition(c.gain);
    exact->setTonePosition(tone);
    // The compared block's resting output is subtracted from the reference below. That way the
    // signal term measures the swing, not the resting level.
    const ChainRestingPoint restingPoint = exact->rest();
    // Out-of-range values are pulled into 1 to 4 (0 becomes block 1, 7 becomes block 4), then
    // shifted to an array index.
    const int after = std::clamp(c.compareAfterBlock, 1, 4) - 1;
    const double rest =
        std::array<double, 4>{restingPoint.b1.y, restingPoint.b2.y, restingPoint.b3.y, restingPoint.b4.y}[after];
    // The copy is taken after the settings and rest() and before any step, so both exact chains
    // begin in the same state.
    auto mixed = std::make_unique<ExactChain>(*exact);

    GuitarSignalOptions o;
    o.sampleRate = c.rate;
    o.seconds = c.seconds;
    o.peak = c.peak;
    // A fixed seed gives every case and every run the same signal shape.
    o.seed = 99;
    const std::vector<double> input = makeGuitarSignal(o);
    double error = 0.0, signal = 0.0;
    for (double v : input) {
        // Mask 0 runs every block exactly on the untouched chain, so this call never steps a
        // network.
        const double e = mixedSample(*net, *exact, 0u, v)[after];
        const double n = mixedSample(*net, *mixed, c.networkBlocks, v)[after];
        error += (n - e) * (n - e);
        signal += (e - rest) * (e - rest);
    }
    // The floor on signal avoids dividing by zero. For example, error 1e-6 over signal 1e-2 gives
    // -40 dB, and an error of exactly 0 gives -inf.
    result.errorToSignalDb = 10.0 * std::log10(error / std::max(signal, 1e-300));
    return result;
}

} // namespace torvik::builder
