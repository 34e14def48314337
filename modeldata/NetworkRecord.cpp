/*
 * Reads and writes the network-record fields that both file variants share, in three stretches so
 * that a variant can put its own steepness fields between the layer sizes and the weights. Each
 * reader chains its steps with &&, so the first failing read ends the stretch. arraysMatchCounts
 * checks the lengths that the writers would emit.
 */
#include "modeldata/NetworkRecord.h"

#include "modeldata/FieldReader.h"
#include "modeldata/FieldWriter.h"
#include "modeldata/WeightCount.h"

namespace torvik {

// layerSizes is declared before weights, so its default single 0 is already in place when weights
// is sized here.
NetworkRecord::NetworkRecord(uint32_t inputs, uint32_t outputs)
    : boxLow(inputs), boxHigh(inputs), inMin(inputs), inMax(inputs), outMin(outputs), outMax(outputs),
      weights(static_cast<std::size_t>(weightCount(inputs, layerSizes, outputs))) {}

bool readLeadingFields(FieldReader& in, NetworkRecord& net, uint32_t inputs, uint32_t outputs) {
    return in.value(net.length) && in.value(net.reserved) && in.array(net.boxLow, inputs) &&
           in.array(net.boxHigh, inputs) && in.array(net.inMin, inputs) && in.array(net.inMax, inputs) &&
           in.array(net.outMin, outputs) && in.array(net.outMax, outputs);
}

bool readLayerSizes(FieldReader& in, NetworkRecord& net) {
    return in.value(net.layerCount) && in.array(net.layerSizes, net.layerCount);
}

// The weight count depends on the layer sizes, so this must run after readLayerSizes has filled
// them.
bool readWeightsAndTrailer(FieldReader& in, NetworkRecord& net, uint32_t inputs, uint32_t outputs) {
    return in.array(net.weights, weightCount(inputs, net.layerSizes, outputs)) && in.fixed(net.trailer);
}

void writeLeadingFields(FieldWriter& out, const NetworkRecord& net) {
    out.value(net.length);
    out.value(net.reserved);
    // Same order as readLeadingFields; each array is written at whatever length it currently
    // holds.
    for (const std::vector<float>* values :
         {&net.boxLow, &net.boxHigh, &net.inMin, &net.inMax, &net.outMin, &net.outMax})
        out.array(*values);
}

void writeLayerSizes(FieldWriter& out, const NetworkRecord& net) {
    out.value(net.layerCount);
    out.array(net.layerSizes);
}

void writeWeightsAndTrailer(FieldWriter& out, const NetworkRecord& net) {
    out.array(net.weights);
    out.fixed(net.trailer);
}

bool arraysMatchCounts(const NetworkRecord& net, uint64_t inputs, uint64_t outputs) {
    return net.boxLow.size() == inputs && net.boxHigh.size() == inputs && net.inMin.size() == inputs &&
           net.inMax.size() == inputs && net.outMin.size() == outputs && net.outMax.size() == outputs &&
           net.weights.size() == weightCount(inputs, net.layerSizes, outputs);
}

} // namespace torvik
