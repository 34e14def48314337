// The VST 2.4 shared object as a host sees it: entry point, identity, capabilities, channel
// arrangements, chunks, texts and audio, through dlopen and the dispatcher only. The audio is
// compared with the processor run in this process on the same model folder.
#include "tools/common/Vst2Host.h"

#include "processor/HostCall.h"
#include "processor/Parameters.h"
#include "processor/TorvikPreampAudioProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace torvik::test {
namespace {

using namespace vst;

// The plug-in's shared object path; the audio test also finds the reference models at this path
// with ".dat" appended.
const std::string kBinary = TORVIK_VST2_BINARY;

// One host holding one plug-in instance; effect stays null when the library did not load or create
// returned null, so each test asserts it before use.
struct Loaded {
    Vst2Host host{kBinary};
    AEffect* effect = nullptr;
    // A load failure leaves effect null instead of throwing, so the test reports loadError.
    Loaded() {
        if (host.loaded()) effect = host.create();
    }
};

// Drops the 8-byte header (4 tag bytes, then a 4-byte length, as the texts test builds it) and the
// final terminating zero, leaving the XML; a chunk of 9 bytes or fewer gives an empty string, e.g.
// a 50-byte chunk yields its bytes 8 to 48, 41 characters.
std::string chunkText(const std::vector<unsigned char>& chunk) {
    return chunk.size() > 9 ? std::string(chunk.begin() + 8, chunk.end() - 1) : std::string();
}

TEST(Vst2Host, EntryPointRefusesAHostThatGivesNoVersion) {
    // The second argument makes the host answer 0 to the version question; the plug-in asks once
    // and then refuses to create an instance.
    Vst2Host host(kBinary, 0);
    ASSERT_TRUE(host.loaded()) << host.loadError();
    EXPECT_EQ(host.create(), nullptr);
    EXPECT_EQ(host.log.versionQuestions, 1);
}

TEST(Vst2Host, ExportsOnlyItsEntryPoint) {
    Vst2Host host(kBinary);
    ASSERT_TRUE(host.loaded()) << host.loadError();
    // Only this symbol may be exported, so a host probing the other two names finds nothing.
    EXPECT_TRUE(host.exports("VSTPluginMain"));
    EXPECT_FALSE(host.exports("main")); // the entry's legacy name, JUCE's own and without our answers
    EXPECT_FALSE(host.exports("juceVSTPluginMain"));
}

TEST(Vst2Host, DescriptorAndIdentity) {
    Loaded p;
    ASSERT_NE(p.effect, nullptr) << p.host.loadError();
    const AEffect& e = *p.effect;
    EXPECT_EQ(e.magic, 0x56737450);
    EXPECT_EQ(e.numPrograms, 12);
    EXPECT_EQ(e.numParams, 10);
    EXPECT_EQ(e.numInputs, 2);
    EXPECT_EQ(e.numOutputs, 2);
    EXPECT_EQ(e.initialDelay, 0);
    EXPECT_EQ(e.version, 130);
    // The ID's four bytes, most significant first, read as characters must spell the
    // four-character code.
    const auto id = static_cast<uint32_t>(e.uniqueID);
    const char unpacked[5] = {static_cast<char>(id >> 24), static_cast<char>(id >> 16), static_cast<char>(id >> 8),
                              static_cast<char>(id), '\0'};
    EXPECT_STREQ(unpacked, "Pz4k");
    EXPECT_TRUE(e.flags & effFlagsHasEditor);
    EXPECT_TRUE(e.flags & effFlagsCanReplacing);
    EXPECT_TRUE(e.flags & effFlagsProgramChunks);
    EXPECT_TRUE(e.flags & effFlagsNoSoundInStop);
    EXPECT_FALSE(e.flags & effFlagsIsSynth);

    EXPECT_EQ(p.host.text(effGetEffectName), "TORVIK Preamp v1.3");
    EXPECT_EQ(p.host.text(effGetProductString), "TORVIK Preamp v1.3");
    EXPECT_EQ(p.host.text(effGetVendorString), "Quintell");
    EXPECT_EQ(p.host.dispatch(effGetVendorVersion), 130);
    EXPECT_EQ(p.host.dispatch(effGetVstVersion), 2400);
    EXPECT_EQ(p.host.dispatch(effGetPlugCategory), kPlugCategEffect);
    // A bypass request with value 0 is still accepted, with 1.
    EXPECT_EQ(p.host.dispatch(opcode::setBypass, 0, 0), 1);
}

TEST(Vst2Host, CanDoAnswers) {
    Loaded p;
    ASSERT_NE(p.effect, nullptr) << p.host.loadError();
    // Each canDo string with its expected answer: 1 yes, -1 no, 0 unknown; matching is exact, so
    // "Bypass" and the empty string get 0.
    const std::pair<const char*, int> cases[] = {
        {"receiveVstEvents", -1},
        {"receiveVstMidiEvent", -1},
        {"receiveVstMidiEvents", -1},
        {"sendVstEvents", -1},
        {"sendVstMidiEvent", -1},
        {"sendVstMidiEvents", -1},
        {"receiveVstTimeInfo", 1},
        {"conformsToWindowRules", 1},
        {"bypass", 1},
        {"openCloseAnyThread", -1},
        {"supportsViewDpiScaling", 0},
        {"hasCockosExtensions", 0},
        {"MPE", 0},
        {"offline", 0},
        {"", 0},
        {"Bypass", 0},
    };
    for (const auto& [what, answer] : cases) EXPECT_EQ(p.host.canDo(what), answer) << what;
    // A null string pointer must be answered with 0.
    EXPECT_EQ(p.host.dispatch(effCanDo, 0, 0, nullptr), 0);
}

TEST(Vst2Host, SpeakerArrangements) {
    Loaded p;
    ASSERT_NE(p.effect, nullptr) << p.host.loadError();
    struct Case {
        int ins, outs;
        VstIntPtr accepted;
    };
    // Only one in to one out and two in to two out are accepted; every other pairing gets 0.
    const Case cases[] = {{2, 1, 0}, {1, 1, 1}, {1, 2, 0}, {2, 2, 1}, {0, 2, 0}, {3, 3, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(p.host.arrange(c.ins, c.outs), c.accepted) << c.ins << " in, " << c.outs << " out";
}

TEST(Vst2Host, ParameterProgramAndPinTexts) {
    Loaded p;
    ASSERT_NE(p.effect, nullptr) << p.host.loadError();
    // Names in parameter index order, 0 to 9.
    const char* names[] = {"Dual Triodes", "Input",  "Gain",         "Treble",      "Middle",
                           "Bass",         "Output", "Oversampling", "Mono/Stereo", "Show settings"};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(p.host.text(effGetParamName, i), names[i]);
        EXPECT_EQ(p.host.text(effGetParamLabel, i), "");
        EXPECT_EQ(p.host.dispatch(effCanBeAutomated, i), 1);
    }
    // The display text depends on Gain's current value.
    EXPECT_EQ(p.host.text(effGetParamDisplay, kGain), "0.50=>8");
    EXPECT_EQ(p.host.text(effGetParamDisplay, kTubeSet), "Fresh 12ax7");
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(p.host.text(effGetProgramNameIndexed, i), std::to_string(i + 1) + " default");
    // Index 12 is one past the last program, so the call returns 0.
    EXPECT_EQ(p.host.dispatch(effGetProgramNameIndexed, 12), 0);

    for (int op : {effGetInputProperties, effGetOutputProperties}) {
        for (int i = 0; i < 3; ++i) {
            // Eight guard bytes follow the pin record; filled with 0xEE, any write beyond
            // VstPinProperties shows up in them.
            struct {
                VstPinProperties properties;
                unsigned char after[8];
            } record;
            std::memset(&record, 0xEE, sizeof record);
            // Pins 0 and 1 exist on both sides; pin 2 gets 0 and no properties written.
            EXPECT_EQ(p.host.dispatch(op, i, 0, &record.properties), i < 2 ? 1 : 0);
            if (i < 2) {
                EXPECT_STREQ(record.properties.label, std::to_string(i + 1).c_str());
                EXPECT_STREQ(record.properties.shortLabel, std::to_string(i + 1).c_str());
                EXPECT_EQ(record.properties.flags, pin::isActive | pin::isStereo);
            }
            for (unsigned char b : record.after) EXPECT_EQ(b, 0xEE) << "written past the pin record";
        }
    }
}

// Texts are cut to the host's buffer, terminating zero included, on a whole UTF-8 character.
TEST(Vst2Host, TextsFitTheHostsBuffers) {
    Loaded p;
    ASSERT_NE(p.effect, nullptr) << p.host.loadError();
    struct Case {
        std::string name; // given to the current program
        std::string expected;
    };
    // Names are cut to 23 bytes plus the zero: the 21-byte prefix plus one two-byte character
    // makes 23, a second would need 25; 21 bytes plus a three-byte character needs 24, so that
    // character goes whole.
    const Case cases[] = {
        {"Clean", "Clean"},
        {"Twenty-three characters", "Twenty-three characters"},
        {"A name of forty characters, much too long", "A name of forty charact"},
        {"Twenty-two characters\xC3\xA9\xC3\xA9", "Twenty-two characters\xC3\xA9"},
        {"Twenty-one characters\xE2\x82\xAC", "Twenty-one characters"},
    };
    for (const Case& c : cases) {
        // The chunk is read again each round, so the replacement lands in the first programname
        // attribute whatever the last round wrote there.
        const std::string xml = chunkText(p.host.chunk(false));
        // The first program's name is set through the state, the one way a host can give a long name.
        const std::string key = "programname=\"";
        // begin is just after the first programname=" and end its closing quote; npos for end
        // means no such attribute.
        const std::size_t begin = xml.find(key) + key.size(), end = xml.find('"', begin);
        ASSERT_NE(end, std::string::npos);
        std::string named = xml;
        named.replace(begin, end - begin, c.name);
        // Rebuilt as tag, 4-byte length in native byte order, XML, terminating zero; the length
        // leaves out the zero, matching what chunkText strips.
        std::string bytes = "VC2!" + std::string(4, '\0') + named + '\0';
        const auto size = static_cast<uint32_t>(named.size());
        std::memcpy(&bytes[4], &size, 4);
        p.host.setChunk(std::vector<unsigned char>(bytes.begin(), bytes.end()), false);

        for (int op : {effGetProgramName, effGetProgramNameIndexed}) {
            // 24 bytes is the name capacity the cases assume; the 8 bytes after it must stay
            // untouched.
            unsigned char buffer[24 + 8];
            std::memset(buffer, 0xEE, sizeof buffer);
            p.host.dispatch(op, 0, 0, buffer);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer)), c.expected) << c.name;
            for (std::size_t k = 24; k < sizeof buffer; ++k) EXPECT_EQ(buffer[k], 0xEE) << "byte " << k << " written";
        }
    }
    // Parameter names get a 16-byte buffer; "Show settings" fits with room to spare, and nothing
    // past 16 bytes may be written.
    unsigned char buffer[16 + 8];
    std::memset(buffer, 0xEE, sizeof buffer);
    p.host.dispatch(effGetParamName, kShowSettings, 0, buffer);
    EXPECT_STREQ(reinterpret_cast<const char*>(buffer), "Show settings");
    for (std::size_t k = 16; k < sizeof buffer; ++k) EXPECT_EQ(buffer[k], 0xEE);
}

TEST(Vst2Host, BankAndProgramChunksAreTheSameWholeBank) {
    Loaded p;
    ASSERT_NE(p.effect, nullptr) << p.host.loadError();
    // A changed value and a current program other than 0 make the chunk show both.
    p.effect->setParameter(p.effect, kGain, 1.0f);
    p.host.dispatch(effSetProgram, 0, 4);
    const std::vector<unsigned char> bank = p.host.chunk(false), program = p.host.chunk(true);
    ASSERT_GT(bank.size(), 9u);
    // The program chunk equals the bank chunk, so either request carries the whole bank.
    EXPECT_EQ(bank, program);
    EXPECT_EQ(std::memcmp(bank.data(), "VC2!", 4), 0);
    const std::string xml = chunkText(bank);
    // rfind at position 0 tests a prefix; cprog must record program 4 as current.
    EXPECT_EQ(xml.rfind("<qix cprog=\"4\" version=\"1\"><programs>", 0), 0u) << xml;
    std::size_t programs = 0;
    // The trailing space in "<program " keeps the "<programs>" element from being counted.
    for (std::size_t at = xml.find("<program "); at != std::string::npos; at = xml.find("<program ", at + 1))
        ++programs;
    EXPECT_EQ(programs, 12u);
}

TEST(Vst2Host, ChunkCarriesTheBankToAnotherInstance) {
    Loaded a;
    ASSERT_NE(a.effect, nullptr) << a.host.loadError();
    AEffect& e = *a.effect;
    // Program 0 gets changed values and a name, then program 7 gets a changed tube set, so two
    // programs differ from the defaults.
    e.setParameter(&e, kGain, 1.0f);
    e.setParameter(&e, kTreble, 0.0f);
    e.setParameter(&e, kInput, 0.25f);
    e.setParameter(&e, kOversampling, 0.25f);
    e.setParameter(&e, kChannelMode, 0.5f);
    char name[] = "Crunch";
    a.host.dispatch(effSetProgramName, 0, 0, name);
    a.host.dispatch(effSetProgram, 0, 7);
    e.setParameter(&e, kTubeSet, 0.5f);
    const std::vector<unsigned char> chunk = a.host.chunk(true);

    // A fresh instance must rebuild all 12 programs whether the chunk arrives as bank or as
    // program.
    for (bool programOnly : {false, true}) {
        Loaded b;
        ASSERT_NE(b.effect, nullptr);
        b.host.setChunk(chunk, programOnly);
        EXPECT_EQ(b.host.dispatch(effGetProgram), 7);
        for (int program = 0; program < 12; ++program) {
            EXPECT_EQ(b.host.text(effGetProgramNameIndexed, program), a.host.text(effGetProgramNameIndexed, program));
            // Both instances switch to the same program before all 10 values are compared.
            a.host.dispatch(effSetProgram, 0, program);
            b.host.dispatch(effSetProgram, 0, program);
            for (int i = 0; i < 10; ++i)
                EXPECT_EQ(b.effect->getParameter(b.effect, i), e.getParameter(&e, i))
                    << "program " << program << " parameter " << i;
        }
        // a goes back to program 7, the one it was in when the chunk was taken.
        a.host.dispatch(effSetProgram, 0, 7);
        EXPECT_EQ(b.host.text(effGetProgramNameIndexed, 0), "Crunch");
    }
}

// The plug-in's output against the processor run here on the same model files, settings and
// blocks; with oversampling the host is told the latency, and bypass delays the dry signal by it.
TEST(Vst2Host, AudioEqualsTheProcessorsAndBypassKeepsTheLatency) {
    constexpr float kRate = 48000.0f;
    // 24 blocks of 256 samples at 48 kHz.
    constexpr int kBlock = 256, kBlocks = 24;
    // Normalized value 0 gives no oversampling; 0.25 is expected to report 15 samples of latency.
    for (float oversampling : {0.0f, 0.25f}) {
        Loaded p;
        ASSERT_NE(p.effect, nullptr) << p.host.loadError();
        AEffect& e = *p.effect;
        // The 2-in 2-out arrangement must be accepted before resume.
        ASSERT_EQ(p.host.arrange(2, 2), 1);
        e.setParameter(&e, kChannelMode, 0.5f);
        e.setParameter(&e, kGain, 0.75f);
        e.setParameter(&e, kBass, 0.9f);
        e.setParameter(&e, kOversampling, oversampling);
        p.host.resume(kRate, kBlock);
        const int latency = oversampling > 0.0f ? 15 : 0;
        EXPECT_EQ(e.initialDelay, latency);

        // The reference goes through the same calls in the same order as the plug-in above: a
        // tone change while audio runs moves block 4 from one resting state to another.
        TorvikPreampAudioProcessor reference(kBinary + ".dat");
        // The reference takes the plug-in's own normalized values, so both run identical settings.
        for (int i : {kChannelMode, kGain, kBass, kOversampling}) reference.setParameter(i, e.getParameter(&e, i));
        reference.setPlayConfigDetails(2, 2, kRate, kBlock);
        reference.prepareToPlay(kRate, kBlock);
        // modelFolder is printed when the reference cannot load its models.
        ASSERT_TRUE(reference.modelsReady()) << reference.modelFolder();

        double peak = 0.0;
        for (int b = 0; b < kBlocks; ++b) {
            // Outputs start at 9.0 so any sample the plug-in leaves unwritten fails the
            // comparison.
            std::vector<std::vector<float>> in(2, std::vector<float>(kBlock)), out(2, std::vector<float>(kBlock, 9.0f));
            juce::AudioBuffer<float> expected(2, kBlock);
            for (int ch = 0; ch < 2; ++ch)
                for (int j = 0; j < kBlock; ++j) {
                    // n runs across blocks, so the sine continues without a jump; the channels
                    // differ in frequency.
                    const int n = b * kBlock + j;
                    in[ch][j] =
                        0.3f * std::sin(0.013f * static_cast<float>(n) * (1.0f + 0.5f * static_cast<float>(ch)));
                    expected.setSample(ch, j, in[ch][j]);
                }
            p.host.process(in, out);
            juce::MidiBuffer midi;
            // The reference processes the same input block in place in expected.
            processBlockAsHost(reference, expected, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int j = 0; j < kBlock; ++j) {
                    // Exact equality: any difference between plug-in and reference fails.
                    ASSERT_EQ(out[ch][j], expected.getSample(ch, j))
                        << "factor code " << oversampling << " block " << b << " channel " << ch;
                    peak = std::max(peak, std::abs(static_cast<double>(out[ch][j])));
                }
        }
        // A minimum peak keeps two silent outputs from passing as equal.
        EXPECT_GT(peak, 0.01);

        EXPECT_EQ(p.host.dispatch(opcode::setBypass, 0, 1), 1);
        for (int b = 0; b < 4; ++b) {
            std::vector<std::vector<float>> in(2, std::vector<float>(kBlock)), out(2, std::vector<float>(kBlock));
            // A ramp starting at 1 makes each output sample name the input it came from, and keeps
            // it apart from a zero fill.
            for (int j = 0; j < kBlock; ++j) in[0][j] = in[1][j] = static_cast<float>(b * kBlock + j + 1);
            p.host.process(in, out);
            for (int j = 0; j < kBlock; ++j) {
                const int n = b * kBlock + j;
                // The first latency samples are skipped; with latency 15, output 15 must be input
                // 0's value, 1.
                if (n >= latency) {
                    EXPECT_EQ(out[0][j], static_cast<float>(n - latency + 1)) << n;
                }
            }
        }
        // Suspended before the next oversampling round creates a fresh instance.
        p.host.suspend();
    }
}

} // namespace
} // namespace torvik::test
