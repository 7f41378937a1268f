/*
 * Keeps a table of commands by id, each with default and current keys, and answers whether a
 * pressed key belongs to one. addDefaultShortcuts fills it, categories first, because addCommand
 * files each id under a category index. Afterwards addKey, removeKey and clearKeys change the
 * current keys as far as the command's kind lets them, and writeXml and readXml carry those keys
 * to and from XML. Key comparisons run through keysEqual, so matching, duplicate tests and removal
 * agree on what counts as the same key.
 */
#include "core/commands/KeyBindings.h"

#include "core/files/XmlText.h"

#include <algorithm>
#include <cctype>

namespace keyboard {

namespace {

// JUCE's modifier flags also carry mouse buttons. Masking them out lets a shortcut match while a
// button is held down.
const int kKeyboardModifiers = juce::ModifierKeys::shiftModifier | juce::ModifierKeys::ctrlModifier
                               | juce::ModifierKeys::altModifier | juce::ModifierKeys::commandModifier;

int keyboardModifiers(const juce::KeyPress& k) { return k.getModifiers().getRawFlags() & kKeyboardModifiers; }

bool contains(const std::vector<juce::KeyPress>& keys, const juce::KeyPress& key) {
    return std::any_of(keys.begin(), keys.end(), [&](const juce::KeyPress& k) { return keysEqual(k, key); });
}

} // namespace

// A zero text character acts as a wildcard, so a stored key without one still matches a real press
// that carries one. The relation is therefore not transitive: two keys with different characters
// can both equal a third that has none.
bool keysEqual(const juce::KeyPress& a, const juce::KeyPress& b) {
    if (keyboardModifiers(a) != keyboardModifiers(b))
        return false;
    const auto ca = a.getTextCharacter(), cb = b.getTextCharacter();
    if (ca != cb && ca != 0 && cb != 0)
        return false;
    const int ka = a.getKeyCode(), kb = b.getKeyCode();
    if (ka == kb)
        return true;
    // Codes below 256 are compared as characters, so 's' (115) equals 'S' (83). A larger code has
    // to be identical, which the test above has already settled.
    return ka < 256 && kb < 256
           && juce::CharacterFunctions::toLowerCase(static_cast<juce::juce_wchar>(ka))
                  == juce::CharacterFunctions::toLowerCase(static_cast<juce::juce_wchar>(kb));
}

Shortcuts::~Shortcuts() = default;

// Each command sits behind its own unique_ptr and none is erased, so the pointer stays good as
// long as the registry lives.
const Shortcuts::Command* Shortcuts::find(const juce::String& id) const {
    auto it = commands.find(id);
    return it == commands.end() ? nullptr : it->second.get();
}

Shortcuts::Command* Shortcuts::find(const juce::String& id) {
    auto it = commands.find(id);
    return it == commands.end() ? nullptr : it->second.get();
}

// Categories are only appended, so the returned index stays valid. A repeated name makes a second
// category, and findCategory then reports the first.
int Shortcuts::addCategory(const juce::String& name) {
    categories.push_back({name, {}});
    return static_cast<int>(categories.size()) - 1;
}

void Shortcuts::addCommand(const juce::String& id, const juce::String& name,
                           const std::vector<juce::KeyPress>& defaultKeys, int category, int kind) {
    auto command = std::make_unique<Command>();
    command->name = name;
    command->kind = kind;
    command->category = category;
    for (const auto& k : defaultKeys)
        if (k.getKeyCode() > 0)
            command->defaultKeys.push_back(k);
    // Current keys start as a copy, so later edits leave the defaults intact for resetToDefault
    // and the kAddOnly checks.
    command->keys = command->defaultKeys;
    commands.emplace(id, std::move(command));
    // An index outside the list still leaves the command registered and matchable; it is just not
    // listed under a category.
    if (category >= 0 && category < static_cast<int>(categories.size()))
        categories[static_cast<size_t>(category)].ids.push_back(id);
}

int Shortcuts::getNumCategories() const { return static_cast<int>(categories.size()); }
juce::String Shortcuts::getCategoryName(int index) const { return categories[static_cast<size_t>(index)].name; }

int Shortcuts::findCategory(const juce::String& name) const {
    for (size_t i = 0; i < categories.size(); ++i)
        if (categories[i].name == name)
            return static_cast<int>(i);
    return -1;
}

int Shortcuts::getNumCommands(int category) const {
    return static_cast<int>(categories[static_cast<size_t>(category)].ids.size());
}

juce::String Shortcuts::getCommandId(int category, int i) const {
    return categories[static_cast<size_t>(category)].ids[static_cast<size_t>(i)];
}

juce::String Shortcuts::getCommandName(const juce::String& id) const { return find(id)->name; }
int Shortcuts::getCategoryIndex(const juce::String& id) const { return find(id)->category; }
bool Shortcuts::isEditable(const juce::String& id) const { return find(id)->kind != kFixed; }
void Shortcuts::setEnabled(const juce::String& id, bool enabled) { find(id)->enabled = enabled; }
bool Shortcuts::isEnabled(const juce::String& id) const { return find(id)->enabled; }

// Zero for an unknown id lets appendShortcutText stop before getKeysText, which needs a registered
// one.
int Shortcuts::getNumKeys(const juce::String& id) const {
    const Command* c = find(id);
    return c == nullptr ? 0 : static_cast<int>(c->keys.size());
}

juce::KeyPress Shortcuts::getKey(const juce::String& id, int index) const {
    return find(id)->keys[static_cast<size_t>(index)];
}

juce::String Shortcuts::getKeysText(const juce::String& id) const {
    juce::StringArray parts;
    for (const auto& k : find(id)->keys)
        parts.add(k.getTextDescription().toUpperCase());
    return parts.joinIntoString(", ");
}

// The enabled flag counts only here. getCommandsForKey and isKeyAssigned ignore it, so a disabled
// command still holds its keys when conflicts are looked up.
bool Shortcuts::matches(const juce::String& id, const juce::KeyPress& key) const {
    const Command* c = find(id);
    return c != nullptr && c->enabled && contains(c->keys, key);
}

// Answers by kind without checking that the command has the key. For "edit--copy", a kAddOnly
// command, Ctrl+C gives false while an added Ctrl+F gives true.
bool Shortcuts::canRemoveKey(const juce::String& id, const juce::KeyPress& key) const {
    const Command* c = find(id);
    switch (c->kind) {
    case kFree: return true;
    case kAddOnly: return !contains(c->defaultKeys, key);
    default: return false;
    }
}

// Does not look at other commands, so the same key can end up on two of them; getCommandsForKey
// tells a caller beforehand who holds it.
void Shortcuts::addKey(const juce::String& id, const juce::KeyPress& key) {
    Command* c = find(id);
    if (c->kind == kFixed || contains(c->keys, key))
        return;
    c->keys.push_back(key);
}

// Applies the same kind rule as canRemoveKey, so a refused removal changes nothing. Otherwise
// every entry equal to the key goes, and a key the command lacks has no effect.
void Shortcuts::removeKey(const juce::String& id, const juce::KeyPress& key) {
    Command* c = find(id);
    if (c->kind == kFixed || (c->kind == kAddOnly && contains(c->defaultKeys, key)))
        return;
    c->keys.erase(std::remove_if(c->keys.begin(), c->keys.end(), [&](const juce::KeyPress& k) { return keysEqual(k, key); }),
                  c->keys.end());
}

// A kFree command ends with no keys. Other kinds keep those current keys that are also defaults; a
// default already absent is not brought back.
void Shortcuts::clearKeys(const juce::String& id) {
    Command* c = find(id);
    if (c->kind == kFree) {
        c->keys.clear();
        return;
    }
    c->keys.erase(std::remove_if(c->keys.begin(), c->keys.end(),
                                 [&](const juce::KeyPress& k) { return !contains(c->defaultKeys, k); }),
                  c->keys.end());
}

// Order counts in the comparison: the default keys in another order are also replaced by the
// default list.
void Shortcuts::resetToDefault(const juce::String& id) {
    Command* c = find(id);
    const bool same = c->keys.size() == c->defaultKeys.size()
                      && std::equal(c->keys.begin(), c->keys.end(), c->defaultKeys.begin(), keysEqual);
    if (!same)
        c->keys = c->defaultKeys;
}

juce::StringArray Shortcuts::getCommandsForKey(const juce::KeyPress& key) const {
    juce::StringArray ids;
    for (const auto& [id, command] : commands)
        if (contains(command->keys, key))
            ids.add(id);
    return ids;
}

bool Shortcuts::isKeyAssigned(const juce::KeyPress& key) const {
    return std::any_of(commands.begin(), commands.end(), [&](const auto& entry) { return contains(entry.second->keys, key); });
}

// A command without keys still gets its Binding element. readXml then empties its list, where a
// missing element would leave the keys as they were.
void Shortcuts::writeXml(juce::XmlElement& parent) const {
    for (const auto& [id, command] : commands) {
        auto* binding = parent.createNewChildElement("Binding");
        binding->setAttribute("Id", id);
        for (const auto& k : command->keys)
            xml::addText(*binding->createNewChildElement("Key"), k.getTextDescription());
    }
}

// Starts from the keys already in the registry: commands the XML does not name keep theirs, and
// unknown or empty ids are skipped. If an id appears twice, the later Binding wins.
bool Shortcuts::readXml(const juce::XmlElement& parent) {
    for (auto* binding : parent.getChildWithTagNameIterator("Binding")) {
        Command* c = find(binding->getStringAttribute("Id"));
        if (binding->getStringAttribute("Id").isEmpty() || c == nullptr)
            continue;
        std::vector<juce::KeyPress> keys;
        for (auto* keyElement : binding->getChildWithTagNameIterator("Key")) {
            const auto k = juce::KeyPress::createFromDescription(xml::getText(*keyElement));
            // A description that yields no key code is dropped, and the rest of the Binding is
            // still read.
            if (k.getKeyCode() > 0)
                keys.push_back(k);
        }
        // The list is replaced, not merged, so defaults survive only if the XML names them.
        c->keys = std::move(keys);
    }
    return true;
}

// Meant for a registry that is still empty: a second call would add the four categories again,
// while the commands would keep their first entries.
void addDefaultShortcuts(Shortcuts& s, bool withMidiLearn) {
    using juce::KeyPress;
    const juce::ModifierKeys none, ctrl(juce::ModifierKeys::ctrlModifier), shift(juce::ModifierKeys::shiftModifier),
        ctrlShift(juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier),
        shiftAlt(juce::ModifierKeys::shiftModifier | juce::ModifierKeys::altModifier);
    // The text character is left at 0, so keysEqual decides these keys by code and modifiers
    // whatever character the press reports.
    const auto key = [](int code, juce::ModifierKeys mods) { return KeyPress(code, mods, 0); };

    const int file = s.addCategory("File");
    const int edit = s.addCategory("Edit");
    const int menu = s.addCategory("Menu");
    const int browser = s.addCategory("Browser");

    s.addCommand("file--new", "New", {key('n', ctrl)}, file, kFree);
    s.addCommand("file--open", "Open", {key('o', ctrl)}, file, kFree);
    s.addCommand("file--save", "Save", {key('s', ctrl)}, file, kFree);
    s.addCommand("file--save-as", "Save As", {key('s', ctrlShift)}, file, kFree);
    s.addCommand("file--prev", "Prev Preset", {key(KeyPress::leftKey, shiftAlt)}, file, kFree);
    s.addCommand("file--next", "Next Preset", {key(KeyPress::rightKey, shiftAlt)}, file, kFree);

    s.addCommand("edit--activate", "Activate", {key(KeyPress::returnKey, none)}, edit, kFixed);
    s.addCommand("edit--alt-activate", "Alternate Activate", {key(KeyPress::returnKey, shift)}, edit, kFixed);
    s.addCommand("edit--cut", "Cut", {key('x', ctrl), key(KeyPress::deleteKey, shift)}, edit, kAddOnly);
    s.addCommand("edit--copy", "Copy", {key('c', ctrl), key(KeyPress::insertKey, ctrl)}, edit, kAddOnly);
    s.addCommand("edit--paste", "Paste", {key('v', ctrl), key(KeyPress::insertKey, shift)}, edit, kAddOnly);
    s.addCommand("edit--delete", "Delete", {key(KeyPress::deleteKey, none), key(KeyPress::backspaceKey, none)}, edit,
                 kFixed);
    s.addCommand("edit--duplicate", "Duplicate", {key('d', ctrl)}, edit, kFree);
    s.addCommand("edit--select-all", "Select All", {key('a', ctrl)}, edit, kAddOnly);
    s.addCommand("edit--cancel", "Cancel", {key(KeyPress::escapeKey, none)}, edit, kFixed);
    s.addCommand("edit--undo", "Undo", {key('z', ctrl)}, edit, kAddOnly);
    s.addCommand("edit--redo", "Redo", {key('y', ctrl), key('z', ctrlShift)}, edit, kAddOnly);
    s.addCommand("edit--ab", "A/B", {key('a', shiftAlt)}, edit, kFree);

    s.addCommand("menu--options", "Show Options", {key(',', ctrl)}, menu, kFree);
    // The capital R makes no difference, since keysEqual ignores case; Shift is required because
    // it is in the modifiers.
    s.addCommand("menu--reset-ui-size", "Reset UI Size", {key('R', ctrlShift)}, menu, kFree);
    if (withMidiLearn)
        s.addCommand("menu--toggle-midi-learn", "Toggle MIDI Learn", {key('m', ctrl)}, menu, kFree);

    s.addCommand("browser--show-as-list", "Show as List", {key('l', ctrl)}, browser, kFree);
    s.addCommand("browser--show-as-grid", "Show as Grid", {key('g', ctrl)}, browser, kFree);
}

// For "New" with id "file--new" the result is "New", two line breaks, then "%SMALL%CTRL + N".
juce::String appendShortcutText(const juce::String& text, const Shortcuts& shortcuts, const juce::String& id) {
    if (shortcuts.getNumKeys(id) == 0)
        return text;
    return text + "\n\n%SMALL%" + shortcuts.getKeysText(id);
}

// The shortcut text is only displayed; the menu does not react to that key, so the component must
// still test it with matches.
void addMenuItem(juce::PopupMenu& menu, int itemId, const juce::String& text, const juce::String& shortcutText,
                 bool enabled, bool ticked) {
    juce::PopupMenu::Item item(text);
    item.itemID = itemId;
    item.shortcutKeyDescription = shortcutText;
    item.isEnabled = enabled;
    item.isTicked = ticked;
    menu.addItem(std::move(item));
}

// These tests read the key code alone and ignore modifiers, so Shift+Up is an up key too. A caller
// that treats the two differently has to check the modifiers itself.
bool isUpKey(const juce::KeyPress& k) { return k.getKeyCode() == juce::KeyPress::upKey; }
bool isDownKey(const juce::KeyPress& k) { return k.getKeyCode() == juce::KeyPress::downKey; }
bool isLeftKey(const juce::KeyPress& k) { return k.getKeyCode() == juce::KeyPress::leftKey; }
bool isRightKey(const juce::KeyPress& k) { return k.getKeyCode() == juce::KeyPress::rightKey; }
bool isPageUpKey(const juce::KeyPress& k) { return k.getKeyCode() == juce::KeyPress::pageUpKey; }
bool isPageDownKey(const juce::KeyPress& k) { return k.getKeyCode() == juce::KeyPress::pageDownKey; }
bool isHomeKey(const juce::KeyPress& k) { return k.getKeyCode() == juce::KeyPress::homeKey; }
bool isEndKey(const juce::KeyPress& k) { return k.getKeyCode() == juce::KeyPress::endKey; }
bool isReturnKey(const juce::KeyPress& k) { return k.getKeyCode() == juce::KeyPress::returnKey; }
bool isDeleteKey(const juce::KeyPress& k) {
    return k.getKeyCode() == juce::KeyPress::deleteKey || k.getKeyCode() == juce::KeyPress::backspaceKey;
}
bool isEscapeKey(const juce::KeyPress& k) { return k.getKeyCode() == juce::KeyPress::escapeKey; }
bool isTabKey(const juce::KeyPress& k) { return k.getKeyCode() == juce::KeyPress::tabKey; }

// The range check must come before std::isalpha, which is undefined for values outside unsigned
// char. Letters beyond ASCII, such as é, give false, and so does a key press without a text
// character.
bool isLetterKey(const juce::KeyPress& k) {
    const auto c = k.getTextCharacter();
    return c >= 0 && c < 128 && std::isalpha(static_cast<int>(c)) != 0;
}

// Goes by the typed character, not the key code, so a digit that needs Shift on some keyboard
// layout still counts.
bool isDigitKey(const juce::KeyPress& k) {
    const auto c = k.getTextCharacter();
    return c >= '0' && c <= '9';
}

} // namespace keyboard
