/*
 * Picks the routines the blocks run: the AVX2 ones when the build has them and the processor runs
 * AVX2 with fused multiply-add, and the generic ones otherwise.
 */
#include "model/LinearStep.h"
#include "model/ChainRun.h"

#include "modeldata/InstructionSet.h"

namespace torvik {

#if defined(TORVIK_HAVE_AVX2_KERNEL)
// These are defined in the unit built with AVX2 and use those instructions, so they are called
// here only after processorRunsAvx2Fma() returns true.
const LinearStepKernel& avx2LinearStepKernelUnchecked(int states, int inputs, int currents);
const ChainRunKernel& avx2ChainRunKernelUnchecked();

const LinearStepKernel* avx2LinearStepKernel(int states, int inputs, int currents) {
    return processorRunsAvx2Fma() ? &avx2LinearStepKernelUnchecked(states, inputs, currents) : nullptr;
}
const ChainRunKernel* avx2ChainRunKernel() { return processorRunsAvx2Fma() ? &avx2ChainRunKernelUnchecked() : nullptr; }
#else
// Without an AVX2 build both report none, so the active choice falls back to the generic routines.
const LinearStepKernel* avx2LinearStepKernel(int, int, int) { return nullptr; }
const ChainRunKernel* avx2ChainRunKernel() { return nullptr; }
#endif

const LinearStepKernel& activeLinearStepKernel(int states, int inputs, int currents) {
    const LinearStepKernel* avx2 = avx2LinearStepKernel(states, inputs, currents);
    return avx2 ? *avx2 : genericLinearStepKernel(states, inputs, currents);
}

const ChainRunKernel& activeChainRunKernel() {
    const ChainRunKernel* avx2 = avx2ChainRunKernel();
    return avx2 ? *avx2 : genericChainRunKernel();
}

} // namespace torvik
