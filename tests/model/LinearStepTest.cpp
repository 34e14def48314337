// The network step's linear products, on every set of routines this processor runs, against the
// block's own matrices: p = D x + E u, x' = A x + B u + C i, y = Do x' + Eo u + Fo i.
#include "model/LinearStep.h"
#include "model/BlockTypes.h"
#include "modeldata/NetworkSet.h"
#include "support/ModelFixtures.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace torvik;

namespace {

// Builds the block at the given rate, computes the reference products with Eigen from the block's
// DE, ABC and Out matrices over 50 random draws, then requires each kernel to match them within a
// relative tolerance. The output y is written into the next buffer just after the S states.
template <class Block>
void checkBlock(const char* name, double rate) {
    Block block;
    block.setRunningRate(rate);
    constexpr int S = Block::S, U = Block::U, V = Block::V, I = Block::I;
    // The generic kernel is always checked; the AVX2 one is added only when avx2LinearStepKernel
    // returns non-null for this shape.
    std::vector<const LinearStepKernel*> kernels = {&genericLinearStepKernel(S, U, I)};
    if (const LinearStepKernel* avx2 = avx2LinearStepKernel(S, U, I)) kernels.push_back(avx2);
    // The seed comes from the shape, so each shape replays its own fixed draws; for example, 4
    // states, 1 input and 4 currents seed 414.
    std::mt19937 rng(S * 100 + U * 10 + I);
    std::uniform_real_distribution<double> d(-300.0, 300.0);
    for (int trial = 0; trial < 50; ++trial) {
        typename Block::VecX x;
        typename Block::VecU u;
        typename Block::VecI i;
        for (int k = 0; k < S; ++k) x[k] = d(rng);
        for (int k = 0; k < U; ++k) u[k] = d(rng);
        // Currents span ±0.003, five orders below the ±300 states and inputs.
        for (int k = 0; k < I; ++k) i[k] = d(rng) * 1e-5;
        const typename Block::VecP p = block.DE.template leftCols<S>() * x + block.DE.template rightCols<U>() * u;
        const typename Block::VecX next = block.ABC.template leftCols<S>() * x +
                                          block.ABC.template middleCols<U>(S) * u +
                                          block.ABC.template rightCols<I>() * i;
        // y is taken from the updated state next, not x, together with u and i; the product has
        // one row, and (0) reads it.
        const double y = (block.Out.template leftCols<S>() * next + block.Out.template middleCols<U>(S) * u +
                          block.Out.template rightCols<I>() * i)(0);
        for (const LinearStepKernel* kernel : kernels) {
            // Buffers take the layout's fixed row counts rather than V or S, so a kernel may write
            // its full padded rows.
            double gotP[LinearStepLayout::kPreRows], gotNext[LinearStepLayout::kNextRows];
            kernel->preVoltages(block.linearLayout(), x.data(), u.data(), gotP);
            kernel->advance(block.linearLayout(), x.data(), u.data(), i.data(), gotNext);
            // The tolerance scales with the value: for p = 250 it allows 2.51e-7, and near zero it
            // allows 1e-9.
            for (int r = 0; r < V; ++r)
                ASSERT_NEAR(gotP[r], p[r], 1e-9 * (1.0 + std::abs(p[r]))) << name << " " << kernel->name;
            // The padding rows past V must come out exactly zero, not merely small.
            for (int r = V; r < LinearStepLayout::kPreRows; ++r) ASSERT_EQ(gotP[r], 0.0) << name << " " << kernel->name;
            for (int k = 0; k < S; ++k)
                ASSERT_NEAR(gotNext[k], next[k], 1e-9 * (1.0 + std::abs(next[k]))) << name << " " << kernel->name;
            // Row S of the next buffer holds the output y, so kNextRows must exceed S.
            ASSERT_NEAR(gotNext[S], y, 1e-9 * (1.0 + std::abs(y))) << name << " " << kernel->name;
        }
    }
}

// A network with a second, partly filled group of hidden neurons that leaves slot 1 to the block.
std::shared_ptr<const PackedNetworkSet> pcaNetwork() {
    // Slot 1 is masked off, and TheWholeNetworkStep asserts that it stays unproduced.
    fixtures::PcaFileOptions o;
    o.featureCount = 4;
    o.outputMask = {1, 0, 1, 1};
    o.hidden = 7;
    o.weightSeed = 5;
    const PCAModelFileF file = fixtures::makePcaFile(o);
    PositionData data;
    // selectPosition fills data.outputMask for position 0, and buildNetworks reads that mask.
    selectPosition(data, file, 0);
    return PackedNetworkSet::pack(file, buildNetworks(file, data.outputMask));
}

// Both outputs of the plain file are on.
std::shared_ptr<const PackedNetworkSet> stdNetwork() {
    fixtures::StdFileOptions o;
    o.hidden = 6;
    o.weightSeed = 9;
    const ModelFileF file = fixtures::makeStdFile(o);
    const uint8_t mask[2] = {1, 1};
    return PackedNetworkSet::pack(file, buildNetworks(file, mask));
}

// Every set of routines this processor runs for a block's shape: the linear products' and the
// network's of the same instruction set.
std::vector<std::pair<const LinearStepKernel*, const PackedNetKernel*>> kernelPairs(int states, int inputs,
                                                                                    int currents) {
    // The generic pair is always present; the AVX2 pair is added only when the AVX2 linear kernel
    // exists for the shape.
    std::vector<std::pair<const LinearStepKernel*, const PackedNetKernel*>> kernels = {
        {&genericLinearStepKernel(states, inputs, currents), &genericPackedNetKernel()}};
    if (const LinearStepKernel* avx2 = avx2LinearStepKernel(states, inputs, currents))
        kernels.push_back({avx2, avx2PackedNetKernel()});
    return kernels;
}

// States and inputs of a few volts, currents of a few milliamperes.
template <int S, int U>
void drawStep(std::mt19937& rng, double (&x)[S], double (&u)[U], double (&i)[4], int currents) {
    // Only the first currents entries of i are drawn; the rest keep the caller's values, which are
    // zero here.
    std::uniform_real_distribution<double> d(-3.0, 3.0);
    for (double& v : x) v = d(rng);
    for (double& v : u) v = d(rng);
    for (int k = 0; k < currents; ++k) i[k] = d(rng) * 1e-3;
}

// The whole step is the three routines in turn, to the bit: pre-voltages, the network on them
// (the produced slots replace the block's currents, the others stay), then the state update.
template <class Block>
void checkWholeStep(const char* name, const PackedNet& net) {
    Block block;
    block.setRunningRate(48000.0);
    constexpr int S = Block::S, U = Block::U, I = Block::I;
    const auto kernels = kernelPairs(S, U, I);
    std::mt19937 rng(7);
    for (int trial = 0; trial < 20; ++trial) {
        double x[S], u[U], i[4] = {};
        drawStep(rng, x, u, i, I);
        for (const auto& [linear, network] : kernels) {
            double p[4], slots[4], expectedI[4], next[8];
            // The network's slots overwrite only this copy, which leaves i intact for the fused
            // call.
            std::copy(i, i + 4, expectedI);
            linear->preVoltages(block.linearLayout(), x, u, p);
            network->evaluate(net, p, slots);
            // An unproduced slot keeps the drawn current, as the block's own.
            for (int c = 0; c < I; ++c)
                if (net.produced[c] != 0) expectedI[c] = slots[c];
            linear->advance(block.linearLayout(), x, u, expectedI, next);

            double gotP[4], gotI[4], gotNext[8];
            std::copy(i, i + 4, gotI);
            // networkStep writes the currents in place, so it receives a fresh copy of i.
            linear->networkStep(block.linearLayout(), net, x, u, gotI, gotP, gotNext);
            // Exact equality: the fused routine must reproduce the three separate calls bit for
            // bit, including the padded port rows.
            for (int r = 0; r < 4; ++r) ASSERT_EQ(gotP[r], p[r]) << name << " " << linear->name << " port " << r;
            for (int c = 0; c < I; ++c)
                ASSERT_EQ(gotI[c], expectedI[c]) << name << " " << linear->name << " current " << c;
            // k <= S also covers the output row.
            for (int k = 0; k <= S; ++k) ASSERT_EQ(gotNext[k], next[k]) << name << " " << linear->name << " row " << k;
        }
    }
}

// The step corrected for the rate against the Newton step written out: the network at
// p + shift i_prev, then i = N + (M + M^2 + M^3) (N - i_prev) over the produced currents, the
// series of i_prev + (1 - M)^-1 (N - i_prev), with M = J shift from central differences of the
// plain evaluation; the other currents stay.
// The change of port impedances is random, or of rank one as a single capacitor makes it.
template <class Block>
void checkCorrectedStep(const char* name, const PackedNet& net, bool rankOne) {
    Block block;
    block.setRunningRate(96000.0);
    constexpr int S = Block::S, U = Block::U, I = Block::I;
    std::mt19937 rng(13);
    std::uniform_real_distribution<double> small(-20.0, 20.0);
    // shift[c] is the column for current c, and only its first V rows are filled. For rank one,
    // with V = 4, column 0 is 7, 14, 21, 28 and column 1 is -3, -6, -9, -12: every column is a
    // multiple of (1, 2, 3, 4).
    alignas(32) double shift[4][4] = {}; // by column
    for (int c = 0; c < I; ++c)
        for (int r = 0; r < Block::V; ++r) shift[c][r] = rankOne ? (r + 1.0) * (c % 2 ? -3.0 : 7.0) : small(rng);
    // fillCurrentShiftWeights fills this buffer from the network and the shift, and
    // correctedNetworkStep reads it along with them.
    std::vector<double> weights(64 * 16);
    fillCurrentShiftWeights(net, shift, weights.data());
    const auto kernels = kernelPairs(S, U, I);
    for (int trial = 0; trial < 20; ++trial) {
        double x[S], u[U], i[4] = {};
        drawStep(rng, x, u, i, I);
        for (const auto& [linear, network] : kernels) {
            double p[4], in[4], n[4], expectedI[4], next[8];
            linear->preVoltages(block.linearLayout(), x, u, p);
            // The network input is p + shift i_prev, summed column by column over the block's
            // currents.
            for (int r = 0; r < 4; ++r) {
                in[r] = p[r];
                for (int c = 0; c < I; ++c) in[r] += shift[c][r] * i[c];
            }
            network->evaluate(net, in, n);
            // q counts the produced currents; net.slot[t] maps the t-th output to its current
            // slot.
            const int q = static_cast<int>(net.outputs);
            Eigen::MatrixXd a = Eigen::MatrixXd::Identity(q, q);
            Eigen::VectorXd previous(q);
            for (int t = 0; t < q; ++t) previous[t] = i[net.slot[t]];
            // a starts as the identity; subtracting the central-difference derivative along column
            // slot[c] leaves a = 1 - J shift.
            for (int c = 0; c < q; ++c) {
                const double h = 1e-7;
                double up[4], down[4], xu[4], xd[4];
                for (int r = 0; r < 4; ++r) {
                    xu[r] = in[r] + h * shift[net.slot[c]][r];
                    xd[r] = in[r] - h * shift[net.slot[c]][r];
                }
                network->evaluate(net, xu, up);
                network->evaluate(net, xd, down);
                for (int t = 0; t < q; ++t) a(t, c) -= (up[net.slot[t]] - down[net.slot[t]]) / (2 * h);
            }
            Eigen::VectorXd outputs(q);
            for (int t = 0; t < q; ++t) outputs[t] = n[net.slot[t]];
            // This recovers M = J shift from a.
            const Eigen::MatrixXd m = Eigen::MatrixXd::Identity(q, q) - a;
            const Eigen::VectorXd r = outputs - previous;
            // The series is truncated after M^3. For a scalar M = 0.1 and r = 1 it adds 0.111,
            // where the full inverse would add 0.1111….
            const Eigen::VectorXd solved = outputs + (m + m * m + m * m * m) * r;
            std::copy(i, i + 4, expectedI);
            for (int t = 0; t < q; ++t) expectedI[net.slot[t]] = solved[t];
            linear->advance(block.linearLayout(), x, u, expectedI, next);

            double gotP[4], gotI[4], gotNext[8];
            std::copy(i, i + 4, gotI);
            linear->correctedNetworkStep(block.linearLayout(), net, shift, weights.data(), x, u, gotI, gotP, gotNext);
            // This tolerance is looser than the exact checks because the reference Jacobian comes
            // from finite differences. The 1e-3 floor keeps a bound when want is zero: 1e-10.
            const auto near = [](double got, double want) {
                return std::abs(got - want) <= 1e-7 * (1e-3 + std::abs(want));
            };
            // The pre-voltages come before any correction, so they must still match exactly.
            for (int r = 0; r < 4; ++r) ASSERT_EQ(gotP[r], p[r]) << name << " " << linear->name << " port " << r;
            for (int c = 0; c < I; ++c)
                ASSERT_PRED2(near, gotI[c], expectedI[c]) << name << " " << linear->name << " current " << c;
            for (int k = 0; k <= S; ++k)
                ASSERT_PRED2(near, gotNext[k], next[k]) << name << " " << linear->name << " row " << k;
        }
    }
}

} // namespace

TEST(LinearStep, TheWholeNetworkStepIsTheThreeRoutinesInTurn) {
    const auto pca = pcaNetwork();
    const auto plain = stdNetwork();
    ASSERT_EQ(pca->size(), 1u);
    ASSERT_EQ(plain->size(), 1u);
    // Blocks 1 to 3 run the masked network, so slot 1 must stay with the block's own current.
    ASSERT_EQ((*pca)[0].produced[1], 0u);
    checkWholeStep<Block1Circuit>("block 1", (*pca)[0]);
    checkWholeStep<Block2Circuit>("block 2", (*pca)[0]);
    checkWholeStep<Block3Circuit>("block 3", (*pca)[0]);
    checkWholeStep<Block4Circuit>("block 4", (*plain)[0]);
}

TEST(LinearStep, EveryBlockShapeOnEveryKernelMatchesTheMatrices) {
    // The block's matrices depend on the running rate, so the check runs at a low rate and a high
    // one.
    for (double rate : {44100.0, 768000.0}) {
        checkBlock<Block1Circuit>("block 1", rate);
        checkBlock<Block2Circuit>("block 2", rate);
        checkBlock<Block3Circuit>("block 3", rate);
        checkBlock<Block4Circuit>("block 4", rate);
    }
}

// A shape no block has takes the general routines, with the same results.
TEST(LinearStep, AnyOtherShapeTakesTheGeneralRoutines) {
    // The hand-built layout has 2 states, 1 input and 3 currents.
    LinearStepLayout layout;
    layout.states = 2;
    layout.inputs = 1;
    layout.currents = 3;
    layout.nextFitsOneVector = true;
    for (int k = 0; k < 6; ++k)
        for (int r = 0; r < 4; ++r) {
            // Only the first 3 pre rows (x0, x1, u) are nonzero. For row 0, p = 0·1 + 0.5·(-2) +
            // 1·3 = 2.
            layout.pre[k][r] = k < 3 ? 0.5 * k - r : 0.0;
            // Output 3 is left zero, so the fourth next row must come out zero.
            layout.next[k][r] = r < 3 ? 0.25 * k + r : 0.0;
        }
    const double x[2] = {1.0, -2.0}, u[1] = {3.0}, i[3] = {0.5, 0.25, -1.0};
    std::vector<const LinearStepKernel*> kernels = {&genericLinearStepKernel(2, 1, 3)};
    if (const LinearStepKernel* avx2 = avx2LinearStepKernel(2, 1, 3)) kernels.push_back(avx2);
    for (const LinearStepKernel* kernel : kernels) {
        double p[4], next[8];
        kernel->preVoltages(layout, x, u, p);
        kernel->advance(layout, x, u, i, next);
        // z follows the layout's row order: states, then inputs, then currents.
        const double z[6] = {x[0], x[1], u[0], i[0], i[1], i[2]};
        for (int r = 0; r < 4; ++r) {
            double ep = 0.0, en = 0.0;
            for (int k = 0; k < 3; ++k) ep += layout.pre[k][r] * z[k];
            // For row 0, the next value is 0.25·(0 - 2 + 6 + 1.5 + 1 - 5) = 0.375.
            for (int k = 0; k < 6; ++k) en += layout.next[k][r] * z[k];
            EXPECT_DOUBLE_EQ(p[r], ep) << kernel->name << " row " << r;
            EXPECT_DOUBLE_EQ(next[r], en) << kernel->name << " row " << r;
        }
    }
}

TEST(LinearStep, TheStepCorrectedForTheRateIsOneNewtonStepInSeriesOnTheNetwork) {
    const auto pca = pcaNetwork();
    const auto plain = stdNetwork();
    // Each block is checked under a random shift and under a rank-one shift.
    for (bool rankOne : {false, true}) {
        checkCorrectedStep<Block1Circuit>("block 1", (*pca)[0], rankOne);
        checkCorrectedStep<Block2Circuit>("block 2", (*pca)[0], rankOne);
        checkCorrectedStep<Block4Circuit>("block 4", (*plain)[0], rankOne);
    }
}
