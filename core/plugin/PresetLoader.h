// Preset loading and saving as the editor and the preset browser see it.
#pragma once

#include <juce_core/juce_core.h>

class PresetLoader {
public:
    virtual ~PresetLoader() = default;

    // True when loaded, or when the document already is what the preset
    // holds now (DocumentState::holdsProgram): then nothing happens, no log
    // line and the undo history kept. A host state, a changed file or a
    // value changed without the modified mark since make it load again.
    virtual bool loadPreset(const juce::String& url) = 0;
    // Replaces the MIDI program-change list with the preset's (silently
    // nothing when it cannot be read).
    virtual void loadMidiProgramList(const juce::String& url) = 0;
    // One undoable edit; failures are reported to the user. Always true.
    virtual bool loadPartset(int partsetId, const juce::String& url) = 0;
    // Saves the current document over its user preset file; false (the
    // failure logged and shown, the document unchanged) when it could not.
    virtual bool savePreset() = 0;
    // Puts url first among the recent presets; the settings file is written
    // later (the store's save delay, at the latest as the plug-in goes).
    virtual void addRecentPreset(const juce::String& url) = 0;
    // The browser moved or renamed the library file or folder `from` to `to`:
    // the document, the recent presets and the MIDI program links follow it
    // (filesystem::movedUrl), so that nothing keeps pointing at the old place.
    virtual void presetFileMoved(const juce::String& from, const juce::String& to) = 0;
    // The browser put another preset in place of the library file `url`
    // (a move or copy answered "replace"): a document that was that file
    // keeps its sound, without a file, so that Save asks where.
    virtual void presetFileReplaced(const juce::String& url) = 0;
};
