// The processor core: construction, parameters, programs, routine selection, model loading and
// the reconfiguration each change makes.
#include "ProcessorFixtures.h"

#include "model/ModelFileNames.h"
#include "modeldata/PCAModelFileF.h"
#include "processor/Gains.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <set>
#include <unistd.h>

namespace torvik {
namespace {

using namespace fixtures;
using Log = std::vector<std::string>;

// The tone index with treble, middle and bass all at 7: 1575 + 105 + 7 = 1687.
constexpr unsigned kDefaultTone = 225 * 7 + 15 * 7 + 7;

// Builds the expected log of a full reconfiguration. It starts with suspend, then blocks 1, 2 and
// 4 of both chains from the family's shared files, then block 3 of both chains from the running
// rate's file. Next come both chains' rates, then each chain's gain, third-stage and tone
// positions, then resume. The tag picks the family: "eh" for fresh and "rsd" for aged, as in the
// tests below.
Log reapplyLog(const std::string& tag, long rate, unsigned gain, unsigned tone) {
    const std::string f = "torvikpre_" + tag + "_b";
    const std::string r = std::to_string(rate), g = std::to_string(gain), t = std::to_string(tone);
    return {"suspend",
            "load c0 b1 " + f + "1_pca.dat",
            "load c0 b2 " + f + "2_pca.dat",
            "load c0 b4 " + f + "4_std.dat",
            "load c1 b1 " + f + "1_pca.dat",
            "load c1 b2 " + f + "2_pca.dat",
            "load c1 b4 " + f + "4_std.dat",
            "load c0 b3 " + f + "3_pca.dat." + r,
            "load c1 b3 " + f + "3_pca.dat." + r,
            "rate c0 " + r,
            "rate c1 " + r,
            "gain c0 b1 " + g,
            "gain c0 b2 " + g,
            "b3 c0",
            "tone c0 " + t,
            "gain c1 b1 " + g,
            "gain c1 b2 " + g,
            "b3 c1",
            "tone c1 " + t,
            "resume"};
}

// Appends the "change" line that a parameter change logs after its reconfiguration. Program
// selection logs no such line of its own.
Log withChange(Log log) {
    log.push_back("change");
    return log;
}

// Construction alone must log a full reconfiguration for program 0 of the default bank: 44.1 kHz,
// gain 8 and tone 1687, followed by "change".
TEST(Processor, ConstructionAppliesProgramZeroOfTheDefaultBank) {
    RecordingEvents events;
    TorvikPreampAudioProcessor p(fixtureModelFolder(), &events);
    EXPECT_EQ(events.log, withChange(reapplyLog("eh", 44100, 8, kDefaultTone)));
    EXPECT_EQ(p.getCurrentProgram(), 0);
    EXPECT_TRUE(p.modelsReady());
    EXPECT_TRUE(p.modelProblems().empty());
    EXPECT_EQ(p.hostSampleRate(), 44100);
    EXPECT_EQ(p.currentOversamplingFactor(), 1);
    EXPECT_FALSE(p.stereoRoutineSelected());
    EXPECT_EQ(p.getLatencySamples(), 0);
    EXPECT_EQ(p.currentInputGain(), 1.5);
    EXPECT_EQ(p.currentOutputGain(), outputGainFor(24.5f));
    // Defaults in index order: fresh tubes, input 24.5, gain 8, the three tones at 7, output 24.5,
    // no oversampling, mono and settings hidden. All 12 programs start with them.
    const float defaults[kParameterCount] = {0, 24.5f, 8, 7, 7, 7, 24.5f, 0, 0, 0};
    for (int program = 0; program < 12; ++program) {
        EXPECT_EQ(p.getProgramName(program), juce::String(program + 1) + " default");
        p.setCurrentProgram(program);
        for (int index = 0; index < kParameterCount; ++index) EXPECT_EQ(p.internalValue(index), defaults[index]);
    }
    for (int c = 0; c < 2; ++c) {
        EXPECT_TRUE(p.chain(c).isReady());
        // Gain 8 puts block 1 at position 8 in both chains.
        EXPECT_EQ(p.chain(c).b1().position(), 8u);
    }
    // One read-only copy of every block's networks serves both channels.
    EXPECT_TRUE(p.chain(1).b1().sharesModelWith(p.chain(0).b1()));
    EXPECT_TRUE(p.chain(1).b2().sharesModelWith(p.chain(0).b2()));
    EXPECT_TRUE(p.chain(1).b3().sharesModelWith(p.chain(0).b3()));
    EXPECT_TRUE(p.chain(1).b4().sharesModelWith(p.chain(0).b4()));
}

TEST(Processor, Identity) {
    auto p = makeProcessor();
    EXPECT_EQ(p->getName(), "TORVIK Preamp v1.3");
    EXPECT_EQ(p->getParameters().size(), 10);
    EXPECT_EQ(p->getNumPrograms(), 12);
    EXPECT_EQ(p->getParameters()[0]->getName(128), "Dual Triodes");
    EXPECT_EQ(p->getParameters()[9]->getName(128), "Show settings");
    // With a length limit of 4, "Show settings" is shortened to "Show".
    EXPECT_EQ(p->getParameters()[9]->getName(4), "Show");
    // Out-of-range indices read as 0 and give empty text.
    EXPECT_EQ(p->hostValue(-1), 0.0f);
    EXPECT_EQ(p->hostValue(10), 0.0f);
    EXPECT_EQ(p->hostValueText(10), "");
    p->setHostValue(10, 1.0f); // changes nothing
    EXPECT_FALSE(p->acceptsMidi());
    EXPECT_FALSE(p->producesMidi());
    EXPECT_EQ(p->getTailLengthSeconds(), 0.0);
    EXPECT_FALSE(p->hasEditor()) << "the processor alone has no window; the plug-in's has";
    EXPECT_EQ(p->createEditor(), nullptr);
}

struct SetParameterCase {
    const char* what;
    int index;
    float host;
    Log log;
};

TEST(Processor, SetParameterMakesExactlyTheReconfigurationItNeeds) {
    // Expected tone indices after one control moves. Treble 14 gives 3150 + 105 + 7 = 3262. Middle
    // 0 gives 1575 + 105 = 1680. Bass 1 (host 0.1 × 14 = 1.4) gives 1575 + 15 + 7 = 1597.
    const std::string aged = "torvikpre_rsd_b3_pca.dat.", fresh = "torvikpre_eh_b3_pca.dat.";
    const std::string toneTreble14 = std::to_string(225 * 14 + 15 * 7 + 7);
    const std::string toneMiddle0 = std::to_string(225 * 7 + 15 * 7);
    const std::string toneBass1 = std::to_string(225 * 7 + 15 * 1 + 7);
    // Each row lists every event one setHostValue must log, and nothing else. A value that doesn't
    // change logs nothing, and tube set reloads every file. Oversampling and channel mode reload
    // only block 3 and set the rate again; x16 gives 44100 × 16 = 705600. Input, output and show
    // settings log only "change".
    const SetParameterCase cases[] = {
        {"tube set to aged", kTubeSet, 0.5f, withChange(reapplyLog("rsd", 44100, 8, kDefaultTone))},
        {"tube set unchanged", kTubeSet, -0.5f, {}},
        {"tube set, clamped", kTubeSet, 3.0f, withChange(reapplyLog("rsd", 44100, 8, kDefaultTone))},
        {"input", kInput, 1.0f, {"change"}},
        {"input unchanged", kInput, 0.5f, {}},
        // A gain change is a request the chains take at their next step: audio never stops for it.
        {"gain", kGain, 1.0f, {"gain c0 b1 16", "gain c0 b2 16", "gain c1 b1 16", "gain c1 b2 16", "change"}},
        {"gain, same position", kGain, 0.52f, {}},
        {"gain, negative", kGain, -4.0f, {"gain c0 b1 0", "gain c0 b2 0", "gain c1 b1 0", "gain c1 b2 0", "change"}},
        {"treble", kTreble, 1.0f, {"tone c0 " + toneTreble14, "tone c1 " + toneTreble14, "change"}},
        {"middle", kMiddle, 0.0f, {"tone c0 " + toneMiddle0, "tone c1 " + toneMiddle0, "change"}},
        {"bass", kBass, 0.1f, {"tone c0 " + toneBass1, "tone c1 " + toneBass1, "change"}},
        {"output", kOutput, 0.0f, {"change"}},
        {"oversampling x2",
         kOversampling,
         0.25f,
         {"suspend", "load c0 b3 " + fresh + "88200", "load c1 b3 " + fresh + "88200", "rate c0 88200", "rate c1 88200",
          "b3 c0", "b3 c1", "resume", "change"}},
        {"oversampling x16",
         kOversampling,
         1.0f,
         {"suspend", "load c0 b3 " + fresh + "705600", "load c1 b3 " + fresh + "705600", "rate c0 705600",
          "rate c1 705600", "b3 c0", "b3 c1", "resume", "change"}},
        {"stereo",
         kChannelMode,
         0.5f,
         {"suspend", "load c0 b3 " + fresh + "44100", "load c1 b3 " + fresh + "44100", "rate c0 44100", "rate c1 44100",
          "b3 c0", "b3 c1", "resume", "change"}},
        {"show settings", kShowSettings, 0.5f, {"change"}},
        {"NaN", kGain, std::numeric_limits<float>::quiet_NaN(), {}},
        {"index 10", 10, 1.0f, {}},
        {"index -1", -1, 1.0f, {}},
    };
    for (const SetParameterCase& c : cases) {
        RecordingEvents events;
        auto p = makeProcessor(2, 2, &events);
        events.take();
        p->setHostValue(c.index, c.host);
        EXPECT_EQ(events.log, c.log) << c.what;
        // No single change may leave the processor without loaded models.
        EXPECT_TRUE(p->modelsReady()) << c.what;
    }
}

TEST(Processor, StoredValuesAndTheirEffects) {
    auto p = makeProcessor();
    p->setHostValue(kInput, 0.3f);
    // 0.3 stores 49 × 0.3, and the host reads back that value divided by 49 again.
    EXPECT_EQ(p->internalValue(kInput), 49.0f * 0.3f);
    EXPECT_EQ(p->hostValue(kInput), 49.0f * 0.3f / 49.0f);
    EXPECT_EQ(p->currentInputGain(), 3.0 * static_cast<double>(49.0f * 0.3f / 49.0f));
    p->setHostValue(kInput, 0.0f);
    EXPECT_EQ(p->currentInputGain(), 0.0);

    p->setHostValue(kOutput, 1.0f);
    // Host 1.0 stores 49, which picks the top table entry 6.3095737, divided by 345.
    EXPECT_EQ(p->currentOutputGain(), static_cast<double>(6.3095737f) / 345.0);
    p->setHostValue(kOutput, 0.0f);
    EXPECT_EQ(p->currentOutputGain(), static_cast<double>(0.47097734f) / 345.0);
    // A host value of 9 is clamped to 49.
    p->setHostValue(kOutput, 9.0f);
    EXPECT_EQ(p->internalValue(kOutput), 49.0f);

    EXPECT_EQ(p->hostValue(kTubeSet), -0.5f);
    p->setHostValue(kTubeSet, 1.0f);
    EXPECT_EQ(p->hostValue(kTubeSet), 0.5f);
    EXPECT_EQ(p->hostValueText(kTubeSet), "Aged  12ax7");

    p->setHostValue(kGain, 0.999f);
    EXPECT_EQ(p->internalValue(kGain), 15.0f);
    p->chain(0).processSample(0.0); // the chains take the new position at their next step
    p->chain(1).processSample(0.0);
    EXPECT_EQ(p->chain(0).b1().position(), 15u);
    EXPECT_EQ(p->chain(1).b2().position(), 15u);
    EXPECT_EQ(p->hostValueText(kGain), "0.94=>15");

    p->setHostValue(kOversampling, 0.7f);
    // 0.7 × 4 = 2.8 stores code 2, which is factor 4.
    EXPECT_EQ(p->internalValue(kOversampling), 2.0f);
    EXPECT_EQ(p->currentOversamplingFactor(), 4);
    EXPECT_EQ(p->hostValueText(kOversampling), "x4");
}

// Inputs are the channel layout, the stereo switch and the oversampling code. Outputs are the
// routine expected and the factor.
struct RoutineCase {
    int ins, outs;
    float stereo, oversamplingCode;
    bool stereoSelected;
    int factor;
};

// Hosts that name parameters (LV2 properties, VST3 ids) get ten distinct names that can stand in
// a plug-in description; the default a host resets to is the built-in bank's value.
TEST(Processor, ParameterIdsAndDefaultsForHosts) {
    // Each host default must map through the store rule to the value every program holds, so a
    // host that resets a parameter lands on the built-in bank's value.
    auto p = makeProcessor();
    std::set<juce::String> ids;
    for (int i = 0; i < kParameterCount; ++i) {
        const auto* parameter = dynamic_cast<juce::AudioProcessorParameterWithID*>(p->getParameters()[i]);
        ASSERT_NE(parameter, nullptr);
        EXPECT_EQ(parameter->getParameterIndex(), i);
        EXPECT_TRUE(parameter->isAutomatable());
        const juce::String id = parameter->paramID;
        EXPECT_EQ(id, parameterInfo(i).key) << "the state document's key";
        // An id must be nonempty, start with a letter, and use lowercase ASCII letters only.
        EXPECT_TRUE(id.isNotEmpty() && juce::CharacterFunctions::isLetter(id[0]) &&
                    id.containsOnly("abcdefghijklmnopqrstuvwxyz"))
            << id;
        ids.insert(id);
        const float hostDefault = parameter->getDefaultValue();
        EXPECT_GE(hostDefault, 0.0f);
        EXPECT_LE(hostDefault, 1.0f);
        // Every one of the kProgramCount programs must hold the same default.
        for (int program = 0; program < kProgramCount; ++program)
            EXPECT_EQ(internalFromHost(i, hostDefault), p->programValue(program, i)) << "parameter " << i;
    }
    EXPECT_EQ(ids.size(), 10u);
}

// What a host reads and writes through the parameter objects is the processor's current program:
// values, the text of the current value, the text of any value and the value of a typed text.
TEST(Processor, ParameterObjectsCarryTheCurrentProgram) {
    auto p = makeProcessor();
    auto& parameters = p->getParameters();
    // setValue on the parameter object goes through the same store rule: 0.999 stores 15, which
    // reads back as 15/16.
    parameters[kGain]->setValue(0.999f);
    EXPECT_EQ(p->internalValue(kGain), 15.0f);
    EXPECT_EQ(parameters[kGain]->getValue(), 15.0f / 16.0f);
    EXPECT_EQ(parameters[kGain]->getCurrentValueAsText(), "0.94=>15");
    parameters[kInput]->setValue(0.3f);
    EXPECT_EQ(parameters[kInput]->getCurrentValueAsText(), p->hostValueText(kInput));
    p->setCurrentProgram(2);
    // Values belong to each program, so switching to program 2 shows that program's own gain of 8,
    // not 15.
    EXPECT_EQ(parameters[kGain]->getValue(), 0.5f) << "program 2 keeps its own gain";

    struct TextCase {
        int index;
        float host;
        const char* text;
    };
    // Each text maps back to the exact host value it came from. List texts map to their midpoints
    // (-0.5 or 0.5 for switches, code / 4 for oversampling), and numeric texts to the reported
    // value.
    const TextCase texts[] = {
        {kTubeSet, -0.5f, "Fresh 12ax7"}, {kTubeSet, 0.5f, "Aged  12ax7"}, {kOversampling, 0.5f, "x4"},
        {kOversampling, 0.0f, "none"},    {kChannelMode, 0.5f, "Stereo"},  {kShowSettings, -0.5f, "false"},
        {kGain, 0.5f, "0.50=>8"},         {kBass, 1.0f, "1.00=>14"},       {kOutput, 0.0f, "0.00=>0"},
    };
    for (const TextCase& c : texts) {
        EXPECT_EQ(parameters[c.index]->getText(c.host, 128), c.text) << c.index;
        EXPECT_EQ(parameters[c.index]->getValueForText(c.text), c.host) << c.text;
    }
    // With a 3-character limit the gain text shows only "0.5". A plain number is read directly as
    // a host value.
    EXPECT_EQ(parameters[kGain]->getText(0.5f, 3), "0.5");
    EXPECT_EQ(parameters[kTreble]->getValueForText("0.25"), 0.25f);
    // A text that names nothing leaves the value where it is.
    EXPECT_EQ(parameters[kOversampling]->getValueForText("x3"), parameters[kOversampling]->getValue());
    EXPECT_EQ(parameters[kGain]->getValueForText("loud"), parameters[kGain]->getValue());
}

TEST(Processor, RoutineSelection) {
    // With one input the mono routine is chosen even when stereo is set, whatever the output
    // count. Latency is 15 samples at every factor above 1, and 0 without oversampling.
    const RoutineCase cases[] = {
        {2, 2, 0, 0, false, 1}, {2, 2, 1, 0, true, 1},   {2, 2, 1, 1, true, 2},
        {2, 2, 0, 2, false, 4}, {2, 2, 1, 3, true, 8},   {2, 2, 1, 4, true, 16},
        {1, 1, 1, 0, false, 1}, {1, 2, 1, 4, false, 16}, {1, 1, 0, 3, false, 8},
    };
    for (const RoutineCase& c : cases) {
        auto p = makeProcessor(c.ins, c.outs);
        p->setHostValue(kChannelMode, hostValueFor(kChannelMode, c.stereo));
        p->setHostValue(kOversampling, hostValueFor(kOversampling, c.oversamplingCode));
        EXPECT_EQ(p->stereoRoutineSelected(), c.stereoSelected)
            << c.ins << " " << c.stereo << " " << c.oversamplingCode;
        EXPECT_EQ(p->currentOversamplingFactor(), c.factor);
        EXPECT_EQ(p->getLatencySamples(), c.factor > 1 ? 15 : 0);
        EXPECT_EQ(p->hostValueText(kChannelMode), c.stereo != 0 ? "Stereo" : "Mono");
    }
}

// A new channel layout alone reselects nothing. The routine is chosen again only when a program is
// applied.
TEST(Processor, ChannelCountIsReadWhenTheRoutineIsSelected) {
    auto p = makeProcessor(2, 2);
    p->setHostValue(kChannelMode, 0.5f);
    EXPECT_TRUE(p->stereoRoutineSelected());
    p->setPlayConfigDetails(1, 1, 44100.0, 512);
    EXPECT_TRUE(p->stereoRoutineSelected()); // nothing reselected yet
    p->setCurrentProgram(p->getCurrentProgram());
    EXPECT_FALSE(p->stereoRoutineSelected());
}

// Edits made while program 4 is current stay in program 4, so returning to program 0 shows its
// defaults. Selecting 4 again applies aged tubes and x4 (rate 4 × 44100 = 176400). It also applies
// gain 0.25 × 16 = 4, treble 0 (tone 105 + 7 = 112) and input 49, which is gain 3.
TEST(Processor, SetCurrentProgramReappliesEverything) {
    RecordingEvents events;
    auto p = makeProcessor(2, 2, &events);
    p->setCurrentProgram(4);
    p->setHostValue(kGain, 0.25f);
    p->setHostValue(kTreble, 0.0f);
    p->setHostValue(kOversampling, 0.5f);
    p->setHostValue(kInput, 1.0f);
    p->setHostValue(kTubeSet, 0.5f);
    p->setCurrentProgram(0);
    EXPECT_EQ(p->currentOversamplingFactor(), 1);
    EXPECT_EQ(p->currentInputGain(), 1.5);
    EXPECT_EQ(p->getLatencySamples(), 0);

    events.take();
    p->setCurrentProgram(4);
    EXPECT_EQ(events.log, reapplyLog("rsd", 4 * 44100, 4, 15 * 7 + 7)); // no change message of its own
    EXPECT_EQ(p->currentInputGain(), 3.0);
    EXPECT_EQ(p->getLatencySamples(), 15);

    events.take();
    p->setCurrentProgram(4); // the same program again: reloads every file all the same
    // Eight loads: the three shared blocks plus block 3, for each of the two chains.
    EXPECT_EQ(events.count("load"), 8);

    events.take();
    // Out-of-range program numbers are ignored, and program 4 stays current.
    for (int bad : {-1, 12, 1000}) p->setCurrentProgram(bad);
    EXPECT_TRUE(events.log.empty());
    EXPECT_EQ(p->getCurrentProgram(), 4);
}

TEST(Processor, ProgramNames) {
    RecordingEvents events;
    auto p = makeProcessor(2, 2, &events);
    events.take();
    // Names are stored exactly as given, markup characters included.
    p->changeProgramName(2, "Crunch <&>");
    EXPECT_EQ(p->getProgramName(2), "Crunch <&>");
    p->changeProgramName(12, "x");
    p->changeProgramName(-1, "x");
    // Out-of-range indices are ignored on write and read as empty. Renaming logs no events.
    EXPECT_EQ(p->getProgramName(-1), "");
    EXPECT_EQ(p->getProgramName(12), "");
    EXPECT_EQ(p->getProgramName(11), "12 default");
    EXPECT_TRUE(events.log.empty());
}

TEST(Processor, PrepareToPlayAppliesANewHostRate) {
    RecordingEvents events;
    auto p = makeProcessor(2, 2, &events);
    events.take();
    p->prepareToPlay(47999.9998, 256); // a host's measured clock: the nearest whole rate
    EXPECT_EQ(p->hostSampleRate(), 48000);
    // The new rate reloads block 3 with its 48000 file.
    EXPECT_EQ(events.count("load c0 b3 torvikpre_eh_b3_pca.dat.48000"), 1);
    EXPECT_EQ(p->chain(0).b3().sampleRate(), 48000.0);
    EXPECT_EQ(p->chain(1).b1().sampleRate(), 48000.0);
    events.take();
    p->prepareToPlay(48000.2, 256); // the same rate: nothing to redo
    EXPECT_TRUE(events.log.empty());
    // x2 at 48 kHz loads block 3's 96000 file, and the chains run at that rate.
    p->setHostValue(kOversampling, 0.25f);
    EXPECT_EQ(events.count("load c0 b3 torvikpre_eh_b3_pca.dat.96000"), 1);
    EXPECT_EQ(p->chain(1).b3().sampleRate(), 96000.0);
    events.take();
    // Zero, negative, NaN and 1e300 are all ignored: the rate stays at 48000 and nothing reloads.
    for (double bad : {0.0, -44100.0, std::numeric_limits<double>::quiet_NaN(), 1e300}) {
        p->prepareToPlay(bad, 64);
        EXPECT_EQ(p->hostSampleRate(), 48000) << bad;
    }
    EXPECT_TRUE(events.log.empty());
}

// A copy of the fixture folder whose fresh blocks 1, 2 and 4 also have files of their own for
// 48 kHz, and block 1 a damaged one for 96 kHz.
std::string folderWithRateFiles() {
    namespace fs = std::filesystem;
    // The process id keeps parallel test processes apart. Any earlier copy is removed first,
    // because copy_file below fails when its target already exists.
    const std::string folder = ::testing::TempDir() + "torvik_rate_files_" + std::to_string(getpid());
    fs::remove_all(folder);
    fs::copy(fixtureModelFolder(), folder);
    for (int block : {1, 2, 4})
        fs::copy_file(modelFilePath(folder, TubeFamily::Fresh, block),
                      modelFilePath(folder, TubeFamily::Fresh, block, 48000));
    fs::copy_file(modelFilePath(folder, TubeFamily::Fresh, 1), modelFilePath(folder, TubeFamily::Fresh, 1, 96000));
    // Cut to 100 bytes, this file is damaged, so block 1 refuses it and falls back to the shared
    // file.
    fs::resize_file(modelFilePath(folder, TubeFamily::Fresh, 1, 96000), 100);
    return folder;
}

TEST(Processor, BlocksOneTwoAndFourTakeARunningRatesOwnFilesWhereTheFolderHasThem) {
    const std::string folder = folderWithRateFiles();
    RecordingEvents events;
    auto p = makeProcessor(2, 2, &events, folder);
    // At 44.1 kHz the shared files already match the running rate, so no rate correction is
    // needed.
    EXPECT_FALSE(p->chain(0).b1().correctsForRate()); // 44.1 kHz: the shared files' own rate

    events.take();
    p->prepareToPlay(48000, 256);
    for (const char* file : {"c0 b1 torvikpre_eh_b1_pca.dat.48000", "c1 b1 torvikpre_eh_b1_pca.dat.48000",
                             "c0 b2 torvikpre_eh_b2_pca.dat.48000", "c0 b4 torvikpre_eh_b4_std.dat.48000"})
        EXPECT_EQ(events.count(std::string("load ") + file), 1) << file;
    for (int c = 0; c < 2; ++c) {
        // At 48 kHz each block runs from its own 48 kHz file with no correction, and the two
        // chains still share block 4's model.
        EXPECT_EQ(p->chain(c).b1().fileRate(), 48000.0);
        EXPECT_FALSE(p->chain(c).b1().correctsForRate());
        EXPECT_FALSE(p->chain(c).b2().correctsForRate());
        EXPECT_FALSE(p->chain(c).b4().correctsForRate());
    }
    EXPECT_TRUE(p->chain(1).b4().sharesModelWith(p->chain(0).b4()));
    EXPECT_TRUE(p->modelsReady());

    // 96 kHz: block 1's own file is refused and the shared file takes its place. The 48 kHz files
    // of blocks 2 and 4 are nearer 96 kHz than the shared ones, but these hold no resting point
    // for 96 kHz (the fixture's tables have 44.1 kHz only), so they give way to the shared files
    // too. Every block that was loaded takes the program's positions again.
    events.take();
    p->setHostValue(kOversampling, 0.25f);
    const std::string tone = std::to_string(kDefaultTone);
    EXPECT_EQ(events.log, withChange({"suspend",
                                      "refused c0 b1 torvikpre_eh_b1_pca.dat.96000",
                                      "load c0 b1 torvikpre_eh_b1_pca.dat",
                                      "load c0 b2 torvikpre_eh_b2_pca.dat",
                                      "load c0 b4 torvikpre_eh_b4_std.dat",
                                      "load c1 b1 torvikpre_eh_b1_pca.dat",
                                      "load c1 b2 torvikpre_eh_b2_pca.dat",
                                      "load c1 b4 torvikpre_eh_b4_std.dat",
                                      "load c0 b3 torvikpre_eh_b3_pca.dat.96000",
                                      "load c1 b3 torvikpre_eh_b3_pca.dat.96000",
                                      "rate c0 96000",
                                      "rate c1 96000",
                                      "gain c0 b1 8",
                                      "gain c0 b2 8",
                                      "b3 c0",
                                      "tone c0 " + tone,
                                      "gain c1 b1 8",
                                      "gain c1 b2 8",
                                      "b3 c1",
                                      "tone c1 " + tone,
                                      "resume"}));
    EXPECT_TRUE(p->modelsReady());
    EXPECT_TRUE(p->modelProblems().empty());
    for (const auto* block : {&p->chain(0).b1(), &p->chain(1).b1()}) {
        // The 44.1 kHz shared file now runs at 96 kHz, so rate correction is switched on.
        EXPECT_EQ(block->fileRate(), kSharedFileRate);
        EXPECT_TRUE(block->correctsForRate());
    }
    EXPECT_EQ(p->chain(1).b2().fileRate(), kSharedFileRate);

    // Aged tubes have no files of their own here: the shared ones serve 48 kHz too.
    p->setHostValue(kOversampling, 0.0f);
    // The aged family has no 48 kHz files, so its blocks run from the shared files with
    // correction.
    p->setHostValue(kTubeSet, 0.5f);
    EXPECT_TRUE(p->modelsReady());
    EXPECT_TRUE(p->chain(0).b2().correctsForRate());
    std::filesystem::remove_all(folder);
}

// Block 2's 48 kHz file given a resting point for 96 kHz (a copy of its 44.1 kHz one): at 96 kHz,
// with no file of its own, the block runs from it, the nearer rate, rather than the shared file.
TEST(Processor, ARateWithoutItsOwnFileTakesTheNearestRatesFile) {
    const std::string folder = folderWithRateFiles();
    // Only the fresh block 2 file for 48 kHz is edited, so only that block gains a resting point
    // for 96 kHz.
    const std::string path = modelFilePath(folder, TubeFamily::Fresh, 2, 48000);
    PCAModelFileF file;
    ASSERT_TRUE(file.openForReading(path));
    file.readAll();
    file.close();
    for (auto& position : file.groups[0].positions) {
        std::vector<double>& table = position.table;
        // table[0] is read as the entry count, and the rest as entries of equal length, so length
        // = (size - 1) / count. One entry of 13 values gives size 14 and length 13.
        const std::size_t length = (table.size() - 1) / static_cast<std::size_t>(table[0]);
        std::vector<double> entry(table.begin() + 1, table.begin() + 1 + static_cast<long>(length));
        // The copied entry's first value, its rate, becomes 96000. The count then rises by one,
        // and tableLength follows the new size so the file stays consistent.
        entry[0] = 96000.0;
        table.insert(table.end(), entry.begin(), entry.end());
        table[0] += 1.0;
        file.groups[0].tableLength = static_cast<uint32_t>(table.size());
    }
    ASSERT_TRUE(file.saveTo(path));
    auto p = makeProcessor(2, 2, nullptr, folder);
    p->prepareToPlay(48000, 256);
    p->setHostValue(kOversampling, 0.25f);
    EXPECT_TRUE(p->modelsReady());
    for (int c = 0; c < 2; ++c) {
        // At 96 kHz, block 2 runs from the 48 kHz file, the nearer rate, and corrects for the
        // difference.
        EXPECT_EQ(p->chain(c).b2().fileRate(), 48000.0) << c;
        EXPECT_TRUE(p->chain(c).b2().correctsForRate()) << c;
        EXPECT_EQ(p->chain(c).b4().fileRate(), kSharedFileRate) << c; // its 48 kHz file rests at 48 kHz only
    }
    std::filesystem::remove_all(folder);
}

// The largest absolute sample across all channels, or 0 for a silent buffer.
float peakOf(const juce::AudioBuffer<float>& b) {
    float peak = 0;
    for (int ch = 0; ch < b.getNumChannels(); ++ch) peak = std::max(peak, b.getMagnitude(ch, 0, b.getNumSamples()));
    return peak;
}

// A 0.3-amplitude sine, with each channel's phase shifted by one radian so the channels differ.
juce::AudioBuffer<float> sineBlock(int channels, int n) {
    juce::AudioBuffer<float> b(channels, n);
    for (int ch = 0; ch < channels; ++ch)
        for (int j = 0; j < n; ++j) b.setSample(ch, j, 0.3f * std::sin(0.05f * j + ch));
    return b;
}

TEST(Processor, MissingModelFilesGiveSilenceAndRecover) {
    // No folder at all.
    TorvikPreampAudioProcessor none(::testing::TempDir() + "torvik_no_such_folder");
    // With no folder the processor reports 8 problems and stays not ready, even after further
    // changes.
    EXPECT_FALSE(none.modelsReady());
    EXPECT_EQ(none.modelProblems().size(), 8u);
    juce::MidiBuffer midi;
    auto block = sineBlock(2, 256);
    none.processBlock(block, midi);
    // Without models the block is zeroed rather than passed through.
    EXPECT_EQ(peakOf(block), 0.0f);
    none.setHostValue(kOversampling, 1.0f);
    none.setHostValue(kTubeSet, 0.5f);
    EXPECT_FALSE(none.modelsReady());

    // A host rate the folder has no block 3 file for.
    auto p = makeProcessor();
    // The fixture folder has no block 3 file for 32000, so both chains report a problem naming
    // that file.
    p->prepareToPlay(32000.0, 256);
    p->setCurrentProgram(0);
    EXPECT_FALSE(p->modelsReady());
    ASSERT_EQ(p->modelProblems().size(), 2u);
    EXPECT_NE(p->modelProblems()[0].find("torvikpre_eh_b3_pca.dat.32000"), std::string::npos);
    block = sineBlock(2, 256);
    p->processBlock(block, midi);
    EXPECT_EQ(peakOf(block), 0.0f);

    // At 48 kHz with x2 (96000) a file is found again, the models load and sound returns.
    p->prepareToPlay(48000.0, 256);
    p->setHostValue(kOversampling, 0.5f);
    EXPECT_TRUE(p->modelsReady());
    block = sineBlock(2, 256);
    p->processBlock(block, midi);
    EXPECT_GT(peakOf(block), 0.0f);
}

} // namespace
} // namespace torvik
