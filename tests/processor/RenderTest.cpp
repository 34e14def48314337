// torvik-render: options, file formats, alignment, and the failures that leave no output behind.
#include "ProcessorFixtures.h"
#include "RenderFixtures.h"

#include "tools/render/Render.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

namespace torvik {
namespace {

using namespace fixtures;
using namespace render_fixtures;
namespace fs = std::filesystem;

// parseRenderOptions returns an empty string when it accepts the arguments and a message when it
// refuses; the first two plain arguments are the input and the output.
TEST(RenderOptions, Parsing) {
    RenderOptions o;
    ASSERT_EQ(parseRenderOptions({"in.wav",  "out.wav",  "--gain",   "0.75",     "--oversampling",
                                  "8",       "--stereo", "--tubes",  "aged",     "--treble",
                                  "0",       "--middle", "1",        "--bass",   "0.5",
                                  "--input", "0.25",     "--output", "1",        "--program",
                                  "p.bin",   "--block",  "64",       "--models", "m"},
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

    // Refused: too few or too many paths, input equal to output, a flag with no value, knob values
    // outside 0 to 1, a word or NaN as a number, an oversampling of 3, an unknown tube family, a
    // zero or fractional block, and an unknown flag.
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
    // --help alone is accepted with no paths and only sets help.
    RenderOptions h;
    EXPECT_EQ(parseRenderOptions({"--help"}, h), "");
    EXPECT_TRUE(h.help);
}

// The knobs in the units printed on them, and the output's format and bits.
TEST(RenderOptions, KnobUnitsFormatsAndBits) {
    RenderOptions o;
    // A fraction is a step of a pot with that many steps: 12/16 gives 0.75, 7/14 gives 0.5 and
    // 14/14 gives 1.
    ASSERT_EQ(parseRenderOptions({"in.wav", "out.flac", "--gain", "12/16", "--treble", "7/14", "--bass", "14/14",
                                  "--input", "0dB", "--output", "-6.54dB"},
                                 o),
              "");
    EXPECT_EQ(o.gain, 0.75f);
    EXPECT_EQ(o.treble, 0.5f);
    EXPECT_EQ(o.bass, 1.0f);
    EXPECT_NEAR(*o.inputLevel, 1.0 / 3.0, 1e-6); // unity gain in front of the chain
    EXPECT_NEAR(*o.outputLevel, 0.0, 1e-6);      // the lowest Output step
    // The extension picks the format, and with no --bits FLAC gets 24.
    EXPECT_EQ(o.format, OutputFormat::Flac);
    EXPECT_EQ(o.bits, 24);

    struct Case {
        std::vector<std::string> args;
        OutputFormat format;
        int bits;
    };
    // Default bits follow the format, 32 for WAV and 24 for AIFF; extensions match in either case,
    // and both .aif and .aiff name AIFF.
    const Case formats[] = {
        {{"in.wav", "out.wav"}, OutputFormat::Wav, 32},
        {{"in.wav", "out.WAV", "--bits", "16"}, OutputFormat::Wav, 16},
        {{"in.wav", "out.aiff"}, OutputFormat::Aiff, 24},
        {{"in.wav", "out.aif", "--bits", "16"}, OutputFormat::Aiff, 16},
        {{"in.wav", "out.flac", "--bits", "16"}, OutputFormat::Flac, 16},
    };
    for (const Case& c : formats) {
        RenderOptions r;
        ASSERT_EQ(parseRenderOptions(c.args, r), "") << c.args[1];
        EXPECT_EQ(r.format, c.format) << c.args[1];
        EXPECT_EQ(r.bits, c.bits) << c.args[1];
    }

    const std::vector<std::vector<std::string>> refused = {
        {"in.wav", "out.mp3"},                  // no format of ours
        {"in.wav", "out"},                      // no extension
        {"in.wav", "out.flac", "--bits", "32"}, // FLAC and AIFF hold integers
        {"in.wav", "out.aiff", "--bits", "32"},
        {"in.wav", "out.wav", "--bits", "20"},
        {"in.wav", "out.wav", "--gain", "17/16"},
        {"in.wav", "out.wav", "--gain", "2.5/16"},
        {"in.wav", "out.wav", "--treble", "7/16"}, // tone pots have 14 steps
        {"in.wav", "out.wav", "--input", "+12dB"}, // above 3 V per full scale
        {"in.wav", "out.wav", "--output", "+17dB"},
        {"in.wav", "out.wav", "--output", "loud dB"},
        {"in.wav", "out.wav", "--format", "flac"}, // a single output's extension names its format
    };
    for (const auto& args : refused) {
        RenderOptions r;
        EXPECT_NE(parseRenderOptions(args, r), "") << ::testing::PrintToString(args);
    }
}

// With --out-dir every plain argument is an input; batchItem gives one input's options, its output
// in that folder under the input's name with the --format extension, and the shared bits.
TEST(RenderOptions, BatchIntoAFolder) {
    RenderOptions o;
    ASSERT_EQ(
        parseRenderOptions({"takes/a.wav", "other/b.aiff", "--out-dir", "out", "--format", "flac", "--bits", "16"}, o),
        "");
    ASSERT_EQ(o.batchInputs.size(), 2u);
    const RenderOptions a = batchItem(o, o.batchInputs[0]), b = batchItem(o, o.batchInputs[1]);
    EXPECT_EQ(a.input, "takes/a.wav");
    EXPECT_EQ(a.output, "out/a.flac");
    EXPECT_EQ(b.output, "out/b.flac");
    EXPECT_EQ(b.bits, 16);
    EXPECT_EQ(b.format, OutputFormat::Flac);

    RenderOptions twice;
    EXPECT_NE(parseRenderOptions({"one/take.wav", "two/take.wav", "--out-dir", "out"}, twice), "")
        << "two inputs of one name would write one output";
    RenderOptions none;
    // An output folder with no inputs is refused.
    EXPECT_NE(parseRenderOptions({"--out-dir", "out"}, none), "");
}

// Inputs in 16 and 24-bit integer, 32-bit integer and 32-bit float, mono and stereo, must all come
// out as 32-bit float WAV with the input's rate, length and channels.
TEST(Render, FormatsInAndFloatOut) {
    struct Case {
        int channels, bits;
        bool integer32;
    };
    const Case cases[] = {{1, 16, false}, {2, 24, false}, {1, 32, true}, {2, 32, false}};
    for (const Case& c : cases) {
        const std::string in = tempFile("in.wav"), out = tempFile("out.wav");
        writeWav(in, c.channels, 3000, 44100.0, c.bits, c.integer32);
        const Wav input = readAudio(in);
        ASSERT_EQ(input.channels, c.channels) << c.bits;
        // Only the 32-bit float input reads back as floating, which confirms writeWav made the
        // intended encoding before the render is judged.
        ASSERT_EQ(input.floating, c.bits == 32 && !c.integer32) << c.bits;
        RenderSummary s;
        std::string error;
        ASSERT_TRUE(renderFile(options(in, out), s, error)) << error;
        const Wav output = readAudio(out);
        EXPECT_EQ(output.channels, c.channels);
        EXPECT_EQ(output.samples.getNumSamples(), 3000);
        EXPECT_EQ(output.rate, 44100.0);
        EXPECT_EQ(output.bits, 32);
        EXPECT_TRUE(output.floating);
        // The output must not be silent.
        EXPECT_GT(output.samples.getMagnitude(0, 0, 3000), 0.0f);
        // seconds is the length over the rate: 3000 / 44100 is about 0.068 s.
        EXPECT_NEAR(s.seconds, 3000 / 44100.0, 1e-9);
        EXPECT_GT(s.peakDb, -200.0);
        EXPECT_TRUE(leftovers(out).empty());
    }
}

// Every output format and integer size, read back: the float render within the dither's reach.
TEST(Render, FormatsAndBitsOut) {
    // The default float render is the reference every integer output is compared with.
    const std::string in = tempFile("formats-in.wav"), reference = tempFile("formats-ref.wav");
    writeWav(in, 2, 3000, 44100.0, 24);
    RenderSummary s;
    std::string error;
    ASSERT_TRUE(renderFile(options(in, reference), s, error)) << error;
    const Wav floatRender = readAudio(reference);
    ASSERT_EQ(floatRender.samples.getNumSamples(), 3000);

    struct Case {
        const char* name;
        OutputFormat format;
        int bits;
    };
    const Case cases[] = {{"out16.wav", OutputFormat::Wav, 16},   {"out24.wav", OutputFormat::Wav, 24},
                          {"out16.flac", OutputFormat::Flac, 16}, {"out24.flac", OutputFormat::Flac, 24},
                          {"out16.aiff", OutputFormat::Aiff, 16}, {"out24.aiff", OutputFormat::Aiff, 24}};
    for (const Case& c : cases) {
        RenderOptions o = options(in, tempFile(c.name));
        o.format = c.format;
        o.bits = c.bits;
        ASSERT_TRUE(renderFile(o, s, error)) << c.name << ": " << error;
        const Wav out = readAudio(o.output);
        ASSERT_EQ(out.channels, 2) << c.name;
        ASSERT_EQ(out.samples.getNumSamples(), 3000) << c.name;
        EXPECT_EQ(out.bits, c.bits) << c.name;
        EXPECT_FALSE(out.floating) << c.name;
        // One step of a signed integer of these bits at full scale 1 is 2^(1−bits): 2^−15 for 16
        // bits and 2^−23 for 24.
        const double lsb = std::ldexp(1.0, 1 - c.bits);
        double worst = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            for (int n = 0; n < 3000; ++n)
                worst = std::max(worst,
                                 std::abs(double(out.samples.getSample(ch, n)) - floatRender.samples.getSample(ch, n)));
        EXPECT_LE(worst, 2.0 * lsb) << c.name << ": dither of one LSB and rounding";
        // A difference above zero shows the samples really were quantized, not stored as float.
        EXPECT_GT(worst, 0.0) << c.name;
        EXPECT_TRUE(leftovers(o.output).empty()) << c.name;
    }
}

// Blocks of 512 and 37 samples must give the same samples bit for bit, with and without
// oversampling, each file as long as the input.
TEST(Render, BlockSizeDoesNotChangeTheResultAndLatencyIsRemoved) {
    const std::string in = tempFile("blocks.wav");
    writeWav(in, 2, 2000, 48000.0, 24);
    for (int factor : {1, 4}) {
        RenderOptions big = options(in, tempFile("big.wav")), small = options(in, tempFile("small.wav"));
        big.blockSize = 512;
        // 2000 is 54 blocks of 37 and a last one of 2, so block edges fall elsewhere than at 512.
        small.blockSize = 37;
        big.oversampling = small.oversampling = factor;
        big.stereo = small.stereo = true;
        RenderSummary s;
        std::string error;
        ASSERT_TRUE(renderFile(big, s, error)) << error;
        // The summary reports 0 samples of latency without oversampling and 15 at factor 4, yet
        // both files hold 2000 samples.
        EXPECT_EQ(s.latency, factor == 1 ? 0 : 15);
        ASSERT_TRUE(renderFile(small, s, error)) << error;
        const Wav a = readAudio(big.output), b = readAudio(small.output);
        ASSERT_EQ(a.samples.getNumSamples(), 2000);
        ASSERT_EQ(b.samples.getNumSamples(), 2000);
        for (int ch = 0; ch < 2; ++ch)
            for (int n = 0; n < 2000; ++n) ASSERT_EQ(a.samples.getSample(ch, n), b.samples.getSample(ch, n)) << factor;
    }
}

// Runs the same processor by hand to show the render's sample n is the processor's sample n plus
// its latency.
TEST(Render, OutputIsTheProcessorsOutputWithoutItsLatency) {
    const std::string in = tempFile("aligned.wav"), out = tempFile("aligned-out.wav");
    writeWav(in, 2, 1000, 48000.0, 24);
    RenderOptions o = options(in, out);
    o.oversampling = 4;
    o.stereo = true;
    RenderSummary s;
    std::string error;
    ASSERT_TRUE(renderFile(o, s, error)) << error;
    const Wav rendered = readAudio(out);

    // The same configuration, run directly: input, then 15 samples of silence.
    TorvikPreampAudioProcessor p(fixtureModelFolder());
    p.setPlayConfigDetails(2, 2, 48000.0, 512);
    p.prepareToPlay(48000.0, 512);
    // Program 0 is selected first and the two settings put on top of it; they must match the
    // render's oversampling 4 and stereo, or the samples below would differ.
    p.setCurrentProgram(0);
    p.setHostValue(kOversampling, 0.5f);
    p.setHostValue(kChannelMode, 0.5f);
    ASSERT_EQ(p.getLatencySamples(), 15);
    const Wav source = readAudio(in);
    // 1015 is the 1000 input samples plus 15 of silence, enough to push the last input sample
    // through the latency.
    juce::AudioBuffer<float> direct(2, 1015);
    direct.clear();
    for (int ch = 0; ch < 2; ++ch) direct.copyFrom(ch, 0, source.samples, ch, 0, 1000);
    juce::MidiBuffer midi;
    for (int start = 0; start < 1015; start += 512) {
        // The block points into direct's channels at offset start, so processing writes its output
        // back into direct; the blocks are 512 and then 503 samples.
        juce::AudioBuffer<float> block(direct.getArrayOfWritePointers(), 2, start, std::min(512, 1015 - start));
        p.processBlock(block, midi);
    }
    ASSERT_EQ(rendered.samples.getNumSamples(), 1000);
    for (int ch = 0; ch < 2; ++ch)
        for (int n = 0; n < 1000; ++n)
            ASSERT_EQ(rendered.samples.getSample(ch, n), direct.getSample(ch, n + 15)) << ch << " " << n;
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
    // Program 2 is current and its Output is turned to 1 before the state is saved, so matching
    // the loud peak shows the bank's current program is the one rendered.
    p->setCurrentProgram(2);
    p->setHostValue(kOutput, 1.0f);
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
    // The document's single program sets out to 1, so the render must again reach the loud peak.
    std::ofstream(xml) << "<qix cprog=\"0\"><programs><program out=\"1\"/></programs></qix>";
    fromBank.programFile = xml;
    ASSERT_TRUE(renderFile(fromBank, sb, error)) << error;
    EXPECT_EQ(sb.peakDb, sl.peakDb);
}

// Each case must fail with a message holding its phrase, and leave neither the output nor any
// leftover.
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
    // The 32 kHz input fails at each setting; the host rates listed depend on the oversampling, as
    // the 2x case with 22050 and 24000 shows.
    cases.push_back(
        {"rate without models", options(rate32k, tempFile("o5.wav")), "32000 Hz with no oversampling and fresh tubes"});
    // Host rates only, not the running rates the files also serve (352800 Hz is 44100 Hz at x8).
    cases.push_back({"rate without models, host rates listed", options(rate32k, tempFile("o9.wav")),
                     "supported host rates: 44100, 48000, 88200, 96000, 176400, 192000 Hz"});
    RenderOptions at2x = options(rate32k, tempFile("o8.wav"));
    at2x.oversampling = 2;
    cases.push_back({"rate without models, listed", at2x, "supported host rates: 22050, 24000, 44100, 48000, 88200"});
    RenderOptions badProgram = options(good, tempFile("o6.wav"));
    badProgram.programFile = garbage;
    cases.push_back({"unreadable program", badProgram, "program file"});
    // no_dir does not exist, so the output cannot be opened.
    RenderOptions noDirectory = options(good, tempFile("no_dir/o7.wav"));
    cases.push_back({"output folder missing", noDirectory, "cannot write"});
    // Program files that crashed or hung the framework's XML reader and writer, or were taken
    // silently as the default program: each is refused with its reason.
    std::string deepNesting;
    // 40000 opening tags, none closed.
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
        {"badstate.bin", std::string("\x56\x43\x32\x21\x10\x00\x00\x00<!DOCTYPE qix>  ", 24),
         "saved state that cannot be read"},
    };
    // Program cases use outputs from o10 up so they clash with none of o1 to o9 above.
    int k = 10;
    for (const auto& program : programs) {
        const std::string path = tempFile(program.name);
        // Binary mode and the explicit string lengths keep the embedded zero bytes in the file.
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

// An impulse response file: one row of samples per channel, 32-bit float.
void writeResponse(const std::string& path, double rate, const std::vector<std::vector<float>>& channels) {
    // The first row sets the length, so channels must not be empty and every row must be at least
    // that long.
    juce::AudioBuffer<float> buffer(static_cast<int>(channels.size()), static_cast<int>(channels[0].size()));
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int n = 0; n < buffer.getNumSamples(); ++n) buffer.setSample(ch, n, channels[ch][n]);
    const juce::File file(path);
    // JUCE's file output stream writes from the end of an existing file, so any old file is
    // removed first.
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(
        file.createOutputStream().release(), rate, static_cast<unsigned>(buffer.getNumChannels()), 32, {}, 0));
    ASSERT_NE(writer, nullptr);
    ASSERT_TRUE(writer->writeFromAudioSampleBuffer(buffer, 0, buffer.getNumSamples()));
}

// A zero vector of the given length with one value at position; position must be below length.
std::vector<float> impulseAt(int position, float value, int length) {
    std::vector<float> v(static_cast<std::size_t>(length), 0.0f);
    v[static_cast<std::size_t>(position)] = value;
    return v;
}

TEST(RenderOptions, Cabinet) {
    // --ir names a response file and --ir-gain its level in dB; --cabinet picks the bundled
    // torvik-cabinet.wav instead, of which only the file name is checked.
    RenderOptions o;
    ASSERT_EQ(parseRenderOptions({"in.wav", "out.wav", "--ir", "cab.flac", "--ir-gain", "-3dB"}, o), "");
    EXPECT_EQ(o.impulseResponse, "cab.flac");
    EXPECT_EQ(o.impulseResponseGainDb, -3.0);
    RenderOptions bundled;
    ASSERT_EQ(parseRenderOptions({"in.wav", "out.wav", "--cabinet"}, bundled), "");
    EXPECT_EQ(fs::path(bundled.impulseResponse).filename(), "torvik-cabinet.wav");
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"in.wav", "out.wav", "--ir-gain", "3"},                   // no cabinet to set
             {"in.wav", "out.wav", "--ir", "a.wav", "--cabinet"},       // two cabinets
             {"in.wav", "out.wav", "--ir", "a.wav", "--ir-gain", "25"}, // out of range
             {"in.wav", "out.wav", "--ir", "a.wav", "--ir-gain", "loud"}}) {
        RenderOptions r;
        EXPECT_NE(parseRenderOptions(args, r), "") << ::testing::PrintToString(args);
    }
}

// The response is convolved with the output after the preamp, scaled to unit energy, with its
// own delay and its channels, and --ir-gain on top.
TEST(Render, CabinetIsConvolvedWithTheOutput) {
    const std::string in = tempFile("cab-in.wav");
    writeWav(in, 2, 1500, 48000.0, 24);
    RenderOptions plain = options(in, tempFile("cab-plain.wav"));
    plain.stereo = true;
    RenderSummary s;
    std::string error;
    ASSERT_TRUE(renderFile(plain, s, error)) << error;
    const Wav dry = readAudio(plain.output);

    struct Case {
        const char* name;
        std::vector<std::vector<float>> response;
        double gainDb;
        int delay[2];
        double scale;
    };
    // A 0.25 impulse at 7 is scaled to unit energy, so it acts as a pure 7-sample delay; −6.0206
    // dB is 10^(−6.0206/20), about 0.5; a two-channel response delays only the right channel, by
    // 3.
    const Case cases[] = {
        {"unit impulse", {impulseAt(0, 1.0f, 64)}, 0.0, {0, 0}, 1.0},
        {"delayed and quiet: scaled to unit energy", {impulseAt(7, 0.25f, 64)}, 0.0, {7, 7}, 1.0},
        {"ir-gain", {impulseAt(0, 1.0f, 64)}, -6.0206, {0, 0}, 0.5},
        {"stereo response", {impulseAt(0, 1.0f, 64), impulseAt(3, 1.0f, 64)}, 0.0, {0, 3}, 1.0},
    };
    for (const Case& c : cases) {
        // One file is reused, rewritten for each case by writeResponse.
        const std::string ir = tempFile("cab-ir.wav");
        writeResponse(ir, 48000.0, c.response);
        RenderOptions wet = plain;
        wet.output = tempFile("cab-wet.wav");
        wet.impulseResponse = ir;
        wet.impulseResponseGainDb = c.gainDb;
        ASSERT_TRUE(renderFile(wet, s, error)) << c.name << ": " << error;
        const Wav out = readAudio(wet.output);
        ASSERT_EQ(out.samples.getNumSamples(), 1500) << c.name;
        for (int ch = 0; ch < 2; ++ch)
            for (int n = 0; n < 1500; ++n) {
                // Before its channel's delay the output must be silence; after it, the dry render
                // shifted by the delay and scaled, within 1e-5.
                const double expected = n >= c.delay[ch] ? c.scale * dry.samples.getSample(ch, n - c.delay[ch]) : 0.0;
                ASSERT_NEAR(out.samples.getSample(ch, n), expected, 1e-5)
                    << c.name << " channel " << ch << " sample " << n;
            }
    }
}

TEST(Render, UnusableCabinetsAreRefusedWithNoOutput) {
    const std::string in = tempFile("cab-bad-in.wav"), silent = tempFile("cab-silent.wav"),
                      text = tempFile("cab-text.wav");
    writeWav(in, 1, 500, 48000.0, 24);
    writeResponse(silent, 48000.0, {std::vector<float>(32, 0.0f)});
    std::ofstream(text) << "not a response";
    // A missing file, a response of zeros with no energy to scale to unity, a text file and a
    // folder; each error must name the path given.
    for (const std::string& ir : {tempFile("cab-missing.wav"), silent, text, fs::temp_directory_path().string()}) {
        RenderOptions o = options(in, tempFile("cab-bad-out.wav"));
        o.impulseResponse = ir;
        RenderSummary s;
        std::string error;
        EXPECT_FALSE(renderFile(o, s, error)) << ir;
        EXPECT_NE(error.find(ir), std::string::npos) << error;
        EXPECT_FALSE(fs::exists(o.output)) << ir;
        EXPECT_TRUE(leftovers(o.output).empty()) << ir;
    }
}

} // namespace
} // namespace torvik
