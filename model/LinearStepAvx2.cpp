// Built with AVX2 and fused multiply-add enabled (see CMakeLists.txt); only reached through
// avx2LinearStepKernel, which checks the processor first.
#include "model/LinearStep.h"

namespace torvik {
namespace avx2_linear {
#define KERNEL_NAME "avx2+fma"
#include "model/LinearStepKernel.inc"
} // namespace avx2_linear

const LinearStepKernel& avx2LinearStepKernelUnchecked(int states, int inputs, int currents) {
    return avx2_linear::kernelFor(states, inputs, currents);
}

} // namespace torvik
