/*
 * Copies the double samples into a one-channel float buffer and writes it with JUCE's WAV writer.
 * The path is resolved against the working folder.
 */
#include "tools/common/MonoWav.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace torvik::tools {

bool writeMonoWav(const std::string& path, const std::vector<double>& samples, double rate, int bits) {
    juce::AudioBuffer<float> buffer(1, static_cast<int>(samples.size()));
    for (std::size_t n = 0; n < samples.size(); ++n)
        buffer.setSample(0, static_cast<int>(n), static_cast<float>(samples[n]));
    const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(path));
    // The file is deleted first so the new data replaces the old file instead of being added after
    // its contents.
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    // The writer takes ownership of the released stream. If the stream cannot be opened, writer
    // stays null and the call returns false.
    if (auto stream = file.createOutputStream())
        writer.reset(wav.createWriterFor(stream.release(), rate, 1, bits, {}, 0));
    return writer != nullptr && writer->writeFromAudioSampleBuffer(buffer, 0, buffer.getNumSamples());
}

} // namespace torvik::tools
