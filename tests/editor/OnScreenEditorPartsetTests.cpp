// Partsets from the editor over a real processor with a part registered by
// the test (the product registers none): the "Save Partial Preset" dialog,
// its name checks and replace question, the file written, and the
// write-failure alert when the part's folder cannot be written.
#include "core/files/FileSystem.h"
#include "core/plugin/PluginCore.h"
#include "core/presets/DocumentState.h"
#include "core/presets/Partsets.h"
#include "editor/ModalDialogs.h"
#include "editor/PartsetBrowser.h"
#include "editor/PartsetSaving.h"
#include "core/plugin/EditorServices.h"
#include "toolkit/base/PerFrame.h"
#include "toolkit/overlay/HoverBox.h"
#include "editor/UIEditor.h"
#include "ensemble/PluginProcess.h"

#include "DialogTestSupport.h"

#include <gtest/gtest.h>
#include "tests/support/RenderFile.h"

#include <functional>
#include <map>
#include <memory>

namespace {

using namespace dialog_test;
using ensemble::Configuration;
using ensemble::PluginProcess;

constexpr int kPart = 7;

class OnScreenEditorPartsets : public ::testing::Test {
protected:
    static void SetUpTestSuite() { editor::installEditor(); }

    void SetUp() override {
        previousLookAndFeel = &juce::LookAndFeel::getDefaultLookAndFeel();
        juce::LookAndFeel::setDefaultLookAndFeel(&lookAndFeel);
        recorder() = &lookAndFeel;
        process = std::make_unique<PluginProcess>(Configuration::Instrument);
        auto descriptor = std::make_unique<PartsetDescriptor>("testpart", "Test Part", 0, 0);
        for (int index : {5, 6})
            descriptor->addElement(partset::makeParameterElement(index, "P" + juce::String(index), *process,
                                                                 *process));
        process->getPartsetRegistry()->registerPart(kPart, std::move(descriptor));
        editor = dynamic_cast<UIEditor*>(process->createEditorIfNeeded());
        ASSERT_NE(editor, nullptr);
        partsets = filesystem::toFile(process->getFileSystem()->getFolder("Partsets"));
        folder = partsets.getChildFile("testpart");
        ASSERT_TRUE(folder.createDirectory());
    }
    void TearDown() override {
        EditorServices::cancelModalComponents();
        pumpUntil([] {
            return juce::Component::getNumCurrentlyModalComponents() == 0 &&
                   modalOnDesktop<juce::AlertWindow>() == nullptr;
        });
        pumpUntil([] { return false; }, 50);
        delete process->getActiveEditor();
        partsets.deleteRecursively();
        recorder() = nullptr;
        juce::LookAndFeel::setDefaultLookAndFeel(previousLookAndFeel);
    }
    bool dialogClosed() { return dialogWindowGone(); }

    RecordingLookAndFeel lookAndFeel;
    juce::LookAndFeel* previousLookAndFeel = nullptr;
    std::unique_ptr<PluginProcess> process;
    UIEditor* editor = nullptr;
    juce::File partsets, folder;
};

} // namespace

TEST_F(OnScreenEditorPartsets, SavesTheTrimmedNameAndAsksBeforeReplacing) {
    process->setValueNotifyingHost(5, 0.25f);
    ASSERT_TRUE(process->handleCommand(1021, kPart));
    accept(openNameDialog(), "  Bright  ");
    ASSERT_TRUE(dialogClosed());
    const auto file = folder.getChildFile("Bright.xml");
    ASSERT_TRUE(file.existsAsFile());
    auto xml = juce::parseXML(file);
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), "Partset");
    EXPECT_EQ(xml->getStringAttribute("Name"), "Bright");
    auto* parameters = xml->getChildByName("Parameters");
    ASSERT_NE(parameters, nullptr);
    EXPECT_EQ(parameters->getNumAttributes(), 2);  // the part's parameters only
    EXPECT_NEAR(parameters->getDoubleAttribute("P5"), 0.25, 1e-6);

    // The same name: No keeps the dialog open with the name, Yes replaces.
    process->setValueNotifyingHost(5, 0.75f);
    ASSERT_TRUE(process->handleCommand(1021, kPart));
    auto* dialog = openNameDialog();
    accept(dialog, "Bright");
    auto* question = openAlert();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(messageOf(question), "A partset with that name already exists. Do you want to replace it?");
    answer(question, "No");
    ASSERT_EQ(openNameDialog(), dialog);
    EXPECT_EQ(dialog->getName(), "Bright");
    EXPECT_NEAR(juce::parseXML(file)->getChildByName("Parameters")->getDoubleAttribute("P5"), 0.25, 1e-6);
    accept(dialog, "Bright");
    answer(openAlert(), "Yes");
    ASSERT_TRUE(dialogClosed());
    EXPECT_NEAR(juce::parseXML(file)->getChildByName("Parameters")->getDoubleAttribute("P5"), 0.75, 1e-6);
    // No temporary file is left beside it.
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"),
              1);
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFiles, ".*"), 0);
}

TEST_F(OnScreenEditorPartsets, RefusedNamesKeepTheDialogOpen) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "Please specify a name for this partset."},
        {"a/b", "This name cannot be used because it contains invalid letters."},
        {"a\\b", "This name cannot be used because it contains invalid letters."},
    };
    ASSERT_TRUE(process->handleCommand(1021, kPart));
    auto* dialog = openNameDialog();
    for (auto [name, message] : cases) {
        accept(dialog, name);
        auto* alert = openAlert();
        ASSERT_NE(alert, nullptr) << name;
        EXPECT_EQ(messageOf(alert), message);
        answer(alert, "OK");
        EXPECT_EQ(openNameDialog(), dialog);
    }
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);
    // Cancel writes nothing.
    dialog->getCancelButton().triggerClick();
    ASSERT_TRUE(dialogClosed());
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);
    // A part the registry does not know shows nothing; the command is
    // refused while a dialog is open.
    process->handleCommand(1021, 99);
    EXPECT_EQ(openNameDialog(), nullptr);
}

TEST_F(OnScreenEditorPartsets, AnUnwritableFolderIsReportedAndKeepsTheOldFile) {
    // A file where the part's folder should be.
    ASSERT_TRUE(folder.deleteRecursively());
    ASSERT_TRUE(folder.replaceWithText("not a folder"));
    ASSERT_TRUE(process->handleCommand(1021, kPart));
    accept(openNameDialog(), "Lost");
    ASSERT_TRUE(dialogClosed());
    auto* alert = openAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(messageOf(alert), kPartsetCannotSave);
    answer(alert, "OK");
    EXPECT_EQ(folder.loadFileAsString(), "not a folder");

    // A replacement that cannot be written loses nothing: a folder in the
    // target's place makes the final rename fail (tests run as root, so
    // permissions cannot); the temporary file goes, the folder stays.
    ASSERT_TRUE(folder.deleteFile());
    ASSERT_TRUE(folder.createDirectory());
    const auto keep = folder.getChildFile("Keep.xml");
    ASSERT_TRUE(keep.createDirectory());  // the target itself cannot be replaced
    ASSERT_TRUE(process->handleCommand(1021, kPart));
    accept(openNameDialog(), "Keep");
    answer(openAlert(), "Yes");
    ASSERT_TRUE(dialogClosed());
    alert = openAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(messageOf(alert), kPartsetCannotSave);
    answer(alert, "OK");
    EXPECT_TRUE(keep.isDirectory());
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFiles | juce::File::ignoreHiddenFiles, "*"), 0);
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFiles, ".*"), 0);
}

// ---- the partset browser --------------------------------------------------------------

namespace {

PartsetBrowserComponent* openBrowser(UIEditor& editor) {
    for (auto* child : editor.getMainComponent()->getChildren())
        if (auto* box = dynamic_cast<HoverBox*>(child))
            if (auto* browser = dynamic_cast<PartsetBrowserComponent*>(box->getContent()))
                return browser;
    return nullptr;
}

} // namespace

class OnScreenEditorPartsetBrowser : public OnScreenEditorPartsets {
protected:
    void SetUp() override {
        OnScreenEditorPartsets::SetUp();
        // Three factory partsets (P5 = 0.1, 0.2, 0.3), the second hidden;
        // user partsets b (0.6) and A (0.5) and a file that is no partset.
        juce::String factory = "<Partsets>";
        for (int i = 1; i <= 3; ++i) {
            process->setValueNotifyingHost(5, 0.1f * static_cast<float>(i));
            auto element = process->getDocumentState()->createPartsetElement(descriptor());
            element->setAttribute("Name", "F" + juce::String(i));
            factory << element->toString(juce::XmlElement::TextFormat().withoutHeader());
        }
        factory << "</Partsets>";
        registry().setFactoryPartsets("testpart", factory);
        registry().setDeletedFactoryPartsets("testpart", juce::StringArray("[FPrt]/2"));
        for (auto [name, value] : {std::pair{"b", 0.6f}, std::pair{"A", 0.5f}}) {
            process->setValueNotifyingHost(5, value);
            savePartsetFile(*process->getDocumentState(), *process->getPresetFileParser(), *process->getFileSystem(),
                            descriptor(), name);
        }
        folder.getChildFile("c.txt").replaceWithText("not a partset");
        process->setValueNotifyingHost(5, 0.9f);
    }
    PartsetRegistry& registry() { return *process->getPartsetRegistry(); }
    const PartsetDescriptor& descriptor() { return registry().get(kPart); }
    float p5() { return static_cast<ParameterReader&>(*process).getValue(5); }
    PartsetBrowserComponent* open() {
        EXPECT_TRUE(process->handleCommand(1020, kPart));
        return openBrowser(*editor);
    }
    juce::TreeViewItem* node(PartsetBrowserComponent& browser, const juce::String& url) {
        auto& root = browser.getRootItem();
        for (int i = 0; i < root.getNumSubItems(); ++i)
            if (root.getSubItem(i)->getUniqueName() == url)
                return root.getSubItem(i);
        return nullptr;
    }
};

TEST_F(OnScreenEditorPartsetBrowser, ListsPreviewsAndCancelRestores) {
    auto* browser = open();
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->getWidth(), 230);
    std::vector<juce::String> urls;
    for (int i = 0; i < browser->getRootItem().getNumSubItems(); ++i)
        urls.push_back(browser->getRootItem().getSubItem(i)->getUniqueName());
    EXPECT_EQ(urls, (std::vector<juce::String>{"[FPrt]/1", "[FPrt]/3", "[Part]/testpart/A.xml",
                                               "[Part]/testpart/b.xml"}));
    // Selecting previews at once; the second replaces the first.
    node(*browser, "[FPrt]/3")->setSelected(true, true);
    EXPECT_NEAR(p5(), 0.3f, 1e-5f);
    {
        pumpUntil([] { return false; }, 100);  // the tree lays its rows out
        const auto image = editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f);
        test_support::savePng(image, juce::File(LYRANT_EDITOR_RENDER_DIR), "partset-browser");
    }
    node(*browser, "[Part]/testpart/A.xml")->setSelected(true, true);
    EXPECT_NEAR(p5(), 0.5f, 1e-5f);
    browser->getCancelButton().triggerClick();
    ASSERT_TRUE(pumpUntil([&] { return openBrowser(*editor) == nullptr; }));
    EXPECT_NEAR(p5(), 0.9f, 1e-5f);

    // OK keeps the preview; Escape cancels.
    browser = open();
    node(*browser, "[Part]/testpart/b.xml")->setSelected(true, true);
    EXPECT_TRUE(browser->getTree().keyPressed(juce::KeyPress(juce::KeyPress::returnKey)));
    ASSERT_TRUE(pumpUntil([&] { return openBrowser(*editor) == nullptr; }));
    EXPECT_NEAR(p5(), 0.6f, 1e-5f);
    browser = open();
    node(*browser, "[FPrt]/1")->setSelected(true, true);
    EXPECT_TRUE(browser->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    ASSERT_TRUE(pumpUntil([&] { return openBrowser(*editor) == nullptr; }));
    EXPECT_NEAR(p5(), 0.6f, 1e-5f);
    // A part the registry does not know opens nothing.
    EXPECT_FALSE(process->handleCommand(1020, 99));
}

// A partset chosen in the browser changes values inside the plug-in: the
// host learns them through the framework's parameter notification (the VST 2
// wrapper's audioMasterAutomate), the preview's and, after Cancel, the one
// put back. Hosts that keep their own copy of the values (Audacity, MusE)
// otherwise put the older sound back.
TEST_F(OnScreenEditorPartsetBrowser, ChosenPartsetsReachTheHost) {
    // The host's copy: what the notifications said last, per parameter.
    struct Notes : juce::AudioProcessorListener {
        void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override {
            seen[index] = value;
        }
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
        std::map<int, float> seen;
    } notes;
    process->addListener(&notes);
    auto* browser = open();
    ASSERT_NE(browser, nullptr);
    node(*browser, "[FPrt]/3")->setSelected(true, true);
    EXPECT_TRUE(pumpUntil([&] { return notes.seen.count(5) != 0 && notes.seen[5] == p5(); }))
        << "the preview was not reported";
    browser->getCancelButton().triggerClick();
    ASSERT_TRUE(pumpUntil([&] { return openBrowser(*editor) == nullptr; }));
    EXPECT_NEAR(p5(), 0.9f, 1e-5f);
    EXPECT_TRUE(pumpUntil([&] { return notes.seen[5] == p5(); })) << "the value put back was not reported";
    for (const auto& [index, value] : notes.seen)
        EXPECT_EQ(value, static_cast<ParameterReader&>(*process).getValue(index)) << "parameter " << index;
    process->removeListener(&notes);
}

TEST_F(OnScreenEditorPartsetBrowser, DeleteAndRestore) {
    auto* browser = open();
    ASSERT_NE(browser, nullptr);
    // One user and one factory partset selected: the plural question.
    node(*browser, "[Part]/testpart/b.xml")->setSelected(true, true);
    node(*browser, "[FPrt]/1")->setSelected(true, false);
    browser->askDeleteSelected();
    auto* alert = openAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(messageOf(alert), "Are you sure you want to remove the selected partsets?");
    answer(alert, "No");
    EXPECT_TRUE(folder.getChildFile("b.xml").existsAsFile());
    browser->askDeleteSelected();
    answer(openAlert(), "Yes");
    EXPECT_FALSE(folder.getChildFile("b.xml").exists());
    EXPECT_EQ(node(*browser, "[FPrt]/1"), nullptr);
    EXPECT_EQ(browser->getDeletedFactoryPartsets(), juce::StringArray({"[FPrt]/2", "[FPrt]/1"}));
    // Hidden factory partsets are stored only on OK.
    EXPECT_EQ(registry().getDeletedFactoryPartsets("testpart"), juce::StringArray("[FPrt]/2"));
    browser->getOkButton().triggerClick();
    ASSERT_TRUE(pumpUntil([&] { return openBrowser(*editor) == nullptr; }));
    EXPECT_EQ(registry().getDeletedFactoryPartsets("testpart"), juce::StringArray({"[FPrt]/2", "[FPrt]/1"}));

    // Restore then Cancel changes nothing; restore then OK brings all back.
    browser = open();
    browser->handleRootMenuResult(1);
    EXPECT_NE(node(*browser, "[FPrt]/2"), nullptr);
    browser->getCancelButton().triggerClick();
    ASSERT_TRUE(pumpUntil([&] { return openBrowser(*editor) == nullptr; }));
    EXPECT_EQ(registry().getDeletedFactoryPartsets("testpart").size(), 2);
    browser = open();
    browser->handleRootMenuResult(1);
    browser->getOkButton().triggerClick();
    ASSERT_TRUE(pumpUntil([&] { return openBrowser(*editor) == nullptr; }));
    EXPECT_TRUE(registry().getDeletedFactoryPartsets("testpart").isEmpty());
}

namespace {
struct FrameCounter : PerFrame::Listener {
    void onFrame() override { ++frames; }
    int frames = 0;
};
} // namespace

// Opening takes down a preset browser page first and puts the browser's
// top-left corner at the part's place (the box's 1-pixel frame around it);
// Cancel restores the document and runs the frame tick at once.
TEST_F(OnScreenEditorPartsetBrowser, OpensOverTheMainContentAtThePartsPlace) {
    auto placed = std::make_unique<PartsetDescriptor>("placed", "Placed Part", 300, 200);
    placed->addElement(partset::makeParameterElement(5, "P5", *process, *process));
    registry().registerPart(kPart + 1, std::move(placed));

    ASSERT_TRUE(process->handleCommand(1016, 0));
    ASSERT_NE(editor->getPresetManager(), nullptr);
    ASSERT_TRUE(process->handleCommand(1020, kPart + 1));
    EXPECT_EQ(editor->getPresetManager(), nullptr);
    EXPECT_TRUE(editor->getMainComponent()->isVisible());
    EXPECT_EQ(editor->getMainComponent()->getParentComponent(), &editor->getContent());
    auto* browser = openBrowser(*editor);
    ASSERT_NE(browser, nullptr);
    auto* box = browser->getParentComponent();
    EXPECT_EQ(box->getBounds().toString(),
              juce::Rectangle<int>(299, 199, browser->getWidth() + 2, browser->getHeight() + 2).toString());
    EXPECT_EQ(box->getLocalPoint(browser, juce::Point<int>()), juce::Point<int>(1, 1));
    pumpUntil([] { return false; }, 100);
    test_support::savePng(editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f),
                          juce::File(LYRANT_EDITOR_RENDER_DIR), "partset-browser-placed");

    process->setValueNotifyingHost(5, 0.25f);
    FrameCounter counter;
    editor->getPerFrame().addListener(&counter);
    editor->partsetBrowserClosed(browser, false);
    EXPECT_EQ(counter.frames, 1);
    editor->getPerFrame().removeListener(&counter);
    EXPECT_NEAR(p5(), 0.9f, 1e-5f);
}

TEST_F(OnScreenEditorPartsetBrowser, ShowDirectoryStartsTheFileManagerWithoutAShell) {
    // A library root whose name a shell would run; the working folder shows
    // whether it ran.
    const auto scratch = partsets.getParentDirectory().getChildFile("scratch-" + juce::Uuid().toString());
    const auto root = scratch.getChildFile("lib$(touch ran)");
    const auto work = scratch.getChildFile("work");
    ASSERT_TRUE(work.createDirectory());
    const auto previousFolder = juce::File::getCurrentWorkingDirectory();
    work.setAsCurrentWorkingDirectory();
    filesystem::FileSystemImpl fileSystem(root.getFullPathName());
    const auto partFolder = filesystem::toFile(fileSystem.getFolder("Partsets")).getChildFile("testpart");
    {
        PartsetBrowserComponent browser(descriptor(), {}, nullptr, kPart, *process, fileSystem, *editor);
        juce::StringArray started;
        browser.setProcessStarter([&](const juce::StringArray& args, std::function<void(int)>) {
            started.add(args.joinIntoString("|"));
            return true;
        });
        browser.handleRootMenuResult(2);  // no folder yet: nothing
        ASSERT_TRUE(partFolder.createDirectory());
        browser.handleRootMenuResult(2);
        EXPECT_EQ(started, juce::StringArray("xdg-open|" + partFolder.getFullPathName()));
    }
    pumpUntil([] { return false; }, 200);
    EXPECT_FALSE(work.getChildFile("ran").exists());
    previousFolder.setAsCurrentWorkingDirectory();
    scratch.deleteRecursively();
}
