// Value texts of the product's parameters: the names of stepped values, the
// tuning in hertz, the "Off" of the oscillator levels, and the reading of
// typed "off" and hertz values. The processor's text hooks forward here.
#pragma once

#include <juce_core/juce_core.h>

namespace ensemble {

// Step names; a step outside a table gives the empty text.
juce::String voicingModeName(int step);
juce::String filterTypeName(int step);
juce::String offOnName(int step);
juce::String chorusTypeName(int step);
juce::String modulationEffectsName(int step);
juce::String delaySyncName(int step);  // sync row [step]
juce::String rateSyncName(int step);   // sync row [18 - step]
juce::String splitNoteName(int key);   // "C-1" .. "G9"

// 10^(dB / 20) above -60 dB, else 0.
float decibelsToGainFloored(float decibels);
float decibelsToGain(float decibels);

// The master tuning's display value (-0.5..0.5) as a frequency in hertz.
double tuningToHertz(float displayValue);

// The text of step `step` of a stepped parameter (empty when it has none).
juce::String getIntValueText(int index, int step);
// The text of a parameter shown through the processor (the master tuning).
juce::String getFloatValueText(int index, float displayValue);
// The last change to every editor text: "Off" for the bottom of the levels.
juce::String formatValueText(int index, const juce::String& text);
// Typed text (lower case, no leading blanks). True when handled; then
// `normalised` holds the result. `currentNormalised` is what a text that
// cannot be read leaves the parameter at.
bool textToValue(int index, const juce::String& text, float currentNormalised, float& normalised);

}  // namespace ensemble
