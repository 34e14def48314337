// The network step's linear products, on every set of routines this processor runs, against the
// block's own matrices: p = D x + E u, x' = A x + B u + C i, y = Do x' + Eo u + Fo i.
#include "model/BlockTypes.h"
#include "model/LinearStep.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace torvik;

namespace {

template <class Block>
void checkBlock(const char* name, double rate) {
    Block block;
    block.setRunningRate(rate);
    constexpr int S = Block::S, U = Block::U, V = Block::V, I = Block::I;
    std::vector<const LinearStepKernel*> kernels = {&genericLinearStepKernel(S, U, I)};
    if (const LinearStepKernel* avx2 = avx2LinearStepKernel(S, U, I)) kernels.push_back(avx2);
    std::mt19937 rng(S * 100 + U * 10 + I);
    std::uniform_real_distribution<double> d(-300.0, 300.0);
    for (int trial = 0; trial < 50; ++trial) {
        typename Block::VecX x;
        typename Block::VecU u;
        typename Block::VecI i;
        for (int k = 0; k < S; ++k) x[k] = d(rng);
        for (int k = 0; k < U; ++k) u[k] = d(rng);
        for (int k = 0; k < I; ++k) i[k] = d(rng) * 1e-5;
        const typename Block::VecP p = block.DE.template leftCols<S>() * x + block.DE.template rightCols<U>() * u;
        const typename Block::VecX next = block.ABC.template leftCols<S>() * x + block.ABC.template middleCols<U>(S) * u +
                                          block.ABC.template rightCols<I>() * i;
        const double y = (block.Out.template leftCols<S>() * next + block.Out.template middleCols<U>(S) * u +
                          block.Out.template rightCols<I>() * i)(0);
        for (const LinearStepKernel* kernel : kernels) {
            double gotP[LinearStepLayout::kPreRows], gotNext[LinearStepLayout::kNextRows];
            kernel->preVoltages(block.linearLayout(), x.data(), u.data(), gotP);
            kernel->advance(block.linearLayout(), x.data(), u.data(), i.data(), gotNext);
            for (int r = 0; r < V; ++r) ASSERT_NEAR(gotP[r], p[r], 1e-9 * (1.0 + std::abs(p[r]))) << name << " " << kernel->name;
            for (int r = V; r < LinearStepLayout::kPreRows; ++r) ASSERT_EQ(gotP[r], 0.0) << name << " " << kernel->name;
            for (int k = 0; k < S; ++k)
                ASSERT_NEAR(gotNext[k], next[k], 1e-9 * (1.0 + std::abs(next[k]))) << name << " " << kernel->name;
            ASSERT_NEAR(gotNext[S], y, 1e-9 * (1.0 + std::abs(y))) << name << " " << kernel->name;
        }
    }
}

} // namespace

TEST(LinearStep, EveryBlockShapeOnEveryKernelMatchesTheMatrices) {
    for (double rate : {44100.0, 768000.0}) {
        checkBlock<Block1Circuit>("block 1", rate);
        checkBlock<Block2Circuit>("block 2", rate);
        checkBlock<Block3Circuit>("block 3", rate);
        checkBlock<Block4Circuit>("block 4", rate);
    }
}

// A shape no block has takes the general routines, with the same results.
TEST(LinearStep, AnyOtherShapeTakesTheGeneralRoutines) {
    LinearStepLayout layout;
    layout.states = 2;
    layout.inputs = 1;
    layout.currents = 3;
    layout.nextFitsOneVector = true;
    for (int k = 0; k < 6; ++k)
        for (int r = 0; r < 4; ++r) {
            layout.pre[k][r] = k < 3 ? 0.5 * k - r : 0.0;
            layout.next[k][r] = r < 3 ? 0.25 * k + r : 0.0;
        }
    const double x[2] = {1.0, -2.0}, u[1] = {3.0}, i[3] = {0.5, 0.25, -1.0};
    std::vector<const LinearStepKernel*> kernels = {&genericLinearStepKernel(2, 1, 3)};
    if (const LinearStepKernel* avx2 = avx2LinearStepKernel(2, 1, 3)) kernels.push_back(avx2);
    for (const LinearStepKernel* kernel : kernels) {
        double p[4], next[8];
        kernel->preVoltages(layout, x, u, p);
        kernel->advance(layout, x, u, i, next);
        const double z[6] = {x[0], x[1], u[0], i[0], i[1], i[2]};
        for (int r = 0; r < 4; ++r) {
            double ep = 0.0, en = 0.0;
            for (int k = 0; k < 3; ++k) ep += layout.pre[k][r] * z[k];
            for (int k = 0; k < 6; ++k) en += layout.next[k][r] * z[k];
            EXPECT_DOUBLE_EQ(p[r], ep) << kernel->name << " row " << r;
            EXPECT_DOUBLE_EQ(next[r], en) << kernel->name << " row " << r;
        }
    }
}
