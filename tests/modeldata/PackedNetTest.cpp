// The packed networks the blocks evaluate against the reference evaluator (records with the
// normalisation folded in, projected features, masked slots), on every kernel this processor runs.
#include "modeldata/PackedNet.h"
#include "modeldata/NetworkSet.h"
#include "support/ModelFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace torvik;
using namespace torvik::fixtures;

namespace {

// The generic kernel is always checked; the AVX2 kernel is added only when avx2PackedNetKernel()
// returns non-null, so a processor without it checks the generic path alone.
std::vector<const PackedNetKernel*> kernels() {
    std::vector<const PackedNetKernel*> k = {&genericPackedNetKernel()};
    if (avx2PackedNetKernel() != nullptr) k.push_back(avx2PackedNetKernel());
    return k;
}

// A fixed seed makes the inputs repeatable, so a failing case reproduces: count arrays of four
// values, each drawn uniformly from [-1.5, 1.5).
std::vector<std::array<double, 4>> randomInputs(unsigned seed, int count) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> d(-1.5, 1.5);
    std::vector<std::array<double, 4>> v(count);
    for (auto& x : v)
        for (double& e : x) e = d(rng);
    return v;
}

// One PCA network setup for the first test: feature count, hidden neuron count, the output mask
// handed to the file options, and whether the position gets a random projection.
struct PcaCase {
    unsigned features;
    unsigned hidden;
    std::array<int32_t, 4> outputMask;
    bool projected;
};

} // namespace

TEST(PackedNet, PcaNetworksEqualTheReferenceOnEveryKernel) {
    const PcaCase cases[] = {
        {2, 3, {1, 1, 1, 1}, false}, // fewer neurons than a vector: padding
        {3, 24, {1, 0, 1, 0}, true}, // masked slots, a projection folded into the weights
        {4, 9, {0, 1, 1, 1}, true},
        {1, 16, {0, 0, 1, 0}, false},
    };
    for (const PcaCase& c : cases) {
        PcaFileOptions o;
        o.featureCount = c.features;
        o.hidden = c.hidden;
        o.outputMask = c.outputMask;
        o.weightSeed = 7;
        PCAModelFileF file = makePcaFile(o);
        PCAModelPosition& position = file.groups[0].positions[0];
        if (c.projected) {
            std::mt19937 rng(c.features);
            std::uniform_real_distribution<double> d(-1.0, 1.0);
            for (double& e : position.projection) e = d(rng);
        }
        PositionData data;
        selectPosition(data, file, 0);
        ASSERT_EQ(data.usesProjection, c.projected);
        std::vector<NeuralNet> records = buildNetworks(file, data.outputMask);
        const auto packed = PackedNetworkSet::pack(file, records);
        ASSERT_EQ(packed->size(), records.size());
        // Seeding with the hidden count gives each case its own 200 inputs.
        for (const auto& x : randomInputs(c.hidden, 200)) {
            // Both arrays start at the sentinel 9 in every slot, so the else branch below can
            // prove the reference never writes a slot the packed network does not produce.
            double features[4] = {}, expected[4] = {9, 9, 9, 9};
            // Only the reference gets projected features; the kernel below gets the raw x, so the
            // projection must already be folded into the packed weights for the two to agree.
            projectFeatures(data, x.data(), features);
            evaluateBipolar(records[0], features, expected);
            for (const PackedNetKernel* kernel : kernels()) {
                double got[4] = {9, 9, 9, 9};
                kernel->evaluate((*packed)[0], x.data(), got);
                // Produced slots must agree to 1e-12 on every kernel; for the others, only the
                // reference's untouched 9 is checked.
                for (int s = 0; s < 4; ++s)
                    if ((*packed)[0].produced[s] != 0)
                        ASSERT_NEAR(got[s], expected[s], 1e-12)
                            << kernel->name << " features " << c.features << " slot " << s;
                    else ASSERT_EQ(expected[s], 9.0) << "slot " << s << " is not the network's, the reference left it";
            }
        }
    }
}

TEST(PackedNet, StdNetworksEqualTheReferenceOnEveryKernel) {
    StdFileOptions o;
    o.hidden = 6;
    o.weightSeed = 3;
    ModelFileF file = makeStdFile(o);
    const uint8_t mask[2] = {1, 1};
    std::vector<NeuralNet> records = buildNetworks(file, mask);
    const auto packed = PackedNetworkSet::pack(file, records);
    for (const auto& x : randomInputs(5, 200)) {
        double expected[2] = {};
        evaluateUnipolar(records[0], x.data(), expected);
        for (const PackedNetKernel* kernel : kernels()) {
            // The kernel reads four inputs, so the standard network's two inputs are padded with
            // zeros and only slots 0 and 1 are compared.
            double in[4] = {x[0], x[1], 0.0, 0.0}, got[4] = {};
            kernel->evaluate((*packed)[0], in, got);
            ASSERT_NEAR(got[0], expected[0], 1e-12) << kernel->name;
            ASSERT_NEAR(got[1], expected[1], 1e-12) << kernel->name;
        }
    }
}
