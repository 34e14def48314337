#pragma once

#include "modeldata/GroupedModelFile.h"
#include "modeldata/NetworkRecord.h"

#include <cstdint>
#include <vector>

namespace torvik {

// "pca" variant of the model data file, used by blocks 1 to 3.

// k inputs, q outputs; a steepness for every hidden neuron and every output.
struct PCAModelNet : NetworkRecord {
    PCAModelNet() = default;
    PCAModelNet(uint32_t k, uint32_t q) : NetworkRecord(k, q), outputSteepness(q) {}

    std::vector<float> hiddenSteepness; // one per hidden neuron
    std::vector<float> outputSteepness; // q
};

// No block reads the second matrix (q x p); the record keeps it, and p, so that a file writes back
// byte for byte as it was read.
struct PCAModelPosition {
    uint32_t length = 0;
    uint32_t headerLength = 0;
    uint32_t reserved = 0;
    uint32_t netCount = 0;
    uint32_t inputMaskLength = 0;     // A
    uint32_t outputMaskLength = 0;    // B
    uint32_t candidateCount = 0;      // m
    uint32_t secondWidth = 0;         // p
    uint32_t featureCount = 0;        // k
    uint32_t netOutputCount = 0;      // q
    uint32_t tableLength = 0;         // T of the group this position was sized from
    std::vector<int32_t> inputMask;   // A
    std::vector<int32_t> outputMask;  // B
    std::vector<double> projection;   // k*m; element (row i, column j) at j*k + i
    std::vector<double> secondMatrix; // q*p
    std::vector<double> table;        // T
    std::vector<PCAModelNet> nets;    // netCount
};

struct PCAModelGroup {
    uint32_t length = 0;
    uint32_t headerLength = 0;
    uint32_t positionCount = 0;
    uint32_t tableLength = 0; // T
    std::vector<PCAModelPosition> positions;
};

// Bit-for-bit equality of every field, length words included.
bool operator==(const PCAModelNet& a, const PCAModelNet& b);
bool operator==(const PCAModelPosition& a, const PCAModelPosition& b);
bool operator==(const PCAModelGroup& a, const PCAModelGroup& b);

// The record layout of the pca variant, for GroupedModelFile.
struct PcaFileLayout {
    using Group = PCAModelGroup;
    static constexpr uint64_t kMinGroupBytes = 16;
    static bool readGroup(FieldReader& in, PCAModelGroup& group);
    static bool consistent(const PCAModelGroup& group);
    static void fillLengths(PCAModelGroup& group);
    static void writeGroup(FieldWriter& out, const PCAModelGroup& group);
};

class PCAModelFileF : public GroupedModelFile<PcaFileLayout> {};

} // namespace torvik
