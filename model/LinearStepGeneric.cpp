#include "model/LinearStep.h"

namespace torvik {
namespace generic_linear {
#define KERNEL_NAME "generic"
#include "model/LinearStepKernel.inc"
} // namespace generic_linear

const LinearStepKernel& genericLinearStepKernel(int states, int inputs, int currents) {
    return generic_linear::kernelFor(states, inputs, currents);
}

} // namespace torvik
