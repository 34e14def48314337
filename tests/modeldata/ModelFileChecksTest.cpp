// Which files a block can use, and the reason given for those it cannot.

#include "support/ModelFixtures.h"

#include "modeldata/ModelFileChecks.h"

#include <gtest/gtest.h>

#include <limits>
#include <utility>

namespace torvik::test {
namespace {

using namespace torvik::fixtures;

// Non-finite constants for the cases that plant NaN or infinity in float and double fields.
constexpr float fnan = std::numeric_limits<float>::quiet_NaN();
constexpr float finf = std::numeric_limits<float>::infinity();
constexpr double dnan = std::numeric_limits<double>::quiet_NaN();
constexpr double dinf = std::numeric_limits<double>::infinity();

// A usable block-1 style file: two positions, two networks each, k = 2,
// a table of two 13-value entries padded to 30 values.
PCAModelFileF usablePca() {
    PcaFileOptions o;
    o.positions = 2;
    o.netsPerPosition = 2;
    // Two entries of 13 values, the entry length Block1 passes to checkPcaModelFile.
    o.tables = {opTable({std::vector<double>(13, 1.0), std::vector<double>(13, 2.0)})};
    // The cases below show the table layout: an entry count at index 0, then the entries. Two
    // entries of 13 need 1 + 26 = 27 values, so padding to 30 leaves indices 27 to 29 outside
    // every entry, where a NaN goes unchecked.
    o.tables[0].resize(30, 0.0);
    return makePcaFile(o);
}

// Defaults to position 1, network 1, which is the place the expected reasons name.
PCAModelNet& net(PCAModelFileF& f, unsigned p = 1, unsigned j = 1) { return f.groups[0].positions[p].nets[j]; }

PCAModelPosition& position(PCAModelFileF& f, unsigned p = 1) { return f.groups[0].positions[p]; }

// Reshapes a network to a single hidden layer while keeping its sizes consistent. k comes from the
// box size and q from the output range size. Each layer carries one bias per neuron, so there are
// (k+1)·hidden + (hidden+1)·q weights. With k = 2, q = 4 and 255 neurons that is 765 + 1024 =
// 1789.
void setHidden(PCAModelNet& n, unsigned hidden) {
    const unsigned k = static_cast<unsigned>(n.boxLow.size());
    const unsigned q = static_cast<unsigned>(n.outMin.size());
    n.layerSizes = {hidden};
    n.hiddenSteepness.assign(hidden, 0.5f);
    n.weights.assign((k + 1) * hidden + (hidden + 1) * q, 0.0f);
}

struct PcaCheckCase {
    const char* name;
    void (*apply)(PCAModelFileF&);
    // apply mutates a usable file; reason is a substring the check's message must contain.
    const char* reason; // "" = usable, else a part of the reason
};

// Gives gtest the case name in place of a byte dump of the struct.
void PrintTo(const PcaCheckCase& c, std::ostream* os) { *os << c.name; }

class PcaChecks : public ::testing::TestWithParam<PcaCheckCase> {};

// Starts each case from the usable file and applies a single change. It then expects an empty
// reason, or a one-line reason that contains the case's fragment.
TEST_P(PcaChecks, Block1) {
    const PcaCheckCase& c = GetParam();
    PCAModelFileF file = usablePca();
    c.apply(file);
    const std::string reason = checkPcaModelFile(file, 13);
    if (std::string(c.reason).empty()) {
        EXPECT_EQ(reason, "");
    } else {
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        EXPECT_EQ(reason.find('\n'), std::string::npos);
    }
}

// Boundaries fixed here: 255 hidden neurons pass and 256 fail. A magnitude of exactly 1e6 passes.
// Infinite box bounds pass, but NaN fails. A single-point output range passes, but a single-point
// input range fails. An extra empty group is ignored, because only group 0 is checked. A mask
// value of 2 does not count as set.
INSTANTIATE_TEST_SUITE_P(Cases, PcaChecks,
    ::testing::Values(
        PcaCheckCase{"Usable", [](PCAModelFileF&) {}, ""},
        PcaCheckCase{"NoGroups", [](PCAModelFileF& f) { f.groups.clear(); }, "no group"},
        PcaCheckCase{"NoPositions", [](PCAModelFileF& f) { f.groups[0].positions.clear(); }, "no positions"},
        PcaCheckCase{"PositionWithoutNetworks", [](PCAModelFileF& f) { position(f).nets.clear(); },
            "position 1: no networks"},
        PcaCheckCase{"OnlyGroupZeroCounts", [](PCAModelFileF& f) { f.groups.emplace_back(); }, ""},
        PcaCheckCase{"TwoHiddenLayers",
            [](PCAModelFileF& f) {
                // The count is raised along with the sizes, so the refusal comes from having two
                // layers rather than from a count mismatch, which LayerCountDisagrees covers on
                // its own.
                net(f).layerSizes = {2, 2};
                net(f).layerCount = 2;
            },
            "position 1 network 1: needs exactly one hidden layer"},
        PcaCheckCase{"LayerCountDisagrees", [](PCAModelFileF& f) { net(f).layerCount = 0; }, "one hidden layer"},
        PcaCheckCase{"EmptyHiddenLayer", [](PCAModelFileF& f) { setHidden(net(f), 0); }, "0 neurons"},
        PcaCheckCase{"MostNeurons", [](PCAModelFileF& f) { setHidden(net(f), 255); }, ""},
        PcaCheckCase{"TooManyNeurons", [](PCAModelFileF& f) { setHidden(net(f), 256); }, "256 neurons"},
        PcaCheckCase{"WeightCount", [](PCAModelFileF& f) { net(f).weights.push_back(0.0f); }, "weight count"},
        PcaCheckCase{"HiddenSlopeCount", [](PCAModelFileF& f) { net(f).hiddenSteepness.pop_back(); }, "steepness"},
        PcaCheckCase{"NoFeatures", [](PCAModelFileF& f) { position(f).featureCount = 0; }, "feature count 0"},
        PcaCheckCase{"FiveFeatures", [](PCAModelFileF& f) { position(f).featureCount = 5; }, "feature count 5"},
        PcaCheckCase{"ThreeOutputs", [](PCAModelFileF& f) { position(f).netOutputCount = 3; }, "output count 3"},
        PcaCheckCase{"ShortInputMask", [](PCAModelFileF& f) { position(f).inputMask = {1, 1, 0}; }, "at least 4"},
        PcaCheckCase{"ShortOutputMask", [](PCAModelFileF& f) { position(f).outputMask = {1, 1, 1}; }, "at least 4"},
        PcaCheckCase{"LongerMasks",
            [](PCAModelFileF& f) {
                // Masks longer than four are accepted; the extra input entry holds 2, which does
                // not count as set.
                position(f).inputMask = {1, 1, 0, 0, 0, 2};
                position(f).outputMask = {1, 1, 1, 1, 1};
            },
            ""},
        PcaCheckCase{"CandidateCountDisagrees", [](PCAModelFileF& f) { position(f).inputMask = {1, 1, 1, 0}; },
            "candidate count 2"},
        PcaCheckCase{"MaskValueTwoIsNotSet", [](PCAModelFileF& f) { position(f).inputMask = {1, 2, 0, 1}; }, ""},
        PcaCheckCase{"SetEntryBeyondFour",
            [](PCAModelFileF& f) {
                // Index 4 lies past the first four entries, the only ones allowed to be set.
                position(f).inputMask = {1, 0, 0, 0, 1};
                position(f).featureCount = 2;
            },
            "entry 4 is set"},
        PcaCheckCase{"ProjectionSize", [](PCAModelFileF& f) { position(f).projection.pop_back(); }, "projection size"},
        PcaCheckCase{"NaNProjection", [](PCAModelFileF& f) { position(f).projection[1] = dnan; }, "projection"},
        PcaCheckCase{"InfiniteProjection", [](PCAModelFileF& f) { position(f).projection[0] = dinf; }, "projection"},
        PcaCheckCase{"SecondMatrixIsNotRead", [](PCAModelFileF& f) { position(f).secondMatrix[0] = dnan; }, ""},
        PcaCheckCase{"NaNWeight", [](PCAModelFileF& f) { net(f).weights[3] = fnan; }, "non-finite weight"},
        PcaCheckCase{"InfiniteWeight", [](PCAModelFileF& f) { net(f).weights.back() = -finf; }, "non-finite weight"},
        PcaCheckCase{"NaNHiddenSlope", [](PCAModelFileF& f) { net(f).hiddenSteepness[0] = fnan; }, "steepness"},
        PcaCheckCase{"InfiniteOutputSlope", [](PCAModelFileF& f) { net(f).outputSteepness[3] = finf; }, "steepness"},
        PcaCheckCase{"InfiniteInputRange", [](PCAModelFileF& f) { net(f).inMax[1] = finf; }, "range"},
        PcaCheckCase{"NaNOutputRange", [](PCAModelFileF& f) { net(f).outMin[2] = fnan; }, "range"},
        // Finite but absurd: far beyond what a fitted network holds, or ranges that are no ranges.
        PcaCheckCase{"SinglePointInputRange", [](PCAModelFileF& f) { net(f).inMax[0] = net(f).inMin[0]; },
            "input range 0 is empty or inverted"},
        PcaCheckCase{"InvertedInputRange", [](PCAModelFileF& f) { std::swap(net(f).inMin[1], net(f).inMax[1]); },
            "input range 1 is empty or inverted"},
        PcaCheckCase{"NarrowInputRange",
            [](PCAModelFileF& f) {
                // A width of 1e-7 is still treated as empty, so the test is more than plain
                // equality.
                net(f).inMin[0] = 0.0f;
                net(f).inMax[0] = 1e-7f;
            },
            "input range 0 is empty"},
        PcaCheckCase{"InvertedOutputRange", [](PCAModelFileF& f) { std::swap(net(f).outMin[2], net(f).outMax[2]); },
            "output range 2 is inverted"},
        PcaCheckCase{"SinglePointOutputRange", [](PCAModelFileF& f) { net(f).outMax[3] = net(f).outMin[3]; }, ""},
        PcaCheckCase{"HugeWeight", [](PCAModelFileF& f) { net(f).weights[2] = 3e38f; }, "weight beyond 1e6"},
        PcaCheckCase{"LargestWeight", [](PCAModelFileF& f) { net(f).weights[2] = -1e6f; }, ""},
        PcaCheckCase{"HugeInputRange", [](PCAModelFileF& f) { net(f).inMax[0] = 1e7f; }, "range reaches beyond 1e6"},
        PcaCheckCase{"HugeOutputRange", [](PCAModelFileF& f) { net(f).outMin[0] = -3e38f; }, "range reaches beyond 1e6"},
        PcaCheckCase{"HugeSlope", [](PCAModelFileF& f) { net(f).hiddenSteepness[1] = 1e30f; }, "steepness beyond 1e6"},
        PcaCheckCase{"HugeProjection", [](PCAModelFileF& f) { position(f).projection[0] = 1e300; },
            "projection value beyond 1e6"},
        PcaCheckCase{"InfiniteBoxes",
            [](PCAModelFileF& f) {
                // Infinite box bounds are accepted, unlike NaN.
                net(f).boxLow[0] = -finf;
                net(f).boxHigh[1] = finf;
            },
            ""},
        PcaCheckCase{"NaNBox", [](PCAModelFileF& f) { net(f).boxHigh[0] = fnan; }, "NaN in the input box"},
        PcaCheckCase{"ArrayShorterThanK", [](PCAModelFileF& f) { net(f).inMin.pop_back(); }, "range arrays"},
        PcaCheckCase{"ReadIncomplete",
            [](PCAModelFileF& f) {
                // Rereads the file's own image minus one byte, so the check sees an incomplete
                // last read.
                std::vector<uint8_t> image = f.toBytes();
                image.pop_back();
                f.readFromMemory(image.data(), image.size());
            },
            "incomplete"},
        PcaCheckCase{"NoTable",
            [](PCAModelFileF& f) {
                // A zero table length with empty tables is usable, so the table is optional.
                f.groups[0].tableLength = 0;
                for (auto& p : f.groups[0].positions)
                    p.table.clear();
            },
            ""},
        PcaCheckCase{"TableLengthDisagrees", [](PCAModelFileF& f) { position(f).table.push_back(0.0); },
            "operating-point table has 31 values"},
        PcaCheckCase{"NoEntries", [](PCAModelFileF& f) { position(f).table[0] = 0.0; }, ""},
        PcaCheckCase{"EntriesFillTheTable",
            [](PCAModelFileF& f) {
                // Exactly one count value plus two entries of 13: 1 + 26 = 27.
                f.groups[0].tableLength = 27;
                for (auto& p : f.groups[0].positions)
                    p.table.resize(27);
            },
            ""},
        PcaCheckCase{"OneValueShort",
            [](PCAModelFileF& f) {
                // One value short of the 27 that two entries need.
                f.groups[0].tableLength = 26;
                for (auto& p : f.groups[0].positions)
                    p.table.resize(26);
            },
            "too short for 2 entries"},
        PcaCheckCase{"TooManyEntries", [](PCAModelFileF& f) { position(f).table[0] = 3.0; }, "too short"},
        PcaCheckCase{"HugeEntryCount", [](PCAModelFileF& f) { position(f).table[0] = 1e300; }, "too short"},
        PcaCheckCase{"NegativeEntryCount", [](PCAModelFileF& f) { position(f).table[0] = -1.0; }, "entry count"},
        PcaCheckCase{"FractionalEntryCount", [](PCAModelFileF& f) { position(f).table[0] = 1.5; }, "entry count"},
        PcaCheckCase{"NaNEntryCount", [](PCAModelFileF& f) { position(f).table[0] = dnan; }, "entry count"},
        PcaCheckCase{"NaNInAnEntry", [](PCAModelFileF& f) { position(f).table[26] = dnan; }, "non-finite"},
        PcaCheckCase{"NaNAfterTheEntries", [](PCAModelFileF& f) { position(f).table[27] = dnan; }, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// With default options the table holds a count and two entries of 10 values, 21 values in all.
// Entry length 10 needs exactly 1 + 20 = 21, while 13 would need 27, so the same file passes one
// block's check and fails the other.
TEST(PcaChecksByBlock, EntryLengthIsTheBlocks) {
    PcaFileOptions o;
    o.tables = {opTable({std::vector<double>(10, 1.0), std::vector<double>(10, 2.0)})};
    PCAModelFileF file = makePcaFile(o);
    EXPECT_EQ(checkPcaModelFile(file, 10), "");
    EXPECT_NE(checkPcaModelFile(file, 13), "");
}

// Two faults, at position 0 network 1 and at position 1 network 0. The reason must start with the
// first, so positions are checked in order and the first fault found is reported. rfind with
// position 0 tests for a prefix.
TEST(PcaChecksByBlock, ReasonNamesTheFirstFaultyPlace) {
    PCAModelFileF file = usablePca();
    net(file, 0, 1).weights[0] = fnan;
    net(file, 1, 0).weights[0] = fnan;
    EXPECT_EQ(checkPcaModelFile(file, 13).rfind("position 0 network 1: ", 0), 0u);
}

ModelFileF usableStd() {
    StdFileOptions o;
    o.positions = 3;
    // One entry of eight values, the entry length Block4 passes to checkStdModelFile.
    o.tables = {opTable({std::vector<double>(8, 1.0)})};
    return makeStdFile(o);
}

struct StdCheckCase {
    const char* name;
    void (*apply)(ModelFileF&);
    const char* reason;
};

void PrintTo(const StdCheckCase& c, std::ostream* os) { *os << c.name; }

class StdChecks : public ::testing::TestWithParam<StdCheckCase> {};

TEST_P(StdChecks, Block4) {
    const StdCheckCase& c = GetParam();
    ModelFileF file = usableStd();
    c.apply(file);
    const std::string reason = checkStdModelFile(file, 8);
    if (std::string(c.reason).empty()) EXPECT_EQ(reason, "");
    else EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
}

// The third position's first network.
ModelNet& stdNet(ModelFileF& f) { return f.groups[0].positions[2].nets[0]; }

INSTANTIATE_TEST_SUITE_P(
    Cases, StdChecks,
    ::testing::Values(
        StdCheckCase{"Usable", [](ModelFileF&) {}, ""},
        StdCheckCase{"NoGroups", [](ModelFileF& f) { f.groups.clear(); }, "no group"},
        StdCheckCase{"NoPositions", [](ModelFileF& f) { f.groups[0].positions.clear(); }, "no positions"},
        StdCheckCase{"NoNetworks", [](ModelFileF& f) { f.groups[0].positions[1].nets.clear(); },
                     "position 1: no networks"},
        StdCheckCase{"ThreeInputs", [](ModelFileF& f) { f.groups[0].inputCount = 3; }, "input count 3"},
        StdCheckCase{"OneOutput", [](ModelFileF& f) { f.groups[0].outputCount = 1; }, "output count 1"},
        StdCheckCase{"ThreeOutputs",
                     [](ModelFileF& f) {
                         // A file built with three outputs from the start passes, so only a count
                         // of 1 is refused here.
                         f = makeStdFile(StdFileOptions{1, 1, 2, 3, 4, {}, 0});
                     },
                     ""},
        StdCheckCase{"TwoHiddenLayers",
                     [](ModelFileF& f) {
                         stdNet(f).layerSizes = {1, 1};
                     },
                     "one hidden layer"},
        StdCheckCase{"TooManyNeurons",
                     [](ModelFileF& f) {
                         stdNet(f).layerSizes = {300};
                         // Weights sized for 2 inputs and 2 outputs, (2+1)·300 + 301·2 = 1502, so
                         // only the neuron count is at fault.
                         stdNet(f).weights.assign(3 * 300 + 301 * 2, 0.0f);
                     },
                     "300 neurons"},
        StdCheckCase{"WeightCount", [](ModelFileF& f) { stdNet(f).weights.pop_back(); }, "weight count"},
        StdCheckCase{"NaNHiddenSlope", [](ModelFileF& f) { stdNet(f).hiddenSteepness = fnan; }, "steepness"},
        StdCheckCase{"InfiniteOutputSlope", [](ModelFileF& f) { stdNet(f).outputSteepness = finf; }, "steepness"},
        StdCheckCase{"NaNWeight", [](ModelFileF& f) { stdNet(f).weights[0] = fnan; }, "weight"},
        StdCheckCase{"InfiniteOutMax", [](ModelFileF& f) { stdNet(f).outMax[1] = finf; }, "range"},
        StdCheckCase{"InfiniteBox", [](ModelFileF& f) { stdNet(f).boxLow[1] = -finf; }, ""},
        StdCheckCase{"HugeWeight", [](ModelFileF& f) { stdNet(f).weights[4] = -3e38f; }, "weight beyond 1e6"},
        StdCheckCase{"HugeSlope", [](ModelFileF& f) { stdNet(f).outputSteepness = 2e6f; }, "steepness beyond 1e6"},
        StdCheckCase{"SinglePointInputRange", [](ModelFileF& f) { stdNet(f).inMin[1] = stdNet(f).inMax[1]; },
                     "input range 1 is empty or inverted"},
        StdCheckCase{"InvertedOutputRange", [](ModelFileF& f) { std::swap(stdNet(f).outMin[0], stdNet(f).outMax[0]); },
                     "output range 0 is inverted"},
        StdCheckCase{"NaNBox", [](ModelFileF& f) { stdNet(f).boxLow[1] = fnan; }, "NaN"},
        StdCheckCase{"EntryTooLongForTable", [](ModelFileF& f) { f.groups[0].positions[0].table[0] = 2.0; },
                     "too short"},
        StdCheckCase{"InfiniteRate", [](ModelFileF& f) { f.groups[0].positions[0].table[1] = dinf; }, "non-finite"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace torvik::test
