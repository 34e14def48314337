#pragma once

#include "modeldata/GroupedModelFile.h"
#include "modeldata/NetworkRecord.h"

#include <cstdint>
#include <vector>

namespace torvik {

// "std" variant of the model data file, used by block 4.

// n inputs, q outputs; one steepness for the hidden neurons and one for the outputs.
struct ModelNet : NetworkRecord {
    ModelNet() = default;
    ModelNet(uint32_t n, uint32_t q) : NetworkRecord(n, q) {}

    float hiddenSteepness = 0.5f;
    float outputSteepness = 0.0f;
};

struct ModelPosition {
    uint32_t length = 0;
    uint32_t headerLength = 0;
    uint32_t reserved = 0;
    uint32_t netCount = 0;
    // Group-level values this position was sized from.
    uint32_t inputCount = 0;
    uint32_t outputCount = 0;
    uint32_t tableLength = 0;
    std::vector<double> table;  // tableLength
    std::vector<ModelNet> nets; // netCount
};

struct ModelGroup {
    uint32_t length = 0;
    uint32_t headerLength = 0;
    uint32_t inputCount = 0;  // n
    uint32_t outputCount = 0; // q
    uint32_t positionCount = 0;
    uint32_t tableLength = 0; // T
    std::vector<ModelPosition> positions;
};

// Bit-for-bit equality of every field, length words included.
bool operator==(const ModelNet& a, const ModelNet& b);
bool operator==(const ModelPosition& a, const ModelPosition& b);
bool operator==(const ModelGroup& a, const ModelGroup& b);

// The record layout of the std variant, for GroupedModelFile.
struct StdFileLayout {
    using Group = ModelGroup;
    static constexpr uint64_t kMinGroupBytes = 24;
    static bool readGroup(FieldReader& in, ModelGroup& group);
    static bool consistent(const ModelGroup& group);
    static void fillLengths(ModelGroup& group);
    static void writeGroup(FieldWriter& out, const ModelGroup& group);
};

class ModelFileF : public GroupedModelFile<StdFileLayout> {};

} // namespace torvik
