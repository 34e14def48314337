/*
 * Renders an input recording through the preamp processor and writes the result. Input, program
 * file and cabinet are opened first, then the processor is prepared and configured, and the models
 * are checked before any output file is created. The processing loop runs `latency` extra samples
 * of silence past the input and drops the first `latency` output samples, so the output stays
 * aligned with the input and has the same length. Peak, RMS and clip counts are measured before
 * dither, and `PendingOutput` moves the file into place only after the writer has finished.
 */
#include "tools/render/Render.h"

#include "tools/render/Cabinet.h"
#include "tools/render/InputAudio.h"
#include "tools/render/PendingOutput.h"
#include "tools/render/ProgramFile.h"

#include "model/ModelFileNames.h"
#include "processor/HostCall.h"
#include "processor/ModelLocation.h"
#include "processor/TorvikPreampAudioProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <random>

namespace torvik {

namespace {

namespace fs = std::filesystem;

// For example, factor 4 gives code 2; `configure` scales it by 0.25 to 0.5. Any unlisted factor
// gives code 0.
int oversamplingCode(int factor) {
    switch (factor) {
    case 2: return 1;
    case 4: return 2;
    case 8: return 3;
    case 16: return 4;
    default: return 0;
    }
}

// The host rates this folder has block 3 files for at a factor, for the message about a rate it
// lacks. Only rates a host runs at are listed, not every running rate the files serve.
std::string supportedRates(const std::string& folder, TubeFamily family, int factor) {
    // Each rate is kept only if its block 3 file exists at the running rate; for example, host
    // 48000 at factor 2 needs the 96000 file.
    std::string list;
    for (long rate : kHostRates)
        if (fs::exists(modelFilePath(folder, family, 3, rate * factor)))
            list += (list.empty() ? "" : ", ") + std::to_string(rate);
    return list.empty() ? "none" : list + " Hz";
}

void configure(TorvikPreampAudioProcessor& p, const RenderOptions& o, const juce::MemoryBlock& program) {
    // A program file replaces the whole state; otherwise the current program is reselected once
    // the processor has been prepared.
    if (program.getSize() > 0) p.setStateInformation(program.getData(), static_cast<int>(program.getSize()));
    else p.setCurrentProgram(p.getCurrentProgram()); // at the file's rate and channel count
    if (o.tubes) p.setHostValue(kTubeSet, *o.tubes == TubeFamily::Aged ? 0.5f : -0.5f);
    if (o.oversampling) p.setHostValue(kOversampling, static_cast<float>(oversamplingCode(*o.oversampling)) * 0.25f);
    if (o.stereo) p.setHostValue(kChannelMode, 0.5f);
    if (o.inputLevel) p.setHostValue(kInput, *o.inputLevel);
    if (o.gain) p.setHostValue(kGain, *o.gain);
    if (o.treble) p.setHostValue(kTreble, *o.treble);
    if (o.middle) p.setHostValue(kMiddle, *o.middle);
    if (o.bass) p.setHostValue(kBass, *o.bass);
    if (o.outputLevel) p.setHostValue(kOutput, *o.outputLevel);
}

std::string modelsError(TorvikPreampAudioProcessor& p, long sampleRate) {
    const std::string& folder = p.modelFolder();
    if (!fs::is_directory(folder))
        return "no model folder at " + folder +
               " (build the model data set: cmake --build build --target torvik_model_set)";
    // Reads the tube set and factor the processor actually ended up with, not the options, so a
    // program file's settings are included.
    const TubeFamily family = p.internalValue(kTubeSet) != 0.0f ? TubeFamily::Aged : TubeFamily::Fresh;
    const int factor = p.currentOversamplingFactor();
    const long running = sampleRate * factor;
    if (!fs::exists(modelFilePath(folder, family, 3, running)))
        return "no model files for " + std::to_string(sampleRate) + " Hz with " +
               (factor == 1 ? "no" : "x" + std::to_string(factor)) + " oversampling and " +
               (family == TubeFamily::Aged ? "aged" : "fresh") + " tubes in " + folder +
               "; supported host rates: " + supportedRates(folder, family, factor);
    std::string problems;
    // Repeated problem texts are listed once.
    for (const std::string& problem : p.modelProblems())
        if (problems.find(problem) == std::string::npos) problems += (problems.empty() ? "" : "; ") + problem;
    return "model files refused: " + problems;
}

// -999 dB stands for silence, where the logarithm has no value.
double toDb(double linear) { return linear > 0.0 ? 20.0 * std::log10(linear) : -999.0; }

std::unique_ptr<juce::AudioFormat> audioFormatFor(OutputFormat format) {
    switch (format) {
    case OutputFormat::Flac: return std::make_unique<juce::FlacAudioFormat>();
    case OutputFormat::Aiff: return std::make_unique<juce::AiffAudioFormat>();
    default: return std::make_unique<juce::WavAudioFormat>();
    }
}

// Triangular dither of one least significant bit of `bits`-bit integers, the same every run.
class Dither {
public:
    // One LSB of `bits`-bit samples on a ±1 full scale: 16 bits gives 2^-15. At 32 bits or more,
    // no dither is added.
    explicit Dither(int bits) : lsb_(bits >= 32 ? 0.0 : std::ldexp(1.0, 1 - bits)) {}
    void apply(juce::AudioBuffer<float>& buffer, int start, int count) {
        if (lsb_ == 0.0) return;
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch) {
            float* s = buffer.getWritePointer(ch, start);
            // The difference of two uniform values gives a triangular distribution over ±1 LSB.
            for (int j = 0; j < count; ++j) s[j] = static_cast<float>(s[j] + lsb_ * (uniform() - uniform()));
        }
    }

private:
    double uniform() { return static_cast<double>(rng_()) / 4294967296.0; }
    double lsb_;
    // The fixed seed makes every run produce the same dither, so repeated renders match byte for
    // byte.
    std::mt19937 rng_{20131};
};

} // namespace

bool renderFile(const RenderOptions& o, RenderSummary& summary, std::string& error,
                const std::function<void(double)>& progress) {
    InputAudio input;
    error = openInputAudio(o.input, input);
    if (!error.empty()) return false;
    juce::AudioFormatReader* reader = input.reader.get();
    const int channels = static_cast<int>(reader->numChannels);
    const double rate = reader->sampleRate;
    // Written as a negation so that a NaN rate is refused as well.
    if (!(rate >= 1.0) || rate != std::floor(rate)) {
        error =
            "cannot render " + o.input + ": its rate " + std::to_string(rate) + " Hz is not a whole number of hertz";
        return false;
    }
    if (!input.note.empty()) summary.notes.push_back(input.note);

    juce::MemoryBlock program;
    if (!o.programFile.empty() && !readProgramFile(o.programFile, program, error)) return false;
    Cabinet cabinet;
    if (!o.impulseResponse.empty()) {
        error = cabinet.load(o.impulseResponse);
        if (!error.empty()) return false;
        // The cabinet is prepared only when a response was loaded.
        cabinet.prepare(rate, channels, o.blockSize, o.impulseResponseGainDb);
    }

    auto processor =
        std::make_unique<TorvikPreampAudioProcessor>(o.modelFolder.empty() ? defaultModelFolder() : o.modelFolder);
    TorvikPreampAudioProcessor& p = *processor;
    p.setPlayConfigDetails(channels, channels, rate, o.blockSize);
    p.prepareToPlay(rate, o.blockSize);
    configure(p, o, program);
    // Checked before the output is created, so a model failure leaves no file behind.
    if (!p.modelsReady()) {
        error = modelsError(p, static_cast<long>(rate));
        return false;
    }

    // Written beside the destination and moved there only when complete.
    PendingOutput pending;
    error = pending.create(o.input, o.output);
    if (!error.empty()) return false;
    const std::unique_ptr<juce::AudioFormat> format = audioFormatFor(o.format);
    std::unique_ptr<juce::OutputStream> stream = pending.takeStream();
    std::unique_ptr<juce::AudioFormatWriter> writer(
        format->createWriterFor(stream.get(), rate, static_cast<unsigned>(channels), o.bits, {}, 0));
    // If no writer was made, `stream` still owns the descriptor and closes it on return; `pending`
    // then only unlinks, because `handedOut_` is already set.
    if (writer != nullptr) stream.release(); // the writer owns it now
    if (writer == nullptr) {
        error = "cannot write " + o.output + " as " + std::to_string(o.bits) + "-bit " +
                format->getFormatName().toStdString() + " at " + std::to_string(static_cast<long>(rate)) + " Hz";
        return false;
    }
    Dither dither(o.bits);
    juce::int64 clipped = 0;

    const juce::int64 length = input.frames;
    const int latency = p.getLatencySamples();
    // For example, 1000 frames, latency 64 and blocks of 512 give blocks of 512, 512 and 40. The
    // first block skips 64, which leaves 448 + 512 + 40 = 1000 frames written.
    const juce::int64 total = length + latency;
    juce::AudioBuffer<float> buffer(channels, o.blockSize);
    juce::MidiBuffer midi;
    double peak = 0.0, sumSquares = 0.0;
    bool written = true;
    const auto start = std::chrono::steady_clock::now();
    for (juce::int64 done = 0; done < total && written;) {
        const int n = static_cast<int>(std::min<juce::int64>(o.blockSize, total - done));
        buffer.setSize(channels, n, false, false, true);
        buffer.clear();
        if (done < length)
            reader->read(&buffer, 0, static_cast<int>(std::min<juce::int64>(n, length - done)), done, true, true);
        processBlockAsHost(p, buffer, midi);
        // The first `latency` samples precede the input's first sample: dropped.
        const int skip = static_cast<int>(std::clamp<juce::int64>(latency - done, 0, n));
        cabinet.process(buffer, skip, n - skip);
        for (int ch = 0; ch < channels; ++ch)
            for (int j = skip; j < n; ++j) {
                const double s = buffer.getSample(ch, j);
                peak = std::max(peak, std::abs(s));
                sumSquares += s * s;
                // Counts samples, not frames: a stereo frame over full scale in both channels
                // counts twice.
                clipped += std::abs(s) > 1.0;
            }
        if (n > skip) {
            // Dither comes after the measurements, so peak and RMS describe the undithered signal.
            dither.apply(buffer, skip, n - skip);
            // The view starts at `skip` in each channel and copies nothing.
            juce::AudioBuffer<float> kept(buffer.getArrayOfWritePointers(), channels, skip, n - skip);
            written = writer->writeFromAudioSampleBuffer(kept, 0, n - skip);
        }
        done += n;
        // Using at least 1 as the divisor keeps an empty input from dividing by zero.
        if (progress) progress(static_cast<double>(done) / static_cast<double>(std::max<juce::int64>(total, 1)));
    }
    const auto stop = std::chrono::steady_clock::now();
    // Must come before `commit`: destroying the writer finishes its header and closes the
    // descriptor.
    writer.reset(); // completes the header
    if (!written) {
        error = "cannot write " + o.output + ": writing failed (disk full?)";
        return false;
    }
    error = pending.commit();
    if (!error.empty()) return false;

    // Only integer outputs clip, so 32-bit output gets no note.
    if (clipped > 0 && o.bits < 32)
        summary.notes.push_back(std::to_string(clipped) + " samples above full scale were clipped in the " +
                                std::to_string(o.bits) + "-bit output (peak " +
                                juce::String(toDb(peak), 1).toStdString() +
                                " dBFS): lower --output, or write 32-bit WAV");
    summary.channels = channels;
    summary.sampleRate = rate;
    summary.latency = latency;
    summary.seconds = static_cast<double>(length) / rate;
    summary.elapsed = std::chrono::duration<double>(stop - start).count();
    summary.peakDb = toDb(peak);
    // The mean is taken over every kept sample in every channel, excluding the dropped latency
    // samples.
    summary.rmsDb = length > 0 ? toDb(std::sqrt(sumSquares / (static_cast<double>(length) * channels))) : -999.0;
    return true;
}

} // namespace torvik
