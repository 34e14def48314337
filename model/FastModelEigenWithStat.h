#pragma once

#include "model/FastModelEigen.h"
#include "model/RunningStatistics.h"

namespace torvik {

// Running statistics of the follower's plate current (port 1), which the editor reads to make the
// valves glow.
struct PlateCurrentStatistics {
    RunningStatistics statistics;

    template <class Currents>
    void watchCurrents(const Currents& i) {
        statistics.push(i[1]);
    }
};

// The tone block, with the statistics of its follower's plate current.
template <class Model, class ST, int F, int G>
using FastModelEigenWithStat = FastModelEigen<Model, ST, F, G, PlateCurrentStatistics>;

} // namespace torvik
