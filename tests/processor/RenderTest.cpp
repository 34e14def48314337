// torvik-render: options, file formats, alignment, and the failures that leave no output behind.
#include "ProcessorFixtures.h"
#include "RenderFixtures.h"

#include "tools/render/Render.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace torvik {
namespace {

using namespace fixtures;
using namespace render_fixtures;
namespace fs = std::filesystem;

TEST(RenderOptions, Parsing) {
    RenderOptions o;
    ASSERT_EQ(parseRenderOptions({"in.wav", "out.wav", "--gain", "0.75", "--oversampling", "8", "--stereo", "--tubes",
                                  "aged", "--treble", "0", "--middle", "1", "--bass", "0.5", "--input", "0.25",
                                  "--output", "1", "--program", "p.bin", "--block", "64", "--models", "m"},
                                 o),
              "");
    EXPECT_EQ(o.input, "in.wav");
    EXPECT_EQ(o.output, "out.wav");
    EXPECT_EQ(o.gain, 0.75f);
    EXPECT_EQ(o.oversampling, 8);
    EXPECT_TRUE(o.stereo);
    EXPECT_EQ(o.tubes, TubeFamily::Aged);
    EXPECT_EQ(o.treble, 0.0f);
    EXPECT_EQ(o.middle, 1.0f);
    EXPECT_EQ(o.bass, 0.5f);
    EXPECT_EQ(o.inputLevel, 0.25f);
    EXPECT_EQ(o.outputLevel, 1.0f);
    EXPECT_EQ(o.programFile, "p.bin");
    EXPECT_EQ(o.blockSize, 64);
    EXPECT_EQ(o.modelFolder, "m");

    const std::vector<std::vector<std::string>> refused = {
        {},
        {"in.wav"},
        {"a.wav", "b.wav", "c.wav"},
        {"a.wav", "a.wav"},
        {"in.wav", "out.wav", "--gain"},
        {"in.wav", "out.wav", "--gain", "1.5"},
        {"in.wav", "out.wav", "--gain", "-0.1"},
        {"in.wav", "out.wav", "--gain", "loud"},
        {"in.wav", "out.wav", "--treble", "nan"},
        {"in.wav", "out.wav", "--oversampling", "3"},
        {"in.wav", "out.wav", "--tubes", "new"},
        {"in.wav", "out.wav", "--block", "0"},
        {"in.wav", "out.wav", "--block", "2.5"},
        {"in.wav", "out.wav", "--volume", "1"},
    };
    for (const auto& args : refused) {
        RenderOptions r;
        EXPECT_NE(parseRenderOptions(args, r), "") << ::testing::PrintToString(args);
    }
    RenderOptions h;
    EXPECT_EQ(parseRenderOptions({"--help"}, h), "");
    EXPECT_TRUE(h.help);
}

TEST(Render, FormatsInAndFloatOut) {
    struct Case { int channels, bits; bool integer32; };
    const Case cases[] = {{1, 16, false}, {2, 24, false}, {1, 32, true}, {2, 32, false}};
    for (const Case& c : cases) {
        const std::string in = tempFile("in.wav"), out = tempFile("out.wav");
        writeWav(in, c.channels, 3000, 44100.0, c.bits, c.integer32);
        const Wav input = readWav(in);
        ASSERT_EQ(input.channels, c.channels) << c.bits;
        ASSERT_EQ(input.floating, c.bits == 32 && !c.integer32) << c.bits;
        RenderSummary s;
        std::string error;
        ASSERT_TRUE(renderFile(options(in, out), s, error)) << error;
        const Wav output = readWav(out);
        EXPECT_EQ(output.channels, c.channels);
        EXPECT_EQ(output.samples.getNumSamples(), 3000);
        EXPECT_EQ(output.rate, 44100.0);
        EXPECT_EQ(output.bits, 32);
        EXPECT_TRUE(output.floating);
        EXPECT_GT(output.samples.getMagnitude(0, 0, 3000), 0.0f);
        EXPECT_NEAR(s.seconds, 3000 / 44100.0, 1e-9);
        EXPECT_GT(s.peakDb, -200.0);
        EXPECT_TRUE(leftovers(out).empty());
    }
}

TEST(Render, BlockSizeDoesNotChangeTheResultAndLatencyIsRemoved) {
    const std::string in = tempFile("blocks.wav");
    writeWav(in, 2, 2000, 48000.0, 24);
    for (int factor : {1, 4}) {
        RenderOptions big = options(in, tempFile("big.wav")), small = options(in, tempFile("small.wav"));
        big.blockSize = 512;
        small.blockSize = 37;
        big.oversampling = small.oversampling = factor;
        big.stereo = small.stereo = true;
        RenderSummary s;
        std::string error;
        ASSERT_TRUE(renderFile(big, s, error)) << error;
        EXPECT_EQ(s.latency, factor == 1 ? 0 : 15);
        ASSERT_TRUE(renderFile(small, s, error)) << error;
        const Wav a = readWav(big.output), b = readWav(small.output);
        ASSERT_EQ(a.samples.getNumSamples(), 2000);
        ASSERT_EQ(b.samples.getNumSamples(), 2000);
        for (int ch = 0; ch < 2; ++ch)
            for (int n = 0; n < 2000; ++n) ASSERT_EQ(a.samples.getSample(ch, n), b.samples.getSample(ch, n)) << factor;
    }
}

TEST(Render, OutputIsTheProcessorsOutputWithoutItsLatency) {
    const std::string in = tempFile("aligned.wav"), out = tempFile("aligned-out.wav");
    writeWav(in, 2, 1000, 48000.0, 24);
    RenderOptions o = options(in, out);
    o.oversampling = 4;
    o.stereo = true;
    RenderSummary s;
    std::string error;
    ASSERT_TRUE(renderFile(o, s, error)) << error;
    const Wav rendered = readWav(out);

    // The same configuration, run directly: input, then 15 samples of silence.
    TorvikPreampAudioProcessor p(fixtureModelFolder());
    p.setPlayConfigDetails(2, 2, 48000.0, 512);
    p.prepareToPlay(48000.0, 512);
    p.setCurrentProgram(0);
    p.setParameter(kOversampling, 0.5f);
    p.setParameter(kChannelMode, 0.5f);
    ASSERT_EQ(p.getLatencySamples(), 15);
    const Wav source = readWav(in);
    juce::AudioBuffer<float> direct(2, 1015);
    direct.clear();
    for (int ch = 0; ch < 2; ++ch) direct.copyFrom(ch, 0, source.samples, ch, 0, 1000);
    juce::MidiBuffer midi;
    for (int start = 0; start < 1015; start += 512) {
        juce::AudioBuffer<float> block(direct.getArrayOfWritePointers(), 2, start, std::min(512, 1015 - start));
        p.processBlock(block, midi);
    }
    ASSERT_EQ(rendered.samples.getNumSamples(), 1000);
    for (int ch = 0; ch < 2; ++ch)
        for (int n = 0; n < 1000; ++n) ASSERT_EQ(rendered.samples.getSample(ch, n), direct.getSample(ch, n + 15)) << ch << " " << n;
}

TEST(Render, SettingsReachTheProcessor) {
    const std::string in = tempFile("settings.wav");
    writeWav(in, 1, 1000, 44100.0, 16);
    RenderOptions quiet = options(in, tempFile("quiet.wav")), loud = options(in, tempFile("loud.wav"));
    quiet.outputLevel = 0.0f;
    loud.outputLevel = 1.0f;
    RenderSummary sq, sl;
    std::string error;
    ASSERT_TRUE(renderFile(quiet, sq, error)) << error;
    ASSERT_TRUE(renderFile(loud, sl, error)) << error;
    // Output 0 → −6.54 dB, Output 1 → +16 dB: 22.54 dB apart.
    EXPECT_NEAR(sl.peakDb - sq.peakDb, 22.54, 0.01);

    // A saved bank as the program: its current program's Output is used.
    auto p = makeProcessor();
    p->setCurrentProgram(2);
    p->setParameter(kOutput, 1.0f);
    juce::MemoryBlock state;
    p->getStateInformation(state);
    const std::string bank = tempFile("bank.bin");
    juce::File(bank).replaceWithData(state.getData(), state.getSize());
    RenderOptions fromBank = options(in, tempFile("bank.wav"));
    fromBank.programFile = bank;
    RenderSummary sb;
    ASSERT_TRUE(renderFile(fromBank, sb, error)) << error;
    EXPECT_EQ(sb.peakDb, sl.peakDb);

    // The same as a document.
    const std::string xml = tempFile("bank.xml");
    std::ofstream(xml) << "<qix cprog=\"0\"><programs><program out=\"1\"/></programs></qix>";
    fromBank.programFile = xml;
    ASSERT_TRUE(renderFile(fromBank, sb, error)) << error;
    EXPECT_EQ(sb.peakDb, sl.peakDb);
}

TEST(Render, FailuresLeaveNoOutput) {
    const std::string good = tempFile("good.wav");
    writeWav(good, 1, 500, 44100.0, 16);
    const std::string rate32k = tempFile("32k.wav");
    writeWav(rate32k, 1, 500, 32000.0, 16);
    const std::string garbage = tempFile("garbage.wav");
    std::ofstream(garbage) << "RIFF but not really a wave file";
    const std::string quad = tempFile("quad.wav");
    writeWav(quad, 4, 100, 44100.0, 16);

    struct Case {
        const char* what;
        RenderOptions o;
        const char* mentions;
    };
    std::vector<Case> cases;
    cases.push_back({"missing input", options(tempFile("absent.wav"), tempFile("o1.wav")), "cannot read"});
    cases.push_back({"not a wave file", options(garbage, tempFile("o2.wav")), "cannot read"});
    cases.push_back({"four channels", options(quad, tempFile("o3.wav")), "channels"});
    RenderOptions noFolder = options(good, tempFile("o4.wav"));
    noFolder.modelFolder = tempFile("no_models_here");
    cases.push_back({"missing model folder", noFolder, "no model folder"});
    cases.push_back({"rate without models", options(rate32k, tempFile("o5.wav")), "32000 Hz with no oversampling and fresh tubes"});
    // Host rates only, not the running rates the files also serve (352800 Hz is 44100 Hz at x8).
    cases.push_back({"rate without models, host rates listed", options(rate32k, tempFile("o9.wav")),
                     "supported host rates: 44100, 48000, 88200, 96000, 176400, 192000 Hz"});
    RenderOptions at2x = options(rate32k, tempFile("o8.wav"));
    at2x.oversampling = 2;
    cases.push_back({"rate without models, listed", at2x, "supported host rates: 22050, 24000, 44100, 48000, 88200"});
    RenderOptions badProgram = options(good, tempFile("o6.wav"));
    badProgram.programFile = garbage;
    cases.push_back({"unreadable program", badProgram, "program file"});
    RenderOptions noDirectory = options(good, tempFile("no_dir/o7.wav"));
    cases.push_back({"output folder missing", noDirectory, "cannot write"});
    // Program files that crashed or hung the framework's XML reader and writer, or were taken
    // silently as the default program: each is refused with its reason.
    std::string deepNesting;
    for (int k = 0; k < 40000; ++k) deepNesting += "<a>";
    const struct {
        const char* name;
        std::string text;
        const char* mentions;
    } programs[] = {
        {"text.xml", "<qix cprog=\"0\">abc<programs><program gain=\"1\"/></programs></qix>", "text inside an element"},
        {"entity.xml", "<!DOCTYPE qix [<!ENTITY a \"b\">]><qix cprog=\"0\">&a;</qix>", "document type"},
        {"instruction.xml", "<qix><programs><?pi x?>text</programs></qix>", "processing instruction"},
        {"deep.xml", "<qix>" + deepNesting, "nested"},
        {"state.bin", std::string("\x56\x43\x32\x21\x11\x00\x00\x00<bank cprog=\"1\"/>", 25), "neither a saved state"},
        {"badstate.bin", std::string("\x56\x43\x32\x21\x10\x00\x00\x00<!DOCTYPE qix>  ", 24), "saved state that cannot be read"},
    };
    int k = 10;
    for (const auto& program : programs) {
        const std::string path = tempFile(program.name);
        std::ofstream(path, std::ios::binary) << program.text;
        RenderOptions o = options(good, tempFile("o" + std::to_string(k++) + ".wav"));
        o.programFile = path;
        cases.push_back({program.name, o, program.mentions});
    }

    for (const Case& c : cases) {
        RenderSummary s;
        std::string error;
        EXPECT_FALSE(renderFile(c.o, s, error)) << c.what;
        EXPECT_NE(error.find(c.mentions), std::string::npos) << c.what << ": " << error;
        EXPECT_FALSE(fs::exists(c.o.output)) << c.what;
        EXPECT_TRUE(leftovers(c.o.output).empty()) << c.what;
    }
}

} // namespace
} // namespace torvik
