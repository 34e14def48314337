#pragma once

#include "model/FastModelEigen.h"
#include "model/RunningStatistics.h"

namespace torvik {

// The tone block with running statistics of the follower's plate current (port 1), which the
// editor reads to make the valves glow.
template <class Model, class ST, int F, int G>
class FastModelEigenWithStat : public FastModelEigen<Model, ST, F, G> {
    using Base = FastModelEigen<Model, ST, F, G>;

public:
    RunningStatistics statistics;

    void step() {
        this->beginStep();
        stepCurrents();
        this->finishStep();
    }

    void stepCurrents() {
        if (!this->runSelected_) return;
        Base::stepCurrents();
        statistics.push(this->i[1]);
    }
};

} // namespace torvik
