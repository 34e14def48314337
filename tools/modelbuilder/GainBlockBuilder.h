#pragma once

#include "model/TubeFamily.h"
#include "modeldata/PCAModelFileF.h"
#include "tools/modelbuilder/TrainingPlan.h"
#include "tools/modelbuilder/Trajectories.h"

#include <vector>

namespace torvik::builder {

// Builds the "pca" file of block 1 or block 2: one position per gain step, each with one network
// trained on the pre-voltages the block visited at that gain (and points around them), solved
// exactly at the plan's rate. `tables` holds the operating-point table of each position.
// `trained` receives each position's network; when it already holds one per position (another
// rate's file of the block) each fit starts from that instead of from the neighbouring position.
PCAModelFileF buildGainBlock(int block, TubeFamily family, const std::vector<BlockTrace<4>>& tracesPerGain,
                             const std::vector<std::vector<double>>& tables, const TrainingPlan& plan,
                             std::vector<PositionReport>& reports, std::vector<NetworkWeights>& trained);

} // namespace torvik::builder
