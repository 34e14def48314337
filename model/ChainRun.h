#pragma once

#include "model/LinearStep.h"

namespace torvik {

// Beyond this a block's input is no longer a voltage the circuit can meet; clamping it keeps every
// product finite.
constexpr double kMaxBlockInputVolts = 1e6;

// One network block as a run of chain passes steps it: where its state lives and what its step
// reads. Everything here stays fixed for the run (position requests are taken before it).
struct BlockRun {
    const LinearStepLayout* layout = nullptr;
    const PackedNet* net = nullptr;
    // Set where the block chooses among its position's networks each sample by their input boxes:
    // returns the network for the pre-voltages p (`block` is handed back).
    const PackedNet& (*choose)(void* block, const double* p) = nullptr;
    void* block = nullptr;
    // Set where the block's file holds another rate's networks: the step corrects for the change
    // of port impedances (LinearStepKernel::correctedNetworkStep).
    const double (*shiftColumns)[4] = nullptr;
    const double* shiftWeights = nullptr;
    double* x = nullptr;
    double* u = nullptr;
    double* i = nullptr;
    double* p = nullptr;
    double* y = nullptr;
};

// One chain for a run: its four blocks in order, its samples (block 1's input, replaced by block
// 4's output three passes later) and block 4's plate current of each pass, for the valves' glow.
struct ChainRun {
    BlockRun blocks[4];
    double* samples = nullptr;
    double* plateCurrents = nullptr; // [pass - first pass of the call]
};

// The passes of a chain in which all four blocks run, with every block's step compiled into one
// loop. The blocks' shapes (states, inputs, port currents, pre-voltages) are the preamp's:
// (4, 2, 4, 4), (4, 3, 4, 4), (1, 2, 4, 4) with a network chosen by box, (3, 2, 2, 2).
struct ChainRunKernel {
    const char* name;
    // Passes [first, end) of one chain, or of two side by side: in pass t block 1 takes sample t
    // and block 4 gives sample t - 3. After a pass in which some block's state stopped being
    // finite it returns that pass, with its output sample not yet written, so the caller can
    // restart the block; otherwise it returns end.
    int (*runOne)(ChainRun& chain, int first, int end);
    int (*runTwo)(ChainRun& a, ChainRun& b, int first, int end);
};

// Plain 64-bit x86 (SSE2) or any other processor.
const ChainRunKernel& genericChainRunKernel();
// AVX2 with fused multiply-add, or null when this processor lacks either or the build has none.
const ChainRunKernel* avx2ChainRunKernel();
// The fastest this processor runs.
const ChainRunKernel& activeChainRunKernel();

} // namespace torvik
