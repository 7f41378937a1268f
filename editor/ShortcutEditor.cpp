/*
 * Shows the commands of a shortcut set as a tree of categories and lets the user filter them and
 * add or remove their keys. The hidden Root makes a Group for each category that passes the
 * filter, a Group makes a Target for each command that passes, and a Target supplies the
 * TargetComponent that carries its key chips and "+" button. Edits change the shared Shortcuts
 * object first and call broadcast() afterwards; Target and TargetComponent listen to it and bring
 * their widths and chips up to date. New keys come from NewShortcutDialog, which the editor opens
 * in a HoverBox.
 */
#include "editor/ShortcutEditor.h"

#include "core/commands/KeyBindings.h"
#include "core/resources/SharedResources.h"
#include "toolkit/controls/FlatControls.h"
#include "toolkit/text/Paragraph.h"
#include "toolkit/theme/Palette.h"

#include <algorithm>

namespace comp {

namespace {

constexpr int kRowHeight = 22;
// Tags the message a chip posts to itself when its cross is clicked; handleCommandMessage ignores
// other ids.
constexpr int kRemoveKeyMessage = 543;

juce::String chipText(const juce::KeyPress& key) { return key.getTextDescription().toUpperCase(); }

// Row width, chip layout and chip painting all use this one font. If one of them measured with
// another font, texts would no longer fit their chips.
const juce::Font& chipFont() {
    static const juce::Font font =
        FontHolder::getInstance()->getRegular().withHeight(FontHolder::heightForStep(-4));
    return font;
}

juce::Font categoryFont() { return FontHolder::getInstance()->getBold().withHeight(FontHolder::heightForStep(1)); }

// Gives false for an item that is in no view, or in a view that is not an SDFTreeView, since the
// cast then yields null.
bool treeHasFocus(juce::TreeViewItem& item) {
    if (auto* view = dynamic_cast<SDFTreeView*>(item.getOwnerView()))
        return view->hasFocusFlag();
    return false;
}

void paintRow(juce::TreeViewItem& item, juce::Graphics& g, int w, int h, const juce::String& text,
              const juce::Font& font) {
    if (item.isSelected())
        fillRowBackground(g, juce::Rectangle<int>(0, 0, w, h).toFloat(), treeHasFocus(item));
    g.setColour(ColourPalette(5));
    g.setFont(font);
    g.drawText(text, 3, 0, w, h, juce::Justification::centredLeft, true);
}

bool matchesFilter(const juce::String& text, const juce::String& filter) { return text.containsIgnoreCase(filter); }

// Select one row alone (deselecting the others), with notification.
void selectAlone(juce::TreeViewItem& item) { item.setSelected(true, true, juce::sendNotification); }

class Group;

} // namespace

// ---- the hidden root

class ShortcutEditor::Root : public juce::TreeViewItem {
public:
    Root(keyboard::Shortcuts& s, ShortcutEditor& e) : shortcuts(s), font(categoryFont()), editor(e) {}
    bool mightContainSubItems() override { return true; }
    // Opening the item builds its children and closing it deletes them, so a closed item has no
    // sub items to search or select. Group does the same.
    void itemOpennessChanged(bool isNowOpen) override { refilter(isNowOpen); }
    void refilter(bool open);

    keyboard::Shortcuts& shortcuts;
    juce::Font font;
    // The last text given to setFilter, which also copies it into each Group.
    juce::String filter;
    ShortcutEditor& editor;
};

// ---- one command

class ShortcutEditor::Target : public juce::TreeViewItem, public Broadcaster::Listener {
public:
    Target(const juce::String& id, keyboard::Shortcuts& s, ShortcutEditor& e)
        : commandId(id), shortcuts(s), font(FontHolder::getInstance()->getRegular()), editor(e) {
        shortcuts.addListener(this);
    }
    ~Target() override { shortcuts.removeListener(this); }

    bool mightContainSubItems() override { return false; }
    int getItemWidth() const override {
        // The width is measured on demand and kept until the shortcuts change, because it needs a
        // string measurement for each key.
        if (widthDirty) {
            cachedWidth = computeWidth();
            widthDirty = false;
        }
        return cachedWidth;
    }
    int getItemHeight() const override { return kRowHeight; }
    std::unique_ptr<juce::Component> createItemComponent() override;
    void paintItem(juce::Graphics& g, int w, int h) override {
        paintRow(*this, g, w, h, shortcuts.getCommandName(commandId), font);
    }
    void itemDoubleClicked(const juce::MouseEvent& e) override {
        juce::TreeViewItem::itemDoubleClicked(e);
        editor.showNewShortcutDialog(commandId);
    }
    // Measures again at once and tells the tree only when the width differs, so a change to
    // another command's keys does not cause a new tree layout from this row. Before the first
    // measurement the old width is 0, which counts as a difference.
    void changed(Broadcaster&) override {
        const int old = cachedWidth;
        widthDirty = true;
        if (getItemWidth() != old)
            treeHasChanged();
    }
    juce::String getUniqueName() const override { return commandId; }

    // Must agree with TargetComponent::resized: 148 for the name, each chip's text plus 26 with a
    // cross or 12 without, 4 between chips, and 26 for the "+". One removable key with a 40 pixel
    // text gives 148 + 66 + 26 = 240; the chip then ends at 214 and the "+" spans 218 to 238. It
    // bypasses the cached width, so a row component can call it before Target::changed has run.
    int computeWidth() const {
        const int n = shortcuts.getNumKeys(commandId);
        if (n == 0)
            return 174;
        int w = 148;
        for (int i = 0; i < n; ++i) {
            const auto key = shortcuts.getKey(commandId, i);
            w += chipFont().getStringWidth(chipText(key)) + (shortcuts.canRemoveKey(commandId, key) ? 26 : 12);
            if (i > 0)
                w += 4;
        }
        return w + 26;
    }

    const juce::String commandId;
    keyboard::Shortcuts& shortcuts;
    juce::Font font;
    // Mutable because getItemWidth is const but fills the cache.
    mutable bool widthDirty = true;
    mutable int cachedWidth = 0;
    ShortcutEditor& editor;
};

namespace {

// ---- one category

class Group : public juce::TreeViewItem {
public:
    Group(int index, keyboard::Shortcuts& s, const juce::Font& f, const juce::String& name, ShortcutEditor& e)
        : categoryIndex(index), shortcuts(s), font(f), categoryName(name), editor(e) {}

    bool mightContainSubItems() override { return true; }
    void itemOpennessChanged(bool isNowOpen) override { refilter(isNowOpen); }
    int getItemWidth() const override { return font.getStringWidth(categoryName) + 6; }
    int getItemHeight() const override { return kRowHeight; }
    void paintItem(juce::Graphics& g, int w, int h) override { paintRow(*this, g, w, h, categoryName, font); }
    juce::String getUniqueName() const override { return categoryName; }

    // Brings the sub items in line with the filter while keeping the Targets that stay, so their
    // selection survives. Closing deletes them all.
    void refilter(bool open) {
        if (!open) {
            clearSubItems();
            return;
        }
        const int n = shortcuts.getNumCommands(categoryIndex);
        // Index at which the next shown command belongs. It advances for each shown command,
        // whether kept or new, so the rows stay in command order: with A and C present, clearing
        // the filter keeps A at 0, inserts B at 1 and leaves C at 2.
        int position = 0;
        for (int i = 0; i < n; ++i) {
            const auto id = shortcuts.getCommandId(categoryIndex, i);
            int existing = -1;
            for (int k = 0; k < getNumSubItems(); ++k)
                if (auto* t = dynamic_cast<ShortcutEditor::Target*>(getSubItem(k)); t != nullptr && t->commandId == id)
                    existing = k;
            // A match on the category name shows all its commands; otherwise the command's own
            // name or the text of its keys must match.
            const bool shown = filter.isEmpty() || matchesFilter(categoryName, filter)
                               || matchesFilter(shortcuts.getCommandName(id), filter)
                               || matchesFilter(shortcuts.getKeysText(id), filter);
            if (!shown) {
                if (existing >= 0)
                    removeSubItem(existing, true);
                continue;
            }
            if (existing < 0)
                addSubItem(new ShortcutEditor::Target(id, shortcuts, editor), position);
            ++position;
        }
    }

    const int categoryIndex;
    keyboard::Shortcuts& shortcuts;
    juce::Font font;
    const juce::String categoryName;
    juce::String filter;
    ShortcutEditor& editor;
};

} // namespace

// Adds and removes Groups but does not refilter the ones that stay; setFilter does that
// afterwards.
void ShortcutEditor::Root::refilter(bool open) {
    if (!open) {
        clearSubItems();
        return;
    }
    for (int c = 0; c < shortcuts.getNumCategories(); ++c) {
        const auto name = shortcuts.getCategoryName(c);
        int existing = -1;
        for (int k = 0; k < getNumSubItems(); ++k)
            if (auto* g = dynamic_cast<Group*>(getSubItem(k)); g != nullptr && g->categoryName == name)
                existing = k;
        bool shown = filter.isEmpty() || matchesFilter(name, filter);
        // One matching command is enough to keep the category, so the loop stops at the first. The
        // tests mirror those in Group::refilter, and both must change together, or a category
        // could show up with no rows.
        for (int i = 0; !shown && i < shortcuts.getNumCommands(c); ++i) {
            const auto id = shortcuts.getCommandId(c, i);
            shown = matchesFilter(shortcuts.getCommandName(id), filter) || matchesFilter(shortcuts.getKeysText(id), filter);
        }
        if (!shown) {
            if (existing >= 0)
                removeSubItem(existing, true);
            continue;
        }
        if (existing >= 0)
            continue;
        auto* group = new Group(c, shortcuts, font, name, editor);
        // The new group's own filter is still empty here, so it gets all its commands; setFilter
        // then passes the filter on and narrows it.
        group->refilter(true);
        // Finds the place before the first group whose category index is higher. With categories 0
        // and 3 present, category 2 goes in at position 1.
        int position = 0;
        while (position < getNumSubItems()) {
            auto* other = dynamic_cast<Group*>(getSubItem(position));
            if (other != nullptr && shortcuts.findCategory(other->categoryName) > c)
                break;
            ++position;
        }
        addSubItem(group, position);
    }
}

// ---- a key chip

namespace {

class KeyPressComponent : public juce::Component, public cdsp::PushButton::Listener {
public:
    KeyPressComponent(const juce::KeyPress& k, bool isFixed, ShortcutEditor::Target& t)
        : key(k), text(chipText(k)), fixed(isFixed), target(t) {
        // The chip itself lets clicks through to the row beneath, while its cross still receives
        // them.
        setInterceptsMouseClicks(false, true);
        setComponentID("chip");
        setName(text);
        if (!fixed) {
            cross.reset(theme::createFullCloseButton());
            cross->setInset(0.0f);
            cross->setWantsKeyboardFocus(false);
            cross->setMouseClickGrabsKeyboardFocus(false);
            cross->addListener(this);
            addAndMakeVisible(cross.get());
        }
    }
    ~KeyPressComponent() override {
        if (cross != nullptr)
            cross->removeListener(this);
    }

    void paint(juce::Graphics& g) override {
        const int w = getWidth(), h = getHeight();
        if (!fixed) {
            // With the row height of 22 the pill is 16 high, starts at y 3 and has a radius of 8,
            // which makes its ends half circles. A fixed key gets no pill, only its text.
            g.setColour(ColourPalette(1).brighter(0.14f));
            g.fillRoundedRectangle(0.0f, 3.0f, (float) w, (float) (h - 6), (h - 6) / 2.0f);
        }
        g.setColour(juce::Colours::white);
        g.setFont(chipFont());
        if (fixed)
            g.drawText(text, 2, 0, w - 4, h, juce::Justification::centred, false);
        else
            g.drawText(text, 2, 0, w - 16, h, juce::Justification::centred, false);
    }
    void resized() override {
        if (cross != nullptr)
            cross->setBounds(getWidth() - 16, (getHeight() - 14) / 2, 14, 14);
    }
    void handleCommandMessage(int id) override {
        if (id != kRemoveKeyMessage)
            return;
        // The broadcast can make the row drop this chip, so it comes last and no member of the
        // chip is used after it.
        auto& shortcuts = target.shortcuts;
        shortcuts.removeKey(target.commandId, key);
        shortcuts.broadcast();
    }
    // Removal is posted rather than done here because it can delete this chip together with the
    // cross whose click is still being handled. JUCE drops the message if the chip is gone before
    // it arrives.
    void buttonClicked(cdsp::PushButton*) override {
        selectAlone(target);
        postCommandMessage(kRemoveKeyMessage);
    }

    const juce::KeyPress key;
    const juce::String text;
    const bool fixed;
    ShortcutEditor::Target& target;
    std::unique_ptr<cdsp::SvgPushButton> cross;
};

} // namespace

// ---- a command row's component

class ShortcutEditor::TargetComponent : public juce::Component,
                                         public cdsp::PushButton::Listener,
                                         public Broadcaster::Listener {
public:
    explicit TargetComponent(Target& t) : target(t), shortcuts(t.shortcuts) {
        // Clicks beside the buttons reach the tree, which needs them for selection and for the
        // double click that opens the dialog.
        setInterceptsMouseClicks(false, true);
        if (shortcuts.isEditable(target.commandId)) {
            addButton.reset(theme::createAddButton());
            addButton->setComponentID("add");
            addButton->setWantsKeyboardFocus(false);
            addButton->setMouseClickGrabsKeyboardFocus(false);
            addButton->addListener(this);
            addAndMakeVisible(addButton.get());
        }
        updateKeyChips();
        shortcuts.addListener(this);
    }
    ~TargetComponent() override {
        shortcuts.removeListener(this);
        if (addButton != nullptr)
            addButton->removeListener(this);
    }

    // Matches the chips to the command's current keys: chips whose key is gone are deleted, the
    // rest are kept, and new keys get a chip at the end. The order on screen can therefore differ
    // from the order in the shortcuts.
    void updateKeyChips() {
        std::vector<juce::KeyPress> keys;
        for (int i = 0; i < shortcuts.getNumKeys(target.commandId); ++i)
            keys.push_back(shortcuts.getKey(target.commandId, i));
        chips.erase(std::remove_if(chips.begin(), chips.end(),
                                   [&](const std::unique_ptr<KeyPressComponent>& chip) {
                                       return std::find(keys.begin(), keys.end(), chip->key) == keys.end();
                                   }),
                    chips.end());
        for (const auto& key : keys) {
            const bool present = std::any_of(chips.begin(), chips.end(), [&](auto& c) { return c->key == key; });
            if (present)
                continue;
            chips.push_back(std::make_unique<KeyPressComponent>(key, !shortcuts.canRemoveKey(target.commandId, key),
                                                                target));
            addAndMakeVisible(chips.back().get());
        }
        // The tree sizes a row's component only when the whole tree changes
        // width: a row that gained a key would cut its new chip, its cross
        // and the "+" off. The row takes the width its keys need itself.
        if (getParentComponent() != nullptr && getWidth() != target.computeWidth())
            setSize(target.computeWidth(), getHeight());
        else
            resized();
    }

    // Lays out from x 148, the space left for the name that the Target paints. Each step is the
    // chip's width plus a gap of 4, so the "+" follows the last chip, or sits at 148 when there
    // are no keys. Any change here needs the same change in Target::computeWidth.
    void resized() override {
        const int h = getHeight();
        int x = 148;
        for (auto& chip : chips) {
            const int t = chipFont().getStringWidth(chip->text);
            chip->setBounds(x, 0, chip->fixed ? t + 12 : t + 26, h);
            x += chip->fixed ? t + 16 : t + 30;
        }
        if (addButton != nullptr)
            addButton->setBounds(x, (h - 20) / 2, 20, 20);
    }
    void buttonClicked(cdsp::PushButton*) override {
        selectAlone(target);
        target.editor.showNewShortcutDialog(target.commandId);
    }
    void changed(Broadcaster&) override { updateKeyChips(); }

    int getNumChips() const { return (int) chips.size(); }
    cdsp::SvgPushButton* getAddButton() const { return addButton.get(); }

    Target& target;
    keyboard::Shortcuts& shortcuts;
    std::vector<std::unique_ptr<KeyPressComponent>> chips;
    std::unique_ptr<cdsp::SvgPushButton> addButton;
};

std::unique_ptr<juce::Component> ShortcutEditor::Target::createItemComponent() {
    return std::make_unique<TargetComponent>(*this);
}

// ---- the editor

ShortcutEditor::ShortcutEditor(keyboard::Shortcuts& s) : shortcuts(&s) {
    root = std::make_unique<Root>(s, *this);
    tree = std::make_unique<SDFTreeView>();
    tree->setColour(juce::TreeView::backgroundColourId, ColourPalette(1));
    tree->setOpaque(false);
    tree->setRootItem(root.get());
    tree->setRootItemVisible(false);
    tree->setDefaultOpenness(true);
    tree->setMultiSelectEnabled(true);
    // Setting up the view may already have opened the root and filled it through
    // itemOpennessChanged; this fills it if not.
    if (root->getNumSubItems() == 0)
        root->refilter(true);
    addAndMakeVisible(tree.get());
}

// An open dialog refers to the shortcuts and sits over this editor, so it goes first. The view
// does not own its root item and must let go of it before the root is destroyed.
ShortcutEditor::~ShortcutEditor() {
    if (auto* box = dialogBox.getComponent())
        delete box;
    tree->setRootItem(nullptr);
}

// The root goes first, since it may create groups that still have an empty filter; the loop then
// hands each group the text and refilters it. Filtering by a key's text thus first drops
// categories without a match, then the commands without one in those that remain.
void ShortcutEditor::setFilter(const juce::String& text) {
    root->filter = text;
    root->refilter(root->isOpen());
    for (int i = 0; i < root->getNumSubItems(); ++i)
        if (auto* g = dynamic_cast<Group*>(root->getSubItem(i))) {
            g->filter = root->filter;
            g->refilter(g->isOpen());
        }
}

void ShortcutEditor::selectPreviousRow() { tree->moveSelectedRow(-1); }
void ShortcutEditor::selectNextRow() { tree->moveSelectedRow(1); }

// Selected categories are skipped, as they are not Targets.
juce::StringArray ShortcutEditor::getSelectedCommandIds() const {
    juce::StringArray ids;
    for (int i = 0; i < tree->getNumSelectedItems(); ++i)
        if (auto* t = dynamic_cast<Target*>(tree->getSelectedItem(i)))
            ids.add(t->commandId);
    return ids;
}

// Double click and the return key also lead here for rows without a "+", so the check for editable
// commands has to be made here.
void ShortcutEditor::showNewShortcutDialog(const juce::String& commandId) {
    if (!shortcuts->isEditable(commandId))
        return;
    auto* dialog = new NewShortcutDialog(*shortcuts, commandId);
    // The dialog has sized itself in its constructor, so it can be centred now: 400 x 200 in an
    // editor of 600 x 400 lands at 100, 100. The constraint then moves it inside the editor if it
    // would stick out.
    auto area = dialog->getLocalBounds().withCentre(getLocalBounds().getCentre());
    area = area.constrainedWithin(getLocalBounds());
    dialogBox = HoverBox::show(dialog, this, expandByOne(area), false);
    // Focus is taken only after the box is shown, because JUCE gives it only to a component that
    // is on screen.
    dialog->getKeyField().grabKeyboardFocus();
}

void ShortcutEditor::paint(juce::Graphics& g) { g.fillAll(juce::Colour(0xFF202020)); }

bool ShortcutEditor::keyPressed(const juce::KeyPress& key) {
    if (shortcuts->matches("edit--delete", key)) {
        // The ids are copied out before any key is cleared, and one broadcast after the loop
        // covers all the rows.
        for (const auto& id : getSelectedCommandIds())
            shortcuts->clearKeys(id);
        shortcuts->broadcast();
        return true;
    }
    if (keyboard::isReturnKey(key)) {
        // Without a selection the key is left for others to handle. If the first selected item is
        // a category, the key is used up but no dialog opens.
        if (tree->getNumSelectedItems() == 0)
            return false;
        if (auto* t = dynamic_cast<Target*>(tree->getSelectedItem(0)))
            showNewShortcutDialog(t->commandId);
        return true;
    }
    if (shortcuts->matches("edit--select-all", key)) {
        // Walks the items below the root, categories included, adding each to the selection
        // without a notification. Rows hidden by the filter or inside a closed category do not
        // exist as items and are not selected.
        std::function<void(juce::TreeViewItem&)> selectAll = [&](juce::TreeViewItem& item) {
            for (int i = 0; i < item.getNumSubItems(); ++i) {
                item.getSubItem(i)->setSelected(true, false, juce::dontSendNotification);
                selectAll(*item.getSubItem(i));
            }
        };
        selectAll(*root);
        return false;
    }
    return false;
}

void ShortcutEditor::resized() {
    // Leaves a border of one pixel in which the background from paint shows; the limits keep the
    // size from going negative in a tiny editor.
    tree->setBounds(getLocalBounds().reduced(1).withSize(std::max(0, getWidth() - 2), std::max(0, getHeight() - 2)));
}

// ---- the capture dialog

NewShortcutDialog::NewShortcutDialog(keyboard::Shortcuts& s, const juce::String& id) : shortcuts(s), commandId(id) {
    title.reset(theme::createLabel("New Key Binding", 2));
    prompt = std::make_unique<Paragraph>();
    keyField = std::make_unique<components::KeyMapDisplay>(nullptr);
    for (int i = 0; i < 4; ++i)
        keyField->setSpecialKeyAllowed(i, true);
    warning = std::make_unique<Paragraph>();
    warning->setTextColour(ColourPalette(13));
    okButton = std::make_unique<juce::TextButton>("OK");
    cancelButton = std::make_unique<juce::TextButton>("Cancel");

    const auto category = shortcuts.getCategoryName(shortcuts.getCategoryIndex(id));
    prompt->setText("Press the key or combination of keys that will be assigned to the \"" + category + " > "
                    + shortcuts.getCommandName(id) + "\" function.");

    keyField->addListener(this);
    okButton->addListener(this);
    cancelButton->addListener(this);
    for (juce::Component* c : std::initializer_list<juce::Component*>{title.get(), prompt.get(), keyField.get(),
                                                                     warning.get(), okButton.get(),
                                                                     cancelButton.get()})
        addAndMakeVisible(c);
    // Comes last because it measures both texts and lays out children that must already exist.
    fitToTexts();
}

NewShortcutDialog::~NewShortcutDialog() {
    keyField->removeListener(this);
    okButton->removeListener(this);
    cancelButton->removeListener(this);
}

juce::String NewShortcutDialog::getPromptText() const { return prompt->getText(); }
juce::String NewShortcutDialog::getWarningText() const { return warning->getText(); }

// The texts wrap at 384, the width of 400 less a margin of 8 on each side. A prompt 32 high and an
// empty warning of height 0 give a height of 172, with the warning at y 120 and the buttons at
// 140.
void NewShortcutDialog::fitToTexts() {
    prompt->fitToWidth(384);
    warning->fitToWidth(384);
    setSize(400, prompt->getHeight() + warning->getHeight() + 140);
    // JUCE does not call resized() when setSize leaves the size as it was, yet the text heights
    // may have shifted between prompt and warning.
    resized();
}

void NewShortcutDialog::paint(juce::Graphics& g) { g.fillAll(ColourPalette(0)); }

void NewShortcutDialog::resized() {
    const int w = getWidth(), h = getHeight();
    title->setBounds(8, 8, w - 16, 20);
    prompt->setTopLeftPosition(8, 40);
    keyField->setBounds(8, prompt->getBottom() + 8, w - 16, 24);
    warning->setTopLeftPosition(8, prompt->getBottom() + 48);
    okButton->setBounds(w - 148, h - 32, 64, 24);
    cancelButton->setBounds(w - 76, h - 32, 64, 24);
}

void NewShortcutDialog::buttonClicked(juce::Button* button) {
    if (button == okButton.get()) {
        const auto key = keyField->getKeyPress();
        // A key code of 0 means no key has been entered yet; OK then does nothing and the dialog
        // stays open.
        if (key.getKeyCode() == 0)
            return;
        shortcuts.addKey(commandId, key);
        shortcuts.broadcast();
        // Dismissing the box is the last step, after the key is stored and announced, so no member
        // is used once the box is told to close.
        if (auto* box = findParentComponentOfClass<HoverBox>())
            dismissModal(box);
    } else if (button == cancelButton.get()) {
        if (auto* box = findParentComponentOfClass<HoverBox>())
            dismissModal(box);
    }
}

// Lists every command that already has the key, as a warning only: OK still adds it. A free key
// gives an empty text, which clears an earlier warning, and the dialog is fitted again because the
// list changes its height.
void NewShortcutDialog::keyPressChanged(const juce::KeyPress& key) {
    juce::String text;
    const auto ids = shortcuts.getCommandsForKey(key);
    if (!ids.isEmpty()) {
        text = "Key binding is already assigned to the following function(s):\n\n";
        for (const auto& other : ids)
            text << shortcuts.getCategoryName(shortcuts.getCategoryIndex(other)) << " > "
                 << shortcuts.getCommandName(other) << "\n";
    }
    warning->setText(text);
    fitToTexts();
}

} // namespace comp
