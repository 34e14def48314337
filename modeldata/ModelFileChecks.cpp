/*
 * Decides whether a decoded model file of either variant can drive a block, giving "" or the first
 * problem found as one line of text. The file-level functions confirm that group 0 exists and was
 * read completely, then check each position, then each of its networks, and put the position and
 * network index in front of the reason. Small helpers shared by both variants test finiteness,
 * magnitude and the order of range bounds. Each chain of checks runs in a fixed order and stops at
 * the first failure.
 */
#include "modeldata/ModelFileChecks.h"

#include "modeldata/WeightCount.h"

#include <cmath>

namespace torvik {

namespace {

// Rejects NaN and both infinities.
template <typename T>
bool allFinite(const std::vector<T>& values) {
    for (T v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

// Lets infinities through and rejects only NaN; it is used for input boxes, which may be
// unbounded.
bool noNaN(const std::vector<float>& values) {
    for (float v : values)
        if (std::isnan(v)) return false;
    return true;
}

// Far beyond anything the model builder writes (its largest weights are about 2.4e4, its ranges a
// few hundred volts and fractions of an ampere), yet small enough that folding the input ranges
// into the weights stays finite.
constexpr double kLargestMagnitude = 1e6;
// Smallest inMax minus inMin that is accepted for any input.
constexpr double kNarrowestInputRange = 1e-6;

template <typename T>
bool allWithin(const std::vector<T>& values) {
    // The condition is written as !(x <= limit) so that NaN fails too, because every comparison
    // with NaN is false.
    for (T v : values)
        if (!(std::abs(static_cast<double>(v)) <= kLargestMagnitude)) return false;
    return true;
}

// The caller has already checked that inMin and inMax have the same length, and likewise outMin
// and outMax. The input span is computed in double, so inMin 0 with inMax 5e-7 is rejected as
// empty.
std::string checkRanges(const std::vector<float>& inMin, const std::vector<float>& inMax,
                        const std::vector<float>& outMin, const std::vector<float>& outMax) {
    if (!allWithin(inMin) || !allWithin(inMax) || !allWithin(outMin) || !allWithin(outMax))
        return "an input or output range reaches beyond 1e6";
    for (std::size_t j = 0; j < inMin.size(); ++j)
        if (!(static_cast<double>(inMax[j]) - inMin[j] >= kNarrowestInputRange))
            return "input range " + std::to_string(j) + " is empty or inverted (" + std::to_string(inMin[j]) + " to " +
                   std::to_string(inMax[j]) + ")";
    // Equal output bounds are allowed; only outMin greater than outMax fails.
    for (std::size_t o = 0; o < outMin.size(); ++o)
        if (outMin[o] > outMax[o])
            return "output range " + std::to_string(o) + " is inverted (" + std::to_string(outMin[o]) + " to " +
                   std::to_string(outMax[o]) + ")";
    return "";
}

// Builds the prefix of a reason, such as "position 2: " or "position 2 network 0: ".
std::string at(std::size_t position) { return "position " + std::to_string(position) + ": "; }

std::string at(std::size_t position, std::size_t net) {
    return "position " + std::to_string(position) + " network " + std::to_string(net) + ": ";
}

// table[0] holds the entry count as a double, and each entry takes entryLength values after it. A
// tableLength of 0 means the table is absent.
std::string checkTable(const std::vector<double>& table, uint32_t tableLength, unsigned entryLength) {
    if (table.size() != tableLength)
        return "operating-point table has " + std::to_string(table.size()) + " values, expected " +
               std::to_string(tableLength);
    if (tableLength == 0) return "";
    const double count = table[0];
    if (!std::isfinite(count) || count < 0.0 || count != std::floor(count))
        return "operating-point entry count is not a non-negative integer";
    // This bound comes before the cast, so the count fits in uint64_t and the product below cannot
    // overflow.
    if (count > tableLength) return "operating-point table too short for its entry count";
    const uint64_t entries = static_cast<uint64_t>(count);
    // For example, with tableLength 27 and entryLength 13, a count of 2 needs 1 + 26 = 27 values
    // and fits, while a count of 3 needs 40 and fails.
    if (1 + entries * entryLength > tableLength)
        return "operating-point table too short for " + std::to_string(entries) + " entries";
    const std::size_t used = static_cast<std::size_t>(1 + entries * entryLength);
    // Only the values that belong to counted entries must be finite; anything after them is not
    // examined.
    for (std::size_t i = 1; i < used; ++i)
        if (!std::isfinite(table[i])) return "operating-point table holds a non-finite value";
    return "";
}

// What both variants ask of a network record; each adds its steepness checks.
std::string checkNet(const NetworkRecord& net, uint32_t inputs, uint32_t outputs) {
    // layerCount and the actual layerSizes vector must both say one hidden layer.
    if (net.layerCount != 1 || net.layerSizes.size() != 1)
        return "needs exactly one hidden layer, has " + std::to_string(net.layerCount);
    const uint32_t hidden = net.layerSizes[0];
    if (hidden < 1 || hidden > 255) return "hidden layer has " + std::to_string(hidden) + " neurons, allowed 1 to 255";
    if (net.boxLow.size() != inputs || net.boxHigh.size() != inputs || net.inMin.size() != inputs ||
        net.inMax.size() != inputs || net.outMin.size() != outputs || net.outMax.size() != outputs)
        return "range arrays do not match the input and output counts";
    if (net.weights.size() != weightCount(inputs, net.layerSizes, outputs))
        return "weight count does not match the layer sizes";
    if (!allFinite(net.weights)) return "non-finite weight";
    if (!allWithin(net.weights)) return "a weight beyond 1e6 in magnitude";
    if (!allFinite(net.inMin) || !allFinite(net.inMax) || !allFinite(net.outMin) || !allFinite(net.outMax))
        return "non-finite input or output range";
    std::string problem = checkRanges(net.inMin, net.inMax, net.outMin, net.outMax);
    if (!problem.empty()) return problem;
    // Boxes are only checked for NaN, because infinite bounds are allowed.
    if (!noNaN(net.boxLow) || !noNaN(net.boxHigh)) return "NaN in the input box";
    return "";
}

std::string checkPcaNet(const PCAModelNet& net, uint32_t k, uint32_t q) {
    std::string problem = checkNet(net, k, q);
    if (!problem.empty()) return problem;
    // The pca variant stores one hidden steepness per hidden neuron and one output steepness per
    // network output.
    if (net.hiddenSteepness.size() != net.layerSizes[0] || net.outputSteepness.size() != q)
        return "steepness arrays do not match the layer sizes";
    if (!allFinite(net.hiddenSteepness) || !allFinite(net.outputSteepness)) return "non-finite steepness";
    if (!allWithin(net.hiddenSteepness) || !allWithin(net.outputSteepness))
        return "a steepness beyond 1e6 in magnitude";
    return "";
}

std::string checkStdNet(const ModelNet& net, uint32_t n, uint32_t q) {
    std::string problem = checkNet(net, n, q);
    if (!problem.empty()) return problem;
    // The std variant stores one scalar steepness for the hidden neurons and one for the outputs.
    if (!std::isfinite(net.hiddenSteepness) || !std::isfinite(net.outputSteepness)) return "non-finite steepness";
    if (!(std::abs(net.hiddenSteepness) <= kLargestMagnitude) || !(std::abs(net.outputSteepness) <= kLargestMagnitude))
        return "a steepness beyond 1e6 in magnitude";
    return "";
}

// Only entries equal to 1 count as set. For example, the input mask {1,0,1,1} gives 3, so
// candidateCount must be 3. Entries from index 4 on must not be 1, which limits candidateCount to
// 4.
std::string checkMasks(const PCAModelPosition& p) {
    if (p.inputMask.size() < 4 || p.outputMask.size() < 4) return "masks need at least 4 entries";
    uint32_t set = 0;
    for (std::size_t j = 0; j < p.inputMask.size(); ++j) {
        if (p.inputMask[j] != 1) continue;
        if (j > 3) return "input mask entry " + std::to_string(j) + " is set; only entries 0 to 3 may be";
        ++set;
    }
    if (set != p.candidateCount)
        return "candidate count " + std::to_string(p.candidateCount) + " differs from the " + std::to_string(set) +
               " set input mask entries";
    return "";
}

std::string checkPcaPosition(const PCAModelPosition& p, uint32_t tableLength, unsigned entryLength) {
    const uint32_t k = p.featureCount;
    const uint32_t q = p.netOutputCount;
    if (k < 1 || k > 4) return "feature count " + std::to_string(k) + " outside 1 to 4";
    if (q < 4) return "network output count " + std::to_string(q) + " below 4";
    std::string problem = checkMasks(p);
    // The projection must hold k times m values, computed in 64 bits. For example, k = 2 and m = 3
    // need 6.
    if (problem.empty() && p.projection.size() != uint64_t(k) * p.candidateCount)
        problem = "projection size does not match k x m";
    if (problem.empty() && !allFinite(p.projection)) problem = "non-finite projection value";
    if (problem.empty() && !allWithin(p.projection)) problem = "a projection value beyond 1e6 in magnitude";
    if (problem.empty()) problem = checkTable(p.table, tableLength, entryLength);
    if (problem.empty() && p.nets.empty()) problem = "no networks";
    return problem;
}

// The std variant keeps its n and q at group level, so a position only needs a valid table and at
// least one network.
std::string checkStdPosition(const ModelPosition& p, uint32_t tableLength, unsigned entryLength) {
    std::string problem = checkTable(p.table, tableLength, entryLength);
    if (problem.empty() && p.nets.empty()) problem = "no networks";
    return problem;
}

template <typename File>
std::string checkGroupZeroExists(const File& file) {
    // A false lastReadComplete covers both a file that ended early and a count larger than the
    // remaining bytes allow.
    if (!file.lastReadComplete()) return "file incomplete or holds a count larger than its size allows";
    if (file.groups.empty()) return "no group";
    if (file.groups[0].positions.empty()) return "group 0 has no positions";
    return "";
}

} // namespace

// Each pca network is checked against its own position's featureCount and netOutputCount.
std::string checkPcaModelFile(const PCAModelFileF& file, unsigned tableEntryLength) {
    std::string problem = checkGroupZeroExists(file);
    if (!problem.empty()) return problem;
    const PCAModelGroup& group = file.groups[0];
    for (std::size_t p = 0; p < group.positions.size(); ++p) {
        const PCAModelPosition& position = group.positions[p];
        problem = checkPcaPosition(position, group.tableLength, tableEntryLength);
        if (!problem.empty()) return at(p) + problem;
        for (std::size_t j = 0; j < position.nets.size(); ++j) {
            problem = checkPcaNet(position.nets[j], position.featureCount, position.netOutputCount);
            if (!problem.empty()) return at(p, j) + problem;
        }
    }
    return "";
}

// std networks are checked against the group-level counts, and n must be exactly 2.
std::string checkStdModelFile(const ModelFileF& file, unsigned tableEntryLength) {
    std::string problem = checkGroupZeroExists(file);
    if (!problem.empty()) return problem;
    const ModelGroup& group = file.groups[0];
    if (group.inputCount != 2) return "input count " + std::to_string(group.inputCount) + ", expected 2";
    if (group.outputCount < 2) return "output count " + std::to_string(group.outputCount) + " below 2";
    for (std::size_t p = 0; p < group.positions.size(); ++p) {
        const ModelPosition& position = group.positions[p];
        problem = checkStdPosition(position, group.tableLength, tableEntryLength);
        if (!problem.empty()) return at(p) + problem;
        for (std::size_t j = 0; j < position.nets.size(); ++j) {
            problem = checkStdNet(position.nets[j], group.inputCount, group.outputCount);
            if (!problem.empty()) return at(p, j) + problem;
        }
    }
    return "";
}

} // namespace torvik
