#pragma once

#include "modeldata/PackedNet.h"

namespace torvik {

// A block's per-sample products laid out for vector arithmetic: every column is padded to whole
// vectors, so one broadcast and one or two fused multiply-adds take a column.
//   p       = sum_k pre[k]  * [x; u]_k       (the ports, padded to 4 rows)
//   [x'; y] = sum_k next[k] * [x; u; i]_k    (the new states, then the output, padded to 8 rows)
// The output row is folded through the state update (y = Do x' + Eo u + Fo i), so both come
// from the old state in one pass.
struct LinearStepLayout {
    static constexpr int kMaxColumns = 16;
    static constexpr int kPreRows = 4;
    static constexpr int kNextRows = 8;
    alignas(32) double pre[kMaxColumns][kPreRows] = {};
    alignas(32) double next[kMaxColumns][kNextRows] = {};
    int states = 0;
    int inputs = 0;
    int currents = 0;
    bool nextFitsOneVector = true; // states + output within 4 rows
};

// The two products, one set of routines per instruction set and block shape.
struct LinearStepKernel {
    const char* name;
    // Writes p[0..4).
    void (*preVoltages)(const LinearStepLayout& layout, const double* x, const double* u, double* p);
    // Writes next[0..8): the new states, then the output.
    void (*advance)(const LinearStepLayout& layout, const double* x, const double* u, const double* i, double* next);
    // The whole step of a block whose network does not depend on the pre-voltages: p[0..4), the
    // currents the network produces into i (the others keep their values), then next[0..8) as
    // advance writes it. The same arithmetic as preVoltages, the kernel's evaluate and advance in
    // turn, with the values kept in registers between them.
    void (*networkStep)(const LinearStepLayout& layout, const PackedNet& net, const double* x, const double* u,
                        double* i, double* p, double* next);
    // The same for a network fitted at another rate's port impedances K0, corrected for this
    // rate's K by one Newton step from the currents before: shiftColumns[c][r] = (K - K0)(r, c),
    // shiftWeights as fillCurrentShiftWeights makes them for `net`. p is the uncorrected
    // pre-voltages.
    void (*correctedNetworkStep)(const LinearStepLayout& layout, const PackedNet& net, const double (*shiftColumns)[4],
                                 const double* shiftWeights, const double* x, const double* u, double* i, double* p,
                                 double* next);
};

// The routines for a block of `states` states, `inputs` inputs and `currents` port currents:
// plain 64-bit x86 (SSE2) or any other processor;
const LinearStepKernel& genericLinearStepKernel(int states, int inputs, int currents);
// AVX2 with fused multiply-add, or null when this processor lacks either or the build has none;
const LinearStepKernel* avx2LinearStepKernel(int states, int inputs, int currents);
// the fastest this processor runs.
const LinearStepKernel& activeLinearStepKernel(int states, int inputs, int currents);

} // namespace torvik
