/*
 * Builds the processor tests' fixtures. It writes synthetic model files for both tube families
 * into a temporary folder, once per list of host rates. It records processor events as text lines
 * and builds processors with a given channel layout. It also turns internal parameter values into
 * host values. The log formats written here are what every expected event list in the processor
 * tests is compared against.
 */
#include "ProcessorFixtures.h"

#include "model/ModelFileNames.h"
#include "model/PotLaws.h"
#include "support/ModelFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <unistd.h>

namespace torvik::fixtures {

namespace {

// Only the file name is logged, so expected lines do not depend on the temporary folder's path.
std::string fileName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// Thirteen numbers: the rate followed by twelve zeros.
std::vector<double> gainEntry(double rate) { return {rate, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}; }

// Networks take port voltages and give port currents: input ranges of a few hundred volts and
// output ranges of a fraction of a milliampere keep the fixture circuits at plausible voltages,
// with currents that follow the signal a little instead of sitting at a limit. The signal's
// traces are plain in block 1's states; at the output they are below single precision.
template <class File>
void setRanges(File& file, float amperes) {
    // Only the first group's positions get these ranges.
    for (auto& position : file.groups[0].positions)
        for (auto& net : position.nets) {
            std::fill(net.inMin.begin(), net.inMin.end(), -400.0f);
            std::fill(net.inMax.begin(), net.inMax.end(), 400.0f);
            std::fill(net.outMin.begin(), net.outMin.end(), -amperes);
            std::fill(net.outMax.begin(), net.outMax.end(), amperes);
        }
}

void writeFamily(const std::string& folder, TubeFamily family, const std::vector<long>& hostRates) {
    // The families get different seeds and therefore different weights. They also get different
    // output ranges (1e-4 against 2e-4 A), which lets a test tell which family's networks are
    // loaded.
    const uint32_t seed = family == TubeFamily::Fresh ? 3 : 13;
    PcaFileOptions gain;
    // 17 positions, one for each gain step 0..16.
    gain.positions = 17;
    gain.featureCount = 3;
    gain.tables = {opTable({gainEntry(44100.0)})};
    gain.weightSeed = seed;
    PCAModelFileF b1 = makePcaFile(gain);
    gain.weightSeed = seed + 1;
    PCAModelFileF b2 = makePcaFile(gain);
    PcaFileOptions third;
    third.netsPerPosition = 2;
    third.weightSeed = seed + 2;
    third.tables = {opTable({{44100.0, 1, 2, 3, 4, 1e-6, 1e-3, 1e-6, 1e-3, 1e-4}})};
    PCAModelFileF b3 = makePcaFile(third);
    StdFileOptions tone;
    tone.positions = TonePots::kPositions;
    tone.weightSeed = seed + 3;
    tone.tables = {opTable({{44100.0, 1, 2, 1e-6, 1e-3, 1e-4, 2e-4, 3e-4}})};
    ModelFileF b4 = makeStdFile(tone);
    const float amperes = family == TubeFamily::Fresh ? 1e-4f : 2e-4f;
    setRanges(b1, amperes);
    setRanges(b2, amperes);
    setRanges(b3, amperes);
    setRanges(b4, amperes);
    // Blocks 1, 2 and 4 get one shared file each. Block 3 gets a file for every running rate, host
    // rate × each oversampling factor, so 44100 yields files from 44100 up to 705600.
    EXPECT_TRUE(b1.saveTo(modelFilePath(folder, family, 1)));
    EXPECT_TRUE(b2.saveTo(modelFilePath(folder, family, 2)));
    EXPECT_TRUE(b4.saveTo(modelFilePath(folder, family, 4)));
    for (long rate : hostRates)
        for (long factor : {1, 2, 4, 8, 16}) EXPECT_TRUE(b3.saveTo(modelFilePath(folder, family, 3, rate * factor)));
}

std::string chainBlock(int chain, int block) { return "c" + std::to_string(chain) + " b" + std::to_string(block); }

} // namespace

// The folders this process wrote, removed when it ends (a whole tone set makes each a few MB).
struct WrittenFolders : std::map<std::vector<long>, std::string> {
    // Errors are collected in ec instead of thrown, since this destructor runs at process exit.
    ~WrittenFolders() {
        std::error_code ec;
        for (const auto& entry : *this) std::filesystem::remove_all(entry.second, ec);
    }
};

const std::string& fixtureModelFolder(const std::vector<long>& hostRates) {
    // This function-local static outlives every test and removes its folders at exit. The map is
    // keyed by the rate list, so each distinct list is written only once per process.
    static WrittenFolders folders;
    auto found = folders.find(hostRates);
    if (found != folders.end()) return found->second;
    // The process id keeps parallel test processes apart, and the map size keeps different rate
    // lists apart within one process.
    std::string folder =
        ::testing::TempDir() + "torvik_models_" + std::to_string(getpid()) + "_" + std::to_string(folders.size());
    std::filesystem::create_directories(folder);
    writeFamily(folder, TubeFamily::Fresh, hostRates);
    writeFamily(folder, TubeFamily::Aged, hostRates);
    return folders.emplace(hostRates, folder).first->second;
}

void RecordingEvents::modelLoaded(int chain, int block, const std::string& path, bool accepted) {
    log.push_back(std::string(accepted ? "load " : "refused ") + chainBlock(chain, block) + " " + fileName(path));
}
void RecordingEvents::runningRateSet(int chain, double rate) {
    log.push_back("rate c" + std::to_string(chain) + " " + std::to_string(static_cast<long>(rate)));
}
void RecordingEvents::gainPositionSet(int chain, int block, unsigned position) {
    log.push_back("gain " + chainBlock(chain, block) + " " + std::to_string(position));
}
void RecordingEvents::thirdStagePositionApplied(int chain) { log.push_back("b3 c" + std::to_string(chain)); }
void RecordingEvents::tonePositionSet(int chain, unsigned tone) {
    log.push_back("tone c" + std::to_string(chain) + " " + std::to_string(tone));
}
long RecordingEvents::count(const std::string& prefix) const {
    long n = 0;
    // rfind starting at position 0 can match only at the start, so this counts the lines that
    // begin with prefix.
    for (const std::string& line : log) n += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}

std::unique_ptr<TorvikPreampAudioProcessor> makeProcessor(int ins, int outs, ProcessorEvents* events,
                                                          const std::string& folder) {
    auto p = std::make_unique<TorvikPreampAudioProcessor>(folder, events);
    // Sets 44.1 kHz and 512 samples, the rate that the expected "rate c0 44100" lines assume.
    p->setPlayConfigDetails(ins, outs, 44100.0, 512);
    p->setCurrentProgram(p->getCurrentProgram()); // the routine follows the channel count
    return p;
}

// Inverts the store rule. Switches shift by -0.5, and input and output divide by 49. Stepped
// parameters add half a step before dividing by their step count (gain 16, oversampling 4, tone
// 14), so the host value lands mid-step and truncation gives the same value back: gain 8 becomes
// 8.5/16 = 0.53125, and 0.53125 × 16 = 8.5 stores 8.
float hostValueFor(int index, float internal) {
    switch (index) {
    case kTubeSet:
    case kChannelMode:
    case kShowSettings: return internal - 0.5f;
    case kInput:
    case kOutput: return internal / 49.0f;
    case kGain: return (internal + 0.5f) / 16.0f;
    case kOversampling: return (internal + 0.5f) / 4.0f;
    default: return (internal + 0.5f) / 14.0f;
    }
}

} // namespace torvik::fixtures
