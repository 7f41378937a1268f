// Partsets from the editor over a real processor with a part registered by
// the test (the product registers none): the "Save Partial Preset" dialog,
// its name checks and replace question, the file written, and the
// write-failure alert when the part's folder cannot be written.
#include "core/files/FileSystem.h"
#include "core/plugin/PluginCore.h"
#include "core/presets/Partsets.h"
#include "editor/ModalDialogs.h"
#include "editor/PartsetSaving.h"
#include "editor/UIEditor.h"
#include "ensemble/PluginProcess.h"

#include "DialogTestSupport.h"

#include <gtest/gtest.h>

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
