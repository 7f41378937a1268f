/*
 * Turns stepped and continuous parameter values into display text and reads typed "off" and hertz
 * texts back into normalised values. getIntValueText chooses a naming function by parameter index,
 * and an empty text or a false result tells the caller that nothing here applies. tuningToHertz
 * and the tuning branch of textToValue are inverses, so a change to one must be matched in the
 * other.
 */
#include "ensemble/ParameterTexts.h"

#include "core/parameters/ValueCurves.h"
#include "ensemble/ParameterDefinitions.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace ensemble {

namespace {

// The position in the table is the step itself, so reordering names relabels existing values. The
// limit comes from the array type; a step of -1 or N gives the empty text.
template <std::size_t N>
juce::String pick(const std::array<const char*, N>& names, int step) {
    if (step < 0 || step >= static_cast<int>(N))
        return {};
    return names[static_cast<std::size_t>(step)];
}

// Tests two index ranges, so it holds only while each layer's levels stay adjacent in the
// parameter numbering with nothing else between them.
bool isOscillatorLevel(int index) {
    return (index >= kL1Osc16 && index <= kL1Osc4) || (index >= kL2Osc8 && index <= kL2Osc2);
}

bool isSwitch(int index) {
    switch (index) {
    case kL1AmpRetrig: case kL1Filter2Route: case kL1Effects: case kL2AmpRetrig: case kL2Effects:
    case kLFOSync: case kVibratoScaling: case kModEnvRetrig: case kDelayTempoSync: case kDelayLink:
    // The five switches below have no names of their own; "Off" and "On"
    // make their host texts readable and typed texts work.
    case kPhaserSync: case kChorusOn: case kPhaserOn: case kDelayOn: case kModEnvLegato:
        return true;
    default:
        return false;
    }
}

}  // namespace

juce::String voicingModeName(int step) {
    return pick(std::array<const char*, 6>{"Off", "Mono", "MonoLow", "MonoHigh", "Para", "Poly"}, step);
}

juce::String filterTypeName(int step) {
    return pick(std::array<const char*, 6>{"Off", "Lowpass", "Bandpass", "Highpass", "HP/LP Pair", "9 Band EQ"},
                step);
}

juce::String offOnName(int step) { return pick(std::array<const char*, 2>{"Off", "On"}, step); }
juce::String chorusTypeName(int step) { return pick(std::array<const char*, 2>{"Vintage", "Modern"}, step); }
juce::String modulationEffectsName(int step) {
    return pick(std::array<const char*, 2>{"Modulation", "Effects"}, step);
}

juce::String delaySyncName(int step) {
    if (step < 0 || step >= kNumSyncDivisions)
        return {};
    return syncDivisions[static_cast<std::size_t>(step)].name;
}

// Reads the table delaySyncName uses from its end: step 0 names the last row, and the last step
// names row 0.
juce::String rateSyncName(int step) {
    if (step < 0 || step >= kNumSyncDivisions)
        return {};
    return syncDivisions[static_cast<std::size_t>(kNumSyncDivisions - 1 - step)].name;
}

juce::String splitNoteName(int key) {
    static constexpr std::array<const char*, 12> letters{"C", "C#", "D", "D#", "E", "F",
                                                         "F#", "G", "G#", "A", "A#", "B"};
    if (key < 0)
        return {};
    // Key 60 gives C4: 60 % 12 is 0 and 60 / 12 - 1 is 4. Key 59 gives B3.
    return juce::String(letters[static_cast<std::size_t>(key % 12)]) + juce::String(key / 12 - 1);
}

float decibelsToGainFloored(float decibels) { return decibels > -60.0f ? decibelsToGain(decibels) : 0.0f; }
float decibelsToGain(float decibels) { return std::pow(10.0f, decibels / 20.0f); }

// Six display units make an octave, so -0.5 and 0.5 lie one semitone either side of 440 Hz, about
// 415.30 and 466.16 Hz.
double tuningToHertz(float displayValue) { return 440.0 * std::pow(2.0, static_cast<double>(displayValue) / 6.0); }

juce::String getIntValueText(int index, int step) {
    switch (index) {
    case kL1Voicing: case kL2Voicing: return voicingModeName(step);
    case kL1FltrType: case kL2FltrType: return filterTypeName(step);
    case kUnused: return modulationEffectsName(step);
    case kLFOSyncRate: case kPhaserSyncRate: return rateSyncName(step);
    case kChorusType: return chorusTypeName(step);
    case kDelayLSyncTime: case kDelayRSyncTime: return delaySyncName(step);
    case kL1SplitHigh: case kL2SplitLow: return splitNoteName(step);
    default: return isSwitch(index) ? offOnName(step) : juce::String();
    }
}

juce::String getFloatValueText(int index, float displayValue) {
    if (index != kMasterTuning)
        return {};
    return formatValue(static_cast<float>(tuningToHertz(displayValue)), 2) + " Hz";
}

juce::String formatValueText(int index, const juce::String& text) {
    if (isOscillatorLevel(index) && text.startsWith("-60"))
        return "Off";
    return text;
}

bool textToValue(int index, const juce::String& text, float currentNormalised, float& normalised) {
    if (isOscillatorLevel(index)) {
        if (!text.contains("off"))
            return false;
        normalised = 0.0f;
        return true;
    }
    if (index == kMasterTuning) {
        // A text without a leading number, or a frequency below zero, has no
        // tuning: the parameter keeps its value.
        const juce::String trimmed = text.trimStart();
        // Without this check a word would read as 0, pass as a frequency and pull the tuning to
        // its lowest value. Each character is examined only after the one before it matched, so a
        // lone "+" is not read past its end.
        const bool hasNumber = trimmed.isNotEmpty()
                               && (juce::CharacterFunctions::isDigit(trimmed[0])
                                   || ((trimmed[0] == '.' || trimmed[0] == '+')
                                       && juce::CharacterFunctions::isDigit(trimmed[1]))
                                   || (trimmed[0] == '+' && trimmed[1] == '.'
                                       && juce::CharacterFunctions::isDigit(trimmed[2])));
        const double f = hasNumber ? trimmed.getDoubleValue() : -1.0;
        if (!(f >= 0.0) || !std::isfinite(f)) {
            normalised = currentNormalised;
            return true;
        }
        // The added 0.5 moves the display range to 0..1: 440 Hz gives 0.5, while 880 Hz gives 6.5
        // and is clamped to 1. For 0 Hz the logarithm is minus infinity, which clamps to 0.
        const float v = static_cast<float>(std::log2(f / 440.0) * 6.0) + 0.5f;
        normalised = std::isnan(v) ? currentNormalised : std::clamp(v, 0.0f, 1.0f);
        return true;
    }
    return false;
}

}  // namespace ensemble
