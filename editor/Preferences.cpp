/*
 * Shows the preferences dialog, a column of tabs beside a container that holds one page at a time.
 * Each page is a name and a factory; selecting a tab destroys the old page and has the factory
 * make the new one. Key bindings, graphics driver and theme change as soon as the user acts, while
 * the interface scale, the author name and the MIDI Learn mode are written by the page's
 * destructor. Pages therefore have to be destroyed before the objects they point to.
 */
#include "editor/Preferences.h"

#include "core/commands/KeyBindings.h"
#include "core/files/SettingsFile.h"
#include "core/midi/MidiMappings.h"
#include "core/resources/SharedResources.h"
#include "editor/EditorBase.h"
#include "editor/ModalDialogs.h"
#include "editor/ShortcutEditor.h"
#include "toolkit/buttons/PaintedButtons.h"
#include "toolkit/text/Paragraph.h"
#include "toolkit/text/StyledTextEditor.h"
#include "toolkit/theme/ColourSchemes.h"
#include "toolkit/theme/Palette.h"

#include <cmath>

namespace {

// The tabs and the MIDI mode buttons are on screen together, so their groups need different ids.
constexpr int kTabGroup = 23;
constexpr int kMidiModeGroup = 77;

// Places a paragraph at (x, y), wrapped to the width; returns its bottom.
int place(Paragraph& p, int x, int y, int width) {
    p.setTopLeftPosition(x, y);
    // Wrapping settles the height, so the bottom is read only after this.
    p.fitToWidth(width);
    return p.getBottom();
}

std::unique_ptr<Paragraph> makeParagraph(const juce::String& text) {
    auto p = std::make_unique<Paragraph>();
    p->setText(text);
    return p;
}

} // namespace

// ---- tabs and the dialog

TabButton::TabButton(const juce::String& t, const juce::Font& f, int index)
    : cdsp::RadioButton(kTabGroup, index), title(t), font(f) {}

void TabButton::paint(juce::Graphics& g) {
    const int w = getWidth(), h = getHeight();
    g.setFont(font);
    // Selection wins over hover: a selected tab keeps colour 5 under the mouse, and only an
    // unselected one changes from 7 to 8.
    g.setColour(ColourPalette(isSelected() ? 5 : (getState() == over || getState() == down ? 8 : 7)));
    g.drawText(title, 0, 4, w, h - 8, juce::Justification::centredRight, false);
    // The focus mark and the selection mark share the same 3 pixel strip, so a tab that has both
    // shows only the focus colour.
    if (isFocusOutlineShown()) {
        g.setColour(ColourPalette(3));
        g.fillRect(0, 4, 3, h - 8);
    } else if (isSelected()) {
        g.setColour(ColourPalette(4));
        g.fillRect(0, 4, 3, h - 8);
    }
}

void PreferencesDialog::Container::paint(juce::Graphics& g) {
    g.fillAll(ColourPalette(0).withMultipliedSaturation(0.85f));
}

PreferencesDialog::PreferencesDialog(EditorBase* e, std::vector<PreferencesPage> p, const juce::String& initialPageName)
    : editor(e), pages(std::move(p)) {
    container = std::make_unique<Container>();
    const auto font = FontHolder::getInstance()->getBold().withHeight(FontHolder::heightForStep(1));
    // An empty or unknown page name leaves the first tab chosen; if two pages share the name, the
    // later one wins.
    int initial = 0;
    for (size_t i = 0; i < pages.size(); ++i) {
        tabs.push_back(std::make_unique<TabButton>(pages[i].name, font, (int) i));
        if (pages[i].name == initialPageName)
            initial = (int) i;
    }
    if (!tabs.empty()) {
        // Selected before the listeners are added below, so the first page is made here and not
        // through radioButtonSelected.
        tabs[(size_t) initial]->setSelected(false);
        if (initial < (int) pages.size() && pages[(size_t) initial].create) {
            currentPage.reset(pages[(size_t) initial].create());
            if (currentPage != nullptr)
                container->addAndMakeVisible(currentPage.get());
        }
        for (auto& tab : tabs) {
            tab->addListener(this);
            addAndMakeVisible(tab.get());
        }
    }
    addAndMakeVisible(container.get());
    // Comes last because setting the size calls resized(), which lays out the tabs, the container
    // and the first page.
    setSize(600, 640);
}

PreferencesDialog::~PreferencesDialog() {
    // The page applies what it holds while everything it edits still exists.
    currentPage.reset();
    for (auto& tab : tabs)
        tab->removeListener(this);
}

// Returns -1 when no tab is selected, as with an empty page list.
int PreferencesDialog::getSelectedTab() const {
    for (size_t i = 0; i < tabs.size(); ++i)
        if (tabs[i]->isSelected())
            return (int) i;
    return -1;
}

void PreferencesDialog::resized() {
    // Rows are 28 high after a 4 pixel margin, so the third tab (i = 2) starts at 4 + 56 = 60.
    for (size_t i = 0; i < tabs.size(); ++i)
        tabs[i]->setBounds(0, 4 + 28 * (int) i, 120, 28);
    container->setBounds(132, 0, getWidth() - 132, getHeight());
    if (currentPage != nullptr)
        currentPage->setBounds(container->getLocalBounds());
}

// The index is the one given to the tab in the constructor, its position in pages. A page without
// a factory leaves the old page in place.
void PreferencesDialog::radioButtonSelected(cdsp::RadioButton*, int, int index) {
    if (index >= 0 && index < (int) pages.size() && pages[(size_t) index].create) {
        currentPage.reset(); // the old page applies before the new one reads
        currentPage.reset(pages[(size_t) index].create());
        if (currentPage != nullptr)
            container->addAndMakeVisible(currentPage.get());
    }
    // The new page has no bounds yet; this gives it the container's area before it is asked to
    // take the focus.
    resized();
    // JUCE gives keyboard focus only to a component that is showing, hence the test.
    if (currentPage != nullptr && currentPage->isShowing())
        currentPage->grabKeyboardFocus();
}

// ---- magnification

juce::String MagnificationPercent::toText(double value) {
    // Converting infinity or NaN to an integer is undefined, so such values show as 100%.
    if (!std::isfinite(value))
        return "100%";
    // Cuts off the fraction instead of rounding: 1.256 becomes 125.6 and shows as "125%".
    return juce::String((juce::int64) std::trunc(value * 100.0)) + "%";
}

// Reads the number at the start of the text and ignores what follows, so "125%" and "125 abc" both
// give 1.25. The range is not checked here: "-50" gives -0.5.
std::optional<double> MagnificationPercent::fromText(const juce::String& text) {
    const auto s = text.trimStart();
    int i = 0;
    const int n = s.length();
    auto digit = [&](int k) { return k < n && s[k] >= '0' && s[k] <= '9'; };
    if (i < n && (s[i] == '+' || s[i] == '-'))
        ++i;
    int digits = 0;
    while (digit(i)) {
        ++i;
        ++digits;
    }
    if (i < n && s[i] == '.') {
        ++i;
        while (digit(i)) {
            ++i;
            ++digits;
        }
    }
    // A sign or a point alone is no number; at least one digit is needed before or after the
    // point.
    if (digits == 0)
        return std::nullopt;
    // The exponent counts only when a digit follows it. "1e2" is read as 100 and gives 1.0, while
    // in "150e" the scan stops before the letter and the result is 1.5.
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        int k = i + 1;
        if (k < n && (s[k] == '+' || s[k] == '-'))
            ++k;
        if (digit(k)) {
            while (digit(k))
                ++k;
            i = k;
        }
    }
    const double v = s.substring(0, i).getDoubleValue() / 100.0;
    // A number too large for a double can come out as infinity and is refused.
    if (!std::isfinite(v))
        return std::nullopt;
    return v;
}

MagnificationPercent& MagnificationPercent::instance() {
    // The slider is handed only a pointer to the converter, so it lives in a static that outlasts
    // the dialog.
    static MagnificationPercent converter;
    return converter;
}

// ---- Key Bindings

KeyBindingsDialog::KeyBindingsDialog(keyboard::Shortcuts& s) : shortcuts(&s) {
    search = std::make_unique<SearchComponent>();
    // Lets Escape and Return travel on to the dialog instead of ending in the search field.
    search->setEscapeAndReturnKeysConsumed(false);
    editor = std::make_unique<comp::ShortcutEditor>(s);
    setAll = std::make_unique<juce::TextButton>("Set All to Default");
    setSelected = std::make_unique<juce::TextButton>("Set Selected to Default");
    search->addListener(this);
    setAll->addListener(this);
    setSelected->addListener(this);
    addAndMakeVisible(search.get());
    addAndMakeVisible(editor.get());
    addAndMakeVisible(setAll.get());
    addAndMakeVisible(setSelected.get());
}

KeyBindingsDialog::~KeyBindingsDialog() {
    // A search change may still be queued when the page closes, and handleAsyncUpdate uses both
    // the search field and the editor.
    cancelPendingUpdate();
    search->removeListener(this);
    setAll->removeListener(this);
    setSelected->removeListener(this);
}

// Filtering is put off to the message loop, so several quick changes lead to one update.
// handleAsyncUpdate reads the field again and so uses the latest text, not the one passed here.
void KeyBindingsDialog::searchTextChanged(SearchComponent*, const juce::String&) { triggerAsyncUpdate(); }
void KeyBindingsDialog::searchUpKeyPressed(SearchComponent*) { editor->selectPreviousRow(); }
void KeyBindingsDialog::searchDownKeyPressed(SearchComponent*) { editor->selectNextRow(); }
void KeyBindingsDialog::handleAsyncUpdate() { editor->setFilter(search->getText()); }

void KeyBindingsDialog::buttonClicked(juce::Button* button) {
    if (button == setAll.get()) {
        for (int c = 0; c < shortcuts->getNumCategories(); ++c)
            for (int i = 0; i < shortcuts->getNumCommands(c); ++i)
                shortcuts->resetToDefault(shortcuts->getCommandId(c, i));
        // Sent once after the loops, so listeners hear of the whole reset and not of each command.
        shortcuts->broadcast();
    } else if (button == setSelected.get()) {
        for (const auto& id : editor->getSelectedCommandIds())
            shortcuts->resetToDefault(id);
        shortcuts->broadcast();
    }
}

void KeyBindingsDialog::resized() {
    const int w = getWidth(), h = getHeight();
    search->setBounds(8, 8, w - 16, 24);
    // The 76 pixels are 36 above the list and 40 below. At a height of 640 it ends at 600, 8
    // pixels above the buttons at 608.
    editor->setBounds(8, 36, w - 16, h - 76);
    setAll->setBounds(8, h - 32, 128, 24);
    setSelected->setBounds(144, h - 32, 148, 24);
}

// ---- Appearance

AppearanceDialog::AppearanceDialog(EditorBase& e)
    : editor(&e), pendingScale(e.getScale()), schemes(&e.getColourSchemes()),
      hasThemes(e.getColourSchemes().getNumSchemes() > 1) {
    magnificationLabel.reset(theme::createLabel("Magnification", 1));
    magnificationText = makeParagraph("Proportionally scale the entire user interface. Changes will not take effect "
                                      "until this dialog is closed.");
    magnificationSlider = std::make_unique<theme::FlatSlider>(&MagnificationPercent::instance(), 40);
    magnificationSlider->setMinimum(0.5, false);
    // Up to 200%, as far as the screen holds the window (whole steps).
    magnificationSlider->setMaximum(juce::jlimit(0.5, 2.0, std::floor(e.getMaxScale() * 10.0 + 1.0e-9) / 10.0), false);
    magnificationSlider->setInterval(0.1, false);
    magnificationSlider->setDefaultValue(1.0);
    // The current scale shows as it is (a resized editor may sit between
    // steps); what the user sets is held to the steps in rotaryDragEnded.
    magnificationSlider->setSnapMode(0, false);
    magnificationSlider->setValue(e.getScale(), false);
    magnificationSlider->addListener(this);

    driverLabel.reset(theme::createLabel("Graphics Driver", 1));
    driverText = makeParagraph("Sets the graphics driver that will be used to render the Lyrant interface.");
    driverDropDown = std::make_unique<theme::FlatDropDown>();
    std::vector<DropDown::Item> engines;
    const auto names = e.getRenderingEngines();
    // The item id is the position in the engine list, and dropDownChanged passes it back to the
    // editor as it is.
    for (int i = 0; i < names.size(); ++i)
        engines.push_back(DropDown::Item::item(i, names[i]));
    driverDropDown->setItems(engines);
    // A negative engine means there is none to show, so the list stays without a selection.
    if (e.getCurrentRenderingEngine() >= 0)
        driverDropDown->setSelectedId(e.getCurrentRenderingEngine(), false);
    driverDropDown->addListener(this);

    for (juce::Component* c : std::initializer_list<juce::Component*>{
             magnificationLabel.get(), magnificationText.get(), magnificationSlider.get(), driverLabel.get(),
             driverText.get(), driverDropDown.get()})
        addAndMakeVisible(c);

    // With a single scheme there is nothing to choose. The theme controls then stay null, which
    // the destructor, dropDownChanged and resized() have to allow for.
    if (hasThemes) {
        themeLabel.reset(theme::createLabel("Theme", 1));
        themeText = makeParagraph("Sets the colour scheme used for the main user interface.");
        themeDropDown = std::make_unique<theme::FlatDropDown>();
        std::vector<DropDown::Item> items;
        int current = -1;
        for (int i = 0; i < schemes->getNumSchemes(); ++i) {
            items.push_back(DropDown::Item::item(i, schemes->getScheme(i)->getName()));
            // Compares the objects, not their names; without a match the list stays unselected.
            if (schemes->getScheme(i) == schemes->getCurrentScheme())
                current = i;
        }
        themeDropDown->setItems(items);
        if (current >= 0)
            themeDropDown->setSelectedId(current, false);
        themeDropDown->addListener(this);
        addAndMakeVisible(themeLabel.get());
        addAndMakeVisible(themeText.get());
        addAndMakeVisible(themeDropDown.get());
    }
}

AppearanceDialog::~AppearanceDialog() {
    magnificationSlider->removeListener(this);
    driverDropDown->removeListener(this);
    if (themeDropDown != nullptr)
        themeDropDown->removeListener(this);
    // The only place where the scale is applied. pendingScale begins as an exact copy of the
    // editor's scale, so a visit without a drag does not resize anything.
    if (pendingScale != editor->getScale())
        editor->setScale(pendingScale);
}

void AppearanceDialog::rotaryDragEnded(AbstractRotary*) {
    const double value = magnificationSlider->getValue();
    // Rounds to the nearest tenth counted from 0.5: 1.23 gives 0.73 / 0.1 = 7.3, rounded to 7, so
    // 0.5 + 0.7 = 1.2. The limit keeps the result within the slider's range.
    const double stepped =
        juce::jlimit(0.5, magnificationSlider->getMaximum(), 0.5 + std::round((value - 0.5) / 0.1) * 0.1);
    if (stepped != value)
        magnificationSlider->setValue(stepped, false);
    // Only remembered here; the destructor hands it to the editor, so the interface does not
    // change size under the user's hand.
    pendingScale = magnificationSlider->getValue();
}

void AppearanceDialog::dropDownChanged(DropDown* dropDown, int id) {
    if (dropDown == driverDropDown.get()) {
        editor->setRenderingEngine(id);
    } else if (dropDown == themeDropDown.get() && themeDropDown != nullptr) {
        // The id is the scheme's index, but selection goes by name; an index without a scheme is
        // ignored.
        if (auto* scheme = schemes->getScheme(id))
            schemes->selectScheme(scheme->getName());
    }
}

void AppearanceDialog::resized() {
    const int w = getWidth();
    magnificationLabel->setBounds(8, 8, 200, 20);
    place(*magnificationText, 8, 32, w - 16);
    magnificationSlider->setBounds(24, 68, w - 48, 22);
    driverLabel->setBounds(8, 120, 200, 20);
    // From here on positions follow the wrapped text. If it ends at 160, the driver list takes 168
    // to 190 and the theme label starts at 220.
    const int driverTextBottom = place(*driverText, 8, 144, w - 16);
    driverDropDown->setBounds(8, driverTextBottom + 8, 200, 22);
    if (hasThemes) {
        themeLabel->setBounds(8, driverDropDown->getBottom() + 30, 200, 22);
        const int themeTextBottom = place(*themeText, 8, themeLabel->getBottom() + 4, w - 16);
        themeDropDown->setBounds(8, themeTextBottom + 8, 200, 22);
    }
}

// ---- Author

LibraryDialog::LibraryDialog(juce::PropertySet* s) : settings(s) {
    label.reset(theme::createLabel("Default Author Name", 1));
    text = makeParagraph("The name specified below will be used as the default author for any new presets.");
    nameEditor.reset(cdsp::StyledTextEditor::create());
    // Escape goes on to the dialog and closes it, as on the other pages.
    nameEditor->setEscapeAndReturnKeysConsumed(false);
    // Without settings the field starts empty, and the destructor stores nothing.
    if (settings != nullptr)
        nameEditor->setText(GlobalSettings::getAuthor(settings), false);
    addAndMakeVisible(label.get());
    addAndMakeVisible(text.get());
    addAndMakeVisible(nameEditor.get());
}

LibraryDialog::~LibraryDialog() {
    // Stored whenever the page goes away, by a tab change or by closing the dialog, so there is no
    // way to cancel an edit. An emptied field is stored as well.
    if (settings != nullptr)
        GlobalSettings::setAuthor(settings, nameEditor->getText());
}

void LibraryDialog::resized() {
    label->setBounds(8, 8, 200, 20);
    const int bottom = place(*text, 8, 32, getWidth() - 16);
    nameEditor->setBounds(8, bottom + 4, 200, 22);
}

// ---- MIDI Learn

MidiLearnDialog::MidiLearnDialog(MidiMappings& m) : mappings(&m) {
    label.reset(theme::createLabel("MIDI Learn Channel", 1));
    text = makeParagraph("When mapping controls to MIDI messages, controls can listen to either a specific "
                         "controller on any MIDI channel (omni mode), or only on the MIDI channel of the original "
                         "MIDI message.");
    omni = std::make_unique<cdsp::TextRadioButton>("Omni", kMidiModeGroup, 0);
    perChannel = std::make_unique<cdsp::TextRadioButton>("Per-channel", kMidiModeGroup, 1);
    addAndMakeVisible(label.get());
    addAndMakeVisible(text.get());
    addAndMakeVisible(omni.get());
    addAndMakeVisible(perChannel.get());
    (mappings->isPerChannel() ? perChannel : omni)->setSelected(false);
}

// Writes the mode even if it was not touched. The constructor selects one of the two buttons, so
// "not omni" means per-channel.
MidiLearnDialog::~MidiLearnDialog() { mappings->setPerChannel(!omni->isSelected()); }

void MidiLearnDialog::resized() {
    label->setBounds(8, 8, 200, 20);
    const int bottom = place(*text, 8, 32, getWidth() - 16);
    omni->setBounds(24, bottom + 8, omni->getIdealWidth(), 22);
    perChannel->setBounds(24, omni->getBottom() + 4, perChannel->getIdealWidth(), 22);
}

// ---- showing and the page factories

juce::Component::SafePointer<juce::Component> showPreferencesDialog(EditorBase* editor,
                                                                    std::vector<PreferencesPage> pages,
                                                                    const juce::String& initialPageName) {
    auto* dialog = new PreferencesDialog(editor, std::move(pages), initialPageName);
    // Without an editor there is no scale to follow, and the window opens at 1.0.
    const double scale = editor != nullptr ? editor->getScale() : 1.0;
    auto window = SDFModalDialogWindow::show("Preferences", dialog, scale, nullptr, true,
                                             juce::DocumentWindow::closeButton);
    // The returned pointer turns null by itself once the window is deleted, so callers must test
    // it before use.
    return juce::Component::SafePointer<juce::Component>(window.getComponent());
}

// The factory keeps only a pointer and runs each time the tab is opened, so the editor must
// outlive the dialog.
PreferencesPage makeAppearancePreferencesPageFactory(EditorBase& editor) {
    auto* e = &editor;
    return {"Appearance", [e] { return static_cast<juce::Component*>(new AppearanceDialog(*e)); }};
}

PreferencesPage makeKeybindingsPreferencesPageFactory(keyboard::Shortcuts& shortcuts) {
    auto* s = &shortcuts;
    return {"Key Bindings", [s] { return static_cast<juce::Component*>(new KeyBindingsDialog(*s)); }};
}

// The settings may be null; the pointer goes through unchecked because the page handles that case
// itself.
PreferencesPage makeLibraryPreferencesPageFactory(juce::PropertySet* settings) {
    return {"Author", [settings] { return static_cast<juce::Component*>(new LibraryDialog(settings)); }};
}

// The mappings must still exist when the page is destroyed, since its destructor writes the mode
// to them.
PreferencesPage makeMidiMappingPreferencesPageFactory(MidiMappings& mappings) {
    auto* m = &mappings;
    return {"MIDI Learn", [m] { return static_cast<juce::Component*>(new MidiLearnDialog(*m)); }};
}

namespace editor {

namespace {
std::function<PreferencesPage()>& devicesPageMaker() {
    // Created on first use, so a maker can be set even while other static objects are being
    // initialised.
    static std::function<PreferencesPage()> maker;
    return maker;
}
} // namespace

void setDevicesPageMaker(std::function<PreferencesPage()> maker) { devicesPageMaker() = std::move(maker); }
// Holds an empty function until a maker is set, so callers must test it before calling. Being a
// reference, it also shows a maker set later.
const std::function<PreferencesPage()>& getDevicesPageMaker() { return devicesPageMaker(); }

} // namespace editor
