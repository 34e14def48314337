#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace torvik {

class TorvikPreampAudioProcessor;

// One of the ten parameters as the framework hands it to hosts: its id is the state document's
// key (VST3 ids and LV2 property URIs come from it), its index is its place in the table (VST 2.4
// numbers parameters by it). The value lives in the processor's current program; this object only
// carries it between host and processor, in the host's units.
class HostParameter : public juce::AudioProcessorParameterWithID {
public:
    HostParameter(TorvikPreampAudioProcessor& processor, int index);

    float getValue() const override;
    void setValue(float hostValue) override;
    float getDefaultValue() const override;
    juce::String getName(int maximumLength) const override;
    juce::String getLabel() const override;
    juce::String getText(float hostValue, int maximumLength) const override;
    juce::String getCurrentValueAsText() const override;
    float getValueForText(const juce::String& text) const override;

private:
    TorvikPreampAudioProcessor& processor_;
    const int index_;
};

} // namespace torvik
