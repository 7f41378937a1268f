// The preferences dialog over the real processors: the pages of each build,
// the page it opens on, when each page applies, and closing the editor (and
// the processor) while the dialog is open. Under xvfb-run.
#include "PrefsTestKit.h"

#include "core/commands/KeyBindings.h"
#include "core/commands/UICommandHandler.h"
#include "core/files/SettingsFile.h"
#include "core/midi/MidiMappings.h"
#include "core/plugin/PluginCore.h"
#include "editor/EditorScale.h"
#include "editor/ModalDialogs.h"
#include "editor/Preferences.h"
#include "editor/ShortcutEditor.h"
#include "editor/UIEditor.h"
#include "ensemble/PluginProcess.h"
#include "toolkit/buttons/PaintedButtons.h"
#include "toolkit/text/Paragraph.h"

#include <algorithm>
#include <cmath>
#include <functional>

using ensemble::Configuration;
using ensemble::PluginProcess;
using prefs_test::pump;
using prefs_test::settle;

namespace {

class OnScreenEditorPreferences : public ::testing::Test {
protected:
    static void SetUpTestSuite() { editor::installEditor(); }

    void open(Configuration c, juce::AudioProcessor::WrapperType wrapper = juce::AudioProcessor::wrapperType_Undefined) {
        juce::AudioProcessor::setTypeOfNextNewPlugin(wrapper);
        process = std::make_unique<PluginProcess>(c);
        juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
        ui = dynamic_cast<UIEditor*>(process->createEditorIfNeeded());
        ASSERT_NE(ui, nullptr);
        ui->addToDesktop(0);
        ui->setVisible(true);
        pump([&] { return ui->isShowing(); });
    }
    void TearDown() override {
        delete ui;
        ui = nullptr;
        process.reset();
        editor::setDevicesPageMaker({});
        settle();
    }

    PreferencesDialog* showPrefs() {
        EXPECT_TRUE(ui->handleCommand(commands::kPreferences, 0));
        return dialog();
    }
    PreferencesDialog* dialog() {
        auto* window = dynamic_cast<SDFModalDialogWindow*>(ui->getPreferencesWindow());
        if (window == nullptr)
            return nullptr;
        auto* scaled = dynamic_cast<ScaledContentComponent*>(window->getContentComponent());
        return scaled != nullptr ? dynamic_cast<PreferencesDialog*>(scaled->getContent()) : nullptr;
    }
    juce::StringArray tabTitles(PreferencesDialog& d) {
        juce::StringArray out;
        for (int i = 0; i < d.getNumTabs(); ++i)
            out.add(d.getTab(i).getTitle());
        return out;
    }
    void choose(PreferencesDialog& d, const juce::String& name) {
        for (int i = 0; i < d.getNumTabs(); ++i)
            if (d.getTab(i).getTitle() == name)
                d.getTab(i).select(true);
    }
    // Closes the dialog as Escape or its close button would, and waits until
    // the framework deleted it.
    void closePrefs() {
        if (auto* window = ui->getPreferencesWindow())
            window->setVisible(false);
        ASSERT_TRUE(pump([&] { return ui->getPreferencesWindow() == nullptr; }));
    }

    std::unique_ptr<PluginProcess> process;
    UIEditor* ui = nullptr;
};

} // namespace

TEST_F(OnScreenEditorPreferences, PagesOfEachBuildAndTheFirstPage) {
    open(Configuration::Effect);
    auto* d = showPrefs();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(tabTitles(*d), juce::StringArray({"Appearance", "Key Bindings", "Author", "MIDI Learn"}));
    EXPECT_EQ(d->getSelectedTab(), 0);
    EXPECT_NE(dynamic_cast<AppearanceDialog*>(d->getCurrentPage()), nullptr);
    // A second command while the dialog is modal is refused.
    auto* first = ui->getPreferencesWindow();
    ui->handleCommand(commands::kPreferences, 0);
    EXPECT_EQ(ui->getPreferencesWindow(), first);
    closePrefs();
    delete ui;
    ui = nullptr;
    process.reset();

    // The standalone program puts "Devices" first and opens on it.
    editor::setDevicesPageMaker([] { return PreferencesPage{"Devices", [] { return new juce::Component(); }}; });
    open(Configuration::Effect, juce::AudioProcessor::wrapperType_Standalone);
    d = showPrefs();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(tabTitles(*d), juce::StringArray({"Devices", "Appearance", "Key Bindings", "Author", "MIDI Learn"}));
    EXPECT_EQ(d->getSelectedTab(), 0);
    closePrefs();

    // The dialog on its own: no match opens the first page; the last match wins.
    PreferencesDialog plain(nullptr, {{"A", [] { return new juce::Label("a"); }}, {"B", [] { return new juce::Label("b"); }},
                                      {"B", [] { return new juce::Label("b2"); }}},
                            "B");
    EXPECT_EQ(plain.getSelectedTab(), 2);
    PreferencesDialog none(nullptr, {{"A", [] { return new juce::Label("a"); }}}, "Devices");
    EXPECT_EQ(none.getSelectedTab(), 0);
    PreferencesDialog empty(nullptr, {}, "Devices");
    EXPECT_EQ(empty.getNumTabs(), 0);
    EXPECT_EQ(empty.getCurrentPage(), nullptr);
}

TEST_F(OnScreenEditorPreferences, MagnificationAppliesWhenThePageGoes) {
    open(Configuration::Effect);
    auto* d = showPrefs();
    ASSERT_NE(d, nullptr);
    auto* page = dynamic_cast<AppearanceDialog*>(d->getCurrentPage());
    ASSERT_NE(page, nullptr);
    auto& slider = page->getMagnificationSlider();
    EXPECT_EQ(slider.getText(), "100%");
    // The page says when the change takes effect, spelled right.
    juce::StringArray texts;
    for (auto* child : page->getChildren())
        if (auto* paragraph = dynamic_cast<Paragraph*>(child))
            texts.add(paragraph->getText());
    EXPECT_TRUE(texts.joinIntoString("\n").contains("Changes will not take effect until this dialog is closed."))
        << texts.joinIntoString("\n");
    slider.setValue(1.5, false);
    page->rotaryDragEnded(&slider);
    EXPECT_DOUBLE_EQ(ui->getScale(), 1.0); // not yet
    choose(*d, "Key Bindings");
    EXPECT_DOUBLE_EQ(ui->getScale(), 1.5);
    EXPECT_EQ(ui->getWidth(), 1227);
    // Back to 100% before closing: applied on close.
    choose(*d, "Appearance");
    page = dynamic_cast<AppearanceDialog*>(d->getCurrentPage());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->getMagnificationSlider().getText(), "150%");
    page->getMagnificationSlider().setValue(1.0, false);
    page->rotaryDragEnded(&page->getMagnificationSlider());
    closePrefs();
    EXPECT_DOUBLE_EQ(ui->getScale(), 1.0);

    // A scale reached by resizing shows truncated; above the slider's range
    // the slider sits at its maximum and the editor keeps its scale.
    ui->setScale(1.234);
    const double resized = ui->getScale(); // the frame keeps what the width gives
    d = showPrefs();
    page = dynamic_cast<AppearanceDialog*>(d->getCurrentPage());
    EXPECT_EQ(page->getMagnificationSlider().getText(), "123%");
    closePrefs();
    EXPECT_DOUBLE_EQ(ui->getScale(), resized);
    // The slider ends at 200% or at the last step at which the window fits
    // the screen; a larger scale stops at the largest that fits.
    ui->setScale(3.0);
    EXPECT_DOUBLE_EQ(ui->getScale(), std::min(3.0, ui->getMaxScale()));
    d = showPrefs();
    page = dynamic_cast<AppearanceDialog*>(d->getCurrentPage());
    const double top = std::min(2.0, std::floor(ui->getMaxScale() * 10.0 + 1e-9) / 10.0);
    EXPECT_DOUBLE_EQ(page->getMagnificationSlider().getMaximum(), top);
    EXPECT_DOUBLE_EQ(page->getMagnificationSlider().getValue(), top);
    closePrefs();
    EXPECT_DOUBLE_EQ(ui->getScale(), std::min(3.0, ui->getMaxScale()));
    ui->setScale(1.0);
}

// A dialog at a scale larger than the screen holds (the editor's, or one
// stored on a larger screen) shrinks to fit: the window, and the frame a
// window manager adds, inside the work area; the content keeps its shape.
TEST_F(OnScreenEditorPreferences, EveryDialogFitsTheWorkArea) {
    for (const double scale : {1.0, 1.5, 3.0}) {
        SCOPED_TRACE(scale);
        auto* content = new juce::Component();
        content->setSize(600, 640);
        juce::Component::SafePointer<juce::Component> watch(content);
        auto window = SDFModalDialogWindow::show("Fitting", content, scale, nullptr, true,
                                                 juce::DocumentWindow::closeButton);
        ASSERT_NE(window.getComponent(), nullptr);
        ASSERT_TRUE(pump([&] { return window->isShowing(); }));
        const auto area = editor::workAreaFor(window.getComponent());
        const auto frame = editor::expectedFrame(window.getComponent());
        const auto bounds = window->getScreenBounds();
        EXPECT_TRUE(area.contains(bounds)) << bounds.toString() << " in " << area.toString();
        EXPECT_LE(bounds.getWidth() + frame.getLeftAndRight(), area.getWidth());
        EXPECT_LE(bounds.getHeight() + frame.getTopAndBottom(), area.getHeight());
        auto* scaled = dynamic_cast<ScaledContentComponent*>(window->getContentComponent());
        ASSERT_NE(scaled, nullptr);
        EXPECT_LE(scaled->getScale(), scale);
        EXPECT_EQ(content->getWidth(), 600) << "the content keeps its base size";
        EXPECT_EQ(content->getHeight(), 640);
        if (scale == 1.0) {
            EXPECT_EQ(scaled->getScale(), 1.0) << "a dialog that fits keeps the editor's scale";
        }
        window->exitModalState(0);
        ASSERT_TRUE(pump([&] { return watch == nullptr; }));
    }
}

// Typed magnifications never size the window to a non-finite or absurd value.
TEST_F(OnScreenEditorPreferences, TypedMagnification) {
    auto& percent = MagnificationPercent::instance();
    EXPECT_EQ(percent.toText(1.5), "150%");
    EXPECT_EQ(percent.toText(1.234), "123%");
    struct Case {
        const char* text;
        std::optional<double> parsed;
        double scale; // after typing into a slider at 100% and closing
    };
    const Case cases[] = {
        {"150%", 1.5, 1.5}, {" 75", 0.75, 0.8}, {"abc", std::nullopt, 1.0}, {"", std::nullopt, 1.0},
        {"1e3", 10.0, 2.0}, {"nan", std::nullopt, 1.0}, {"-5", -0.05, 0.5}, {"inf", std::nullopt, 1.0},
        {"1e999", std::nullopt, 1.0}, {"120.5%x", 1.205, 1.2},
    };
    open(Configuration::Effect);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = percent.fromText(c.text);
        ASSERT_EQ(parsed.has_value(), c.parsed.has_value());
        if (parsed) {
            EXPECT_NEAR(*parsed, *c.parsed, 1e-12);
        }
        auto* d = showPrefs();
        ASSERT_NE(d, nullptr);
        auto* page = dynamic_cast<AppearanceDialog*>(d->getCurrentPage());
        ASSERT_NE(page, nullptr);
        auto& slider = page->getMagnificationSlider();
        auto* box = slider.getTextEditor();
        ASSERT_NE(box, nullptr);
        box->setText(c.text, true);
        slider.textEditorReturnKeyPressed(*box);
        closePrefs();
        // The frame derives the scale from the window width it sets (the
        // slider ends where the window stops fitting the screen).
        EXPECT_NEAR(ui->getScale(), std::min(c.scale, std::floor(ui->getMaxScale() * 10.0 + 1e-9) / 10.0), 0.002);
        EXPECT_TRUE(std::isfinite(ui->getScale()));
        EXPECT_LE(ui->getWidth(), 818 * 2 + 1);
        ui->setScale(1.0);
    }
}

TEST_F(OnScreenEditorPreferences, AuthorAndMidiModeApplyWhenThePageGoes) {
    open(Configuration::Instrument);
    auto* settings = process->getSettings();
    GlobalSettings::setAuthor(settings, "Old");
    auto* mappings = process->getMidiMappings();
    ASSERT_NE(mappings, nullptr);
    mappings->setPerChannel(false);

    auto* d = showPrefs();
    choose(*d, "Author");
    auto* author = dynamic_cast<LibraryDialog*>(d->getCurrentPage());
    ASSERT_NE(author, nullptr);
    EXPECT_EQ(author->getNameEditor().getText(), "Old");
    author->getNameEditor().setText("  Jane Doe  ");
    EXPECT_EQ(GlobalSettings::getAuthor(settings), "Old");
    choose(*d, "MIDI Learn");
    EXPECT_EQ(GlobalSettings::getAuthor(settings), "  Jane Doe  "); // kept untrimmed

    auto* midi = dynamic_cast<MidiLearnDialog*>(d->getCurrentPage());
    ASSERT_NE(midi, nullptr);
    EXPECT_TRUE(midi->getOmniButton().isSelected());
    midi->getPerChannelButton().select(true);
    EXPECT_FALSE(mappings->isPerChannel());
    choose(*d, "Appearance"); // switching tabs applies
    EXPECT_TRUE(mappings->isPerChannel());
    choose(*d, "MIDI Learn");
    midi = dynamic_cast<MidiLearnDialog*>(d->getCurrentPage());
    EXPECT_TRUE(midi->getPerChannelButton().isSelected());
    midi->getOmniButton().select(true);
    closePrefs(); // closing applies
    EXPECT_FALSE(mappings->isPerChannel());

    // Without settings the Author page starts empty and stores nothing.
    LibraryDialog bare(nullptr);
    EXPECT_TRUE(bare.getNameEditor().isEmpty());
}

// Escape typed into a page's text field closes the dialog, on every page
// with a field.
TEST_F(OnScreenEditorPreferences, EscapeInAPageFieldClosesTheDialog) {
    open(Configuration::Instrument);
    const std::pair<const char*, std::function<juce::TextEditor&(juce::Component*)>> fields[] = {
        {"Key Bindings",
         [](juce::Component* p) -> juce::TextEditor& {
             return dynamic_cast<KeyBindingsDialog*>(p)->getSearchField().getEditor();
         }},
        {"Author",
         [](juce::Component* p) -> juce::TextEditor& { return dynamic_cast<LibraryDialog*>(p)->getNameEditor(); }},
    };
    for (const auto& [page, field] : fields) {
        SCOPED_TRACE(page);
        auto* d = showPrefs();
        ASSERT_NE(d, nullptr);
        choose(*d, page);
        auto& editor = field(d->getCurrentPage());
        auto* window = ui->getPreferencesWindow();
        ASSERT_TRUE(pump([&] {
            window->toFront(true);
            editor.grabKeyboardFocus();
            return editor.hasKeyboardFocus(false);
        }));
        ASSERT_NE(window->getPeer(), nullptr);
        window->getPeer()->handleKeyPress(juce::KeyPress(juce::KeyPress::escapeKey));
        EXPECT_TRUE(pump([&] { return ui->getPreferencesWindow() == nullptr; }));
        closePrefs();
    }
}

TEST_F(OnScreenEditorPreferences, KeyBindingsPageFiltersOnceAndResets) {
    open(Configuration::Effect);
    auto* shortcuts = process->getShortcuts();
    ASSERT_NE(shortcuts, nullptr);
    struct Counter : Broadcaster::Listener {
        void changed(Broadcaster&) override { ++n; }
        int n = 0;
    } counter;
    shortcuts->addListener(&counter);

    auto* d = showPrefs();
    choose(*d, "Key Bindings");
    auto* page = dynamic_cast<KeyBindingsDialog*>(d->getCurrentPage());
    ASSERT_NE(page, nullptr);
    // "Set All to Default" with nothing changed still broadcasts once.
    page->getSetAllButton().triggerClick();
    settle();
    EXPECT_EQ(counter.n, 1);

    shortcuts->clearKeys("file--new");
    shortcuts->clearKeys("file--open");
    shortcuts->broadcast();
    counter.n = 0;
    // Several keystrokes before the update filter once.
    auto& search = page->getSearchField();
    search.getEditor().setText("o", true);
    search.getEditor().setText("op", true);
    search.getEditor().setText("open", true);
    settle();
    auto* root = page->getEditor().getTree().getRootItem();
    ASSERT_EQ(root->getNumSubItems(), 1);
    EXPECT_EQ(root->getSubItem(0)->getNumSubItems(), 1);
    root->getSubItem(0)->getSubItem(0)->setSelected(true, true);
    EXPECT_EQ(page->getEditor().getSelectedCommandIds(), juce::StringArray("file--open"));
    page->getSetSelectedButton().triggerClick();
    settle();
    EXPECT_EQ(counter.n, 1);
    EXPECT_EQ(shortcuts->getNumKeys("file--open"), 1);
    EXPECT_EQ(shortcuts->getNumKeys("file--new"), 0);
    page->getSetAllButton().triggerClick();
    settle();
    EXPECT_EQ(shortcuts->getNumKeys("file--new"), 1);
    shortcuts->removeListener(&counter);
    closePrefs();
}

// The editor closes its dialog when it goes, before its parts and the
// processor: run under AddressSanitizer this shows no use after free.
TEST_F(OnScreenEditorPreferences, DeletingEditorAndProcessorWithTheDialogOpen) {
    for (const char* page : {"Appearance", "Key Bindings", "Author", "MIDI Learn"}) {
        SCOPED_TRACE(page);
        open(Configuration::Instrument);
        auto* d = showPrefs();
        ASSERT_NE(d, nullptr);
        choose(*d, page);
        if (auto* a = dynamic_cast<AppearanceDialog*>(d->getCurrentPage())) {
            a->getMagnificationSlider().setValue(1.1, false);
            a->rotaryDragEnded(&a->getMagnificationSlider());
        }
        if (auto* m = dynamic_cast<MidiLearnDialog*>(d->getCurrentPage()))
            m->getPerChannelButton().select(true);
        if (auto* k = dynamic_cast<KeyBindingsDialog*>(d->getCurrentPage()))
            k->getEditor().showNewShortcutDialog("file--new");
        juce::Component::SafePointer<juce::Component> window(ui->getPreferencesWindow());
        delete ui;
        ui = nullptr;
        EXPECT_EQ(window.getComponent(), nullptr);
        process.reset();
        settle();
    }
    // The pending scale was applied before the editor went, and stored.
    open(Configuration::Instrument);
    EXPECT_NEAR(ui->getScale(), 1.1, 1e-9);
    ui->setScale(1.0);
}

TEST_F(OnScreenEditorPreferences, RendersEveryPage) {
    open(Configuration::Instrument);
    auto* d = showPrefs();
    ASSERT_NE(d, nullptr);
    for (const char* page : {"Appearance", "Key Bindings", "Author", "MIDI Learn"}) {
        choose(*d, page);
        settle();
        prefs_test::saveRender(*d->getTopLevelComponent(), juce::String("preferences-") + juce::String(page).replace(" ", "-").toLowerCase());
    }
    choose(*d, "Key Bindings");
    auto* keys = dynamic_cast<KeyBindingsDialog*>(d->getCurrentPage());
    keys->getEditor().showNewShortcutDialog("file--save");
    auto* box = keys->getEditor().getDialogBox();
    ASSERT_NE(box, nullptr);
    auto* capture = dynamic_cast<comp::NewShortcutDialog*>(box->getContent());
    capture->getKeyField().keyPressed(prefs_test::key('o', juce::ModifierKeys::ctrlModifier, 'o'));
    settle();
    prefs_test::saveRender(*d->getTopLevelComponent(), "preferences-new-key-binding");
    closePrefs();
}
