// The audio path: processBlock and the ten routines, one per channel mode and oversampling factor.
// Each is a straight loop; the configuration was resolved when the routine was selected.
#include "processor/TorvikPreampAudioProcessor.h"

#include <algorithm>
#include <cstring>

namespace torvik {

namespace {

// Host samples (times the input gain) into the chain's running rate.
template <int L>
inline void toRunningRate(ModelChain& chain, const float* in, double gain, int m, double* work) {
    // At L == 1 work receives m values. Otherwise each host sample yields L phases from the
    // interpolator, so sample j fills work[j*L] to work[j*L+L-1]; with L = 4 and m = 3 that is 12
    // values.
    if constexpr (L == 1) {
        for (int j = 0; j < m; ++j) work[j] = static_cast<double>(in[j]) * gain;
    } else {
        // Each chain owns one interpolator per factor, so its history carries across chunks and
        // blocks.
        Interpolator<L>& up = chain.interpolator<L>();
        for (int j = 0; j < m; ++j) {
            up.push(static_cast<double>(in[j]) * gain);
            for (int phase = 0; phase < L; ++phase) work[j * L + phase] = up.nextPhase();
        }
    }
}

// The chain's output back to host samples, times the output gain.
template <int L>
inline void toHostRate(ModelChain& chain, const double* work, double gain, int m, float* out) {
    if constexpr (L == 1) {
        for (int j = 0; j < m; ++j) out[j] = static_cast<float>(work[j] * gain);
    } else {
        // The decimator takes the L values of host sample j before its output is read: one host
        // sample out per L pushed in.
        Decimator<L>& down = chain.decimator<L>();
        for (int j = 0; j < m; ++j) {
            for (int phase = 0; phase < L; ++phase) down.push(work[j * L + phase]);
            out[j] = static_cast<float>(down.output() * gain);
        }
    }
}

} // namespace

void TorvikPreampAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) {
    // Denormal floats are flushed for the whole block, which keeps decaying signals in the chains
    // from slowing down.
    const juce::ScopedNoDenormals noDenormals;
    const int n = buffer.getNumSamples();
    // An empty block leaves both the buffer and the level snapshots untouched.
    if (n <= 0) return;
    // While any block has a load problem (see updateModelsReady), no routine runs: the inputs are
    // silenced and the meters read silence.
    if (modelsReady_) {
        (this->*processRoutine)(buffer, n);
        // Both chains' stage-four statistics are published even in mono mode, where only chains[0]
        // has run.
        for (int c = 0; c < 2; ++c) levels_[c].publish(chains[c].b4().statistics);
    } else {
        for (int ch = 0; ch < std::min(getTotalNumInputChannels(), buffer.getNumChannels()); ++ch)
            buffer.clear(ch, 0, n);
        for (LevelSnapshot& levels : levels_) levels.publishSilence(); // cold valves while nothing passes
    }
    // Outputs past the inputs are cleared; a mono input with stereo output, for example, gets a
    // silent channel 1.
    for (int ch = getTotalNumInputChannels(); ch < std::min(getTotalNumOutputChannels(), buffer.getNumChannels()); ++ch)
        buffer.clear(ch, 0, n);
}

// Bypassed audio passes through bypassDelay_, whose delay selectProcessRoutine sets to the
// reported latency, so switching bypass does not shift timing.
void TorvikPreampAudioProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) {
    const int n = buffer.getNumSamples();
    const int ins = std::min(getTotalNumInputChannels(), buffer.getNumChannels());
    for (int ch = 0; ch < ins; ++ch) bypassDelay_.process(buffer.getWritePointer(ch), n, ch);
    for (LevelSnapshot& levels : levels_) levels.publishSilence();
    for (int ch = ins; ch < std::min(getTotalNumOutputChannels(), buffer.getNumChannels()); ++ch)
        buffer.clear(ch, 0, n);
}

// A routine that leaves the buffer exactly as the host delivered it.
void TorvikPreampAudioProcessor::processNothing(juce::AudioBuffer<float>&, int) {}

template <int L>
void TorvikPreampAudioProcessor::processMono(juce::AudioBuffer<float>& buffer, int n) {
    float* samples = buffer.getWritePointer(0);
    ModelChain& chain = chains[0];
    double* work = work_[0].data();
    // Chunks of at most kWorkHostSamples keep the m*L running-rate values within the work buffer.
    // The gains are loaded again for each chunk, so a change made by setHostValue takes effect at
    // the next chunk.
    for (int start = 0; start < n; start += kWorkHostSamples) {
        const int m = std::min(kWorkHostSamples, n - start);
        toRunningRate<L>(chain, samples + start, inputGain.load(std::memory_order_relaxed), m, work);
        chain.process(work, m * L);
        toHostRate<L>(chain, work, outputGain.load(std::memory_order_relaxed), m, samples + start);
    }
    // With a stereo input the processed left channel is copied to channel 1; the right input is
    // discarded.
    if (getTotalNumInputChannels() >= 2 && buffer.getNumChannels() >= 2)
        std::memcpy(buffer.getWritePointer(1), samples, sizeof(float) * static_cast<std::size_t>(n));
}

template <int L>
void TorvikPreampAudioProcessor::processStereo(juce::AudioBuffer<float>& buffer, int n) {
    // A buffer with a single channel falls back to the mono routine.
    if (buffer.getNumChannels() < 2) return processMono<L>(buffer, n);
    float* left = buffer.getWritePointer(0);
    float* right = buffer.getWritePointer(1);
    for (int start = 0; start < n; start += kWorkHostSamples) {
        const int m = std::min(kWorkHostSamples, n - start);
        // Both channels take the same gain, read once per chunk so they cannot differ within it.
        const double in = inputGain.load(std::memory_order_relaxed);
        toRunningRate<L>(chains[0], left + start, in, m, work_[0].data());
        toRunningRate<L>(chains[1], right + start, in, m, work_[1].data());
        // Both chains advance together over the m*L running-rate values of this chunk.
        ModelChain::processPair(chains[0], work_[0].data(), chains[1], work_[1].data(), m * L);
        const double out = outputGain.load(std::memory_order_relaxed);
        toHostRate<L>(chains[0], work_[0].data(), out, m, left + start);
        toHostRate<L>(chains[1], work_[1].data(), out, m, right + start);
    }
}

void TorvikPreampAudioProcessor::processMonoX1(juce::AudioBuffer<float>& b, int n) { processMono<1>(b, n); }
void TorvikPreampAudioProcessor::processMonoX2(juce::AudioBuffer<float>& b, int n) { processMono<2>(b, n); }
void TorvikPreampAudioProcessor::processMonoX4(juce::AudioBuffer<float>& b, int n) { processMono<4>(b, n); }
void TorvikPreampAudioProcessor::processMonoX8(juce::AudioBuffer<float>& b, int n) { processMono<8>(b, n); }
void TorvikPreampAudioProcessor::processMonoX16(juce::AudioBuffer<float>& b, int n) { processMono<16>(b, n); }
void TorvikPreampAudioProcessor::processStereoX1(juce::AudioBuffer<float>& b, int n) { processStereo<1>(b, n); }
void TorvikPreampAudioProcessor::processStereoX2(juce::AudioBuffer<float>& b, int n) { processStereo<2>(b, n); }
void TorvikPreampAudioProcessor::processStereoX4(juce::AudioBuffer<float>& b, int n) { processStereo<4>(b, n); }
void TorvikPreampAudioProcessor::processStereoX8(juce::AudioBuffer<float>& b, int n) { processStereo<8>(b, n); }
void TorvikPreampAudioProcessor::processStereoX16(juce::AudioBuffer<float>& b, int n) { processStereo<16>(b, n); }

// Any factor other than 2, 4, 8 or 16 falls through to the factor-1 routines.
TorvikPreampAudioProcessor::Routine TorvikPreampAudioProcessor::routineFor(bool stereo, int factor) {
    using P = TorvikPreampAudioProcessor;
    switch (factor) {
    case 2: return stereo ? &P::processStereoX2 : &P::processMonoX2;
    case 4: return stereo ? &P::processStereoX4 : &P::processMonoX4;
    case 8: return stereo ? &P::processStereoX8 : &P::processMonoX8;
    case 16: return stereo ? &P::processStereoX16 : &P::processMonoX16;
    default: return stereo ? &P::processStereoX1 : &P::processMonoX1;
    }
}

} // namespace torvik
