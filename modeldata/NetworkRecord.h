#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace torvik {

class FieldReader;
class FieldWriter;

// What the network records of both model data file variants hold alike: the input box, the input
// and output ranges, the hidden layer sizes and the weights, with the record's length word,
// reserved word and trailer. Each variant adds its steepness fields. The load checks and the
// network build look at a record through this part.
struct NetworkRecord {
    NetworkRecord() = default;
    // A record as created before it is read: zero-filled arrays for `inputs` inputs and `outputs`
    // outputs, one hidden layer of size 0.
    NetworkRecord(uint32_t inputs, uint32_t outputs);

    uint32_t length = 0;
    uint32_t reserved = 0;
    std::vector<float> boxLow, boxHigh; // inputs each
    std::vector<float> inMin, inMax;    // inputs each
    std::vector<float> outMin, outMax;  // outputs each
    uint32_t layerCount = 1;
    std::vector<uint32_t> layerSizes{0u};
    std::vector<float> weights; // weightCount(inputs, layerSizes, outputs)
    std::array<uint32_t, 4> trailer{};
};

// The fields both variants store in the same order: the record's first ones (length and reserved
// words, input box, input and output ranges), its layer sizes, and its last ones (weights and
// trailer). The readers stop at the first shortfall, as FieldReader does.
bool readLeadingFields(FieldReader& in, NetworkRecord& net, uint32_t inputs, uint32_t outputs);
bool readLayerSizes(FieldReader& in, NetworkRecord& net);
bool readWeightsAndTrailer(FieldReader& in, NetworkRecord& net, uint32_t inputs, uint32_t outputs);
void writeLeadingFields(FieldWriter& out, const NetworkRecord& net);
void writeLayerSizes(FieldWriter& out, const NetworkRecord& net);
void writeWeightsAndTrailer(FieldWriter& out, const NetworkRecord& net);

// Every range array and the weights have the lengths the counts give them.
bool arraysMatchCounts(const NetworkRecord& net, uint64_t inputs, uint64_t outputs);

} // namespace torvik
