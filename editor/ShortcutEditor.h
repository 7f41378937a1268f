// The key-binding editor: every command of the key bindings as a tree, one
// row per category and under it one row per command with its name, its
// keys as chips and a "+" button. A key is added through the "New Key
// Binding" capture dialog, removed with the cross on its chip, and a
// command's keys are cleared with the delete binding. A search text narrows
// the tree.
//
// Every change goes straight into the key bindings and is announced with
// one broadcast of them; rows and chips follow from that notification.
// Message thread only.
#pragma once

#include "core/parameters/Broadcaster.h"
#include "editor/KeyMapDisplay.h"
#include "toolkit/overlay/HoverBox.h"
#include "toolkit/views/SDFTreeView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace keyboard {
class Shortcuts;
}
class Paragraph;

namespace comp {

class ShortcutEditor : public juce::Component {
public:
    class Root;
    class Target;
    class TargetComponent;

    explicit ShortcutEditor(keyboard::Shortcuts& shortcuts);
    ~ShortcutEditor() override;

    // Shows only the categories and commands whose category name, command
    // name or key text contains the text (ignoring case); empty shows all.
    void setFilter(const juce::String& text);
    void selectPreviousRow();
    void selectNextRow();
    // The command ids of the selected command rows, in tree order.
    juce::StringArray getSelectedCommandIds() const;
    // Opens the capture dialog for the command; nothing for a command that
    // is not editable.
    void showNewShortcutDialog(const juce::String& commandId);

    juce::TreeView& getTree() { return *tree; }
    keyboard::Shortcuts& getShortcuts() { return *shortcuts; }
    // The open capture dialog's box, null when none.
    HoverBox* getDialogBox() const { return dialogBox.getComponent(); }

    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void resized() override;

private:
    keyboard::Shortcuts* shortcuts;
    std::unique_ptr<Root> root;
    std::unique_ptr<SDFTreeView> tree;
    juce::Component::SafePointer<HoverBox> dialogBox;

    JUCE_DECLARE_NON_COPYABLE(ShortcutEditor)
};

// The capture dialog's content ("New Key Binding").
class NewShortcutDialog : public juce::Component,
                          public juce::Button::Listener,
                          public components::KeyMapDisplay::Listener {
public:
    NewShortcutDialog(keyboard::Shortcuts& shortcuts, const juce::String& commandId);
    ~NewShortcutDialog() override;

    components::KeyMapDisplay& getKeyField() { return *keyField; }
    juce::String getPromptText() const;
    juce::String getWarningText() const;
    juce::TextButton& getOkButton() { return *okButton; }
    juce::TextButton& getCancelButton() { return *cancelButton; }

    void paint(juce::Graphics& g) override;
    void resized() override;
    void buttonClicked(juce::Button* button) override;
    void keyPressChanged(const juce::KeyPress& key) override;

private:
    void fitToTexts();

    keyboard::Shortcuts& shortcuts;
    juce::String commandId;
    std::unique_ptr<juce::Label> title;
    std::unique_ptr<Paragraph> prompt;
    std::unique_ptr<components::KeyMapDisplay> keyField;
    std::unique_ptr<Paragraph> warning;
    std::unique_ptr<juce::TextButton> okButton, cancelButton;
};

} // namespace comp
