/*
 * Builds the gain-block file: one position per gain step. Positions are trained in order, each
 * from the exactly solved samples of its own trace. When a resting point exists, the samples are
 * widened with a cloud around it and with the resting point itself. trained carries the weights
 * across files. When it holds one network per position, each position starts from its own earlier
 * weights and overwrites them. Otherwise each position starts from the previous position's fit and
 * is appended.
 */
#include "tools/modelbuilder/GainBlockBuilder.h"

#include "model/BlockTypes.h"
#include "model/ExactBlock.h"
#include "tools/modelbuilder/NetworkRecords.h"
#include "tools/modelbuilder/PcaPosition.h"
#include "tools/modelbuilder/PcaTraining.h"

#include <algorithm>
#include <random>

namespace torvik::builder {
namespace {

template <class Circuit>
PCAModelFileF buildWith(const char* name, TubeFamily family, const std::vector<BlockTrace<4>>& traces,
                        const std::vector<std::vector<double>>& tables, const TrainingPlan& plan,
                        std::vector<PositionReport>& reports, std::vector<NetworkWeights>& trained) {
    // Only an exact count of one network per position counts as an earlier file.
    const bool fromEarlierFile = trained.size() == GainPot::kPositions;
    PCAModelFileF file;
    file.allocateGroups(1);
    PCAModelGroup& group = file.groups[0];
    group.positionCount = GainPot::kPositions;
    group.tableLength = static_cast<uint32_t>(tables[0].size());
    NetworkWeights previous;
    double previousRms = 0.0;
    for (unsigned g = 0; g < GainPot::kPositions; ++g) {
        ExactBlock<Circuit> block;
        block.setTubeFamily(family);
        block.setPosition(g);
        bool reaches[4];
        currentsReaching(block, reaches);
        const PcaLayout layout = choosePcaLayout(traces[g], reaches);
        // The seed is offset by g, so each gain step draws its own samples.
        PcaSamples samples = solvePcaSamples(block, traces[g], plan, plan.seed + g);
        std::array<double, 4> restP, restI;
        const bool rests = restingPoint(tables[g], plan.rates.front(), restP, restI);
        const RestingCurrents rest{restP, restI};
        if (rests) {
            block.setRunningRate(plan.rates.front());
            // The cloud has a quarter as many points as the solved samples. Its seed is plan.seed
            // + 100 + g, which differs from the sample seed plan.seed + g.
            addRestingCloud(block, traces[g], restP, restI, int(samples.p.size() / 4), 0.05, plan.seed + 100 + g,
                            samples);
        }
        appendRestingPoint(samples, tables[g], plan.rates.front(), int(samples.p.size() / 20));
        PositionReport report;
        report.block = name;
        report.position = g;
        // A warm start from the neighbour that ends clearly worse than the neighbour did is stuck
        // in a poorer minimum than the circuit's change explains: then a fresh start gets its
        // chance too.
        TrainingPlan positionPlan = plan;
        // The restart threshold is capped at 1.5 times the previous position's rms: a previous rms
        // of 1e-4 caps it at 1.5e-4. This applies only to neighbour warm starts.
        if (previousRms > 0.0 && !fromEarlierFile)
            positionPlan.restartAboveRms = std::min(plan.restartAboveRms, 1.5 * previousRms);
        // At g = 0 without an earlier file, previous is a default NetworkWeights.
        const TrainedPcaNet net = trainPcaNet(layout, samples, positionPlan, fromEarlierFile ? trained[g] : previous,
                                              report, rests ? &rest : nullptr);
        previous = net.weights;
        if (fromEarlierFile) trained[g] = net.weights;
        else trained.push_back(net.weights);
        previousRms = report.rmsNormalised;
        group.positions.push_back(pcaPositionRecord(layout, {net.record}, tables[g]));
        reports.push_back(report);
    }
    return file;
}

} // namespace

// Block 1 builds from Block1Circuit as "b1". Any other number builds block 2.
PCAModelFileF buildGainBlock(int block, TubeFamily family, const std::vector<BlockTrace<4>>& traces,
                             const std::vector<std::vector<double>>& tables, const TrainingPlan& plan,
                             std::vector<PositionReport>& reports, std::vector<NetworkWeights>& trained) {
    if (block == 1) return buildWith<Block1Circuit>("b1", family, traces, tables, plan, reports, trained);
    return buildWith<Block2Circuit>("b2", family, traces, tables, plan, reports, trained);
}

} // namespace torvik::builder
