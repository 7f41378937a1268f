// The preferences: one modal dialog with a column of tabs on the left and
// the selected page on the right. The editor builds the list of pages (a
// title and a function that makes the page) and shows it; a page exists
// only while its tab is selected, so each starts from the current state of
// what it edits. The Appearance page applies the magnification, the Author
// page the author name and the MIDI Learn page the mode when they are
// destroyed (another tab chosen, or the dialog closed); the other settings
// apply at once.
//
// The editor closes an open dialog in its destructor, before its own parts
// and the processor go, so pages never apply to objects that are gone.
// Message thread only.
#pragma once

#include "core/parameters/Broadcaster.h"
#include "toolkit/buttons/PlainButtons.h"
#include "toolkit/controls/FlatControls.h"
#include "toolkit/controls/LexicalConverter.h"
#include "toolkit/controls/SearchComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class EditorBase;
class MidiMappings;
class Paragraph;
namespace keyboard {
class Shortcuts;
}
namespace comp {
class ShortcutEditor;
}
namespace cdsp {
class TextRadioButton;
}
namespace theme {
class UiColourSchemes;
}

struct PreferencesPage {
    juce::String name;
    // A new page component; the caller owns it.
    std::function<juce::Component*()> create;
};

class TabButton : public cdsp::RadioButton {
public:
    TabButton(const juce::String& title, const juce::Font& font, int index);
    const juce::String& getTitle() const { return title; }
    void paint(juce::Graphics& g) override;

private:
    juce::String title;
    juce::Font font;
};

class PreferencesDialog : public juce::Component, public cdsp::RadioButton::Listener {
public:
    class Container : public juce::Component {
    public:
        void paint(juce::Graphics& g) override;
    };

    PreferencesDialog(EditorBase* editor, std::vector<PreferencesPage> pages, const juce::String& initialPageName);
    ~PreferencesDialog() override;

    int getNumTabs() const { return (int) tabs.size(); }
    TabButton& getTab(int index) { return *tabs[(size_t) index]; }
    // The index of the selected tab, -1 when none.
    int getSelectedTab() const;
    juce::Component* getCurrentPage() const { return currentPage.get(); }
    Container& getContainer() { return *container; }

    void resized() override;
    void radioButtonSelected(cdsp::RadioButton* button, int groupId, int index) override;

private:
    EditorBase* editor;
    std::vector<PreferencesPage> pages;
    std::vector<std::unique_ptr<TabButton>> tabs;
    std::unique_ptr<Container> container;
    std::unique_ptr<juce::Component> currentPage;
};

// A scale as a percentage and back: 1.5 <-> "150%". A text is read from its
// leading number (white space skipped, a trailing "%" ignored); a text that
// does not start with a finite number gives nothing.
class MagnificationPercent : public LexicalConverter<double> {
public:
    juce::String toText(double value) override;
    std::optional<double> fromText(const juce::String& text) override;
    static MagnificationPercent& instance();
};

class KeyBindingsDialog : public juce::Component,
                          public SearchComponent::Listener,
                          public juce::Button::Listener,
                          public juce::AsyncUpdater {
public:
    explicit KeyBindingsDialog(keyboard::Shortcuts& shortcuts);
    ~KeyBindingsDialog() override;

    SearchComponent& getSearchField() { return *search; }
    comp::ShortcutEditor& getEditor() { return *editor; }
    juce::TextButton& getSetAllButton() { return *setAll; }
    juce::TextButton& getSetSelectedButton() { return *setSelected; }

    void searchTextChanged(SearchComponent*, const juce::String& text) override;
    void searchUpKeyPressed(SearchComponent*) override;
    void searchDownKeyPressed(SearchComponent*) override;
    void buttonClicked(juce::Button* button) override;
    void handleAsyncUpdate() override;
    void resized() override;

private:
    keyboard::Shortcuts* shortcuts;
    std::unique_ptr<SearchComponent> search;
    std::unique_ptr<comp::ShortcutEditor> editor;
    std::unique_ptr<juce::TextButton> setAll, setSelected;
};

class AppearanceDialog : public juce::Component, public AbstractRotary::Listener, public DropDown::Listener {
public:
    explicit AppearanceDialog(EditorBase& editor);
    ~AppearanceDialog() override;

    theme::FlatSlider& getMagnificationSlider() { return *magnificationSlider; }
    double getPendingScale() const { return pendingScale; }
    theme::FlatDropDown& getDriverDropDown() { return *driverDropDown; }
    theme::FlatDropDown* getThemeDropDown() const { return themeDropDown.get(); }

    void rotaryDragEnded(AbstractRotary* rotary) override;
    void dropDownChanged(DropDown* dropDown, int selectedId) override;
    void resized() override;

private:
    EditorBase* editor;
    std::unique_ptr<juce::Label> magnificationLabel;
    std::unique_ptr<Paragraph> magnificationText;
    std::unique_ptr<theme::FlatSlider> magnificationSlider;
    double pendingScale;
    std::unique_ptr<juce::Label> driverLabel;
    std::unique_ptr<Paragraph> driverText;
    std::unique_ptr<theme::FlatDropDown> driverDropDown;
    theme::UiColourSchemes* schemes;
    bool hasThemes;
    std::unique_ptr<juce::Label> themeLabel;
    std::unique_ptr<Paragraph> themeText;
    std::unique_ptr<theme::FlatDropDown> themeDropDown;
};

class LibraryDialog : public juce::Component {
public:
    explicit LibraryDialog(juce::PropertySet* settings);
    ~LibraryDialog() override;
    juce::TextEditor& getNameEditor() { return *nameEditor; }
    void resized() override;

private:
    std::unique_ptr<juce::Label> label;
    std::unique_ptr<Paragraph> text;
    std::unique_ptr<juce::TextEditor> nameEditor;
    juce::PropertySet* settings;
};

class MidiLearnDialog : public juce::Component {
public:
    explicit MidiLearnDialog(MidiMappings& mappings);
    ~MidiLearnDialog() override;
    cdsp::TextRadioButton& getOmniButton() { return *omni; }
    cdsp::TextRadioButton& getPerChannelButton() { return *perChannel; }
    void resized() override;

private:
    std::unique_ptr<juce::Label> label;
    std::unique_ptr<Paragraph> text;
    std::unique_ptr<cdsp::TextRadioButton> omni, perChannel;
    MidiMappings* mappings;
};

// Builds and shows the dialog; returns at once. The returned pointer (null
// once the window is gone) lets the editor close it.
juce::Component::SafePointer<juce::Component> showPreferencesDialog(EditorBase* editor,
                                                                    std::vector<PreferencesPage> pages,
                                                                    const juce::String& initialPageName);

PreferencesPage makeAppearancePreferencesPageFactory(EditorBase& editor);
PreferencesPage makeKeybindingsPreferencesPageFactory(keyboard::Shortcuts& shortcuts);
PreferencesPage makeLibraryPreferencesPageFactory(juce::PropertySet* settings);
PreferencesPage makeMidiMappingPreferencesPageFactory(MidiMappings& mappings);

namespace editor {
// The standalone program's "Devices" page: the program registers a maker
// while its window exists; the editor puts the page first when it runs in
// the standalone program. An empty function removes it.
void setDevicesPageMaker(std::function<PreferencesPage()> maker);
const std::function<PreferencesPage()>& getDevicesPageMaker();
} // namespace editor
