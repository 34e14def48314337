// Loading, rate and position rules of the network blocks, and the chain built from them.
#include "model/ModelChain.h"
#include "support/AllocationCounter.h"
#include "support/ModelFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace torvik {
namespace {

using namespace fixtures;

// Tests run in parallel processes: every test writes its files under names of its own.
std::string tempPath(const std::string& name) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return ::testing::TempDir() + "torvik_" + std::to_string(getpid()) + "_" + test->test_suite_name() + "_" +
           test->name() + "_" + name;
}

std::string save(BaseModelFileF& file, const std::string& name) {
    const std::string path = tempPath(name);
    EXPECT_TRUE(file.saveTo(path));
    return path;
}

// An operating-point entry of a 4-port, 4-state block whose values are recognisable:
// p = base+1.., i = base+11.., x = base+21..
std::vector<double> gainEntry(double rate, double base) {
    return {rate,      base + 1,  base + 2,  base + 3,  base + 4,  base + 11, base + 12,
            base + 13, base + 14, base + 21, base + 22, base + 23, base + 24};
}

PCAModelFileF gainBlockFile(unsigned positions, std::array<int32_t, 4> outputMask = {1, 1, 1, 1}) {
    PcaFileOptions o;
    o.positions = positions;
    o.featureCount = 2;
    o.outputMask = outputMask;
    o.tables = {opTable({gainEntry(44100.0, 100.0), gainEntry(88200.0, 200.0)})};
    return makePcaFile(o);
}

struct GainBlockFixture : ::testing::Test {
    FastBlock1 block;
    void load(unsigned positions, std::array<int32_t, 4> mask = {1, 1, 1, 1}) {
        PCAModelFileF file = gainBlockFile(positions, mask);
        ASSERT_TRUE(block.loadModel(save(file, "b1.dat")));
    }
    void expectAt(double base) {
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(block.p[k], base + 1 + k);
            EXPECT_EQ(block.i[k], base + 11 + k);
            EXPECT_EQ(block.x[k], base + 21 + k);
        }
    }
};

TEST_F(GainBlockFixture, FirstPositionStartsFromTheOperatingPointOfTheRate) {
    load(17);
    EXPECT_FALSE(block.isReady());
    block.setGainPosition(8);
    EXPECT_TRUE(block.isReady());
    expectAt(100.0);
}

TEST_F(GainBlockFixture, RateChangesFollowTheTable) {
    load(17);
    block.setGainPosition(8);
    block.setSampleRate(88200.0); // in the table: reset at once
    expectAt(200.0);
    block.x[0] = 5.0;
    block.setSampleRate(88200.0); // same rate: nothing happens
    EXPECT_EQ(block.x[0], 5.0);
    block.setSampleRate(96000.0); // not in the table: back to what was held
    expectAt(200.0);
    EXPECT_EQ(block.sampleRate(), 96000.0);
}

// Another file at the same rate (the other tube family) rests elsewhere: the state restarts from
// its resting point, or the old one would settle out as a thump at the output. A position change
// on the same file only carries the state along (PositionChangeCarriesTheDistanceFromRest).
TEST_F(GainBlockFixture, ANewFileRestartsFromItsOwnOperatingPoint) {
    load(17);
    block.setGainPosition(8);
    block.x << 1, 2, 3, 4;
    PcaFileOptions o;
    o.positions = 17;
    o.featureCount = 2;
    o.tables = {opTable({gainEntry(44100.0, 300.0)})};
    PCAModelFileF other = makePcaFile(o);
    ASSERT_TRUE(block.loadModel(save(other, "other.dat")));
    block.setGainPosition(8);
    expectAt(300.0);
    FastBlock1 sharing;
    sharing.shareModelOf(block);
    sharing.setGainPosition(8);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(sharing.x[k], 300.0 + 21 + k);
}

TEST_F(GainBlockFixture, PositionBeyondTheLastSelectsTheLastRecordAndItsPotValues) {
    load(17);
    block.setGainPosition(40);
    EXPECT_EQ(block.position(), 16u);
    Block1Circuit reference;
    reference.setPotSections(16);
    reference.rebuildMatrices();
    EXPECT_EQ(block.DE, reference.DE);
    EXPECT_EQ(block.ABC, reference.ABC);
}

TEST_F(GainBlockFixture, PositionChangeKeepsStatesAndResetsOnlyUncomputedCurrents) {
    load(17, {1, 0, 1, 0});
    block.setGainPosition(3);
    block.x << 1, 2, 3, 4;
    block.i << 7, 7, 7, 7;
    block.setGainPosition(9);
    EXPECT_EQ(block.x, Eigen::Vector4d(1, 2, 3, 4));
    EXPECT_EQ(block.i, Eigen::Vector4d(7, 112, 7, 114));
}

// Each position's networks rest a little apart: turning the pot carries the state's distance from
// rest over to the new resting point (silence stays silent, a signal carries on), and the
// currents no network computes take the new held values.
TEST(NetworkBlock, PositionChangeCarriesTheDistanceFromRest) {
    PcaFileOptions o;
    o.positions = 17;
    o.featureCount = 2;
    o.outputMask = {1, 0, 1, 0};
    o.tables = {opTable({gainEntry(44100.0, 100.0)}), opTable({gainEntry(44100.0, 140.0)})};
    PCAModelFileF file = makePcaFile(o);
    FastBlock1 block;
    ASSERT_TRUE(block.loadModel(save(file, "rests.dat")));
    block.setGainPosition(2); // even positions rest at 100 + ..., odd ones at 140 + ...
    for (int k = 0; k < 4; ++k) EXPECT_EQ(block.x[k], 121.0 + k);
    block.x[0] += 0.5; // a signal
    block.setGainPosition(3);
    EXPECT_EQ(block.x, Eigen::Vector4d(161.5, 162, 163, 164));
    EXPECT_EQ(block.i, Eigen::Vector4d(151, 152, 153, 154));
    block.setGainPosition(3); // the same position again: nothing moves
    EXPECT_EQ(block.x[0], 161.5);
}

TEST_F(GainBlockFixture, MaskedNetworkWritesOnlyItsSlots) {
    load(17, {1, 0, 1, 0});
    block.setGainPosition(2);
    block.u[0] = 0.1;
    block.step();
    EXPECT_EQ(block.i[0], constantOutput(2, 0, 0));
    EXPECT_EQ(block.i[1], 112.0);
    EXPECT_EQ(block.i[2], constantOutput(2, 0, 1));
    EXPECT_EQ(block.i[3], 114.0);
}

TEST(NetworkBlock, PositionBeforeAnyLoadChangesNothing) {
    FastBlock1 block;
    const auto de = block.DE;
    block.setGainPosition(3);
    EXPECT_FALSE(block.positionSelected());
    EXPECT_EQ(block.DE, de); // pot sections untouched: still the construction position
    block.u[0] = 1.0;
    block.step();
    EXPECT_EQ(block.y[0], 0.0);
}

TEST(NetworkBlock, RefusedFilesLeaveTheBlockAsItWas) {
    FastBlock1 block;
    PCAModelFileF good = gainBlockFile(17);
    ASSERT_TRUE(block.loadModel(save(good, "good.dat")));
    block.setGainPosition(6);

    std::vector<uint8_t> image = imageOf(good);
    image.resize(image.size() / 2);
    std::ofstream(tempPath("cut.dat"), std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), image.size());

    PcaFileOptions badTable; // a table that claims more entries than it holds
    badTable.tables = {{5.0, 44100.0}};
    PCAModelFileF overlong = makePcaFile(badTable);
    ModelFileF wrongKind = makeStdFile(StdFileOptions{});
    PcaFileOptions shortTable; // entries of another block's length
    shortTable.tables = {opTable({{44100.0, 1, 2, 3, 4, 5, 6, 7, 8, 9}})};
    PCAModelFileF block3Table = makePcaFile(shortTable);

    // A pipe nobody writes to would block the reader for ever.
    const std::string pipe = tempPath("pipe.dat"), folder = tempPath("folder.dat");
    std::remove(pipe.c_str());
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    std::filesystem::create_directories(folder);

    const std::string refused[] = {tempPath("missing.dat"),
                                   tempPath("cut.dat"),
                                   save(overlong, "overlong.dat"),
                                   save(wrongKind, "std.dat"),
                                   save(block3Table, "b3table.dat"),
                                   pipe,
                                   folder};
    for (const std::string& path : refused) {
        const LoadResult r = block.loadModel(path);
        EXPECT_FALSE(r.ok) << path;
        EXPECT_FALSE(r.message.empty());
        EXPECT_TRUE(block.isReady()) << path;
        EXPECT_EQ(block.position(), 6u);
        EXPECT_EQ(block.networkCount(), 17u);
    }
}

// A file must hold one position per setting of the block's controls: fewer would leave settings
// on another setting's networks, more would be networks no setting reaches.
TEST(NetworkBlock, FilesWithTheWrongPositionCountAreRefused) {
    FastBlock1 gain;
    FastBlock3 third;
    FastBlock4 tone;
    PcaFileOptions thirdOptions;
    thirdOptions.positions = 2;
    thirdOptions.tables = {opTable({{44100.0, 1, 2, 3, 4, 5, 6, 7, 8, 9}})};
    PCAModelFileF twoThirds = makePcaFile(thirdOptions);
    StdFileOptions toneOptions;
    toneOptions.tables = {opTable({{44100.0, 1, 2, 1e-6, 1e-3, 1e-4, 2e-4, 3e-4}})};
    toneOptions.positions = 27;
    ModelFileF tone27 = makeStdFile(toneOptions);
    toneOptions.positions = TonePots::kPositions + 1;
    ModelFileF toneTooMany = makeStdFile(toneOptions);
    PCAModelFileF gain1 = gainBlockFile(1), gain5 = gainBlockFile(5), gain18 = gainBlockFile(18);
    const struct {
        std::function<LoadResult()> load;
        const char* mentions;
    } cases[] = {
        {[&] { return gain.loadModel(save(gain1, "gain1.dat")); },
         "1 positions, the block needs 17 (one per gain step)"},
        {[&] { return gain.loadModel(save(gain5, "gain5.dat")); }, "5 positions, the block needs 17"},
        {[&] { return gain.loadModel(save(gain18, "gain18.dat")); }, "18 positions, the block needs 17"},
        {[&] { return third.loadModel(save(twoThirds, "third2.dat")); }, "2 positions, the block needs 1"},
        {[&] { return tone.loadModel(save(tone27, "tone27.dat")); },
         "27 positions, the block needs 3375 (one per treble"},
        {[&] { return tone.loadModel(save(toneTooMany, "tone3376.dat")); }, "3376 positions, the block needs 3375"},
    };
    for (const auto& c : cases) {
        const LoadResult r = c.load();
        EXPECT_FALSE(r.ok) << c.mentions;
        EXPECT_NE(r.message.find(c.mentions), std::string::npos) << r.message;
    }
    EXPECT_FALSE(gain.networksLoaded());
    EXPECT_FALSE(third.networksLoaded());
    EXPECT_FALSE(tone.networksLoaded());
}

TEST(NetworkBlock, LoadRequiresAPositionBeforeTheNextStep) {
    FastBlock1 block;
    PCAModelFileF file = gainBlockFile(17);
    const std::string path = save(file, "reload.dat");
    ASSERT_TRUE(block.loadModel(path));
    block.setGainPosition(6);
    ASSERT_TRUE(block.loadModel(path));
    EXPECT_FALSE(block.isReady());
    EXPECT_TRUE(block.positionSelected());
    block.step();
    EXPECT_EQ(block.y[0], 0.0);
}

TEST(NetworkBlock, Block3StartsOnTheFirstNetworkOfItsRun) {
    FastBlock3 block;
    PcaFileOptions o;
    o.netsPerPosition = 3;
    o.tables = {opTable({{44100.0, 1, 2, 3, 4, 5, 6, 7, 8, 9}})};
    PCAModelFileF file = makePcaFile(o);
    ASSERT_TRUE(block.loadModel(save(file, "b3.dat")));
    block.applyPosition();
    EXPECT_EQ(block.lastUsedNetwork(), 0u);
    EXPECT_EQ(block.x[0], 9.0);
}

// A full chain from fixture files with small random networks.
struct ChainFiles {
    std::string b1, b2, b3, b4;
    ChainFiles() {
        PcaFileOptions gain;
        gain.positions = 17;
        gain.featureCount = 3;
        gain.weightSeed = 3;
        gain.tables = {opTable({gainEntry(44100.0, 0.0)})};
        PCAModelFileF f1 = makePcaFile(gain);
        gain.weightSeed = 4;
        PCAModelFileF f2 = makePcaFile(gain);
        PcaFileOptions third;
        third.netsPerPosition = 2;
        third.weightSeed = 5;
        third.tables = {opTable({{44100.0, 1, 2, 3, 4, 1e-6, 1e-3, 1e-6, 1e-3, 1e-4}})};
        PCAModelFileF f3 = makePcaFile(third);
        StdFileOptions tone;
        tone.positions = TonePots::kPositions;
        tone.weightSeed = 6;
        tone.tables = {opTable({{44100.0, 1, 2, 1e-6, 1e-3, 1e-4, 2e-4, 3e-4}})};
        ModelFileF f4 = makeStdFile(tone);
        b1 = save(f1, "chain_b1.dat");
        b2 = save(f2, "chain_b2.dat");
        b3 = save(f3, "chain_b3.dat");
        b4 = save(f4, "chain_b4.dat");
    }
    void loadInto(ModelChain& c) const {
        ASSERT_TRUE(c.b1().loadModel(b1));
        ASSERT_TRUE(c.b2().loadModel(b2));
        ASSERT_TRUE(c.b3().loadModel(b3));
        ASSERT_TRUE(c.b4().loadModel(b4));
        c.setSampleRate(44100.0);
        c.b1().setGainPosition(8);
        c.b2().setGainPosition(8);
        c.b3().applyPosition();
        c.b4().setTonePosition(1687);
    }
};

TEST(ModelChain, UnloadedChainIsSilent) {
    auto chain = std::make_unique<ModelChain>();
    EXPECT_FALSE(chain->isReady());
    EXPECT_EQ(chain->processSample(0.5), 0.0);
    ChainFiles files;
    ASSERT_TRUE(chain->b1().loadModel(files.b1));
    chain->b1().setGainPosition(3);
    EXPECT_FALSE(chain->isReady());
    EXPECT_EQ(chain->processSample(0.5), 0.0);
}

TEST(ModelChain, TwoChainsGiveIdenticalOutput) {
    ChainFiles files;
    auto a = std::make_unique<ModelChain>(), b = std::make_unique<ModelChain>();
    files.loadInto(*a);
    files.loadInto(*b);
    ASSERT_TRUE(a->isReady());
    for (int n = 0; n < 2000; ++n) {
        const double v = 0.7 * std::sin(n * 0.05);
        ASSERT_EQ(a->processSample(v), b->processSample(v)) << n;
    }
}

// Runs of samples go through the run kernel (the blocks' steps compiled into one loop, in stereo
// both channels' side by side); sample by sample every block takes its own step. Both must give
// the same bits: the processor's block size must not change the sound.
TEST(ModelChain, RunsGiveTheSameBitsAsSampleBySample) {
    struct Case {
        const char* name;
        double rate; // 96 kHz: blocks 1, 2 and 4 correct for the rate
        bool generic;
    };
    const Case cases[] = {{"generic", kSharedFileRate, true},
                          {"generic, corrected", 96000.0, true},
                          {"fastest", kSharedFileRate, false},
                          {"fastest, corrected", 96000.0, false}};
    ChainFiles files;
    for (const Case& c : cases) {
        std::unique_ptr<ModelChain> chains[4];
        for (auto& chain : chains) {
            chain = std::make_unique<ModelChain>();
            files.loadInto(*chain);
            chain->setSampleRate(c.rate);
            if (c.generic) chain->useGenericInstructions();
        }
        ModelChain& reference = *chains[0];
        ModelChain& alone = *chains[1];
        ModelChain& left = *chains[2];
        ModelChain& right = *chains[3];
        constexpr int kRun = 700; // more than one call of the kernel
        for (int run = 0; run < 3; ++run) {
            std::vector<double> in(kRun), a(kRun), l(kRun), r(kRun);
            for (int k = 0; k < kRun; ++k) in[k] = 0.8 * std::sin((run * kRun + k) * 0.05);
            if (run == 1) {
                // A state that stops being finite restarts from the held point: block 4 first
                // steps in the run kernel's first pass.
                in[300] = 1e300;
                for (ModelChain* chain : {&reference, &alone, &left})
                    chain->b4().x[0] = std::numeric_limits<double>::quiet_NaN();
            }
            a = l = in;
            for (int k = 0; k < kRun; ++k) r[k] = 0.5 * in[k];
            alone.process(a.data(), kRun);
            ModelChain::processPair(left, l.data(), right, r.data(), kRun);
            for (int k = 0; k < kRun; ++k) {
                const double expected = reference.processSample(in[k]);
                ASSERT_EQ(a[k], expected) << c.name << ", run " << run << ", sample " << k;
                ASSERT_EQ(l[k], expected) << c.name << ", run " << run << ", sample " << k;
            }
        }
        EXPECT_TRUE(std::isfinite(reference.b4().statistics.sum)) << c.name;
        EXPECT_EQ(alone.b4().statistics.sum, reference.b4().statistics.sum) << c.name;
        EXPECT_EQ(left.b4().statistics.sum, reference.b4().statistics.sum) << c.name;
        EXPECT_TRUE(std::isfinite(right.b4().statistics.sum)) << c.name;
    }
}

TEST(ModelChain, NonFiniteAndHugeInputsDoNotPoisonTheChain) {
    ChainFiles files;
    auto a = std::make_unique<ModelChain>(), b = std::make_unique<ModelChain>();
    files.loadInto(*a);
    files.loadInto(*b);
    for (int n = 0; n < 100; ++n) a->processSample(0.1), b->processSample(0.1);
    EXPECT_EQ(a->processSample(NAN), b->processSample(0.0));
    for (double huge : {double(INFINITY), -double(INFINITY), 1e300, -1e300}) {
        const double y = a->processSample(huge);
        EXPECT_TRUE(std::isfinite(y)) << huge;
    }
    for (int n = 0; n < 100; ++n) EXPECT_TRUE(std::isfinite(a->processSample(0.1)));
    EXPECT_TRUE(a->b4().x.allFinite());
    EXPECT_TRUE(std::isfinite(a->b4().statistics.sum));
}

TEST(ModelChain, PositionRequestsAreAppliedAtTheNextStepWithoutAllocating) {
    // At the shared files' own rate, and at another one, where the blocks also correct their
    // networks' input for the change of their port impedances.
    for (double rate : {kSharedFileRate, 96000.0}) {
        ChainFiles files;
        auto chain = std::make_unique<ModelChain>();
        files.loadInto(*chain);
        chain->setSampleRate(rate);
        chain->processSample(0.0);
        const unsigned gainBefore = chain->b1().position();
        chain->b1().requestPosition(3);
        chain->b2().requestPosition(3);
        chain->b4().requestPosition(2);
        EXPECT_EQ(chain->b1().position(), gainBefore); // until audio runs
        EXPECT_EQ(chain->b4().position(), 1687u);
        AllocationCounter counter;
        chain->processSample(0.2);
        EXPECT_EQ(counter.count(), 0) << rate;
        EXPECT_EQ(chain->b1().position(), 3u);
        EXPECT_EQ(chain->b2().position(), 3u);
        EXPECT_EQ(chain->b4().position(), 2u);
        Block4Circuit reference;
        reference.setPotSections(2);
        reference.setRunningRate(rate);
        EXPECT_EQ(chain->b4().ABC, reference.ABC) << rate;
        EXPECT_EQ(chain->b4().K, reference.K) << rate;

        // A request dropped before the next step is never taken.
        chain->b2().requestPosition(9);
        chain->b2().dropPositionRequest();
        chain->processSample(0.2);
        EXPECT_EQ(chain->b2().position(), 3u);
    }
}

TEST(ModelChainConcurrency, ToneRequestsFromAnotherThreadWhileAudioRuns) {
    ChainFiles files;
    auto chain = std::make_unique<ModelChain>();
    files.loadInto(*chain);
    std::atomic<bool> done{false};
    std::thread control([&] {
        for (unsigned t = 0; t < 2000; ++t) chain->b4().requestPosition(t % 4);
        done = true;
    });
    long n = 0;
    while (!done.load() || n < 1000) {
        ASSERT_TRUE(std::isfinite(chain->processSample(0.3 * std::sin(0.01 * n))));
        ++n;
    }
    control.join();
    chain->b4().requestPosition(1);
    chain->processSample(0.0);
    EXPECT_EQ(chain->b4().position(), 1u);
}

TEST(ModelChain, RateChangeReachesEveryBlock) {
    ChainFiles files;
    auto chain = std::make_unique<ModelChain>();
    files.loadInto(*chain);
    chain->setSampleRate(96000.0);
    EXPECT_EQ(chain->b1().sampleRate(), 96000.0);
    EXPECT_EQ(chain->b2().sampleRate(), 96000.0);
    EXPECT_EQ(chain->b3().sampleRate(), 96000.0);
    EXPECT_EQ(chain->b4().sampleRate(), 96000.0);
}

TEST(RunningStatistics, WindowWrapsAndSumsTrack) {
    RunningStatistics s;
    for (int k = 1; k <= RunningStatistics::kLength; ++k) s.push(k);
    const double n = RunningStatistics::kLength;
    EXPECT_EQ(s.sum, n * (n + 1) / 2);
    EXPECT_EQ(s.position, RunningStatistics::kLength - 1);
    s.push(0.0); // replaces the first value written, 1
    EXPECT_EQ(s.position, 0);
    EXPECT_EQ(s.sum, n * (n + 1) / 2 - 1);

    RunningStatistics constant;
    for (int k = 0; k < 3 * RunningStatistics::kLength; ++k) constant.push(0.5e-3);
    EXPECT_NEAR(constant.sum, n * 0.5e-3, 1e-9);
    EXPECT_NEAR(constant.sumOfSquares, n * 0.25e-6, 1e-12);
    EXPECT_EQ(constant.inverseLength, 1.0 / 20480);
}

} // namespace
} // namespace torvik
