#pragma once

#include "editor/TorvikPreampEditor.h"
#include "processor/TorvikPreampAudioProcessor.h"

namespace torvik {

// The processor as the plug-in formats create it: with its window. The processor alone (the
// renderer, the tests, the fuzzers) has none and knows nothing of the editor.
class TorvikPreampWithEditor : public TorvikPreampAudioProcessor {
public:
    using TorvikPreampAudioProcessor::TorvikPreampAudioProcessor;

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override { return new TorvikPreampEditor(*this); }
};

} // namespace torvik
