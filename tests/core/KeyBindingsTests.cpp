/*
 * Checks keyboard::Shortcuts from the outside: its default table, key matching, the rules for
 * changing keys, key conflicts, tooltip text and the XML form. The fixture tests start from a
 * newly filled table, so an edit made by one cannot reach the next. Commands are named by id and
 * their keys compared as displayed text, so a changed default or a changed text format both show
 * up here. The round trip edits one table, passes its XML through text and reads it into a second
 * table that already holds the defaults. The last test covers the helpers that read and add the
 * text of an XML element.
 */
#include "core/commands/KeyBindings.h"
#include "core/files/XmlText.h"

#include <gtest/gtest.h>

using juce::KeyPress;
using juce::ModifierKeys;

namespace {

// The text character stays 0, so these keys are told apart by code and modifiers alone.
KeyPress ctrl(int code) { return KeyPress(code, ModifierKeys::ctrlModifier, 0); }
KeyPress ctrlShift(int code) { return KeyPress(code, ModifierKeys::ctrlModifier | ModifierKeys::shiftModifier, 0); }

class KeyBindings : public ::testing::Test {
protected:
    keyboard::Shortcuts shortcuts;
    // With true the table includes the MIDI learn command, so category 2 holds three commands.
    void SetUp() override { keyboard::addDefaultShortcuts(shortcuts, true); }
};

} // namespace

// The flag adds one command at the end of category 2 (2 becomes 3); the other counts and positions
// must not move.
TEST(KeyBindingsTable, WithAndWithoutTheMidiLearnCommand) {
    for (bool withMidiLearn : {false, true}) {
        SCOPED_TRACE(withMidiLearn);
        keyboard::Shortcuts s;
        keyboard::addDefaultShortcuts(s, withMidiLearn);
        ASSERT_EQ(s.getNumCategories(), 4);
        EXPECT_EQ(s.getCategoryName(0), "File");
        EXPECT_EQ(s.findCategory("Browser"), 3);
        // Category names are case-sensitive, and -1 means not found.
        EXPECT_EQ(s.findCategory("browser"), -1);
        EXPECT_EQ(s.getNumCommands(0), 6);
        EXPECT_EQ(s.getNumCommands(1), 12);
        EXPECT_EQ(s.getNumCommands(2), withMidiLearn ? 3 : 2);
        // Registered after "Reset UI Size", as the table lists it.
        EXPECT_EQ(s.getCommandId(2, 1), "menu--reset-ui-size");
        if (withMidiLearn)
            EXPECT_EQ(s.getCommandId(2, 2), "menu--toggle-midi-learn");
        // Asking for the keys of an id that was not registered gives 0 rather than an error.
        EXPECT_EQ(s.getNumKeys("menu--toggle-midi-learn"), withMidiLearn ? 1 : 0);
        EXPECT_EQ(s.getCommandId(3, 1), "browser--show-as-grid");
    }
}

TEST_F(KeyBindings, CommandsAndTheirKeys) {
    // A command that keeps its default keys but accepts more, such as edit--cut, still counts as
    // editable; false marks the fixed ones. The keys are compared as one string, so their order
    // matters too.
    struct Case { const char* id; const char* name; int category; bool editable; const char* keys; };
    const Case cases[] = {
        {"file--save-as", "Save As", 0, true, "CTRL + SHIFT + S"},
        {"file--prev", "Prev Preset", 0, true, "SHIFT + ALT + CURSOR LEFT"},
        {"edit--delete", "Delete", 1, false, "DELETE, BACKSPACE"},
        {"edit--cut", "Cut", 1, true, "CTRL + X, SHIFT + DELETE"},
        {"edit--redo", "Redo", 1, true, "CTRL + Y, CTRL + SHIFT + Z"},
        {"edit--ab", "A/B", 1, true, "SHIFT + ALT + A"},
        {"menu--options", "Show Options", 2, true, "CTRL + ,"},
        {"menu--reset-ui-size", "Reset UI Size", 2, true, "CTRL + SHIFT + R"},
        {"edit--activate", "Activate", 1, false, "RETURN"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(shortcuts.getCommandName(c.id), c.name);
        EXPECT_EQ(shortcuts.getCategoryIndex(c.id), c.category);
        EXPECT_EQ(shortcuts.isEditable(c.id), c.editable);
        EXPECT_TRUE(shortcuts.isEnabled(c.id));
        EXPECT_EQ(shortcuts.getKeysText(c.id), c.keys);
    }
}

TEST_F(KeyBindings, KeyMatching) {
    struct Case { const char* id; KeyPress key; bool matches; };
    const Case cases[] = {
        {"edit--undo", ctrl('z'), true},
        {"edit--undo", ctrl('Z'), true},                                  // letters ignore case
        {"edit--undo", KeyPress('Z', ModifierKeys::ctrlModifier, 26), true}, // a typed character on one side only
        {"edit--undo", ctrlShift('z'), false},
        {"edit--undo", KeyPress('z'), false},
        {"edit--redo", ctrlShift('z'), true},
        {"menu--reset-ui-size", ctrlShift('r'), true},
        {"edit--delete", KeyPress(KeyPress::backspaceKey), true},
        {"no--such-command", ctrl('z'), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shortcuts.matches(c.id, c.key), c.matches) << c.id << " " << c.key.getTextDescription();
    // Two different text characters make keys unequal even when code and modifiers agree; a
    // character on one side only, as in the table above, does not.
    EXPECT_FALSE(keyboard::keysEqual(KeyPress('a', 0, 'a'), KeyPress('a', 0, 'b')));
    // Mouse buttons held during a key press do not count as modifiers.
    EXPECT_TRUE(shortcuts.matches("edit--undo", KeyPress('z', ModifierKeys::ctrlModifier | ModifierKeys::leftButtonModifier, 0)));

    EXPECT_EQ(shortcuts.getNumKeys("no--such-command"), 0);
    // A disabled command does not match even its own default key.
    shortcuts.setEnabled("edit--undo", false);
    EXPECT_FALSE(shortcuts.matches("edit--undo", ctrl('z')));
}

TEST_F(KeyBindings, ChangingKeysFollowsTheCommandKind) {
    // Adding to a fixed command is silently ignored: the count stays at its two defaults.
    shortcuts.addKey("edit--delete", ctrl('k')); // fixed
    EXPECT_EQ(shortcuts.getNumKeys("edit--delete"), 2);
    EXPECT_FALSE(shortcuts.canRemoveKey("edit--delete", KeyPress(KeyPress::deleteKey)));

    // Add-only: the default keys stay, the user's own can go.
    EXPECT_FALSE(shortcuts.canRemoveKey("edit--cut", ctrl('x')));
    // Refused without a signal, so a caller that must know asks canRemoveKey first.
    shortcuts.removeKey("edit--cut", ctrl('x'));
    EXPECT_EQ(shortcuts.getNumKeys("edit--cut"), 2);
    shortcuts.addKey("edit--cut", ctrl('k'));
    // Duplicates are found with the matching rule, which ignores letter case: two defaults plus
    // one added key make 3, not 4.
    shortcuts.addKey("edit--cut", ctrl('K')); // already there
    EXPECT_EQ(shortcuts.getNumKeys("edit--cut"), 3);
    EXPECT_TRUE(shortcuts.canRemoveKey("edit--cut", ctrl('k')));
    shortcuts.removeKey("edit--cut", ctrl('k'));
    EXPECT_EQ(shortcuts.getNumKeys("edit--cut"), 2);
    shortcuts.addKey("edit--cut", ctrl('k'));
    // Clearing an add-only command drops the added key and leaves both defaults.
    shortcuts.clearKeys("edit--cut");
    EXPECT_EQ(shortcuts.getKeysText("edit--cut"), "CTRL + X, SHIFT + DELETE");

    // Free.
    shortcuts.clearKeys("file--save");
    EXPECT_EQ(shortcuts.getNumKeys("file--save"), 0);
    EXPECT_EQ(shortcuts.getKeysText("file--save"), "");
    shortcuts.resetToDefault("file--save");
    EXPECT_TRUE(shortcuts.matches("file--save", ctrl('s')));
    EXPECT_EQ(shortcuts.getNumKeys("file--save"), 1);
}

TEST_F(KeyBindings, ConflictsAndTooltipText) {
    EXPECT_EQ(shortcuts.getCommandsForKey(ctrl('a')), juce::StringArray("edit--select-all"));
    // A key already in use is accepted, so one key can belong to several commands and the caller
    // has to look for conflicts.
    shortcuts.addKey("edit--duplicate", ctrl('a'));
    EXPECT_EQ(shortcuts.getCommandsForKey(ctrl('a')), juce::StringArray("edit--duplicate", "edit--select-all"));
    EXPECT_TRUE(shortcuts.isKeyAssigned(ctrl('a')));
    EXPECT_FALSE(shortcuts.isKeyAssigned(ctrl('q')));

    EXPECT_EQ(keyboard::appendShortcutText("Undo", shortcuts, "edit--undo"), "Undo\n\n%SMALL%CTRL + Z");
    shortcuts.clearKeys("file--new");
    // Without keys the text comes back unchanged, with no blank line or size marker left at its
    // end.
    EXPECT_EQ(keyboard::appendShortcutText("New", shortcuts, "file--new"), "New");
    EXPECT_EQ(keyboard::appendShortcutText("None", shortcuts, "no--such-command"), "None");
}

TEST_F(KeyBindings, XmlRoundTrip) {
    // One command gains a second key and another loses its only ones, so the round trip has to
    // carry both kinds of change.
    shortcuts.addKey("edit--undo", KeyPress(KeyPress::F5Key, ModifierKeys::altModifier, 0));
    shortcuts.clearKeys("file--open");
    juce::XmlElement saved("Shortcuts");
    shortcuts.writeXml(saved);
    // The saved form writes modifiers in lower case, unlike the displayed "CTRL + SHIFT + S".
    EXPECT_EQ(saved.getChildByAttribute("Id", "file--save-as")->getFirstChildElement()->getAllSubText(), "ctrl + shift + S");
    EXPECT_EQ(saved.getChildElement(0)->getStringAttribute("Id"), "browser--show-as-grid"); // id order

    // Through text, as a file would hold it.
    const auto parsed = juce::parseXML(saved.toString());
    ASSERT_NE(parsed, nullptr);
    keyboard::Shortcuts restored;
    // The commands must be registered before reading, because ids the table does not know are
    // ignored.
    keyboard::addDefaultShortcuts(restored, true);
    ASSERT_TRUE(restored.readXml(*parsed));
    // file--open had its defaults back in the restored table, so equal text here proves that a
    // saved empty binding overrides them.
    for (const char* id : {"edit--undo", "file--open", "file--prev", "menu--options", "edit--redo"})
        EXPECT_EQ(restored.getKeysText(id), shortcuts.getKeysText(id)) << id;
    EXPECT_TRUE(restored.matches("edit--undo", KeyPress(KeyPress::F5Key, ModifierKeys::altModifier, 0)));

    // Unknown and empty ids are ignored; unreadable keys are skipped; reading
    // replaces the keys of fixed commands too.
    juce::XmlElement edited("Shortcuts");
    edited.createNewChildElement("Binding")->setAttribute("Id", "no--such-command");
    edited.createNewChildElement("Binding")->setAttribute("Id", "");
    auto* del = edited.createNewChildElement("Binding");
    del->setAttribute("Id", "edit--delete");
    del->createNewChildElement("Key"); // no text: no key
    xml::addText(*del->createNewChildElement("Key"), "ctrl + D");
    ASSERT_TRUE(restored.readXml(edited));
    // Both defaults, DELETE and BACKSPACE, give way to the one readable key.
    EXPECT_EQ(restored.getKeysText("edit--delete"), "CTRL + D");
}

TEST(XmlText, ReadsTheFirstChildNodeAndAppendsTextNodes) {
    juce::XmlElement e("Key");
    EXPECT_EQ(xml::getText(e), "");
    e.createNewChildElement("Inner");
    EXPECT_EQ(xml::getText(e), ""); // the first child is not a text node
    juce::XmlElement t("Key");
    xml::addText(t, "ctrl + N");
    // A second call adds another text node instead of replacing the first, and reading stops at
    // the first.
    xml::addText(t, "ignored");
    EXPECT_EQ(xml::getText(t), "ctrl + N");
}
