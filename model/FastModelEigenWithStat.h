#pragma once

#include "model/FastModelEigen.h"
#include "model/RunningStatistics.h"

#include <cmath>

namespace torvik {

// Running statistics of the follower's plate current (port 1), which the editor reads to make the
// valves glow. A current that is not finite (its block restarts at once) counts as none, or the
// sums would stay so for ever.
struct PlateCurrentStatistics {
    RunningStatistics statistics;

    void watchPlateCurrent(double current) { statistics.push(std::isfinite(current) ? current : 0.0); }
    template <class Currents>
    void watchCurrents(const Currents& i) {
        watchPlateCurrent(i[1]);
    }
};

// The tone block, with the statistics of its follower's plate current.
template <class Model, class ST, int F, int G>
using FastModelEigenWithStat = FastModelEigen<Model, ST, F, G, PlateCurrentStatistics>;

} // namespace torvik
