/*
 * Defines equality for the decoded records of both variants. Float and double data compare byte
 * for byte, so 0.0 differs from -0.0 and NaNs with identical bits are equal. Integer fields
 * compare by value, and nested positions and networks compare through these same operators.
 */
#include "modeldata/ModelFileF.h"
#include "modeldata/PCAModelFileF.h"

#include <cstring>

namespace torvik {

namespace {

template <typename T>
bool sameBits(const std::vector<T>& a, const std::vector<T>& b) {
    // Empty vectors compare equal without calling memcmp, because data() of an empty vector may be
    // null.
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// Compares the bytes of the floats, not their numeric values.
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Covers the fields every network record shares, including the length word, the reserved word and
// the trailer. Each variant then adds its own steepness fields.
bool sameSharedFields(const NetworkRecord& a, const NetworkRecord& b) {
    return a.length == b.length && a.reserved == b.reserved && sameBits(a.boxLow, b.boxLow) &&
           sameBits(a.boxHigh, b.boxHigh) && sameBits(a.inMin, b.inMin) && sameBits(a.inMax, b.inMax) &&
           sameBits(a.outMin, b.outMin) && sameBits(a.outMax, b.outMax) && a.layerCount == b.layerCount &&
           a.layerSizes == b.layerSizes && sameBits(a.weights, b.weights) && a.trailer == b.trailer;
}

// Compares elements with their own operator==, so positions compare their networks recursively
// through the operators below.
template <typename T>
bool sameRecords(const std::vector<T>& a, const std::vector<T>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i])) return false;
    return true;
}

} // namespace

bool operator==(const ModelNet& a, const ModelNet& b) {
    return sameSharedFields(a, b) && sameBits(a.hiddenSteepness, b.hiddenSteepness) &&
           sameBits(a.outputSteepness, b.outputSteepness);
}

bool operator==(const ModelPosition& a, const ModelPosition& b) {
    // The position's inputCount, outputCount and tableLength are compared as well, even though
    // they are copied from the group and not read from the position record.
    return a.length == b.length && a.headerLength == b.headerLength && a.reserved == b.reserved &&
           a.netCount == b.netCount && a.inputCount == b.inputCount && a.outputCount == b.outputCount &&
           a.tableLength == b.tableLength && sameBits(a.table, b.table) && sameRecords(a.nets, b.nets);
}

bool operator==(const ModelGroup& a, const ModelGroup& b) {
    return a.length == b.length && a.headerLength == b.headerLength && a.inputCount == b.inputCount &&
           a.outputCount == b.outputCount && a.positionCount == b.positionCount && a.tableLength == b.tableLength &&
           sameRecords(a.positions, b.positions);
}

bool operator==(const PCAModelNet& a, const PCAModelNet& b) {
    return sameSharedFields(a, b) && sameBits(a.hiddenSteepness, b.hiddenSteepness) &&
           sameBits(a.outputSteepness, b.outputSteepness);
}

bool operator==(const PCAModelPosition& a, const PCAModelPosition& b) {
    // Both masks and the second matrix take part, so two positions that differ only in
    // secondMatrix or secondWidth are unequal.
    return a.length == b.length && a.headerLength == b.headerLength && a.reserved == b.reserved &&
           a.netCount == b.netCount && a.inputMaskLength == b.inputMaskLength &&
           a.outputMaskLength == b.outputMaskLength && a.candidateCount == b.candidateCount &&
           a.secondWidth == b.secondWidth && a.featureCount == b.featureCount && a.netOutputCount == b.netOutputCount &&
           a.tableLength == b.tableLength && a.inputMask == b.inputMask && a.outputMask == b.outputMask &&
           sameBits(a.projection, b.projection) && sameBits(a.secondMatrix, b.secondMatrix) &&
           sameBits(a.table, b.table) && sameRecords(a.nets, b.nets);
}

bool operator==(const PCAModelGroup& a, const PCAModelGroup& b) {
    return a.length == b.length && a.headerLength == b.headerLength && a.positionCount == b.positionCount &&
           a.tableLength == b.tableLength && sameRecords(a.positions, b.positions);
}

} // namespace torvik
