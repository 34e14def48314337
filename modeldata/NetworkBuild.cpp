/*
 * Turns group 0 of either model file variant into one flat vector of NeuralNet objects, position
 * by position and network by network. runOfPosition tells where each position's networks sit in
 * that vector. The shape comes from the block, not from the file's counts: featureCount inputs by
 * 4 outputs for pca and 2 by 2 for std. If any record is too small for that shape, the result is
 * empty. build copies the weights in and then passes the box and range arrays as doubles to
 * foldNormalisation.
 */
#include "modeldata/NetworkSet.h"

namespace torvik {

namespace {

// The shape a block evaluates, whatever the file's own counts.
struct Shape {
    unsigned inputs;
    unsigned outputs;
    unsigned slots;
};

// The slopes a record's steepness fields give the network.
struct Slopes {
    float hidden;
    float output;
};

// Only the first stored steepness of each kind is used; an empty array gives 0.
Slopes slopesOf(const PCAModelNet& net) {
    return {net.hiddenSteepness.empty() ? 0.0f : net.hiddenSteepness[0],
            net.outputSteepness.empty() ? 0.0f : net.outputSteepness[0]};
}

Slopes slopesOf(const ModelNet& net) { return {net.hiddenSteepness, net.outputSteepness}; }

// The >= tests accept longer arrays, of which only the first n or q entries are used. For weights,
// n = 2, h = 3 and q = 2 need at least 9 + 8 = 17.
bool buildable(const NetworkRecord& record, const Shape& shape) {
    if (shape.inputs < 1 || shape.inputs > 255 || record.layerSizes.empty()) return false;
    const uint64_t h = record.layerSizes[0];
    const uint64_t n = shape.inputs;
    const uint64_t q = shape.outputs;
    return h >= 1 && h <= 255 && record.boxLow.size() >= n && record.boxHigh.size() >= n && record.inMin.size() >= n &&
           record.inMax.size() >= n && record.outMin.size() >= q && record.outMax.size() >= q &&
           record.weights.size() >= (n + 1) * h + (h + 1) * q;
}

// count must not exceed values.size(); buildable ensures this before any call.
std::vector<double> widened(const std::vector<float>& values, unsigned count) {
    return std::vector<double>(values.begin(), values.begin() + count);
}

void build(NeuralNet& net, const NetworkRecord& record, Slopes slopes, const Shape& shape, const uint8_t* outputMask) {
    const unsigned n = shape.inputs;
    const unsigned q = shape.outputs;
    const unsigned h = record.layerSizes[0];
    initNet(net, n, q, h, slopes.hidden, slopes.output);

    // Weights are read in order: each hidden neuron's n input weights and then its bias, then each
    // output's h weights and then its bias. With n = 2, hidden neuron 1 uses t = 3 and 4, and its
    // bias is at 5.
    std::size_t t = 0;
    for (unsigned i = 0; i < h; ++i) {
        for (unsigned j = 0; j < n; ++j) net.hiddenWeights[i * n + j] = record.weights[t++];
        net.hiddenBias[i] = record.weights[t++];
    }
    for (unsigned o = 0; o < q; ++o) {
        for (unsigned i = 0; i < h; ++i) net.outWeights[o * h + i] = record.weights[t++];
        net.outBias[o] = record.weights[t++];
    }

    const auto boxLow = widened(record.boxLow, n), boxHigh = widened(record.boxHigh, n);
    const auto inMin = widened(record.inMin, n), inMax = widened(record.inMax, n);
    const auto outMin = widened(record.outMin, q), outMax = widened(record.outMax, q);
    foldNormalisation(net, boxLow.data(), boxHigh.data(), inMin.data(), inMax.data(), outMin.data(), outMax.data());

    net.slotCount = static_cast<uint8_t>(shape.slots);
    net.slotMask = outputMask;
}

Shape shapeOf(const PCAModelPosition& position) { return {position.featureCount, 4, 4}; }

Shape shapeOf(const ModelPosition&) { return {2, 2, 2}; }

template <typename File>
std::vector<NeuralNet> buildAll(const File& file, const uint8_t* outputMask) {
    // Every record is checked first, so one bad record yields an empty vector rather than a partly
    // built one, and the vector is allocated only once.
    if (file.groups.empty()) return {};
    std::size_t total = 0;
    for (const auto& position : file.groups[0].positions) {
        for (const auto& net : position.nets)
            if (!buildable(net, shapeOf(position))) return {};
        total += position.nets.size();
    }
    std::vector<NeuralNet> records(total);
    std::size_t next = 0;
    for (const auto& position : file.groups[0].positions)
        for (const auto& net : position.nets) build(records[next++], net, slopesOf(net), shapeOf(position), outputMask);
    return records;
}

template <typename File>
NetworkRun runOf(const File& file, unsigned index) {
    NetworkRun run;
    if (file.groups.empty()) return run;
    const auto& positions = file.groups[0].positions;
    for (unsigned p = 0; p < positions.size(); ++p) {
        const auto count = static_cast<unsigned>(positions[p].nets.size());
        if (p == index) {
            run.length = count;
            break;
        }
        run.start += count;
    }
    return run;
}

} // namespace

std::vector<NeuralNet> buildNetworks(const PCAModelFileF& file, const uint8_t* outputMask) {
    return buildAll(file, outputMask);
}

std::vector<NeuralNet> buildNetworks(const ModelFileF& file, const uint8_t* outputMask) {
    return buildAll(file, outputMask);
}

NetworkRun runOfPosition(const PCAModelFileF& file, unsigned index) { return runOf(file, index); }

NetworkRun runOfPosition(const ModelFileF& file, unsigned index) { return runOf(file, index); }

} // namespace torvik
