/*
 * Picks the packed-network kernel at run time: the AVX2 kernel only when the build includes it and
 * the processor reports both AVX2 and FMA, the generic kernel otherwise.
 */
#include "modeldata/PackedNet.h"

#include "modeldata/InstructionSet.h"

namespace torvik {

bool processorRunsAvx2Fma() {
#if defined(__x86_64__) || defined(__i386__)
    static const bool supported = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return supported;
#else
    return false;
#endif
}

#if defined(TORVIK_HAVE_AVX2_KERNEL)
const PackedNetKernel* avx2PackedNetKernelUnchecked();

const PackedNetKernel* avx2PackedNetKernel() {
    return processorRunsAvx2Fma() ? avx2PackedNetKernelUnchecked() : nullptr;
}
#else
const PackedNetKernel* avx2PackedNetKernel() { return nullptr; }
#endif

const PackedNetKernel& activePackedNetKernel() {
    // Function-local statics make the processor probe and the choice happen once, on the first
    // call.
    static const PackedNetKernel& chosen = avx2PackedNetKernel() ? *avx2PackedNetKernel() : genericPackedNetKernel();
    return chosen;
}

} // namespace torvik
