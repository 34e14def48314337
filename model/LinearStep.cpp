#include "model/LinearStep.h"

#include "modeldata/InstructionSet.h"

namespace torvik {

#if defined(TORVIK_HAVE_AVX2_KERNEL)
const LinearStepKernel& avx2LinearStepKernelUnchecked(int states, int inputs, int currents);

const LinearStepKernel* avx2LinearStepKernel(int states, int inputs, int currents) {
    return processorRunsAvx2Fma() ? &avx2LinearStepKernelUnchecked(states, inputs, currents) : nullptr;
}
#else
const LinearStepKernel* avx2LinearStepKernel(int, int, int) { return nullptr; }
#endif

const LinearStepKernel& activeLinearStepKernel(int states, int inputs, int currents) {
    const LinearStepKernel* avx2 = avx2LinearStepKernel(states, inputs, currents);
    return avx2 ? *avx2 : genericLinearStepKernel(states, inputs, currents);
}

} // namespace torvik
