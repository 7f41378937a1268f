// Parameter queries in display units, for hosts and editors that need them.
#pragma once

#include <juce_core/juce_core.h>

class AUExtensions {
public:
    virtual ~AUExtensions() = default;

    virtual float getMinimumValue(int index) const = 0;
    virtual float getMaximumValue(int index) const = 0;
    virtual float getDefaultPlainValue(int index) const = 0;
    virtual juce::String getUnitText(int index) const = 0;
    virtual juce::String getCurveName(int index) const = 0;
    virtual juce::String getStepText(int index, int step) const = 0;
    virtual float getPlainValue(int index) const = 0;
    virtual void setPlainValue(int index, float plain) = 0;
};
