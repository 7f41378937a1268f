// What the preset browser page uses of the editor that shows it: loading a
// preset, the key bindings, the interface scale (for dialogs), whether the
// wrapper allows a default preset and the diagnostic log. The editor implements it; tests use a
// double.
#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace juce {
class Component;
}

namespace keyboard {
class Shortcuts;
}

class PresetBrowserHost {
public:
    virtual ~PresetBrowserHost() = default;
    // Loads the preset: without addToRecent only tried out (its sound; the
    // MIDI program list stays), with it a choice that enters the recent
    // presets and brings its MIDI program list.
    virtual void loadPreset(const juce::String& url, bool addToRecent) = 0;
    virtual keyboard::Shortcuts* getShortcuts() const = 0;
    virtual double getScale() const = 0;
    virtual bool allowSetAsDefault() const { return true; }
    // Writes a line to the diagnostic log. Nothing by default.
    virtual void log(const juce::String& message) { juce::ignoreUnused(message); }
    // The editor's name dialog, titled, with the label "Name:": check gives
    // the warning for a name ("" accepts it; the dialog stays open on a
    // warning); accepted runs with the trimmed name after OK. Returns at once.
    virtual void askName(const juce::String& /*title*/, const juce::String& /*initialName*/,
                         std::function<juce::String(const juce::String&)> /*check*/,
                         std::function<void(const juce::String&)> /*accepted*/) {}
    // Asks for the name of a new folder below a user folder URL and creates
    // it; onCreated follows a successful creation. Nothing by default.
    virtual void askForNewFolder(const juce::String& parentFolderUrl, juce::Component* owner,
                                 std::function<void(const juce::File&)> onCreated) {
        juce::ignoreUnused(parentFolderUrl, owner, onCreated);
    }
};
