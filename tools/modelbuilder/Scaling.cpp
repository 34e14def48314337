/*
 * Maps training features onto [-1, 1] and target currents onto network output units, keeping every
 * bound in single precision. Output columns that never go negative are flagged, so fits can floor
 * them at zero current through floors().
 */
#include "tools/modelbuilder/Scaling.h"

#include <cmath>

namespace torvik::builder {
namespace {

// Steps one float past the nearest float, so down(v) < v < up(v). A bound stored as a float then
// never cuts off a value it should contain.
float down(double v) { return std::nextafter(static_cast<float>(v), -INFINITY); }
float up(double v) { return std::nextafter(static_cast<float>(v), INFINITY); }

} // namespace

InputScale InputScale::spanning(const Eigen::MatrixXd& f, double margin) {
    InputScale s;
    for (Eigen::Index c = 0; c < f.cols(); ++c) {
        const double lo = f.col(c).minCoeff(), hi = f.col(c).maxCoeff();
        // The second term keeps a constant column from giving hi equal to lo, which normalise
        // divides by. With margin 0.02, a column from 2 to 4 gets bounds just outside 1.96 and
        // 4.04.
        const double pad = std::max(margin * (hi - lo), 1e-9 * (1.0 + std::abs(lo) + std::abs(hi)));
        s.lo.push_back(down(lo - pad));
        s.hi.push_back(up(hi + pad));
    }
    return s;
}

Eigen::MatrixXd InputScale::normalise(const Eigen::MatrixXd& f) const {
    Eigen::MatrixXd out(f.rows(), f.cols());
    for (Eigen::Index c = 0; c < f.cols(); ++c) {
        const double lo = this->lo[c], hi = this->hi[c];
        out.col(c) = (2.0 * (f.col(c).array() - lo) / (hi - lo) - 1.0).matrix();
    }
    return out;
}

namespace {
// Exact solves leave currents of an off valve at tiny values of either sign.
bool neverNegative(double lo) { return lo > -1e-12; }
} // namespace

OutputScale OutputScale::bipolar(const Eigen::MatrixXd& t, double margin) {
    OutputScale s;
    for (Eigen::Index c = 0; c < t.cols(); ++c) {
        const double lo = t.col(c).minCoeff(), hi = t.col(c).maxCoeff();
        if (neverNegative(lo)) {
            // Zero current then lies exactly one span below outMin, where bipolar decoding puts
            // -1. For example, hi 2e-3 with margin 0.05 gives outMin 1.05e-3 and outMax 2.1e-3.
            const float half = up(std::max(0.5 * hi * (1.0 + margin), 1e-7));
            s.outMin.push_back(half);
            s.outMax.push_back(2.0f * half); // exact: outMin - (outMax - outMin) = 0
            s.zeroFloor.push_back(true);
            continue;
        }
        const double centre = 0.5 * (lo + hi);
        const double half = std::max(0.5 * (hi - lo) * (1.0 + margin), 1e-7);
        s.outMin.push_back(static_cast<float>(centre));
        s.outMax.push_back(up(double(s.outMin.back()) + half));
        s.zeroFloor.push_back(false);
    }
    return s;
}

OutputScale OutputScale::unipolar(const Eigen::MatrixXd& t, double margin) {
    OutputScale s;
    for (Eigen::Index c = 0; c < t.cols(); ++c) {
        const double lo = t.col(c).minCoeff(), hi = t.col(c).maxCoeff();
        const double pad = std::max(margin * (hi - lo), 1e-7);
        const bool zero = neverNegative(lo);
        s.outMin.push_back(zero ? 0.0f : down(lo - pad));
        s.outMax.push_back(up(hi + pad));
        s.zeroFloor.push_back(zero);
    }
    return s;
}

Eigen::VectorXd OutputScale::floors(bool bipolarDecoding) const {
    Eigen::VectorXd f(outMin.size());
    for (std::size_t o = 0; o < outMin.size(); ++o)
        f[o] = zeroFloor[o] ? (bipolarDecoding ? -1.0 : 0.0) + 1e-7 : -INFINITY;
    return f;
}

Eigen::MatrixXd OutputScale::normalise(const Eigen::MatrixXd& t) const {
    Eigen::MatrixXd out(t.rows(), t.cols());
    for (Eigen::Index c = 0; c < t.cols(); ++c)
        out.col(c) = ((t.col(c).array() - double(outMin[c])) / range(int(c))).matrix();
    return out;
}

} // namespace torvik::builder
