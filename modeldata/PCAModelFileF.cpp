/*
 * Reads, checks, sizes and writes the groups of the pca model file. A group holds positions, and
 * each position holds its masks, projection, second matrix, table and network records. readGroup
 * parses the header words, then fills each record, which FieldReader::records first creates.
 * consistent checks every array length against the counts. fillLengths recomputes the counts and
 * length words from the vector sizes, so running it before writeGroup keeps the written headers in
 * step with the data that follows them.
 */
#include "modeldata/PCAModelFileF.h"

#include "modeldata/WeightCount.h"

namespace torvik {

namespace {

// Smallest number of bytes each record can occupy in a file, used to bound
// counts before anything is allocated.
uint64_t minPositionBytes(uint64_t tableLength) { return 40 + 8 * tableLength; }

uint64_t minNetBytes(uint64_t k, uint64_t q) {
    // Fixed fields, the six range arrays, q output slopes and at least q output weights.
    return 28 + 16 * k + 16 * q;
}

// The pca steepness fields sit between the shared layer sizes and the weights. The hidden count
// comes from the layer sizes just read.
bool readNet(FieldReader& in, PCAModelNet& net, uint32_t k, uint32_t q) {
    return readLeadingFields(in, net, k, q) && readLayerSizes(in, net) &&
           in.array(net.hiddenSteepness, hiddenNeuronCount(net.layerSizes)) && in.array(net.outputSteepness, q) &&
           readWeightsAndTrailer(in, net, k, q);
}

bool readPosition(FieldReader& in, PCAModelPosition& p) {
    if (!(in.value(p.length) && in.value(p.headerLength) && in.value(p.reserved) && in.value(p.netCount) &&
          in.value(p.inputMaskLength) && in.value(p.outputMaskLength) && in.value(p.candidateCount) &&
          in.value(p.secondWidth) && in.value(p.featureCount) && in.value(p.netOutputCount)))
        return false;
    // k and q come from the header words just read and size every array and network that follows.
    const uint32_t k = p.featureCount;
    const uint32_t q = p.netOutputCount;
    // The products are taken in 64 bits so that k times m cannot wrap.
    if (!(in.array(p.inputMask, p.inputMaskLength) && in.array(p.outputMask, p.outputMaskLength) &&
          in.array(p.projection, uint64_t(k) * p.candidateCount) &&
          in.array(p.secondMatrix, uint64_t(q) * p.secondWidth)))
        return false;
    // tableLength was set from the group's T when the record was created, not read here. T = 0
    // skips the table.
    if (p.tableLength > 0 && !in.array(p.table, p.tableLength)) return false;
    // Each network is created with k inputs and q outputs before readNet fills it.
    const auto created = [&] { return PCAModelNet(k, q); };
    const auto readOne = [&](FieldReader& r, PCAModelNet& net) { return readNet(r, net, k, q); };
    return in.records(p.nets, p.netCount, minNetBytes(k, q), created, readOne);
}

void writeNet(FieldWriter& out, const PCAModelNet& net) {
    writeLeadingFields(out, net);
    writeLayerSizes(out, net);
    out.array(net.hiddenSteepness);
    out.array(net.outputSteepness);
    writeWeightsAndTrailer(out, net);
}

} // namespace

bool PcaFileLayout::readGroup(FieldReader& in, PCAModelGroup& group) {
    if (!(in.value(group.length) && in.value(group.headerLength) && in.value(group.positionCount) &&
          in.value(group.tableLength)))
        return false;
    // Every position starts with the group's T and a zero-filled table of that length.
    const auto created = [&] {
        PCAModelPosition position;
        position.tableLength = group.tableLength;
        position.table.assign(group.tableLength, 0.0);
        return position;
    };
    return in.records(group.positions, group.positionCount, minPositionBytes(group.tableLength), created, readPosition);
}

bool PcaFileLayout::consistent(const PCAModelGroup& group) {
    for (const PCAModelPosition& p : group.positions) {
        const uint64_t k = p.featureCount;
        const uint64_t q = p.netOutputCount;
        if (p.table.size() != group.tableLength || p.projection.size() != k * p.candidateCount ||
            p.secondMatrix.size() != q * p.secondWidth)
            return false;
        for (const PCAModelNet& net : p.nets)
            if (!arraysMatchCounts(net, k, q) || net.hiddenSteepness.size() != hiddenNeuronCount(net.layerSizes) ||
                net.outputSteepness.size() != q)
                return false;
    }
    return true;
}

void PcaFileLayout::fillLengths(PCAModelGroup& group) {
    const uint32_t t = group.tableLength;
    group.positionCount = static_cast<uint32_t>(group.positions.size());
    group.headerLength = 16;
    group.length = group.headerLength;
    for (PCAModelPosition& p : group.positions) {
        const uint32_t k = p.featureCount;
        const uint32_t q = p.netOutputCount;
        p.tableLength = t;
        p.netCount = static_cast<uint32_t>(p.nets.size());
        p.inputMaskLength = static_cast<uint32_t>(p.inputMask.size());
        p.outputMaskLength = static_cast<uint32_t>(p.outputMask.size());
        // The header is ten words, one word per mask entry and two per double of the projection,
        // second matrix and table. With A = B = 4, k = m = 4 and q = p = T = 0 this gives 4 * (10
        // + 8 + 32) = 200 bytes.
        p.headerLength =
            4 * (10 + p.inputMaskLength + p.outputMaskLength + 2 * (k * p.candidateCount + q * p.secondWidth + t));
        p.length = p.headerLength;
        for (PCAModelNet& net : p.nets) {
            net.layerCount = static_cast<uint32_t>(net.layerSizes.size());
            const uint32_t h = hiddenNeuronCount32(net.layerSizes);
            const uint32_t w = weightCount32(k, net.layerSizes, q);
            // On top of the fixed part, there is one 4-byte word per entry of the k-sized and
            // q-sized arrays, per layer size, per hidden neuron and per weight.
            net.length = 36 + 4 * (4 * k + 3 * q + net.layerCount + h + w);
            p.length += net.length;
        }
        group.length += p.length;
    }
}

void PcaFileLayout::writeGroup(FieldWriter& out, const PCAModelGroup& group) {
    // The header words are written in the order readGroup reads them.
    for (uint32_t word : {group.length, group.headerLength, group.positionCount, group.tableLength}) out.value(word);
    for (const PCAModelPosition& p : group.positions) {
        for (uint32_t word : {p.length, p.headerLength, p.reserved, p.netCount, p.inputMaskLength, p.outputMaskLength,
                              p.candidateCount, p.secondWidth, p.featureCount, p.netOutputCount})
            out.value(word);
        out.array(p.inputMask);
        out.array(p.outputMask);
        out.array(p.projection);
        out.array(p.secondMatrix);
        out.array(p.table);
        for (const PCAModelNet& net : p.nets) writeNet(out, net);
    }
}

} // namespace torvik
