// Built with AVX2 and fused multiply-add enabled (see CMakeLists.txt); only reached through
// avx2LinearStepKernel, which checks the processor first.
#include "model/ChainRun.h"
#include "model/LinearStep.h"

namespace torvik {
namespace avx2_linear {
#define KERNEL_NAME "avx2+fma"
#include "model/LinearStepKernel.inc"

// Calls the routines above.
#include "model/ChainRunKernel.inc"
} // namespace avx2_linear

const LinearStepKernel& avx2LinearStepKernelUnchecked(int states, int inputs, int currents) {
    return avx2_linear::kernelFor(states, inputs, currents);
}

const ChainRunKernel& avx2ChainRunKernelUnchecked() { return avx2_linear::chainRunKernel; }

} // namespace torvik
