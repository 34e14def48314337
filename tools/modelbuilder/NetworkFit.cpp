/*
 * Fits a network with one hidden layer and softsign units, a/(1+|a|), by Levenberg-Marquardt. All
 * parameters sit in one packed vector. pack, unpack and normalEquations must share its layout:
 * each hidden unit's input weights then its bias, then each output's hidden weights then its bias.
 * fitNetwork damps each Gauss-Newton step until the cost falls, and stops at the target rms, the
 * iteration limit or when progress stalls. fitGrowing tries hidden sizes in order, growing the
 * best net so far into the next size. Residuals come from FitData, which may treat a target at its
 * floor as met.
 */
#include "tools/modelbuilder/NetworkFit.h"

#include <Eigen/Cholesky>

#include <cmath>
#include <random>

namespace torvik::builder {
namespace {

// For example, n = 3, h = 16 and q = 4 give 16 × 4 + 4 × 17 = 132 parameters.
int parameterCount(const NetworkWeights& w) { return w.hidden() * (w.inputs() + 1) + w.outputs() * (w.hidden() + 1); }

Eigen::VectorXd pack(const NetworkWeights& w) {
    Eigen::VectorXd p(parameterCount(w));
    int k = 0;
    for (int i = 0; i < w.hidden(); ++i) {
        for (int j = 0; j < w.inputs(); ++j) p[k++] = w.W1(i, j);
        p[k++] = w.b1[i];
    }
    for (int o = 0; o < w.outputs(); ++o) {
        for (int i = 0; i < w.hidden(); ++i) p[k++] = w.W2(o, i);
        p[k++] = w.b2[o];
    }
    return p;
}

// This must mirror pack exactly, and w must already have the right sizes.
void unpack(const Eigen::VectorXd& p, NetworkWeights& w) {
    int k = 0;
    for (int i = 0; i < w.hidden(); ++i) {
        for (int j = 0; j < w.inputs(); ++j) w.W1(i, j) = p[k++];
        w.b1[i] = p[k++];
    }
    for (int o = 0; o < w.outputs(); ++o) {
        for (int i = 0; i < w.hidden(); ++i) w.W2(o, i) = p[k++];
        w.b2[o] = p[k++];
    }
}

// The network's outputs for every row of the inputs at once (N x q).
Eigen::MatrixXd evaluateRows(const NetworkWeights& w, const Eigen::MatrixXd& inputs) {
    // Each row is one input. The hidden activations are found for all rows at once before
    // softsign.
    Eigen::MatrixXd a = (inputs * w.W1.transpose()).rowwise() + w.b1.transpose();
    a = a.array() / (1.0 + a.array().abs());
    return (a * w.W2.transpose()).rowwise() + w.b2.transpose();
}

// This sum of squared residuals is the cost that the damped steps must lower.
double sumSquares(const NetworkWeights& w, const FitData& d) {
    const Eigen::MatrixXd y = evaluateRows(w, d.inputs);
    double s = 0.0;
    for (Eigen::Index r = 0; r < y.rows(); ++r)
        for (Eigen::Index o = 0; o < y.cols(); ++o) {
            const double e = d.residual(r, o, y(r, o));
            s += e * e;
        }
    return s;
}

// The Gauss-Newton normal equations JᵀJ and Jᵀr of the residuals, with respect to the packed
// parameters. The residuals of output o depend on the hidden layer and on o's own output weights
// only, so each output's rows form their products in a block of their own; this is where a fit
// spends its time.
void normalEquations(const NetworkWeights& w, const FitData& d, Eigen::MatrixXd& JtJ, Eigen::VectorXd& Jtr) {
    const int n = w.inputs(), h = w.hidden(), q = w.outputs();
    const Eigen::Index N = d.inputs.rows();
    // width covers the shared hidden parameters plus one output's own h + 1. For n = 3, h = 16
    // that is 64 + 17 = 81.
    const int hiddenParams = h * (n + 1), outputParams = h + 1, width = hiddenParams + outputParams;
    const int P = parameterCount(w);
    JtJ.setZero(P, P);
    Jtr.setZero(P);
    const Eigen::MatrixXd a = (d.inputs * w.W1.transpose()).rowwise() + w.b1.transpose();
    const Eigen::ArrayXXd den = 1.0 + a.array().abs();
    // ds is softsign's derivative, 1/(1+|a|)².
    const Eigen::MatrixXd s = a.array() / den, ds = 1.0 / (den * den);
    const Eigen::MatrixXd y = (s * w.W2.transpose()).rowwise() + w.b2.transpose();
    Eigen::MatrixXd A(N, width), block(width, width);
    Eigen::VectorXd r(N);
    for (int o = 0; o < q; ++o) {
        // Only the rows with a residual: a current that is off, and met by any output at or below
        // the clamp, adds nothing there (a grid current is off for most rows).
        Eigen::Index used = 0;
        for (Eigen::Index row = 0; row < N; ++row) {
            const double e = d.residual(row, o, y(row, o));
            if (e == 0.0 && d.floors.size() && d.targets(row, o) <= d.floors[o]) continue; // below the clamp
            r[used] = e;
            int k = 0;
            for (int i = 0; i < h; ++i) {
                // By the chain rule, the derivative through hidden unit i is W2(o,i)·ds. It is
                // multiplied by each input for W1 and used alone for b1.
                const double g = w.W2(o, i) * ds(row, i);
                for (int j = 0; j < n; ++j) A(used, k++) = g * d.inputs(row, j);
                A(used, k++) = g;
            }
            // The output's own weights have derivatives s for its weights and 1 for its bias.
            for (int i = 0; i < h; ++i) A(used, k++) = s(row, i);
            A(used, k) = 1.0;
            ++used;
        }
        const auto rows = A.topRows(used);
        block.setZero();
        // rankUpdate fills only the lower triangle with AᵀA. The next line mirrors it to the upper
        // half.
        if (used > 0) block.selfadjointView<Eigen::Lower>().rankUpdate(rows.transpose()); // Eigen needs a row
        block.triangularView<Eigen::StrictlyUpper>() = block.transpose();
        const Eigen::VectorXd g = rows.transpose() * r.head(used);
        const int at = hiddenParams + o * outputParams;
        // The hidden block is shared by every output and summed. Each output's own blocks are
        // written once, and the blocks between different outputs stay zero.
        JtJ.topLeftCorner(hiddenParams, hiddenParams) += block.topLeftCorner(hiddenParams, hiddenParams);
        JtJ.block(0, at, hiddenParams, outputParams) = block.topRightCorner(hiddenParams, outputParams);
        JtJ.block(at, 0, outputParams, hiddenParams) = block.bottomLeftCorner(outputParams, hiddenParams);
        JtJ.block(at, at, outputParams, outputParams) = block.bottomRightCorner(outputParams, outputParams);
        Jtr.head(hiddenParams) += g.head(hiddenParams);
        Jtr.segment(at, outputParams) = g.tail(outputParams);
    }
}

} // namespace

// W1 is scaled by 1.5/√n and W2 by 0.5/√h, and b2 starts at zero. The same seed gives the same
// weights.
NetworkWeights NetworkWeights::random(int n, int h, int q, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> g(0.0, 1.0);
    NetworkWeights w;
    w.W1.resize(h, n);
    w.b1.resize(h);
    w.W2.resize(q, h);
    w.b2.resize(q);
    for (int i = 0; i < h; ++i) {
        for (int j = 0; j < n; ++j) w.W1(i, j) = g(rng) * 1.5 / std::sqrt(double(n));
        w.b1[i] = g(rng);
    }
    for (int o = 0; o < q; ++o) {
        for (int i = 0; i < h; ++i) w.W2(o, i) = g(rng) * 0.5 / std::sqrt(double(h));
        w.b2[o] = 0.0;
    }
    return w;
}

// The first min(h, hidden()) units are kept. New units' output weights are shrunk a hundredfold,
// so the grown net starts near the old outputs. A smaller h drops units.
NetworkWeights NetworkWeights::grown(int h, std::uint32_t seed) const {
    NetworkWeights extra = random(inputs(), h, outputs(), seed);
    const int keep = std::min(h, hidden());
    extra.W1.topRows(keep) = W1.topRows(keep);
    extra.b1.head(keep) = b1.head(keep);
    extra.W2.leftCols(keep) = W2.leftCols(keep);
    extra.W2.rightCols(h - keep) *= 0.01;
    extra.b2 = b2;
    return extra;
}

Eigen::VectorXd NetworkWeights::evaluate(const Eigen::VectorXd& x) const {
    Eigen::VectorXd a = W1 * x + b1;
    for (Eigen::Index i = 0; i < a.size(); ++i) a[i] = a[i] / (1.0 + std::abs(a[i]));
    return W2 * a + b2;
}

// Every weight is rounded through float, to give the figures that float storage would give.
NetworkWeights NetworkWeights::roundedToFloat() const {
    NetworkWeights w = *this;
    auto round = [](Eigen::MatrixXd& m) { m = m.cast<float>().cast<double>(); };
    round(w.W1);
    round(w.W2);
    w.b1 = w.b1.cast<float>().cast<double>();
    w.b2 = w.b2.cast<float>().cast<double>();
    return w;
}

FitError measureFit(const NetworkWeights& w, const FitData& d) {
    FitError e;
    double sum = 0.0;
    const Eigen::MatrixXd y = evaluateRows(w, d.inputs);
    for (Eigen::Index r = 0; r < y.rows(); ++r) {
        for (Eigen::Index o = 0; o < y.cols(); ++o) {
            const double diff = d.residual(r, o, y(r, o));
            sum += diff * diff;
            e.max = std::max(e.max, std::abs(diff));
        }
    }
    // The rms divides by every target entry, N × q, including entries whose residual is zero.
    e.rms = std::sqrt(sum / double(d.targets.size()));
    return e;
}

FitResult fitNetwork(const FitData& data, NetworkWeights start, const FitOptions& options) {
    FitResult result;
    NetworkWeights& w = start;
    const double count = double(data.targets.size());
    double cost = sumSquares(w, data);
    // lambda is the damping. Large values give short gradient-like steps, small values
    // near-Gauss-Newton steps.
    double lambda = 1e-3;
    Eigen::MatrixXd JtJ;
    Eigen::VectorXd g;
    int it = 0;
    for (; it < options.maxIterations && std::sqrt(cost / count) > options.targetRms; ++it) {
        normalEquations(w, data, JtJ, g);
        const Eigen::VectorXd p = pack(w);
        bool improved = false;
        for (int attempt = 0; attempt < 12 && !improved; ++attempt) {
            Eigen::MatrixXd A = JtJ;
            // The diagonal is scaled by its own entries. The 1e-9 keeps a zero diagonal, from a
            // parameter with no effect, from staying singular.
            A.diagonal() += lambda * (JtJ.diagonal().array() + 1e-9).matrix();
            const Eigen::VectorXd step = A.ldlt().solve(-g);
            NetworkWeights trial = w;
            unpack(p + step, trial);
            const double trialCost = sumSquares(trial, data);
            if (std::isfinite(trialCost) && trialCost < cost) {
                w = trial;
                // Any lower cost is accepted. It counts as progress only if it drops by more than
                // 1e-12 of the cost; a smaller gain ends the fit.
                improved = cost - trialCost > 1e-12 * cost;
                cost = trialCost;
                // Success relaxes the damping by 3, down to a floor of 1e-12.
                lambda = std::max(lambda / 3.0, 1e-12);
                if (!improved) break;
            } else {
                // After 12 failures lambda has grown 4¹² ≈ 1.7e7 times, and the outer loop then
                // stops.
                lambda *= 4.0;
            }
        }
        if (!improved) break;
    }
    result.weights = w;
    result.error = measureFit(w, data);
    // it counts the iterations started, up to maxIterations.
    result.iterations = it;
    return result;
}

} // namespace torvik::builder

namespace torvik::builder {

FitResult fitGrowing(const FitData& data, const std::vector<int>& hiddenSizes, const NetworkWeights& warm,
                     const FitOptions& options, std::uint32_t seed) {
    const int n = int(data.inputs.cols()), q = int(data.targets.cols());
    FitResult best;
    bool haveBest = false;
    // The warm net is used only if its input and output counts match the data.
    const bool warmFits = warm.hidden() > 0 && warm.inputs() == n && warm.outputs() == q;
    for (int h : hiddenSizes) {
        if (warmFits && h < warm.hidden()) continue;
        const NetworkWeights start = warmFits && h == warm.hidden() ? warm
                                     : haveBest                     ? best.weights.grown(h, seed + h)
                                                                    : NetworkWeights::random(n, h, q, seed + h);
        FitResult fit = fitNetwork(data, start, options);
        // A larger size must cut the rms by 20 % to go on. With best 1e-3 and a new fit of 8.5e-4,
        // the new fit becomes best, but growth stops there.
        const bool worthIt = !haveBest || fit.error.rms < 0.8 * best.error.rms;
        if (!haveBest || fit.error.rms < best.error.rms) best = fit, haveBest = true;
        if (best.error.rms <= options.targetRms || !worthIt) break;
    }
    return best;
}

} // namespace torvik::builder
