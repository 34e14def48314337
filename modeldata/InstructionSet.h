#pragma once

namespace torvik {

// Whether this processor runs the AVX2 and fused multiply-add routines (checked once).
bool processorRunsAvx2Fma();

} // namespace torvik
