/*
 * Reads, checks, measures and writes the std variant's groups for GroupedModelFile. A position
 * record stores no n, q or table length, so reading builds each position from the group header
 * that came before it. Every count is bounded by a minimum record size before records allocates
 * anything. fillLengths recomputes each count and length word from the vectors held, and
 * writeGroup then emits them in the order readGroup consumes them.
 */
#include "modeldata/ModelFileF.h"

#include "modeldata/WeightCount.h"

namespace torvik {

namespace {

// Smallest number of bytes each record can occupy in a file, used to bound
// counts before anything is allocated.
uint64_t minPositionBytes(uint64_t tableLength) { return 16 + 8 * tableLength; }

// For example, n = 2 and q = 2 give 36 + 32 + 24 = 92 bytes.
uint64_t minNetBytes(uint64_t n, uint64_t q) {
    // Fixed fields, the six range arrays, and at least q output weights.
    return 36 + 16 * n + 12 * q;
}

bool readNet(FieldReader& in, ModelNet& net, uint32_t n, uint32_t q) {
    return readLeadingFields(in, net, n, q) && in.value(net.hiddenSteepness) && in.value(net.outputSteepness) &&
           readLayerSizes(in, net) && readWeightsAndTrailer(in, net, n, q);
}

bool readPosition(FieldReader& in, ModelPosition& position) {
    if (!(in.value(position.length) && in.value(position.headerLength) && in.value(position.reserved) &&
          in.value(position.netCount)))
        return false;
    // The table was already sized by the creator lambda in readGroup; with tableLength 0 nothing
    // is read for it.
    if (position.tableLength > 0 && !in.array(position.table, position.tableLength)) return false;
    const uint32_t n = position.inputCount;
    const uint32_t q = position.outputCount;
    // Networks are created and read with the group's n and q, which were copied into the position
    // when it was created.
    const auto created = [&] { return ModelNet(n, q); };
    const auto readOne = [&](FieldReader& r, ModelNet& net) { return readNet(r, net, n, q); };
    return in.records(position.nets, position.netCount, minNetBytes(n, q), created, readOne);
}

} // namespace

bool StdFileLayout::readGroup(FieldReader& in, ModelGroup& group) {
    if (!(in.value(group.length) && in.value(group.headerLength) && in.value(group.inputCount) &&
          in.value(group.outputCount) && in.value(group.positionCount) && in.value(group.tableLength)))
        return false;
    // This lambda runs only after the group header has been read, so every position starts with
    // the group's counts and a zero-filled table of tableLength values.
    const auto created = [&] {
        ModelPosition position;
        position.inputCount = group.inputCount;
        position.outputCount = group.outputCount;
        position.tableLength = group.tableLength;
        position.table.assign(group.tableLength, 0.0);
        return position;
    };
    return in.records(group.positions, group.positionCount, minPositionBytes(group.tableLength), created, readPosition);
}

bool StdFileLayout::consistent(const ModelGroup& group) {
    for (const ModelPosition& position : group.positions) {
        if (position.table.size() != group.tableLength) return false;
        for (const ModelNet& net : position.nets)
            if (!arraysMatchCounts(net, group.inputCount, group.outputCount)) return false;
    }
    return true;
}

// The header lengths are fixed at 20 and 40, and each length word is its own header plus the
// lengths of everything nested in it. For example, a net with n = 2, q = 2, one layer and w
// weights gets 36 + 4 × (13 + w).
void StdFileLayout::fillLengths(ModelGroup& group) {
    const uint32_t n = group.inputCount;
    const uint32_t q = group.outputCount;
    group.positionCount = static_cast<uint32_t>(group.positions.size());
    group.headerLength = 20;
    group.length = group.headerLength;
    for (ModelPosition& position : group.positions) {
        position.inputCount = n;
        position.outputCount = q;
        position.tableLength = group.tableLength;
        position.netCount = static_cast<uint32_t>(position.nets.size());
        position.headerLength = 40;
        position.length = position.headerLength;
        for (ModelNet& net : position.nets) {
            net.layerCount = static_cast<uint32_t>(net.layerSizes.size());
            const uint32_t w = weightCount32(n, net.layerSizes, q);
            net.length = 36 + 4 * (4 * n + 2 * q + net.layerCount + w);
            position.length += net.length;
        }
        group.length += position.length;
    }
}

void StdFileLayout::writeGroup(FieldWriter& out, const ModelGroup& group) {
    // Writes the header words in exactly the order readGroup reads them.
    for (uint32_t word : {group.length, group.headerLength, group.inputCount, group.outputCount, group.positionCount,
                          group.tableLength})
        out.value(word);
    for (const ModelPosition& position : group.positions) {
        for (uint32_t word : {position.length, position.headerLength, position.reserved, position.netCount})
            out.value(word);
        // An empty table writes no bytes.
        out.array(position.table);
        for (const ModelNet& net : position.nets) {
            writeLeadingFields(out, net);
            out.value(net.hiddenSteepness);
            out.value(net.outputSteepness);
            writeLayerSizes(out, net);
            writeWeightsAndTrailer(out, net);
        }
    }
}

} // namespace torvik
