// Building records from files, position selection, feature projection and
// choosing a network by its input box.

#include "support/ModelFixtures.h"

#include "modeldata/NetworkSet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace torvik::test {
namespace {

using namespace torvik::fixtures;

// A quiet NaN compares false with every bound, so the SelectNetwork tests below use it as a
// feature that no box can hold.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Only group 0 becomes records: position by position, and within a position in network order, so
// six records come from three positions of two networks each.
TEST(BuildNetworks, OneRecordPerNetworkOfGroupZeroInFileOrder) {
    PCAModelFileF file = makePcaFile(3, 2, 2, 4);
    // The appended group comes from a larger file; it must add nothing, so the count stays at six.
    file.groups.push_back(makePcaFile(5, 5, 2, 4).groups[0]);
    const uint8_t mask[4] = {1, 1, 1, 1};
    std::vector<NeuralNet> nets = buildNetworks(file, mask);
    ASSERT_EQ(nets.size(), 6u);
    const double z[2] = {0.3, -0.3};
    for (unsigned p = 0; p < 3; ++p) {
        for (unsigned j = 0; j < 2; ++j) {
            // Record index is position times networks-per-position plus network index, e.g. p = 2,
            // j = 1 gives record 5.
            NeuralNet& net = nets[2 * p + j];
            EXPECT_EQ(net.inputCount, 2);
            EXPECT_EQ(net.outputCount, 4);
            EXPECT_EQ(net.hiddenCount, 4);
            EXPECT_EQ(net.slotCount, 4);
            // The comparison is between pointers, so each record holds the caller's mask array
            // itself rather than a copy.
            EXPECT_EQ(net.slotMask, mask);
            double slots[4];
            // Each record evaluates to the fixture's constant for its own position, network and
            // output, so a record mixed up with its neighbour would fail here.
            evaluateBipolar(net, z, slots);
            for (unsigned o = 0; o < 4; ++o) EXPECT_EQ(slots[o], constantOutput(p, j, o)) << p << " " << j << " " << o;
        }
    }
}

// Source weights are numbered 1, 2, 3, … so each expected value names its position in the flat
// array. With 3 features and 2 hidden neurons, hidden neuron 0 reads 1..3 plus bias 4 and neuron 1
// reads 5..7 plus bias 8. Output neuron o then reads two weights and a bias starting at 9 + 3o.
// Output 3 therefore reads 18, 19 and bias 20, and outputs 4 and 5 are not used.
TEST(BuildNetworks, PcaRecordsTakeTheFirstFourOutputsInOneHiddenLayerOrder) {
    PcaFileOptions o;
    o.featureCount = 3;
    o.outputCount = 6;
    o.hidden = 2;
    PCAModelFileF file = makePcaFile(o);
    PCAModelNet& source = file.groups[0].positions[0].nets[0];
    for (std::size_t t = 0; t < source.weights.size(); ++t) source.weights[t] = static_cast<float>(t + 1);
    // Only the first entry of each steepness list is used; the 9.0 entries would show up in the
    // slopes if any other entry were taken.
    source.hiddenSteepness = {0.25f, 9.0f};
    source.outputSteepness = {1.5f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f};
    const uint8_t mask[4] = {1, 1, 1, 1};
    std::vector<NeuralNet> nets = buildNetworks(file, mask);
    ASSERT_EQ(nets.size(), 1u);
    const NeuralNet& net = nets[0];
    EXPECT_EQ(net.hiddenSlope, 0.25);
    EXPECT_EQ(net.outputSlope, 1.5);
    // Inputs -1..1 fold to the stored weights unchanged.
    EXPECT_EQ(net.hiddenWeights[0], 1.0);
    // Hidden weights are stored by neuron then input (neuron * 3 + input), so hiddenWeights[3] is
    // neuron 1's first weight, source value 5.
    EXPECT_EQ(net.hiddenWeights[2], 3.0);
    EXPECT_EQ(net.hiddenBias[0], 4.0);
    EXPECT_EQ(net.hiddenWeights[3], 5.0);
    EXPECT_EQ(net.hiddenBias[1], 8.0);
    EXPECT_EQ(net.outWeights[0], 9.0);
    EXPECT_EQ(net.outWeights[1], 10.0);
    EXPECT_EQ(net.outBias[0], 11.0);
    // Output weights are stored by output then hidden neuron (output * 2 + hidden), so index 7 is
    // output 3's second weight, source value 19.
    EXPECT_EQ(net.outWeights[3 * 2 + 1], 19.0);
    EXPECT_EQ(net.outBias[3], 20.0);
    // The output lower bound of the kept fourth output still comes from the source network.
    EXPECT_EQ(net.outMin[3], constantOutput(0, 0, 3));
}

// With three outputs in the file, a standard record still has two inputs and two outputs; its
// hidden count comes from the file.
TEST(BuildNetworks, StdRecordsHaveTwoInputsAndTwoOutputs) {
    StdFileOptions o;
    o.positions = 2;
    o.outputCount = 3;
    o.hidden = 5;
    ModelFileF file = makeStdFile(o);
    // Only position 1's network gets these slopes, so finding them in record 1 shows which source
    // each record came from.
    file.groups[0].positions[1].nets[0].hiddenSteepness = 0.125f;
    file.groups[0].positions[1].nets[0].outputSteepness = 3.0f;
    const uint8_t mask[2] = {1, 1};
    std::vector<NeuralNet> nets = buildNetworks(file, mask);
    ASSERT_EQ(nets.size(), 2u);
    EXPECT_EQ(nets[1].inputCount, 2);
    EXPECT_EQ(nets[1].outputCount, 2);
    EXPECT_EQ(nets[1].hiddenCount, 5);
    EXPECT_EQ(nets[1].slotCount, 2);
    EXPECT_EQ(nets[1].slotMask, mask);
    EXPECT_EQ(nets[1].hiddenSlope, 0.125);
    EXPECT_EQ(nets[1].outputSlope, 3.0);
    const double x[2] = {1.0, 2.0};
    double slots[2];
    // These records are evaluated here with the unipolar clamp; the PCA records above use the
    // bipolar one.
    evaluateUnipolar(nets[1], x, slots);
    EXPECT_EQ(slots[0], constantOutput(1, 0, 0));
    EXPECT_EQ(slots[1], constantOutput(1, 0, 1));
}

// Each case damages a single network, yet the whole result must be empty, so no partial list of
// records is ever returned.
TEST(BuildNetworks, RefusesWhatCannotBeBuilt) {
    const uint8_t mask[4] = {1, 1, 1, 1};
    EXPECT_TRUE(buildNetworks(PCAModelFileF{}, mask).empty());
    EXPECT_TRUE(buildNetworks(ModelFileF{}, mask).empty());

    struct Case {
        const char* name;
        void (*apply)(PCAModelFileF&);
    };
    const Case cases[] = {
        {"no hidden layer", [](PCAModelFileF& f) { f.groups[0].positions[1].nets[0].layerSizes.clear(); }},
        {"empty hidden layer", [](PCAModelFileF& f) { f.groups[0].positions[1].nets[0].layerSizes = {0}; }},
        {"too many neurons", [](PCAModelFileF& f) { f.groups[0].positions[1].nets[0].layerSizes = {256}; }},
        {"short weights", [](PCAModelFileF& f) { f.groups[0].positions[0].nets[0].weights.resize(5); }},
        {"three outputs", [](PCAModelFileF& f) { f.groups[0].positions[0].nets[0].outMax.resize(3); }},
        {"no features", [](PCAModelFileF& f) { f.groups[0].positions[0].featureCount = 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh file for each case keeps the damage of one case out of the next.
        PCAModelFileF file = makePcaFile(2, 1, 2, 3);
        c.apply(file);
        EXPECT_TRUE(buildNetworks(file, mask).empty());
    }
}

// A run's start is the total of the network counts of earlier positions, and its length is the
// count at the index.
TEST(RunOfPosition, CountsTheNetworksOfEarlierPositions) {
    PCAModelFileF pca = makePcaFile(3, 3, 2, 2);
    // The network counts become 2, 0 and 3. For index 2 this gives start 2 + 0 = 2 and length 3.
    // For index 3, past the last position, it gives start 5 and length 0.
    pca.groups[0].positions[0].nets.resize(2);
    pca.groups[0].positions[1].nets.clear();
    ModelFileF std = makeStdFile(3, 3, 2);
    std.groups[0].positions[0].nets.resize(2);
    std.groups[0].positions[1].nets.clear();

    const unsigned expected[][2] = {{0, 2}, {2, 0}, {2, 3}, {5, 0}};
    for (unsigned index = 0; index < 4; ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(runOfPosition(pca, index).start, expected[index][0]);
        EXPECT_EQ(runOfPosition(pca, index).length, expected[index][1]);
        EXPECT_EQ(runOfPosition(std, index).start, expected[index][0]);
        EXPECT_EQ(runOfPosition(std, index).length, expected[index][1]);
    }
    // A file with no groups gives an empty run for index 0.
    EXPECT_EQ(runOfPosition(PCAModelFileF{}, 0).length, 0u);
}

TEST(SelectPosition, TakesMasksAndCountsOfTheIndexedPosition) {
    PcaFileOptions o;
    o.positions = 2;
    o.featureCount = 3;
    PCAModelFileF file = makePcaFile(o);
    PCAModelPosition& p = file.groups[0].positions[1];
    // Entries other than 1 (here 2 and -1) become 0, and only the first four entries reach
    // data.inputMask. The candidate count of 3 asserted below equals the number of entries equal
    // to 1 across all five.
    p.inputMask = {1, 2, -1, 1, 1};
    p.outputMask = {0, 1, 1, 7};

    PositionData data;
    selectPosition(data, file, 1);
    EXPECT_EQ(std::vector<uint8_t>(data.inputMask, data.inputMask + 4), (std::vector<uint8_t>{1, 0, 0, 1}));
    EXPECT_EQ(std::vector<uint8_t>(data.outputMask, data.outputMask + 4), (std::vector<uint8_t>{0, 1, 1, 0}));
    EXPECT_EQ(data.featureCount, 3u);
    EXPECT_EQ(data.candidateCount, 3u);

    // Index 2 is past the file's two positions, so the copied data must come back with its masks
    // unchanged.
    PositionData untouched = data;
    selectPosition(untouched, file, 2);
    EXPECT_EQ(std::vector<uint8_t>(untouched.outputMask, untouched.outputMask + 4), (std::vector<uint8_t>{0, 1, 1, 0}));
}

// The matrix has two features by three candidates, one for each set input-mask entry.
TEST(SelectPosition, StoresTheProjectionRowMajor) {
    PcaFileOptions o;
    o.featureCount = 2;
    PCAModelFileF file = makePcaFile(o);
    PCAModelPosition& p = file.groups[0].positions[0];
    p.inputMask = {1, 1, 1, 0};
    setProjection(p, {{1.0, 2.0, 3.0}, {4.0, 5.0, 6.0}});
    // setProjection stores the rows column by column in the file; selectPosition must turn them
    // back into rows.
    EXPECT_EQ(p.projection, (std::vector<double>{1.0, 4.0, 2.0, 5.0, 3.0, 6.0}));

    PositionData data;
    selectPosition(data, file, 0);
    EXPECT_TRUE(data.usesProjection);
    const std::vector<double> rowMajor(data.projection.begin(), data.projection.begin() + 6);
    EXPECT_EQ(rowMajor, (std::vector<double>{1.0, 2.0, 3.0, 4.0, 5.0, 6.0}));
}

struct IdentityCase {
    const char* name;
    // row and column pick the one element of the 3×3 identity that is replaced by value.
    unsigned row, column;
    double value;
    bool usesProjection;
};

void PrintTo(const IdentityCase& c, std::ostream* os) { *os << c.name; }

class IdentityTolerance : public ::testing::TestWithParam<IdentityCase> {};

// Every element is compared after rounding to single precision; the limit is 2^-22.
TEST_P(IdentityTolerance, DecidesWhetherTheProjectionIsUsed) {
    const IdentityCase& c = GetParam();
    PcaFileOptions o;
    o.featureCount = 3;
    PCAModelFileF file = makePcaFile(o);
    std::vector<std::vector<double>> rows{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    rows[c.row][c.column] = c.value;
    setProjection(file.groups[0].positions[0], rows);
    PositionData data;
    selectPosition(data, file, 0);
    EXPECT_EQ(data.usesProjection, c.usesProjection);
    // The element is copied at full double precision even when the rounded check says identity.
    EXPECT_EQ(data.projection[c.row * 3 + c.column], c.value);
}

// Float spacing just above 1 is 2^-23. So 1 + 2^-22 + 2^-40 rounds to 1 + 2^-22 and still counts,
// and 2^-22 + 2^-60 likewise rounds onto the limit. The limit is inclusive, while 1 + 3·2^-23 is
// 1.5 limits away and switches the projection on.
INSTANTIATE_TEST_SUITE_P(Cases, IdentityTolerance,
                         ::testing::Values(IdentityCase{"Exact", 0, 0, 1.0, false},
                                           IdentityCase{"DiagonalHalfLimit", 1, 1, 1.0 + 0x1p-23, false},
                                           IdentityCase{"DiagonalAtLimit", 1, 1, 1.0 + 0x1p-22, false},
                                           IdentityCase{"DiagonalBelowAtLimit", 2, 2, 1.0 - 0x1p-22, false},
                                           IdentityCase{"DiagonalRoundsToLimit", 2, 2, 1.0 + 0x1p-22 + 0x1p-40, false},
                                           IdentityCase{"DiagonalBeyondLimit", 1, 1, 1.0 + 3 * 0x1p-23, true},
                                           IdentityCase{"OffDiagonalAtLimit", 0, 2, 0x1p-22, false},
                                           IdentityCase{"OffDiagonalRoundsToLimit", 0, 2, 0x1p-22 + 0x1p-60, false},
                                           IdentityCase{"OffDiagonalNegativeAtLimit", 2, 0, -0x1p-22, false},
                                           IdentityCase{"OffDiagonalBeyondLimit", 2, 1, 0x1p-22 * 1.0001, true},
                                           IdentityCase{"OffDiagonalLarge", 1, 0, 0.5, true},
                                           IdentityCase{"DiagonalZero", 0, 0, 0.0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// diag(5, 7) already differs from identity at its first element; element 3 must still be copied
// afterwards.
TEST(SelectPosition, CopyingContinuesAfterTheFlagIsSet) {
    PcaFileOptions o;
    o.featureCount = 2;
    PCAModelFileF file = makePcaFile(o);
    setProjection(file.groups[0].positions[0], {{5.0, 0.0}, {0.0, 7.0}});
    PositionData data;
    selectPosition(data, file, 0);
    EXPECT_TRUE(data.usesProjection);
    EXPECT_EQ(data.projection[3], 7.0);
}

// Ones on the leading diagonal with a zero third column count as identity even though the matrix
// is 2×3.
TEST(SelectPosition, NonSquareIdentityLeavesTheProjectionUnused) {
    PcaFileOptions o;
    o.featureCount = 2;
    PCAModelFileF file = makePcaFile(o);
    file.groups[0].positions[0].inputMask = {1, 1, 1, 0};
    setProjection(file.groups[0].positions[0], {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}});
    PositionData data;
    selectPosition(data, file, 0);
    EXPECT_FALSE(data.usesProjection);
}

// Without a projection, the first featureCount candidates are copied in order and the mask is
// skipped. Were it applied, mask {0, 1, 1, 1} would drop candidate 0. The fourth feature keeps its
// -1 because only three are written.
TEST(ProjectFeatures, NearIdentityPassesTheFirstCandidatesUnchanged) {
    PcaFileOptions o;
    o.featureCount = 3;
    PCAModelFileF file = makePcaFile(o);
    PCAModelPosition& p = file.groups[0].positions[0];
    p.inputMask = {0, 1, 1, 1}; // not consulted without a projection
    setProjection(p, {{1.0 + 0x1p-22, -0x1p-22, 0x1p-23}, {0.0, 1.0 - 0x1p-23, 0x1p-22}, {0.0, 0.0, 1.0}});
    PositionData data;
    selectPosition(data, file, 0);
    ASSERT_FALSE(data.usesProjection);
    const double candidates[4] = {0.1234567, -9.87654321, 3.3333333, 42.0};
    double features[4] = {-1, -1, -1, -1};
    projectFeatures(data, candidates, features);
    EXPECT_EQ(features[0], candidates[0]);
    EXPECT_EQ(features[1], candidates[1]);
    EXPECT_EQ(features[2], candidates[2]);
    EXPECT_EQ(features[3], -1.0);
}

// Mask {1, 0, 1, 1} keeps candidates 0, 2 and 3, so the 100.0 in slot 1 must never reach a
// feature.
TEST(ProjectFeatures, ProjectsTheMaskedCandidatesRowByRow) {
    PcaFileOptions o;
    o.featureCount = 2;
    PCAModelFileF file = makePcaFile(o);
    PCAModelPosition& p = file.groups[0].positions[0];
    p.inputMask = {1, 0, 1, 1};
    const double rows[2][3] = {{0.3, -1.1, 2.7}, {0.05, 0.6, -0.9}};
    setProjection(p, {{rows[0][0], rows[0][1], rows[0][2]}, {rows[1][0], rows[1][1], rows[1][2]}});
    PositionData data;
    selectPosition(data, file, 0);
    ASSERT_TRUE(data.usesProjection);

    const double cv[4] = {0.71, 100.0, -0.33, 1.9};
    const double used[3] = {cv[0], cv[2], cv[3]};
    double features[2];
    projectFeatures(data, cv, features);
    for (int i = 0; i < 2; ++i) {
        double z = 0.0;
        // Each feature sum starts at 0 and adds products in candidate order; exact equality
        // requires the same order of operations.
        for (int j = 0; j < 3; ++j) z = used[j] * rows[i][j] + z;
        EXPECT_EQ(features[i], z) << i;
    }
}

// Three networks side by side along feature 0: (0, 1), (1, 2), (2, 3); feature
// 1 must lie in (-1, 1) for all of them. Network j outputs constantOutput(0, j, o).
class SelectNetwork : public ::testing::Test {
protected:
    // Each of the three networks gets box (j, j + 1) on feature 0 and (-1, 1) on feature 1.
    void SetUp() override {
        PcaFileOptions o;
        o.netsPerPosition = 3;
        file = makePcaFile(o);
        for (unsigned j = 0; j < 3; ++j) {
            PCAModelNet& net = file.groups[0].positions[0].nets[j];
            net.boxLow = {float(j), -1.0f};
            net.boxHigh = {float(j + 1), 1.0f};
        }
        nets = buildNetworks(file, mask);
        ASSERT_EQ(nets.size(), 3u);
        // Every test starts with the run's first record as the last-used one.
        lastUsed = &nets[0];
    }

    // Which network produced the slots.
    int chosen(double z0, double z1 = 0.0) {
        const double z[2] = {z0, z1};
        double slots[4] = {};
        // selectNetwork returns the chosen record, writes its outputs into slots and may update
        // lastUsed through the reference.
        NeuralNet& used = selectNetwork(nets.data(), 3, lastUsed, z, slots);
        // Pointer difference turns the returned record into its index in the run.
        const int index = static_cast<int>(&used - nets.data());
        if (std::isnan(z0) || std::isnan(z1)) EXPECT_TRUE(std::isnan(slots[0])) << "NaN features give NaN outputs";
        else EXPECT_EQ(slots[0], constantOutput(0, index, 0));
        return index;
    }

    uint8_t mask[4] = {1, 1, 1, 1};
    PCAModelFileF file;
    std::vector<NeuralNet> nets;
    NeuralNet* lastUsed = nullptr;
};

TEST_F(SelectNetwork, TakesTheFirstBoxThatHoldsTheFeatures) {
    EXPECT_EQ(chosen(0.5), 0);
    EXPECT_EQ(chosen(2.5), 2);
    // A box match moves lastUsed to the chosen record.
    EXPECT_EQ(lastUsed, &nets[2]);
    EXPECT_EQ(chosen(1.5), 1);
    EXPECT_EQ(lastUsed, &nets[1]);
}

TEST_F(SelectNetwork, BoundariesAreOutside) {
    EXPECT_EQ(chosen(2.5), 2);
    // 1.0 is box 0's upper edge and box 1's lower edge; since both are excluded, the last-used
    // record, 2, is taken.
    EXPECT_EQ(chosen(1.0), 2) << "on the edge between boxes 0 and 1: falls back";
    EXPECT_EQ(chosen(0.5, 1.0), 2) << "second feature on its upper edge";
    EXPECT_EQ(chosen(0.5, -1.0), 2);
    EXPECT_EQ(lastUsed, &nets[2]);
}

TEST_F(SelectNetwork, FallsBackToTheLastUsedNetwork) {
    // 7.0 lies in no box, so the fallback is lastUsed, which SetUp set to record 0.
    EXPECT_EQ(chosen(7.0), 0) << "right after selection the run's first network";
    EXPECT_EQ(chosen(1.5), 1);
    EXPECT_EQ(chosen(-3.0), 1);
    EXPECT_EQ(chosen(nan), 1) << "NaN fails every box test";
    EXPECT_EQ(chosen(0.5, nan), 1);
    EXPECT_EQ(lastUsed, &nets[1]);
}

TEST_F(SelectNetwork, WithoutALastUsedNetworkTheRunStartsIt) {
    lastUsed = nullptr;
    // With no last-used record, the fallback is the run's first record, and lastUsed stays null
    // because a fallback does not set it.
    EXPECT_EQ(chosen(9.0), 0);
    EXPECT_EQ(lastUsed, nullptr);
    EXPECT_EQ(chosen(2.5), 2);
    EXPECT_EQ(lastUsed, &nets[2]);
}

TEST_F(SelectNetwork, ASubRunOnlyConsidersItsOwnRecords) {
    const double z[2] = {0.5, 0.0};
    double slots[4] = {};
    lastUsed = &nets[1];
    // Feature 0.5 lies only in record 0's box, which is outside this two-record run starting at
    // record 1, so record 0 cannot be chosen.
    NeuralNet& used = selectNetwork(nets.data() + 1, 2, lastUsed, z, slots);
    EXPECT_EQ(&used, &nets[1]);
    EXPECT_EQ(slots[0], constantOutput(0, 1, 0));
}

TEST(SelectNetworkEmpty, NothingToChooseWritesNothing) {
    NeuralNet* lastUsed = nullptr;
    const double z[2] = {0.0, 0.0};
    double slots[4] = {1, 2, 3, 4};
    // An empty run yields a record with zero slots, leaves every slot value and lastUsed
    // unchanged.
    NeuralNet& used = selectNetwork(nullptr, 0, lastUsed, z, slots);
    EXPECT_EQ(used.slotCount, 0);
    EXPECT_EQ(slots[0], 1.0);
    EXPECT_EQ(slots[3], 4.0);
    EXPECT_EQ(lastUsed, nullptr);
}

} // namespace
} // namespace torvik::test
