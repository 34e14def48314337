/*
 * Holds the ten-entry parameter table and the conversions between a value's three forms: the
 * host's value, the internal value (0 up to the entry's maximum, whole steps for all but the two
 * levels) and its display text. internalFromHost scales and clamps, reportedFromInternal maps
 * back, and parameterValueText and hostValueForText go between values and texts, using listed
 * words where a stepped parameter has them.
 */
#include "processor/Parameters.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace torvik {

namespace {

// Each entry gives name, state key, internal maximum and default host value; its place must match
// the index constants used below.
const ParameterInfo kParameters[kParameterCount] = {
    {"Dual Triodes", "model", 1.0f, 0.0f}, {"Input", "in", 49.0f, 0.5f},
    {"Gain", "gain", 16.0f, 0.5f},         {"Treble", "trbl", 14.0f, 0.5f},
    {"Middle", "mdl", 14.0f, 0.5f},        {"Bass", "bas", 14.0f, 0.5f},
    {"Output", "out", 49.0f, 0.5f},        {"Oversampling", "ovrsmplng", 4.0f, 0.0f},
    {"Mono/Stereo", "stro", 1.0f, 0.0f},   {"Show settings", "showset", 1.0f, 0.0f},
};

bool isTwoState(int index) { return index == kTubeSet || index == kChannelMode || index == kShowSettings; }
bool isLevel(int index) { return index == kInput || index == kOutput; }

// "0.50", "-1.25": two decimals, rounded half up on the magnitude.
std::string twoDecimals(float value) {
    // Rounds the magnitude: 0.125 gives 13 hundredths, "0.13", and -0.125 gives "-0.13".
    const auto hundredths = static_cast<long long>(std::fabs(static_cast<double>(value)) * 100.0 + 0.5);
    char text[48];
    std::snprintf(text, sizeof text, "%s%lld.%02lld", value < 0.0f ? "-" : "", hundredths / 100, hundredths % 100);
    return text;
}

const char* listedText(int index, float internal) {
    static const char* const tubes[] = {"Fresh 12ax7", "Aged  12ax7"};
    static const char* const factors[] = {"none", "x2", "x4", "x8", "x16"};
    static const char* const modes[] = {"Mono", "Stereo"};
    static const char* const flags[] = {"false", "true"};
    // The tube set is rounded to the nearest whole level first; other values must already be whole
    // within 0..4 to get a listed word.
    const float v = index == kTubeSet ? std::trunc(internal + 0.5f) : internal;
    if (!(v >= 0.0f && v <= 4.0f) || v != std::trunc(v)) return nullptr;
    const int k = static_cast<int>(v);
    switch (index) {
    case kTubeSet: return k <= 1 ? tubes[k] : nullptr;
    case kOversampling: return factors[k];
    case kChannelMode: return k <= 1 ? modes[k] : nullptr;
    case kShowSettings: return k <= 1 ? flags[k] : nullptr;
    default: return nullptr;
    }
}

} // namespace

bool isParameterIndex(int index) { return index >= 0 && index < kParameterCount; }

const ParameterInfo& parameterInfo(int index) { return kParameters[index]; }

std::optional<float> internalFromHost(int index, float x) {
    if (!isParameterIndex(index) || std::isnan(x)) return std::nullopt;
    const float maximum = kParameters[index].maximum;
    float scaled;
    // Two-state example: host 0.5 gives 1.0, host 0.4 gives 0.9, truncated to 0, so the switch
    // flips at 0.5.
    if (isTwoState(index)) scaled = x + 0.5f;
    else if (isLevel(index)) scaled = 49.0f * x;
    else if (index == kGain) scaled = 16.0f * x;
    else if (index == kOversampling) scaled = 4.0f * x;
    else scaled = 14.0f * x;
    // Negative results and -0 become 0; the clamp to the maximum follows.
    if (!(scaled > 0.0f)) scaled = 0.0f;
    if (scaled > maximum) scaled = maximum;
    // Levels keep their fraction (Input at host 0.5 is 24.5), the rest are truncated (Gain at host
    // 0.5 is 8).
    return isLevel(index) ? scaled : std::trunc(scaled);
}

float reportedFromInternal(int index, float v) {
    // Maps whole levels back to host units: two-state 1 reports 0.5 and 0 reports -0.5, Gain 8
    // reports 0.5.
    if (isTwoState(index)) return v - 0.5f;
    if (isLevel(index)) return v / 49.0f;
    if (index == kGain) return v * 0.0625f;
    if (index == kOversampling) return v * 0.25f;
    if (index == kTreble || index == kMiddle || index == kBass) return v / 14.0f;
    return 0.0f;
}

std::string parameterValueText(int index, float internal) {
    if (!isParameterIndex(index)) return {};
    if (const char* text = listedText(index, internal)) return text;
    char general[32];
    std::snprintf(general, sizeof general, "%g", static_cast<double>(internal));
    // Values with no listed word read as reported value "=>" internal value, e.g. Gain 8 gives
    // "0.50=>8".
    return twoDecimals(reportedFromInternal(index, internal)) + "=>" + general;
}

float defaultHostValue(int index) { return isParameterIndex(index) ? kParameters[index].defaultHost : 0.0f; }

std::optional<float> hostValueForText(int index, const std::string& text) {
    if (!isParameterIndex(index)) return std::nullopt;
    // Listed words for levels 0..4 are tried first and return that level's reported value ("x4"
    // gives 2 × 0.25 = 0.5); otherwise a leading number is returned as it stands, as a host value,
    // with no range check.
    for (int k = 0; k <= 4; ++k) {
        const char* listed = listedText(index, static_cast<float>(k));
        if (listed != nullptr && text == listed) return reportedFromInternal(index, static_cast<float>(k));
    }
    const char* begin = text.c_str();
    char* end = nullptr;
    const double number = std::strtod(begin, &end);
    if (end == begin || !std::isfinite(number)) return std::nullopt;
    return static_cast<float>(number);
}

// Codes 1..4 give factors 2, 4, 8 and 16; 0 ("none") and any other code give 1.
int oversamplingFactorForCode(int code) {
    switch (code) {
    case 1: return 2;
    case 2: return 4;
    case 3: return 8;
    case 4: return 16;
    default: return 1;
    }
}

} // namespace torvik
