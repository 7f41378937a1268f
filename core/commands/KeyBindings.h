// Keyboard shortcuts: the registry of commands, their categories, default
// keys and current keys, and the key tests that components use.
//
// The registry dispatches nothing: a component that handles keys asks whether
// the pressed key matches each command it serves. Its own operations do not
// notify; code that edits bindings broadcasts afterwards. Message thread only.
#pragma once

#include "core/parameters/Broadcaster.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>
#include <vector>

namespace keyboard {

// How far the user may change a command's keys.
enum CommandKind : int {
    kFixed = 0,      // the keys cannot be changed
    kAddOnly = 1,    // the default keys stay; the user may add keys of their own
    kFree = 2,       // every key may be added or removed
};

// Modifiers equal, key codes equal (letters ignoring case), typed characters
// equal or either one zero.
bool keysEqual(const juce::KeyPress& a, const juce::KeyPress& b);

class Shortcuts : public Broadcaster {
public:
    Shortcuts() = default;
    ~Shortcuts() override;

    // ---- set-up
    int addCategory(const juce::String& name);
    // Keys with a key code of 0 or less are dropped. An id registered before
    // keeps its first command (the category lists it once more).
    void addCommand(const juce::String& id, const juce::String& name, const std::vector<juce::KeyPress>& defaultKeys,
                    int category, int kind);

    // ---- categories (indices within the reported counts)
    int getNumCategories() const;
    juce::String getCategoryName(int index) const;
    int findCategory(const juce::String& name) const;
    int getNumCommands(int category) const;
    juce::String getCommandId(int category, int i) const;

    // ---- per command (getNumKeys and matches take any id; the others a registered one)
    juce::String getCommandName(const juce::String& id) const;
    int getCategoryIndex(const juce::String& id) const;
    bool isEditable(const juce::String& id) const;
    void setEnabled(const juce::String& id, bool enabled);
    bool isEnabled(const juce::String& id) const;
    int getNumKeys(const juce::String& id) const;
    juce::KeyPress getKey(const juce::String& id, int index) const;
    // "CTRL + SHIFT + S, ..." (upper case, joined with ", "); empty without keys.
    juce::String getKeysText(const juce::String& id) const;
    bool matches(const juce::String& id, const juce::KeyPress& key) const;
    bool canRemoveKey(const juce::String& id, const juce::KeyPress& key) const;
    void addKey(const juce::String& id, const juce::KeyPress& key);
    void removeKey(const juce::String& id, const juce::KeyPress& key);
    void clearKeys(const juce::String& id);
    void resetToDefault(const juce::String& id);

    // ---- across commands
    // Ids (in id order) of every command whose current keys hold the key.
    juce::StringArray getCommandsForKey(const juce::KeyPress& key) const;
    bool isKeyAssigned(const juce::KeyPress& key) const;

    // ---- XML form: one Binding element (attribute Id) per command with one
    // Key element per current key holding its text description.
    void writeXml(juce::XmlElement& parent) const;
    bool readXml(const juce::XmlElement& parent);

private:
    struct Command {
        juce::String name;
        int kind = kFree;
        bool enabled = true;
        int category = 0;
        std::vector<juce::KeyPress> defaultKeys;
        std::vector<juce::KeyPress> keys;
    };
    struct Category {
        juce::String name;
        std::vector<juce::String> ids;
    };

    const Command* find(const juce::String& id) const;
    Command* find(const juce::String& id);

    std::vector<Category> categories;
    std::map<juce::String, std::unique_ptr<Command>> commands;
};

// The program's command table. The MIDI-learn toggle is registered only when
// withMidiLearn is true (MIDI mapping on, not hosted as a VST3 plug-in).
void addDefaultShortcuts(Shortcuts& shortcuts, bool withMidiLearn);

// text + "\n\n%SMALL%" + the command's keys when it has any, else the text.
juce::String appendShortcutText(const juce::String& text, const Shortcuts& shortcuts, const juce::String& id);

// Adds an item with the shortcut text shown at its right.
void addMenuItem(juce::PopupMenu& menu, int itemId, const juce::String& text, const juce::String& shortcutText,
                 bool enabled, bool ticked);

bool isUpKey(const juce::KeyPress& key);
bool isDownKey(const juce::KeyPress& key);
bool isLeftKey(const juce::KeyPress& key);
bool isRightKey(const juce::KeyPress& key);
bool isPageUpKey(const juce::KeyPress& key);
bool isPageDownKey(const juce::KeyPress& key);
bool isHomeKey(const juce::KeyPress& key);
bool isEndKey(const juce::KeyPress& key);
bool isReturnKey(const juce::KeyPress& key);
// Delete or backspace.
bool isDeleteKey(const juce::KeyPress& key);
bool isEscapeKey(const juce::KeyPress& key);
bool isTabKey(const juce::KeyPress& key);
// The typed character is a letter.
bool isLetterKey(const juce::KeyPress& key);
// The typed character is "0" to "9".
bool isDigitKey(const juce::KeyPress& key);

} // namespace keyboard
