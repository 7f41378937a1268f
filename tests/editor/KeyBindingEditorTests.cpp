// The key capture field and the key-binding editor, under xvfb-run.
#include "PrefsTestKit.h"

#include "core/commands/KeyBindings.h"
#include "editor/KeyMapDisplay.h"
#include "editor/ShortcutEditor.h"
#include "toolkit/overlay/HoverBox.h"

using components::KeyMapDisplay;
using prefs_test::key;
using prefs_test::pump;
using prefs_test::settle;

namespace {

// Keeps each notified key in order. Clearing the field notifies too, with an empty key press, so
// the size of the list counts the changes.
struct KeyRecorder : KeyMapDisplay::Listener {
    void keyPressChanged(const juce::KeyPress& k) override { keys.push_back(k); }
    std::vector<juce::KeyPress> keys;
};

} // namespace

// Checks the layout at 200 by 24. The corner size is half the height, the 22 pixel button ends at
// 196, 4 pixels from the right edge, and the text area ends at 170, 4 pixels before the button.
TEST(OnScreenEditorKeys, CaptureFieldGeometry) {
    KeyMapDisplay field;
    field.setSize(200, 24);
    EXPECT_FLOAT_EQ(field.getCornerSize(), 12.0f);
    EXPECT_EQ(field.getClearButton().getBounds(), juce::Rectangle<int>(174, 1, 22, 22));
    EXPECT_EQ(field.getTextArea(), juce::Rectangle<int>(12, 0, 158, 24));
}

// The special keys with none allowed (the initial state) and with all four.
TEST(OnScreenEditorKeys, CaptureFieldSpecialKeyTable) {
    // Differs from every key in the table, so a kept key, a captured key and a cleared field can
    // be told apart.
    const auto existing = key('a', juce::ModifierKeys::ctrlModifier, 'a');
    struct Case {
        juce::KeyPress pressed;
        bool allowed;
        bool consumed;
        bool keyAfterIsPressed; // else: see keyCleared
        bool keyCleared;
    };
    // When not allowed, Tab passes through, Escape is swallowed and keeps the old key, and Delete,
    // Backspace and Return clear the field. When allowed, the listed keys are captured like
    // ordinary ones. The last row shows that a plain letter needs no permission.
    const Case cases[] = {
        {key(juce::KeyPress::tabKey), false, false, false, false},
        {key(juce::KeyPress::escapeKey), false, true, false, false},
        {key(juce::KeyPress::deleteKey), false, true, false, true},
        {key(juce::KeyPress::backspaceKey), false, true, false, true},
        {key(juce::KeyPress::returnKey), false, true, false, true},
        {key(juce::KeyPress::tabKey), true, true, true, false},
        {key(juce::KeyPress::escapeKey), true, true, true, false},
        {key(juce::KeyPress::returnKey), true, true, true, false},
        {key(juce::KeyPress::deleteKey), true, true, true, false},
        {key('q', 0, 'q'), false, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pressed.getTextDescription() + (c.allowed ? " allowed" : " not allowed"));
        KeyMapDisplay field;
        field.setSize(200, 24);
        for (int i = 0; i < 4; ++i)
            field.setSpecialKeyAllowed(i, c.allowed);
        // Set before the recorder is attached, so the starting key is not counted as a
        // notification.
        field.setKeyPress(existing, false);
        KeyRecorder recorder;
        field.addListener(&recorder);
        field.startCapture();
        ASSERT_TRUE(field.isCapturing());
        EXPECT_EQ(field.keyPressed(c.pressed), c.consumed);
        // One of three outcomes: the pressed key, an empty key press, or the key that was there
        // before.
        const auto expected = c.keyAfterIsPressed ? c.pressed : (c.keyCleared ? juce::KeyPress() : existing);
        EXPECT_EQ(field.getKeyPress(), expected);
        // Listeners hear of a change exactly once, and hear nothing when the key stays the same.
        EXPECT_EQ(recorder.keys.size(), expected == existing ? 0u : 1u);
        // Tab not allowed leaves capturing on (the focus moves on instead).
        EXPECT_EQ(field.isCapturing(), !c.consumed);
        field.stopCapture();
        // The recorder is declared after the field and so is destroyed first; it must be detached
        // before the scope ends.
        field.removeListener(&recorder);
    }
}

TEST(OnScreenEditorKeys, CaptureFieldSameKeyAndClearButton) {
    KeyMapDisplay field;
    field.setSize(200, 24);
    KeyRecorder recorder;
    field.addListener(&recorder);
    const auto k = key('x', juce::ModifierKeys::ctrlModifier, 'x');
    field.startCapture();
    field.keyPressed(k);
    // A captured key ends the capture, so it has to be started again before the next press.
    field.startCapture();
    field.keyPressed(k); // the same key: no second notification
    EXPECT_EQ(recorder.keys.size(), 1u);
    EXPECT_FALSE(field.isCapturing());
    // The field holds a key here, so clearing it is a change and brings the count from 1 to 2.
    field.clear();
    EXPECT_EQ(recorder.keys.size(), 2u);
    field.startCapture();
    field.clear(); // empty: no notification, capture ends
    EXPECT_EQ(recorder.keys.size(), 2u);
    EXPECT_FALSE(field.isCapturing());
    field.removeListener(&recorder);
}

namespace {

class OnScreenEditorKeyBindings : public ::testing::Test {
protected:
    // The window is built around the editor, and the editor around the shortcuts, so they are
    // created in this order. Settling lets the tree lay out its rows before a test looks for them.
    void SetUp() override {
        keyboard::addDefaultShortcuts(shortcuts, true);
        editor = std::make_unique<comp::ShortcutEditor>(shortcuts);
        window = std::make_unique<prefs_test::HostWindow>(*editor, 460, 600);
        settle();
    }
    // Takes things down in the reverse order: the window refers to the editor and has to go first.
    void TearDown() override {
        window.reset();
        editor.reset();
    }

    // The row items in tree order: category names, and "  " + command ids.
    juce::StringArray rows() {
        // Reads the tree items and not their components, so rows scrolled out of view are listed
        // as well.
        juce::StringArray out;
        auto* root = editor->getTree().getRootItem();
        for (int i = 0; i < root->getNumSubItems(); ++i) {
            auto* g = root->getSubItem(i);
            out.add(g->getUniqueName());
            for (int k = 0; k < g->getNumSubItems(); ++k)
                out.add("  " + g->getSubItem(k)->getUniqueName());
        }
        return out;
    }
    // Looks the command up anew on each call, and returns null when the current filter hides it or
    // the id is unknown.
    juce::TreeViewItem* commandItem(const juce::String& id) {
        auto* root = editor->getTree().getRootItem();
        for (int i = 0; i < root->getNumSubItems(); ++i)
            for (int k = 0; k < root->getSubItem(i)->getNumSubItems(); ++k)
                if (root->getSubItem(i)->getSubItem(k)->getUniqueName() == id)
                    return root->getSubItem(i)->getSubItem(k);
        return nullptr;
    }
    // Null when the command has no item, or when the tree currently has no component for its row.
    // Tests that use the result directly rely on the row being on screen.
    juce::Component* rowComponent(const juce::String& id) {
        auto* item = commandItem(id);
        return item != nullptr ? editor->getTree().getItemComponent(item) : nullptr;
    }
    // The chips of a command row in order: text, and whether it has a cross.
    std::vector<std::pair<juce::String, bool>> chips(const juce::String& id) {
        std::vector<std::pair<juce::String, bool>> out;
        // Goes down depth first but not into a chip, whose own child is its cross. A std::function
        // is used because the lambda has to call itself.
        std::function<void(juce::Component&)> walk = [&](juce::Component& c) {
            for (auto* child : c.getChildren()) {
                if (child->getComponentID() == "chip")
                    out.emplace_back(child->getName(), child->getNumChildComponents() > 0);
                else
                    walk(*child);
            }
        };
        if (auto* row = rowComponent(id))
            walk(*row);
        // A missing row also gives an empty list, so an expected empty result needs a second check
        // that the row is there.
        return out;
    }
    // Every chip and the "+" button of a command row lie inside the row as
    // the tree shows it: none cut off.
    void expectRowShowsAll(const juce::String& id) {
        auto* row = rowComponent(id);
        // A failed ASSERT leaves only this helper; the calling test carries on.
        ASSERT_NE(row, nullptr);
        ASSERT_EQ(row->getNumChildComponents(), 1);
        auto* content = row->getChildComponent(0);
        for (auto* child : content->getChildren()) {
            // The child's bounds are relative to the content, so they are converted to the row's
            // coordinates. Both checks are needed: a chip may fit a content component that is
            // itself wider than the row.
            const auto onRow = row->getLocalArea(content, child->getBounds());
            EXPECT_TRUE(content->getLocalBounds().contains(child->getBounds()))
                << child->getComponentID() << " " << child->getName() << " at " << child->getBounds().toString()
                << " in " << content->getLocalBounds().toString();
            EXPECT_TRUE(row->getLocalBounds().contains(onRow))
                << child->getComponentID() << " " << child->getName() << " at " << onRow.toString() << " in "
                << row->getLocalBounds().toString();
        }
    }
    // Depth-first search for the first component with this id. An empty name matches any, while a
    // name picks one among equals, such as the "CTRL + N" chip.
    juce::Component* findById(juce::Component& c, const juce::String& cid, const juce::String& name = {}) {
        for (auto* child : c.getChildren()) {
            if (child->getComponentID() == cid && (name.isEmpty() || child->getName() == name))
                return child;
            if (auto* found = findById(*child, cid, name))
                return found;
        }
        return nullptr;
    }

    // Declared first and so destroyed last, after the editor that was built on it.
    keyboard::Shortcuts shortcuts;
    std::unique_ptr<comp::ShortcutEditor> editor;
    std::unique_ptr<prefs_test::HostWindow> window;
};

} // namespace

TEST_F(OnScreenEditorKeyBindings, FilterByCategoryNameAndKeys) {
    // The unfiltered list is kept to show at the end that an empty filter brings back every row in
    // the same order.
    const auto all = rows();
    EXPECT_EQ(all[0], "File");
    EXPECT_TRUE(all.contains("  edit--cut"));
    // A command name: only that command under its category.
    editor->setFilter("save as");
    EXPECT_EQ(rows(), juce::StringArray({"File", "  file--save-as"}));
    // A category name shows the whole category.
    editor->setFilter("BROWSER");
    // The upper-case filter finds "Browser", so the search ignores case.
    EXPECT_EQ(rows(), juce::StringArray({"Browser", "  browser--show-as-list", "  browser--show-as-grid"}));
    // Key text is searched; command ids are not.
    editor->setFilter("insert");
    EXPECT_EQ(rows(), juce::StringArray({"Edit", "  edit--copy", "  edit--paste"}));
    // The ids contain "--", as in "edit--cut", so an empty result shows that they are not
    // searched.
    editor->setFilter("--");
    EXPECT_TRUE(rows().isEmpty());
    editor->setFilter("");
    EXPECT_EQ(rows(), all);
}

TEST_F(OnScreenEditorKeyBindings, ChipsAddRemoveAndClear) {
    using Chips = std::vector<std::pair<juce::String, bool>>;
    // Row components appear only once the tree is laid out, and the chips are read from them.
    ASSERT_TRUE(pump([&] { return rowComponent("edit--cut") != nullptr; }));
    // Protected default keys: chips without a cross.
    EXPECT_EQ(chips("edit--cut"), (Chips{{"CTRL + X", false}, {"SHIFT + DELETE", false}}));
    EXPECT_EQ(chips("file--new"), (Chips{{"CTRL + N", true}}));

    // Add through the dialog, opened by the "+" button.
    auto* row = rowComponent("file--new");
    auto* plus = dynamic_cast<cdsp::PushButton*>(findById(*row, "add"));
    ASSERT_NE(plus, nullptr);
    // Calling clicked directly runs the handler at once, so the dialog box can be checked on the
    // next line without pumping messages.
    plus->clicked();
    auto* box = editor->getDialogBox();
    ASSERT_NE(box, nullptr);
    auto* dialog = dynamic_cast<comp::NewShortcutDialog*>(box->getContent());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->getPromptText(), "Press the key or combination of keys that will be assigned to the "
                                       "\"File > New\" function.");
    // Opening the dialog also selects the command it was opened for.
    EXPECT_EQ(editor->getSelectedCommandIds(), juce::StringArray("file--new"));
    dialog->getOkButton().triggerClick(); // no key yet: stays open
    // triggerClick only posts a message. Without settling, the check that the dialog stays open
    // would run before the click was handled and prove nothing.
    settle();
    ASSERT_NE(editor->getDialogBox(), nullptr);
    // A conflicting key is reported, and OK still adds it.
    dialog->getKeyField().startCapture();
    // Ctrl+O already belongs to "File > Open", which the warning has to name.
    dialog->getKeyField().keyPressed(key('o', juce::ModifierKeys::ctrlModifier, 'o'));
    EXPECT_TRUE(dialog->getWarningText().startsWith("Key binding is already assigned to the following function(s):"));
    EXPECT_TRUE(dialog->getWarningText().contains("File > Open\n"));
    // Escape is captured as a key, not taken as closing.
    dialog->getKeyField().startCapture();
    // A field in its initial state would swallow Escape and keep its old key, as the special-key
    // table shows; the one in this dialog accepts it.
    EXPECT_TRUE(dialog->getKeyField().keyPressed(key(juce::KeyPress::escapeKey)));
    EXPECT_EQ(dialog->getKeyField().getKeyPress(), key(juce::KeyPress::escapeKey));
    EXPECT_TRUE(dialog->getWarningText().contains("Edit > Cancel"));
    // Replaces the captured Escape, so OK adds Ctrl+O alone.
    dialog->getKeyField().keyPressed(key('o', juce::ModifierKeys::ctrlModifier, 'o'));
    dialog->getOkButton().triggerClick();
    ASSERT_TRUE(pump([&] { return editor->getDialogBox() == nullptr; }));
    // A key may belong to several commands: adding it to one does not take it from the other.
    EXPECT_EQ(shortcuts.getCommandsForKey(key('o', juce::ModifierKeys::ctrlModifier, 'o')),
              juce::StringArray({"file--new", "file--open"}));
    EXPECT_EQ(chips("file--new"), (Chips{{"CTRL + N", true}, {"CTRL + O", true}}));
    // The row grows with each new key, also beyond the tree's width.
    expectRowShowsAll("file--new");
    using M = juce::ModifierKeys;
    // Long key names with several modifiers, so that the row outgrows the 460 pixel window.
    const juce::KeyPress longer[] = {key(juce::KeyPress::F5Key, M::altModifier | M::shiftModifier),
                                     key(juce::KeyPress::F12Key, M::ctrlModifier | M::altModifier | M::shiftModifier)};
    for (const auto& more : longer) {
        shortcuts.addKey("file--new", more);
        // The keys are changed directly in the model here, so the broadcast is what tells the
        // editor to update its rows.
        shortcuts.broadcast();
        settle();
        expectRowShowsAll("file--new");
    }
    prefs_test::saveRender(*editor, "key-binding-editor-long-row");
    // Taking the long keys out again checks that the row also fits after it has shrunk.
    for (const auto& more : longer)
        shortcuts.removeKey("file--new", more);
    shortcuts.broadcast();
    settle();
    expectRowShowsAll("file--new");

    // Remove by the cross: the chip goes after the click, through a posted message.
    auto* chip = findById(*rowComponent("file--new"), "chip", "CTRL + N");
    ASSERT_NE(chip, nullptr);
    // The cross is the chip's only child looked at here, and its click handler is run directly.
    dynamic_cast<cdsp::PushButton*>(chip->getChildComponent(0))->clicked();
    // Two keys were left, so the count of 1 shows that the posted removal has run; settling then
    // lets the chips follow.
    ASSERT_TRUE(pump([&] { return shortcuts.getNumKeys("file--new") == 1; }));
    settle();
    EXPECT_EQ(chips("file--new"), (Chips{{"CTRL + O", true}}));

    // The delete binding clears every selected command with one broadcast.
    struct Counter : Broadcaster::Listener {
        void changed(Broadcaster&) override { ++n; }
        int n = 0;
    } counter;
    shortcuts.addListener(&counter);
    // The first call deselects everything else, and the next two add to the selection.
    commandItem("file--new")->setSelected(true, true);
    commandItem("edit--cut")->setSelected(true, false);
    commandItem("file--open")->setSelected(true, false);
    // The ids come in tree order, not in the order of selection: "edit--cut" was selected second
    // but is listed last.
    EXPECT_EQ(editor->getSelectedCommandIds(), juce::StringArray({"file--new", "file--open", "edit--cut"}));
    EXPECT_TRUE(editor->keyPressed(key(juce::KeyPress::deleteKey)));
    // Checked before any messages are pumped, so the one notification for all three commands must
    // arrive within keyPressed.
    EXPECT_EQ(counter.n, 1);
    EXPECT_EQ(shortcuts.getNumKeys("file--new"), 0);
    EXPECT_EQ(shortcuts.getNumKeys("file--open"), 0);
    EXPECT_EQ(shortcuts.getNumKeys("edit--cut"), 2); // protected defaults stay
    // The counter is local while the shortcuts belong to the fixture and outlive it, so it must be
    // removed here.
    shortcuts.removeListener(&counter);
    settle();
    EXPECT_TRUE(chips("file--new").empty());
    // The "+" button proves that the row still exists, so the empty chip list above means no keys
    // and not a missing row.
    EXPECT_NE(findById(*rowComponent("file--new"), "add"), nullptr);

    // A fixed command opens no dialog.
    editor->showNewShortcutDialog("edit--cancel");
    // Opening is immediate, as the "+" button showed, so no waiting is needed to see that nothing
    // opened.
    EXPECT_EQ(editor->getDialogBox(), nullptr);
    prefs_test::saveRender(*editor, "key-binding-editor");
}
