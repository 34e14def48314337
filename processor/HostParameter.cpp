/*
 * Passes each host request for parameter `index_` on: the value is read and written through the
 * processor in host units, while the name, default, value texts and text parsing come from the
 * parameter table by index.
 */
#include "processor/HostParameter.h"

#include "processor/Parameters.h"
#include "processor/TorvikPreampAudioProcessor.h"

namespace torvik {

HostParameter::HostParameter(TorvikPreampAudioProcessor& processor, int index)
    : juce::AudioProcessorParameterWithID(juce::ParameterID(parameterInfo(index).key), parameterInfo(index).name),
      processor_(processor), index_(index) {}

float HostParameter::getValue() const { return processor_.hostValue(index_); }

void HostParameter::setValue(float hostValue) { processor_.setHostValue(index_, hostValue); }

float HostParameter::getDefaultValue() const { return defaultHostValue(index_); }

juce::String HostParameter::getName(int maximumLength) const {
    // Cut to the host's maximum length; the table name is used as it stands otherwise.
    return juce::String(parameterInfo(index_).name).substring(0, maximumLength);
}

juce::String HostParameter::getLabel() const { return {}; }

juce::String HostParameter::getText(float hostValue, int maximumLength) const {
    const std::optional<float> internal = internalFromHost(index_, hostValue);
    // A NaN host value has no internal value and gets empty text.
    if (!internal) return {};
    return juce::String(parameterValueText(index_, *internal)).substring(0, maximumLength);
}

// The current value's text from the value as stored: a host value carried through the host's
// units and back could land on a neighbouring level.
juce::String HostParameter::getCurrentValueAsText() const { return processor_.hostValueText(index_); }

float HostParameter::getValueForText(const juce::String& text) const {
    // Text that is neither a listed word nor a number keeps the current value instead of moving
    // the parameter.
    return hostValueForText(index_, text.toStdString()).value_or(getValue());
}

} // namespace torvik
