// What the editor and its widgets ask of the plug-in core beyond parameters.
#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

class DocumentModifiedFlag;
class UndoHistory;

class ProcessCoreCallback {
public:
    virtual ~ProcessCoreCallback() = default;

    virtual juce::String getEngineVersion() const = 0;
    virtual UndoHistory* getUndoHistory() = 0;
    // Null when there is no settings file.
    virtual juce::PropertySet* getSettings() = 0;
    virtual int getNumActiveVoices() const = 0;
    virtual DocumentModifiedFlag* getDocumentModifiedFlag() = 0;
};
