// The narrow interfaces through which the editor, its widgets, undoable
// actions and MIDI mappings read and change parameters. The plug-in core
// implements both; widgets hold only the one they need.
#pragma once

#include <juce_core/juce_core.h>

#include <utility>

class ParameterReader {
public:
    virtual ~ParameterReader() = default;

    virtual int getParameterCount() const = 0;
    virtual juce::String getIdentifier(int index) const = 0;
    // Normalised value for a typed text (the current value when unreadable).
    virtual float getValueForText(int index, const juce::String& text) const = 0;
    // -1 when no parameter has the key.
    virtual int findParameterByKey(const std::pair<int, int>& key) const = 0;
    virtual std::pair<int, int> getParameterKey(int index) const = 0;
    virtual float getValue(int index) const = 0;
    virtual float getDefaultValue(int index) const = 0;
    virtual juce::String getValueText(int index) const = 0;
    virtual int getNumSteps(int index) const = 0;
    virtual juce::String getTextForStep(int index, int step) const = 0;
    virtual juce::String getTextForValue(int index, float plain) const = 0;
    virtual juce::String getDisplayTextForStep(int index, int step) const = 0;
    virtual bool isLocked(int index) const = 0;
};

class ParameterChanger {
public:
    virtual ~ParameterChanger() = default;

    // Stores the value and tells the host.
    virtual void setValueNotifyingHost(int index, float normalised) = 0;
    virtual void beginGesture(int index) = 0;
    virtual void endGesture(int index) = 0;
    // Stores the value without telling the host (preset loading, undo).
    virtual void setValue(int index, int sampleOffset, float normalised) = 0;
};

// The step of a stepped parameter that its normalised value selects:
// min(n - 1, truncate(v * n)) with n = the reader's step count.
int stepFromValue(const ParameterReader& reader, int index);
