// Every file of the generated model data set passes the blocks' own checks and gives each block
// a position.
#include "model/ChainFiles.h"
#include "model/ModelChain.h"
#include "model/ModelFileNames.h"
#include "model/PotLaws.h"
#include "tools/modelbuilder/Fidelity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <dirent.h>
#include <memory>
#include <string>
#include <vector>

namespace torvik {
namespace {

std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

bool contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

TEST(ModelSet, EveryFileLoadsIntoItsBlock) {
    const std::string dir = TORVIK_MODEL_SET_DIR;
    const auto names = filesIn(dir);
    ASSERT_FALSE(names.empty()) << "no model set in " << dir;
    auto chain = std::make_unique<ModelChain>();
    int blocks[5] = {};
    for (const std::string& name : names) {
        const std::string path = dir + "/" + name;
        LoadResult r;
        if (contains(name, "_b1_")) r = chain->b1().loadModel(path), chain->b1().setGainPosition(16), ++blocks[1];
        else if (contains(name, "_b2_")) r = chain->b2().loadModel(path), chain->b2().setGainPosition(0), ++blocks[2];
        else if (contains(name, "_b3_")) r = chain->b3().loadModel(path), chain->b3().applyPosition(), ++blocks[3];
        else if (contains(name, "_b4_"))
            r = chain->b4().loadModel(path), chain->b4().setTonePosition(3374), ++blocks[4];
        else ADD_FAILURE() << "unexpected file " << name;
        EXPECT_TRUE(r.ok) << r.message;
    }
    for (int b = 1; b <= 4; ++b) EXPECT_GE(blocks[b], 1) << "no file for block " << b;
    EXPECT_EQ(chain->b1().positionCount(), 17u);
    EXPECT_EQ(chain->b2().positionCount(), 17u);
    EXPECT_EQ(chain->b4().positionCount(), 3375u);
    EXPECT_TRUE(chain->isReady());
}

// The stereo path interleaves the passes of both channels' chains; each channel must come out
// exactly as it does on its own, at the files' own rate and at a rate with the port correction,
// with a tone change on the way.
TEST(ModelSet, PairedChainsEqualChainsRunAlone) {
    const std::string dir = TORVIK_MODEL_SET_DIR;
    for (long rate : {44100L, 96000L}) {
        std::unique_ptr<ModelChain> chains[4];
        for (auto& c : chains) {
            c = std::make_unique<ModelChain>();
            ASSERT_TRUE(c->b1().loadModel(modelFilePath(dir, TubeFamily::Fresh, 1)).ok);
            ASSERT_TRUE(c->b2().loadModel(modelFilePath(dir, TubeFamily::Fresh, 2)).ok);
            ASSERT_TRUE(c->b3().loadModel(modelFilePath(dir, TubeFamily::Fresh, 3, rate)).ok) << rate;
            ASSERT_TRUE(c->b4().loadModel(modelFilePath(dir, TubeFamily::Fresh, 4)).ok);
            c->setSampleRate(double(rate));
            c->b1().setGainPosition(12);
            c->b2().setGainPosition(12);
            c->b3().applyPosition();
            c->b4().setTonePosition(TonePots::index(7, 7, 7));
        }
        ASSERT_TRUE(chains[0]->isReady());
        constexpr int kLength = 6000, kRun = 500;
        std::vector<double> pairedL(kLength), pairedR(kLength);
        for (int n = 0; n < kLength; ++n) {
            pairedL[n] = 1.5 * std::sin(0.013 * n) * std::sin(0.0007 * n);
            pairedR[n] = 0.3 * std::sin(0.029 * n);
        }
        std::vector<double> aloneL = pairedL, aloneR = pairedR;
        for (int start = 0; start < kLength; start += kRun) {
            if (start == kLength / 2)
                for (auto& c : chains) c->b4().requestPosition(TonePots::index(12, 3, 9));
            ModelChain::processPair(*chains[0], pairedL.data() + start, *chains[1], pairedR.data() + start, kRun);
            chains[2]->process(aloneL.data() + start, kRun);
            chains[3]->process(aloneR.data() + start, kRun);
        }
        for (int n = 0; n < kLength; ++n) {
            ASSERT_EQ(pairedL[n], aloneL[n]) << rate << " left " << n;
            ASSERT_EQ(pairedR[n], aloneR[n]) << rate << " right " << n;
        }
        EXPECT_GT(std::abs(pairedL[kLength - 100] - pairedR[kLength - 100]), 1e-3);
    }
}

// Put at rest (as after a load or a rate change), the network chain stays there: the files'
// resting points are its own, not only close to the exact circuit's, so nothing settles out as
// a thump at the output.
TEST(ModelSet, ANetworkChainAtRestMakesNoSound) {
    const std::string dir = TORVIK_MODEL_SET_DIR;
    // The files the plug-in takes at each rate (48 kHz has its own for blocks 1, 2 and 4), and the
    // shared files, which stand in when a rate's own file is refused.
    for (bool sharedFiles : {false, true})
        for (long rate : {44100L, 48000L, 96000L})
            for (unsigned gain : {0u, 8u, 16u}) {
                const std::string what = std::string(sharedFiles ? "shared files, " : "") + std::to_string(rate) +
                                         " Hz, gain " + std::to_string(gain);
                auto chain = std::make_unique<ModelChain>();
                ASSERT_EQ(loadChainAtRate(*chain, dir, TubeFamily::Fresh, double(rate), gain, TonePots::index(7, 7, 7)),
                          "");
                if (sharedFiles) {
                    ASSERT_TRUE(chain->b1().loadModel(modelFilePath(dir, TubeFamily::Fresh, 1)).ok);
                    ASSERT_TRUE(chain->b2().loadModel(modelFilePath(dir, TubeFamily::Fresh, 2)).ok);
                    ASSERT_TRUE(chain->b4().loadModel(modelFilePath(dir, TubeFamily::Fresh, 4)).ok);
                    chain->b1().setGainPosition(gain);
                    chain->b2().setGainPosition(gain);
                    chain->b4().setTonePosition(TonePots::index(7, 7, 7));
                }
                double loudest = 0.0;
                for (int n = 0; n < 4000; ++n) loudest = std::max(loudest, std::abs(chain->processSample(0.0)));
                EXPECT_LT(loudest, 1e-6) << "volts out, " << what;
                // Pots turned while it rests: each position's networks rest a little apart, and the
                // chain moves with them.
                for (unsigned turned : {16u - gain, 5u}) {
                    chain->b1().setGainPosition(turned);
                    chain->b2().setGainPosition(turned);
                    chain->b4().requestPosition(TonePots::index(turned % 15, 3, 11));
                    for (int n = 0; n < 4000; ++n) loudest = std::max(loudest, std::abs(chain->processSample(0.0)));
                    EXPECT_LT(loudest, 1e-6) << "volts out, " << what << ", turned to " << turned;
                }
            }
}

// The fidelity measurement can run any blocks exactly in place of their networks: with none by
// network it compares the exact chain with itself, and each block's network alone stays close.
TEST(ModelSet, FidelityOfSingleBlocksAgainstTheExactChain) {
    builder::FidelityCase c;
    c.seconds = 0.2;
    c.networkBlocks = 0;
    EXPECT_EQ(builder::measureFidelity(TORVIK_MODEL_SET_DIR, TubeFamily::Fresh, c).errorToSignalDb, -INFINITY);
    for (unsigned block = 1; block <= 4; ++block) {
        c.networkBlocks = 1u << (block - 1);
        for (int after : {int(block), 4}) {
            c.compareAfterBlock = after;
            const builder::FidelityResult r = builder::measureFidelity(TORVIK_MODEL_SET_DIR, TubeFamily::Fresh, c);
            EXPECT_TRUE(r.problem.empty()) << r.problem;
            EXPECT_LT(r.errorToSignalDb, -25.0) << "block " << block << " compared after block " << after;
        }
    }
}

// Blocks 1, 2 and 4 have a shared file for every rate, although their port impedances move with
// it, and files of their own for 48 kHz: there a block stays about as close to the exact solve as
// at the shared file's rate, and at an oversampled rate, where the shared file is corrected for
// the rate, within -30 dB.
TEST(ModelSet, BlockFilesHoldTheirAccuracyAtOtherRates) {
    for (unsigned block : {1u, 2u, 4u})
        for (unsigned gain : {0u, 8u}) {
            builder::FidelityCase c;
            c.seconds = 0.3;
            c.gain = gain;
            c.networkBlocks = 1u << (block - 1);
            c.compareAfterBlock = int(block);
            c.rate = kSharedFileRate;
            const double own = builder::measureFidelity(TORVIK_MODEL_SET_DIR, TubeFamily::Fresh, c).errorToSignalDb;
            for (double rate : {48000.0, 96000.0}) {
                c.rate = rate;
                const double other =
                    builder::measureFidelity(TORVIK_MODEL_SET_DIR, TubeFamily::Fresh, c).errorToSignalDb;
                EXPECT_LT(other, rate < 2.0 * kSharedFileRate ? own + 6.0 : -30.0)
                    << "block " << block << ", gain " << gain << " at " << rate << " Hz";
            }
        }
}

} // namespace
} // namespace torvik
