// What the preset browser page uses of the editor that shows it: loading a
// preset, the key bindings, the interface scale (for dialogs) and whether
// the wrapper allows a default preset. The editor implements it; tests use a
// double.
#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace keyboard {
class Shortcuts;
}

class PresetBrowserHost {
public:
    virtual ~PresetBrowserHost() = default;
    // Loads the preset (addToRecent: it enters the recent presets and brings
    // its MIDI program list).
    virtual void loadPreset(const juce::String& url, bool addToRecent) = 0;
    virtual keyboard::Shortcuts* getShortcuts() const = 0;
    virtual double getScale() const = 0;
    virtual bool allowSetAsDefault() const { return true; }
    // The editor's name dialog, titled, with the label "Name:": check gives
    // the warning for a name ("" accepts it; the dialog stays open on a
    // warning); accepted runs with the trimmed name after OK. Returns at once.
    virtual void askName(const juce::String& /*title*/, const juce::String& /*initialName*/,
                         std::function<juce::String(const juce::String&)> /*check*/,
                         std::function<void(const juce::String&)> /*accepted*/) {}
    // "New Folder Name" below the folder URL ("[User]" or a user folder);
    // created runs once the folder exists.
    virtual void askNewFolder(const juce::String& /*parentFolderUrl*/, std::function<void()> /*created*/) {}
};
