// The panes of the preset browser page: Contents (Lists and the right-hand
// panel), Lists (tree, splitter, found presets), the text properties and the
// program container.
#include "browser/panes/PresetManagerComponent.h"

#include "core/commands/KeyBindings.h"
#include "core/files/SettingsFile.h"
#include "core/presets/PresetFileParser.h"
#include "toolkit/graphics/Icons.h"
#include "toolkit/lookandfeel/PropertiesDisplayStyle.h"
#include "toolkit/properties/PropertyEditor.h"
#include "toolkit/text/StyledTextEditor.h"
#include "toolkit/theme/Palette.h"

#include <exception>

// Builds the page's panes and keeps them in step with two shared states: the UI configuration,
// which chooses between properties and programs in the right-hand panel, and the UI state, which
// chooses between grid and list. The radio buttons just write their index into these states, and
// the changed() methods then update the panes, so a change from elsewhere has the same effect. The
// page's mode is read during construction and fixes which fields and panels exist. The destructors
// detach listeners and borrowed components before their owners go. This function makes the icon
// buttons for both pairs, and the index passed in is the value that a button later reports.
std::unique_ptr<cdsp::SvgRadioButton> makeIconRadioButton(const juce::String& iconPath, int index) {
    auto button = std::make_unique<cdsp::SvgRadioButton>(0, index);
    const auto transparent = juce::Colours::transparentBlack;
    try {
        auto icon = [&](juce::Colour c) { return gfx::loadIconWithColours(iconPath, {{"icon", c}}); };
        button->setDrawable(false, 0, icon(ColourPalette(11)), transparent);
        button->setDrawable(false, 1, icon(ColourPalette(12)), transparent);
        button->setDrawable(false, 2, icon(ColourPalette(12)), transparent);
        button->setDrawable(true, 0, icon(ColourPalette(9)), transparent);
        button->setDrawable(true, 1, icon(ColourPalette(9)), transparent);
        button->setDrawable(true, 2, icon(ColourPalette(9)), transparent);
    } catch (const std::exception&) {
        // Without its package the button stays blank but works.
    }
    button->setInset(3.0f);
    return button;
}

// ---- text properties -----------------------------------------------------------

class PresetManagerComponent::TextProperty : public PropertyEditor, public juce::TextEditor::Listener {
public:
    TextProperty(const juce::String& label, std::pair<int, int> size, bool multiLine, bool editable,
                 PresetManagerComponent* page)
        : PropertyEditor(label, 1, cdsp::StyledTextEditor::create(), size, false), owner(page) {
        // Points to the editor created for the base class in the initialiser list, which is why
        // the cast to the styled type holds.
        editor = static_cast<cdsp::StyledTextEditor*>(getEditorComponent());
        if (multiLine) {
            editor->setMultiLine(true, true);
            editor->setReturnKeyStartsNewLine(true);
            editor->setJustification(juce::Justification::topLeft);
        }
        // Return and Escape are passed to the page from single-line fields only. In a multi-line
        // field Return has to start a new line, so no listener is added there.
        if (editable) {
            editor->setIndents(5, 3);
            if (!multiLine)
                editor->addListener(this);
        } else {
            // A read-only field is made to look like plain text: no caret, background or outline.
            // It also refuses the keyboard focus, so a click on it does not take the keys away
            // from the preset list.
            editor->setIndents(0, 3);
            editor->setReadOnly(true);
            editor->setCaretVisible(false);
            editor->setColour(juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
            editor->setColour(juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
            editor->setColour(juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
            editor->setMouseCursor(juce::MouseCursor::NormalCursor);
            editor->setWantsKeyboardFocus(false);
            editor->setMouseClickGrabsKeyboardFocus(false);
        }
    }
    // JUCE ignores the removal of a listener that was never added, so this suits read-only and
    // multi-line fields too. It runs before the base class is destroyed, while the editor still
    // exists.
    ~TextProperty() override { editor->removeListener(this); }

    // Leaves one pixel free above and below: a value area 24 high gives an editor 22 high. An area
    // without height gets an editor of height 0, and the jmax calls keep narrow or very low areas
    // from giving negative sizes.
    void layoutEditor() override {
        const auto area = getValueArea();
        if (area.getHeight() <= 0)
            editor->setBounds(area.getX(), area.getY() + area.getHeight(), juce::jmax(area.getWidth() - 4, 0), 0);
        else
            editor->setBounds(area.getX(), area.getY() + 1, juce::jmax(area.getWidth() - 4, 0),
                              juce::jmax(area.getHeight() - 2, 0));
    }
    void textEditorTextChanged(juce::TextEditor&) override {}
    // Posted, not called directly: the message arrives after the text editor has left its key
    // handler, so the page may close and delete the field in response. Return sends 0, Escape
    // sends 1.
    void textEditorReturnKeyPressed(juce::TextEditor&) override { owner->postCommandMessage(0); }
    void textEditorEscapeKeyPressed(juce::TextEditor&) override { owner->postCommandMessage(1); }

    cdsp::StyledTextEditor* editor = nullptr;
    PresetManagerComponent* owner;
};

// ---- program container --------------------------------------------------------------

ProgramContainer::ProgramContainer() {
    addAndMakeVisible(programList);
    addAndMakeVisible(linkButton);
    addAndMakeVisible(newButton);
    programList.setRowHeight(22);
}

// The strip behind the two buttons, 32 high, or the whole height if there is less. resized()
// relies on the same 32.
void ProgramContainer::paint(juce::Graphics& g) {
    g.setColour(ColourPalette(1));
    g.fillRect(getLocalBounds().removeFromBottom(juce::jmin(32, getHeight())));
}

void ProgramContainer::resized() {
    const int w = getWidth(), h = getHeight();
    // The list stops one pixel above the button strip. With a height of 300 it ends at 267, the
    // strip starts at 268 and the buttons reach from 272 to 296. At 32 or less there is no room
    // for the list and its height is 0.
    programList.setBounds(0, 0, w, h <= 32 ? 0 : h - 33);
    linkButton.setBounds(4, h - 28, 64, 24);
    newButton.setBounds(w - 72, h - 28, 64, 24);
}

// ---- contents ------------------------------------------------------------------------

void PresetManagerComponent::Contents::NonOwningContainer::setContent(juce::Component* component) {
    // The old content is taken out but not deleted, as its owner is elsewhere. This lets the panel
    // switch between properties and programs while both keep their state.
    if (content != nullptr)
        removeChildComponent(content);
    content = component;
    if (content != nullptr) {
        addAndMakeVisible(content);
        content->setBounds(getLocalBounds());
    }
}

void PresetManagerComponent::Contents::NonOwningContainer::resized() {
    if (content != nullptr)
        content->setBounds(getLocalBounds());
}

// The first PresetLoader parameter is unused. The program container is created in MIDI mode only,
// and changed() uses its presence to decide whether programs can be shown at all.
PresetManagerComponent::Contents::Contents(PresetLoader&, presetfinder::Presets& presets,
                                           filesystem::PresetFileParser* parser, PresetManagerComponent& p,
                                           juce::PropertySet* settings, PresetBrowserHost& editor, int width,
                                           UiState& uiState, presetfinder::FindPresets& finder,
                                           RecentPresets* recentPresets)
    : page(p), uiConfig(p.getUiConfig()), panelWidth(width) {
    lists = std::make_unique<Lists>(presets, parser, page, settings, editor, uiState, finder, recentPresets);
    style = createPropertiesDisplayStyle();
    propertiesButton = makeIconRadioButton("framework/info.svg", 0);
    programsButton = makeIconRadioButton("framework/list2.svg", 1);
    const int mode = page.getMode();
    if (mode == midiMode)
        programContainer = std::make_unique<ProgramContainer>();
    propertiesDisplay = std::make_unique<PropertiesDisplay>(*style);
    propertiesDisplay->setTopMargin(4);
    propertiesDisplay->setLabelWidth(75);
    auto* container = new NonOwningContainer();
    panelContainer = container;
    panelTitle = std::make_unique<TitleContainerComp>(container);
    panelTitle->getTitle()->setSubtitle("Properties");
    if (mode == midiMode) {
        // Set before this object listens to the configuration, so changed() cannot run here while
        // the property fields are still missing.
        uiConfig.setShowPrograms(1);
        auto item = RowLayout::Item(22, 22).setAlignEnd(true).setMargins(3);
        panelTitle->getTitle()->addComponent(programsButton.get(), item, 0);
        panelTitle->getTitle()->addComponent(propertiesButton.get(), item, 1);
        programsButton->setTooltip("Show MIDI program change list");
        propertiesButton->setTooltip("Show the selected preset properties");
        programsButton->addListener(this);
        propertiesButton->addListener(this);
    }
    // The fields can be edited only when saving. In the other modes they just show the selected
    // preset.
    const bool editable = mode == saveMode;
    auto add = [&](const juce::String& label, std::pair<int, int> size, bool multi) {
        auto* property = new TextProperty(label, size, multi, editable, &page);
        propertiesDisplay->addProperty(property);
        return property;
    };
    nameProperty = add("Name", {100, 24}, false);
    authorProperty = add("Author", {100, 24}, false);
    notesProperty = add("Notes", {100, 100}, true);
    tagsProperty = add("Tags", {100, 50}, true);
    // Left out when saving, so code that uses modifiedProperty has to expect null, as getField
    // does.
    if (mode != saveMode)
        modifiedProperty = add("Modified", {100, 24}, false);
    propertiesDisplay->refresh();

    addAndMakeVisible(lists.get());
    addAndMakeVisible(panelTitle.get());
    uiConfig.addListener(this);
    // Called by hand because no change has been broadcast yet: it puts the first content into the
    // panel and sets its title. It has to stay last, since it uses the title, the buttons and the
    // name field made above.
    changed(uiConfig);
}

// The container lets go of its content before the title panel is destroyed, so it does not hold on
// to a properties display or program container that this object owns.
PresetManagerComponent::Contents::~Contents() {
    uiConfig.removeListener(this);
    programsButton->removeListener(this);
    propertiesButton->removeListener(this);
    panelContainer->setContent(nullptr);
    panelTitle.reset();
}

// Looks a field up by its visible label, so changing a label above also changes what callers must
// ask for. Gives null for an unknown label, and for "Modified" in save mode.
juce::TextEditor* PresetManagerComponent::Contents::getField(const juce::String& label) const {
    for (auto* property : {nameProperty, authorProperty, notesProperty, tagsProperty, modifiedProperty})
        if (property != nullptr && property->getName() == label)
            return property->editor;
    return nullptr;
}

// The panel keeps its width at the right edge and the lists get the rest, less a gap of one pixel.
// For a width of 800 and a panel of 250, the panel starts at 550 and the lists are 549 wide. If
// the window is narrower than the panel, the lists shrink to 0.
void PresetManagerComponent::Contents::resized() {
    const int w = juce::jmin(panelWidth, getWidth());
    panelTitle->setBounds(getWidth() - w, 0, w, getHeight());
    lists->setBounds(0, 0, juce::jmax(getWidth() - w - 1, 0), getHeight());
}

void PresetManagerComponent::Contents::radioButtonSelected(cdsp::RadioButton*, int, int index) {
    uiConfig.setShowPrograms(index);
}

// Without a program container the properties are shown even if the configuration asks for
// programs. The title is copied from the name field at this moment and does not follow later edits
// by itself.
void PresetManagerComponent::Contents::changed(Broadcaster&) {
    auto* title = panelTitle->getTitle();
    if (uiConfig.getShowPrograms() == 1 && programContainer != nullptr) {
        programsButton->setSelected(false);
        panelContainer->setContent(programContainer.get());
        title->setTitle("MIDI");
        title->setSubtitle("Programs");
    } else {
        propertiesButton->setSelected(false);
        panelContainer->setContent(propertiesDisplay.get());
        title->setTitle(nameProperty->editor->getText());
        title->setSubtitle("Properties");
    }
    resized();
}

// ---- lists ---------------------------------------------------------------------------

int& PresetManagerComponent::Lists::rememberedSplitterPosition() {
    // A static value, so the splitter stays where it was when the browser is opened again in the
    // same process. It starts at 200 and is not written to the settings here.
    static int position = 200;
    return position;
}

PresetManagerComponent::Lists::Lists(presetfinder::Presets& presets, filesystem::PresetFileParser* parser,
                                     PresetManagerComponent& page, juce::PropertySet* s, PresetBrowserHost& editor,
                                     UiState& state, presetfinder::FindPresets& finder, RecentPresets* recentPresets)
    : layout(true, 1, rememberedSplitterPosition(), false, 40), settings(s), shortcuts(editor.getShortcuts()),
      uiState(state) {
    rootItem = std::make_unique<PresetTreeViewItem>("Presets", juce::String(), PresetTreeViewItem::Root, &page,
                                                    &editor, &presets, &finder, recentPresets);
    auto* tree = new PresetTreeView();
    treeView = tree;
    auto* found = new FoundPresetsList(presets, page, settings, editor.allowSetAsDefault(), *shortcuts,
                                       uiState.getViewMode());
    foundPresets = found;
    treePanel = std::make_unique<TitleContainerComp>(tree);
    splitter = std::make_unique<SplitterBar>(layout);
    listPanel = std::make_unique<TitleContainerComp>(found);
    const bool save = page.getMode() == saveMode;
    treePanel->getTitle()->setTitle(save ? "Save" : "Folder");
    treePanel->getTitle()->setSubtitle(save ? "Destination Folder" : "Tree");
    listPanel->getTitle()->setTitle("Preset");
    listPanel->getTitle()->setSubtitle("List");
    // The indexes 0 and 1 are also the view mode values, as radioButtonSelected passes them on
    // unchanged.
    gridButton = makeIconRadioButton("framework/grid.svg", 0);
    listButton = makeIconRadioButton("framework/list.svg", 1);
    auto item = RowLayout::Item(22, 22).setAlignEnd(true).setMargins(3);
    listPanel->getTitle()->addComponent(listButton.get(), item, 0);
    listPanel->getTitle()->addComponent(gridButton.get(), item, 1);
    (uiState.getViewMode() == 0 ? gridButton : listButton)->setSelected(false);

    tree->setRootItemVisible(false);
    rootItem->setHostBankAvailable(parser != nullptr && parser->getHostBank() != nullptr);
    tree->setColour(juce::TreeView::backgroundColourId, ColourPalette(1));
    tree->setOpaque(false);
    // The tree does not own its root item; rootItem does. As the root row itself is hidden, it has
    // to be open for its children to appear.
    tree->setRootItem(rootItem.get());
    rootItem->setOpen(true);
    updateTooltips();

    addAndMakeVisible(treePanel.get());
    addAndMakeVisible(splitter.get());
    addAndMakeVisible(listPanel.get());
    if (shortcuts != nullptr)
        shortcuts->addListener(this);
    uiState.addListener(this);
    splitter->addListener(this);
    gridButton->addListener(this);
    listButton->addListener(this);
}

PresetManagerComponent::Lists::~Lists() {
    splitter->removeListener(this);
    if (shortcuts != nullptr)
        shortcuts->removeListener(this);
    uiState.removeListener(this);
    gridButton->removeListener(this);
    listButton->removeListener(this);
    // The open folders are stored while the tree still has its root item, because afterwards there
    // is nothing left to read them from.
    if (settings != nullptr)
        GlobalSettings::saveTreeOpenness(settings, *treeView, "PresetBrowserFolders");
    rememberedSplitterPosition() = layout.getPosition();
    // JUCE requires the root item to be taken out before it is deleted. The panels go next and
    // rootItem last, so the tree never points to a deleted item.
    treeView->setRootItem(nullptr);
    treePanel.reset();
    listPanel.reset();
    rootItem.reset();
}

// Called once at construction and again whenever the key bindings change, so the tooltips name the
// current keys.
void PresetManagerComponent::Lists::updateTooltips() {
    if (shortcuts == nullptr)
        return;
    gridButton->setTooltip(keyboard::appendShortcutText("Show presets in a grid", *shortcuts, "browser--show-as-grid"));
    listButton->setTooltip(keyboard::appendShortcutText("Show presets in a list", *shortcuts, "browser--show-as-list"));
}

void PresetManagerComponent::Lists::resized() {
    // Keeps at least 40 pixels to the right of the splitter: at a width of 600 it can go no
    // further than 560. The maximum is set before the layout runs, so a remembered position is
    // limited as well when the page is narrower than before.
    layout.setMaximum(getWidth() - 40);
    layout.setBounds(getLocalBounds());
    layout.layout(treePanel.get(), splitter.get(), listPanel.get());
}

void PresetManagerComponent::Lists::radioButtonSelected(cdsp::RadioButton*, int, int index) {
    uiState.setViewMode(index);
}

// This object listens to several broadcasters, so the source decides what is updated. A new view
// mode replaces the view inside foundPresets, which carries the selection over.
void PresetManagerComponent::Lists::changed(Broadcaster& source) {
    if (shortcuts != nullptr && &source == shortcuts) {
        updateTooltips();
    } else if (&source == &uiState) {
        (uiState.getViewMode() == 0 ? gridButton : listButton)->setSelected(false);
        foundPresets->setViewMode(uiState.getViewMode());
    }
}
