#pragma once

#include "model/LinearStep.h"
#include "model/NodalMatrices.h"

#include <Eigen/Core>

namespace torvik {

// The solver data every block shares: vectors, the concatenated matrices [D E], K, [A B C] and
// [Do Eo Fo], and the three products of the per-sample step.
template <class ST>
class EigenSolver {
public:
    static constexpr int S = ST::S, U = ST::U, V = ST::V, I = ST::I, Y = ST::Y;
    static constexpr int NX = S + U;     // columns of [D E]
    static constexpr int NA = S + U + I; // columns of [A B C] and of the output row

    using VecP = Eigen::Matrix<double, V, 1>;
    using VecU = Eigen::Matrix<double, U, 1>;
    using VecX = Eigen::Matrix<double, S, 1>;
    using VecI = Eigen::Matrix<double, I, 1>;
    using VecY = Eigen::Matrix<double, Y, 1>;
    using MatDE = Eigen::Matrix<double, V, NX>;
    using MatK = Eigen::Matrix<double, V, I>;
    using MatABC = Eigen::Matrix<double, S, NA>;
    using MatOut = Eigen::Matrix<double, Y, NA>;
    using MatJ = Eigen::Matrix<double, I, V>;

    EigenSolver() {
        p.setZero();
        u.setZero();
        x.setZero();
        i.setZero();
        y.setZero();
        DE.setZero();
        K.setZero();
        ABC.setZero();
        Out.setZero();
    }
    virtual ~EigenSolver() = default;

    // The device law at the ports, for the exact engine's Newton solve (every exact step calls them;
    // the network engine never does).
    virtual void evaluateDevices() {}
    virtual void loadJacobian() {}
    virtual void loadCurrents() {}

    VecP p;
    VecU u;
    VecX x;
    VecI i;
    VecY y;

    MatDE DE;
    MatK K;
    MatABC ABC;
    MatOut Out;

    // The same products laid out for the network engine's vector routines.
    const LinearStepLayout& linearLayout() const { return layout_; }

protected:
    static_assert(Y == 1, "a block has one output");
    static_assert(NA <= LinearStepLayout::kMaxColumns && V <= LinearStepLayout::kPreRows &&
                      S + Y <= LinearStepLayout::kNextRows,
                  "the block fits the vector layout");

    void takeMatrices(const NodalMatrices& m) {
        DE = m.DE;
        K = m.K;
        ABC = m.ABC;
        Out = m.Out;
        layOutLinearStep();
    }

    void layOutLinearStep() {
        layout_ = LinearStepLayout{};
        layout_.states = S;
        layout_.inputs = U;
        layout_.currents = I;
        layout_.nextFitsOneVector = S + Y <= 4;
        for (int k = 0; k < NX; ++k)
            for (int r = 0; r < V; ++r) layout_.pre[k][r] = DE(r, k);
        for (int k = 0; k < NA; ++k) {
            double output = k >= S ? Out(0, k) : 0.0;
            for (int r = 0; r < S; ++r) {
                layout_.next[k][r] = ABC(r, k);
                output += Out(0, r) * ABC(r, k);
            }
            layout_.next[k][S] = output;
        }
    }

    // p = D·x + E·u
    void computePreVoltages() {
        p.noalias() = DE.template leftCols<S>() * x;
        p.noalias() += DE.template rightCols<U>() * u;
    }

    // x' = A·x + B·u + C·i from the old state, then y = Do·x' + Eo·u + Fo·i.
    void advanceStateAndOutput() {
        VecX next = ABC.template leftCols<S>() * x;
        next.noalias() += ABC.template middleCols<U>(S) * u;
        next.noalias() += ABC.template rightCols<I>() * i;
        x = next;
        computeOutput();
    }

    // The output row applied to the present state (used after a restore).
    void computeOutput() {
        y.noalias() = Out.template leftCols<S>() * x;
        y.noalias() += Out.template middleCols<U>(S) * u;
        y.noalias() += Out.template rightCols<I>() * i;
    }

private:
    LinearStepLayout layout_;
};

} // namespace torvik
