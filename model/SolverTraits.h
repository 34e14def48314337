#pragma once

namespace torvik {

// Dimensions of a block's solver: capacitor states, inputs (signal first, then supplies),
// port voltages, port currents and outputs.
template <int S_, int U_, int V_, int I_, int Y_>
struct SolverTraits {
    static constexpr int S = S_;
    static constexpr int U = U_;
    static constexpr int V = V_;
    static constexpr int I = I_;
    static constexpr int Y = Y_;
};

} // namespace torvik
