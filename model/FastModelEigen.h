#pragma once

#include "model/ChainRun.h"
#include "model/LinearStep.h"
#include "model/LoadResult.h"
#include "model/ModelFileNames.h"
#include "model/NodalMatrices.h"
#include "model/OperatingPoint.h"
#include "model/PotKind.h"
#include "model/SolverTraits.h"
#include "modeldata/ModelFileChecks.h"
#include "modeldata/ModelFileF.h"
#include "modeldata/NetworkSet.h"
#include "modeldata/NeuralNet.h"
#include "modeldata/PCAModelFileF.h"
#include "modeldata/PackedNet.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace torvik {

// What a block records of its currents each step: nothing, unless a block says otherwise.
struct NoCurrentWatch {
    template <class Currents>
    void watchCurrents(const Currents&) {}
};

// A block whose port currents come from the neural networks of its model data file.
//   F = 1: "pca" file, projected features, bipolar networks, masked outputs (blocks 1 to 3);
//   F = 0: "std" file, the two pre-voltages as inputs, unipolar network (block 4).
//   G = 1: always the first network of the selected position; G = 0: chosen per sample by box.
//   Watch: sees the currents of every step (watchCurrents), after they are formed.
template <class Model, class ST, int F, int G, class Watch = NoCurrentWatch>
class FastModelEigen : public Model, public Watch {
public:
    static constexpr int S = ST::S, U = ST::U, V = ST::V, I = ST::I;
    static constexpr bool kPca = F == 1;
    using File = std::conditional_t<kPca, PCAModelFileF, ModelFileF>;
    using Point = OperatingPoint<V, I, S>;
    static constexpr unsigned kTableEntryLength = 1 + Point::kTableValues;

    static_assert(!kPca || V == 4, "projected features are formed from four candidate values");
    static_assert(kPca || (V == 2 && I == 2), "the plain file's networks take two inputs and give two outputs");

    FastModelEigen() : file_(std::make_shared<File>()) {}

    // Reads a model data file and builds its networks. A file that cannot be opened, is cut
    // short or does not fit this block is refused and the block keeps what it had. After a
    // successful load a position must be applied before the next step. `fileRate` is the running
    // rate whose port equations the file's networks hold (blocks 1, 2 and 4 correct for any other).
    LoadResult loadModel(const std::string& path, double fileRate = kSharedFileRate) {
        // Opening a pipe or a device could wait for ever, or never end.
        std::error_code ec;
        const auto type = std::filesystem::status(path, ec).type();
        if (type != std::filesystem::file_type::regular && type != std::filesystem::file_type::not_found)
            return LoadResult::refused(path + ": not a regular file");
        auto candidate = std::make_unique<File>();
        if (!candidate->openForReading(path)) return LoadResult::refused("cannot open " + path);
        candidate->readAll();
        candidate->close();
        std::string problem;
        if constexpr (kPca) problem = checkPcaModelFile(*candidate, kTableEntryLength);
        else problem = checkStdModelFile(*candidate, kTableEntryLength);
        if (!problem.empty()) return LoadResult::refused(path + ": " + problem);
        const std::size_t positions = candidate->groups[0].positions.size();
        if (positions != Model::kPositions)
            return LoadResult::refused(path + ": " + std::to_string(positions) + " positions, the block needs " +
                                       std::to_string(Model::kPositions) + positionsMeaning());
        std::shared_ptr<const PackedNetworkSet> nets =
            PackedNetworkSet::pack(*candidate, buildNetworks(*candidate, outputMask()));
        if (nets->empty()) return LoadResult::refused(path + ": no usable networks");
        adopt(std::shared_ptr<const File>(std::move(candidate)), std::move(nets), fileRate);
        return LoadResult::accepted();
    }

    // Takes the model another block of the same kind loaded (read-only, so both keep one copy).
    // As after a load, a position must be applied before the next step.
    void shareModelOf(const FastModelEigen& other) {
        if (other.networksLoaded_) adopt(other.file_, other.nets_, other.fileRate_);
    }

    void setSampleRate(double r) {
        if (r == this->sampleRate()) return; // a stored NaN compares unequal
        this->setRunningRate(r);
        updatePortShift();
        restorePending_ = true;
        if (positionSelected_) applyOperatingPoint();
    }

    void setGainPosition(unsigned k) {
        static_assert(Model::kPot == PotKind::Gain, "only the gain blocks have a gain pot");
        changePosition(k);
    }
    void applyPosition() {
        static_assert(Model::kPot == PotKind::None, "only the block without a pot takes position 0");
        changePosition(0);
    }
    void setTonePosition(unsigned t) {
        static_assert(Model::kPot == PotKind::Tone, "only the tone block has a tone index");
        changePosition(t);
    }

    // Gain and tone changes arrive while audio runs. The request is handed over without locking
    // and taken on the audio thread by takePositionRequest, which the chain calls before each run
    // of samples (not each sample); taking it allocates nothing.
    void requestPosition(unsigned k) {
        static_assert(Model::kPot != PotKind::None, "only a block with a pot changes position");
        pendingPosition_.store(static_cast<long>(k), std::memory_order_release);
    }
    // A request not yet taken is dropped (a reconfiguration that reads the pots afresh comes next).
    void dropPositionRequest() { pendingPosition_.store(-1, std::memory_order_release); }
    void takePositionRequest() {
        if constexpr (Model::kPot != PotKind::None) {
            if (pendingPosition_.load(std::memory_order_relaxed) >= 0) {
                const long k = pendingPosition_.exchange(-1, std::memory_order_acquire);
                if (k >= 0) changePosition(static_cast<unsigned>(k));
            }
        }
    }

    // One sample through the block on its own (a chain's run of passes steps its blocks in the
    // run kernel, with the same arithmetic).
    void step() {
        if (!runSelected_) {
            this->y[0] = 0.0;
            return;
        }
        guardInput();
        if constexpr (takesWholeStep()) {
            wholeNetworkStep();
        } else {
            computePreVoltages();
            computeCurrents();
        }
        this->watchCurrents(this->i);
        if constexpr (!takesWholeStep()) advanceStateAndOutput();
        guardState();
    }

    // The block as a chain's run of passes steps it (ChainRunKernel), from its present position;
    // valid until the next position, load or rate change.
    BlockRun runView() {
        BlockRun r;
        r.layout = &this->linearLayout();
        if constexpr (takesWholeStep()) {
            r.net = &(*nets_)[run_.start];
        } else {
            r.net = &(*nets_)[lastUsed_];
            if (kPca && run_.length > 1) {
                r.choose = &chooseByBox;
                r.block = this;
            }
        }
        if (shifting_) {
            r.shiftColumns = shiftColumns_;
            r.shiftWeights = shiftWeights_.data();
        }
        r.x = this->x.data();
        r.u = this->u.data();
        r.i = this->i.data();
        r.p = this->p.data();
        r.y = this->y.data();
        return r;
    }

    // Runs on the plain instruction set whatever the processor has (the tests compare both).
    void useGenericInstructions() {
        kernel_ = &genericPackedNetKernel();
        linear_ = &genericLinearStepKernel(S, ST::U, I);
    }

    // A state that stopped being finite would stay so for ever: restart from the held point.
    void guardState() {
        double check = this->y[0];
        for (int k = 0; k < S; ++k) check += this->x[k];
        if (std::isfinite(check)) return;
        restoreHeldPoint();
        this->computeOutput();
        if (!std::isfinite(this->y[0])) this->y[0] = 0.0;
    }

    bool networksLoaded() const { return networksLoaded_; }
    bool positionSelected() const { return positionSelected_; }
    // Loaded and given a position since the last load: the block can step.
    bool isReady() const { return runSelected_; }
    unsigned position() const { return position_; }
    unsigned positionCount() const { return recordCount(); }
    const Point& heldOperatingPoint() const { return held_; }
    const File& modelFile() const { return *file_; }
    std::size_t networkCount() const { return nets_->size(); }
    bool sharesModelWith(const FastModelEigen& other) const { return nets_ == other.nets_; }
    // The running rate whose port equations the loaded networks hold.
    double fileRate() const { return fileRate_; }
    // Running at a rate other than the file's, so each step corrects for the port impedances.
    bool correctsForRate() const { return shifting_; }
    // The loaded file holds a resting point for `rate` (checked on its first position; the builder
    // writes every position's for each rate the file serves).
    bool restsAt(double rate) const { return recordCount() > 0 && restingEntry(0, rate) != nullptr; }
    unsigned lastUsedNetwork() const { return lastUsed_; }

protected:
    void computePreVoltages() {
        double p[LinearStepLayout::kPreRows];
        linear_->preVoltages(this->linearLayout(), this->x.data(), this->u.data(), p);
        for (int r = 0; r < V; ++r) this->p[r] = p[r];
    }

    // A block whose network is fixed by its position runs its pre-voltages, network (corrected for
    // the rate where its file holds another's) and state update as one kernel call.
    static constexpr bool takesWholeStep() { return G == 1; }

    void wholeNetworkStep() {
        double p[LinearStepLayout::kPreRows];
        double next[LinearStepLayout::kNextRows];
        const PackedNet& net = (*nets_)[run_.start];
        if (shifting_)
            linear_->correctedNetworkStep(this->linearLayout(), net, shiftColumns_, shiftWeights_.data(),
                                          this->x.data(), this->u.data(), this->i.data(), p, next);
        else linear_->networkStep(this->linearLayout(), net, this->x.data(), this->u.data(), this->i.data(), p, next);
        for (int r = 0; r < V; ++r) this->p[r] = p[r];
        for (int k = 0; k < S; ++k) this->x[k] = next[k];
        this->y[0] = next[S];
    }

    void advanceStateAndOutput() {
        double next[LinearStepLayout::kNextRows];
        linear_->advance(this->linearLayout(), this->x.data(), this->u.data(), this->i.data(), next);
        for (int k = 0; k < S; ++k) this->x[k] = next[k];
        this->y[0] = next[S];
    }

    static const char* positionsMeaning() {
        if constexpr (Model::kPot == PotKind::Gain) return " (one per gain step)";
        else if constexpr (Model::kPot == PotKind::Tone) return " (one per treble, middle and bass setting)";
        else return "";
    }

    void guardInput() {
        double& u0 = this->u[0];
        if (std::isnan(u0)) u0 = 0.0;
        else if (std::abs(u0) > kMaxBlockInputVolts) u0 = std::copysign(kMaxBlockInputVolts, u0);
    }

    // New networks rest elsewhere (another tube family, another rate's file): the state restarts
    // from their own resting point once a position is applied, or it would settle out as a thump.
    void adopt(std::shared_ptr<const File> file, std::shared_ptr<const PackedNetworkSet> nets, double fileRate) {
        file_ = std::move(file);
        nets_ = std::move(nets);
        fileRate_ = fileRate;
        networksLoaded_ = true;
        runSelected_ = false;
        restorePending_ = true;
    }

    // A file answers for the port impedances K0 of its own rate; at another rate the block's step
    // corrects the network's input for K - K0 (LinearStepKernel::correctedNetworkStep). Only a block
    // whose network its position fixes does, so the correction is part of its whole step.
    static constexpr bool kSharedAcrossRates = Model::kPot != PotKind::None;
    static_assert(!kSharedAcrossRates || G == 1, "a file shared across rates holds one network per position");

    void updatePortShift() {
        if constexpr (kSharedAcrossRates) {
            const double rate = this->sampleRate();
            shifting_ = rate != fileRate_ && std::isfinite(rate);
            if (!shifting_) return;
            NodalMatrices shared;
            buildNodalMatrices(this->netlist(), fileRate_, shared);
            for (int r = 0; r < V; ++r)
                for (int c = 0; c < I; ++c) shiftColumns_[c][r] = this->K(r, c) - shared.K(r, c);
            updateShiftWeights();
        }
    }

    void updateShiftWeights() {
        if (shifting_ && runSelected_)
            fillCurrentShiftWeights((*nets_)[run_.start], shiftColumns_, shiftWeights_.data());
    }

    const PackedNet& chooseNetwork(const double* inputs) {
        if constexpr (kPca && G == 0) {
            if (run_.length > 1) {
                projectFeatures(positionData_, inputs, features_);
                const PackedNetworkSet& nets = *nets_;
                for (unsigned r = run_.start; r < run_.start + run_.length; ++r)
                    if (nets[r].boxContains(features_)) {
                        lastUsed_ = r;
                        break;
                    }
            }
            return (*nets_)[lastUsed_];
        } else {
            return (*nets_)[run_.start];
        }
    }

    static const PackedNet& chooseByBox(void* block, const double* p) {
        return static_cast<FastModelEigen*>(block)->chooseNetwork(p);
    }

    void computeCurrents() {
        double* currents = this->i.data();
        double x[4] = {};
        for (int r = 0; r < V; ++r) x[r] = this->p[r];
        const PackedNet& net = chooseNetwork(x);
        double slots[4];
        kernel_->evaluate(net, x, slots);
        for (int c = 0; c < I; ++c)
            if (net.produced[c] != 0) currents[c] = slots[c];
    }

    void changePosition(unsigned k) {
        if (!networksLoaded_) return;
        k = std::min(k, recordCount() - 1);
        if constexpr (kPca) selectPosition(positionData_, *file_, k);
        else stdOutputMask_[0] = stdOutputMask_[1] = 1;
        positionSelected_ = true;
        position_ = k;
        run_ = runOfPosition(*file_, k);
        lastUsed_ = run_.start;
        runSelected_ = true;
        this->setPotSections(k);
        this->rebuildMatrices();
        updatePortShift();
        applyOperatingPoint();
    }

    // Takes the resting point of the present position and rate. After a load or a rate change the
    // state restarts there. On a position change (a pot turned while audio runs) the state keeps
    // its distance from rest: it moves by the change of resting point, so the signal carries on and
    // silence stays silent (each position's networks rest a little apart).
    void applyOperatingPoint() {
        const Point previous = held_;
        if (const double* entry = restingEntry(position_, this->sampleRate())) {
            const double* v = entry + 1;
            std::copy(v, v + V, held_.p.begin());
            std::copy(v + V, v + V + I, held_.i.begin());
            std::copy(v + V + I, v + V + I + S, held_.x.begin());
        }
        if (restorePending_) {
            restorePending_ = false;
            restoreHeldPoint();
        } else {
            for (int k = 0; k < S; ++k) this->x[k] += held_.x[k] - previous.x[k];
            const uint8_t* mask = outputMask();
            for (int j = 0; j < I; ++j)
                this->i[j] = mask[j] == 1 ? this->i[j] + (held_.i[j] - previous.i[j]) : held_.i[j];
        }
    }

    // The operating-point table entry of a position for a running rate, or null.
    const double* restingEntry(unsigned position, double rate) const {
        const std::vector<double>& table = file_->groups[0].positions[position].table;
        const std::size_t entries = table.empty() ? 0 : static_cast<std::size_t>(table[0]);
        for (std::size_t e = 0; e < entries; ++e) {
            const double* entry = table.data() + 1 + e * kTableEntryLength;
            if (entry[0] == rate) return entry;
        }
        return nullptr;
    }

    void restoreHeldPoint() {
        for (int k = 0; k < V; ++k) this->p[k] = held_.p[k];
        for (int k = 0; k < I; ++k) this->i[k] = held_.i[k];
        for (int k = 0; k < S; ++k) this->x[k] = held_.x[k];
    }

    unsigned recordCount() const {
        return file_->groups.empty() ? 0u : static_cast<unsigned>(file_->groups[0].positions.size());
    }

    const uint8_t* outputMask() const {
        if constexpr (kPca) return positionData_.outputMask;
        else return stdOutputMask_;
    }

    std::shared_ptr<const File> file_;
    std::shared_ptr<const PackedNetworkSet> nets_ = std::make_shared<PackedNetworkSet>();
    const PackedNetKernel* kernel_ = &activePackedNetKernel();
    const LinearStepKernel* linear_ = &activeLinearStepKernel(S, ST::U, I);
    alignas(32) double shiftColumns_[4][4] = {}; // K - K0 by column, padded with zeros to 4 x 4
    std::vector<double> shiftWeights_ = std::vector<double>(64 * 16);
    PositionData positionData_;
    uint8_t stdOutputMask_[2] = {1, 1};
    NetworkRun run_;
    unsigned lastUsed_ = 0;
    double features_[4] = {};
    bool shifting_ = false;
    double fileRate_ = kSharedFileRate;
    Point held_;
    unsigned position_ = 0;
    bool networksLoaded_ = false;
    bool positionSelected_ = false;
    // After a rate change or a load the state goes to the held operating point when the next
    // position is applied.
    bool restorePending_ = true;
    bool runSelected_ = false;
    std::atomic<long> pendingPosition_{-1};
};

} // namespace torvik
