/*
 * Builds the generic routines by including the shared kernel sources into a namespace of their
 * own, so they do not clash with the AVX2 copies made from the same sources.
 */
#include "model/ChainRun.h"
#include "model/LinearStep.h"

namespace torvik {
namespace generic_linear {
#define KERNEL_NAME "generic"
#include "model/LinearStepKernel.inc"

// Calls the routines above.
#include "model/ChainRunKernel.inc"
} // namespace generic_linear

const LinearStepKernel& genericLinearStepKernel(int states, int inputs, int currents) {
    return generic_linear::kernelFor(states, inputs, currents);
}

const ChainRunKernel& genericChainRunKernel() { return generic_linear::chainRunKernel; }

} // namespace torvik
