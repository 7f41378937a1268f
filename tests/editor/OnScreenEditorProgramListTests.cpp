// The MIDI program-change list in the browser's program mode, over a real
// processor: 128 rows, presets linked by a drop on a row, rows emptied by
// the menu's "Remove" and by Delete, the list written into the processor on
// OK, and a picture of the list.
#include "browser/panes/MidiProgramsListBox.h"
#include "browser/panes/PresetManagerComponent.h"
#include "core/commands/UICommandHandler.h"
#include "core/files/FileSystem.h"
#include "core/midi/MidiPrograms.h"
#include "core/plugin/PluginCore.h"
#include "core/presets/DocumentState.h"
#include "editor/UIEditor.h"
#include "ensemble/PluginProcess.h"

#include <gtest/gtest.h>
#include "tests/support/MessageLoop.h"
#include "tests/support/RenderFile.h"

#include <functional>
#include <memory>

namespace {

using ensemble::Configuration;
using ensemble::PluginProcess;

bool listPumpUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    return test_support::pumpMessagesUntil(done, timeoutMs);
}

class OnScreenEditorProgramList : public ::testing::Test {
protected:
    static void SetUpTestSuite() { editor::installEditor(); }

    void SetUp() override {
        process = std::make_unique<PluginProcess>(Configuration::Effect);
        editor = dynamic_cast<UIEditor*>(process->createEditorIfNeeded());
        ASSERT_NE(editor, nullptr);
        library = filesystem::toFile(process->getFileSystem()->getFolder("Presets"));
        library.getChildFile("Src").createDirectory();
        for (auto name : {"Alpha", "Beta"})
            library.getChildFile("Src/" + juce::String(name) + ".xml")
                .replaceWithText("<Program Version=\"6\" Application=\"Lyrant\" Name=\"" + juce::String(name) +
                                 "\"><Parameters/></Program>");
        process->getDocumentState()->setBrowserFolderUrl("[User]/Src");
        ASSERT_TRUE(process->handleCommand(commands::kProgramChangeList, 0));
        ASSERT_NE(page(), nullptr);
        list = page()->getProgramListBox();
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(listPumpUntil([&] { return page()->getPresets().size() == 2; }));
    }
    void TearDown() override {
        delete process->getActiveEditor();
        process.reset();
        library.deleteRecursively();
    }
    PresetManagerComponent* page() const { return editor->getPresetManager(); }
    // The page closed, then a host state set: the one in force with a list
    // of these Links.
    void setStateWithList(const char* links) {
        page()->close(false);
        listPumpUntil([&] { return page() == nullptr; }, 1000);
        juce::MemoryBlock state;
        process->getStateInformation(state);
        auto program = juce::parseXML(juce::String::fromUTF8(static_cast<const char*>(state.getData()) + 8,
                                                             static_cast<int>(state.getSize()) - 9));
        ASSERT_NE(program, nullptr);
        program->addChildElement(
            juce::parseXML("<MIDIProgramChangeList Version=\"2\">" + juce::String(links) + "</MIDIProgramChangeList>")
                .release());
        juce::MemoryBlock withList;
        writeStateChunk(*program, withList);
        process->setStateInformation(withList.getData(), static_cast<int>(withList.getSize()));
    }
    // Drops on the row (the found view's selection gets linked).
    void dropOn(int row) {
        auto& box = list->getListBox();
        box.scrollToEnsureRowIsOnscreen(row);
        const auto rowArea = box.getRowPosition(row, true);
        const auto at = list->getLocalPoint(&box, rowArea.getCentre());
        juce::DragAndDropTarget::SourceDetails details("ignored", nullptr, at);
        list->itemDragEnter(details);
        EXPECT_EQ(list->getDropRow(), row);
        list->itemDropped(details);
        EXPECT_EQ(list->getDropRow(), -1);
    }

    std::unique_ptr<PluginProcess> process;
    UIEditor* editor = nullptr;
    MidiProgramsListBox* list = nullptr;
    juce::File library;
};

} // namespace

TEST_F(OnScreenEditorProgramList, LinkByDropUnlinkByMenuAndDeleteWrittenOnOk) {
    EXPECT_EQ(list->getNumRows(), 128);
    for (int row = 0; row < 128; ++row)
        EXPECT_FALSE(list->isProgramLinked(row));

    page()->getFoundPresetsList().selectUrl("[User]/Src/Alpha.xml");
    dropOn(4);
    EXPECT_TRUE(list->isProgramLinked(4));
    EXPECT_EQ(list->getProgramName(4), "Alpha");
    EXPECT_EQ(list->getProgramUrl(4), "[User]/Src/Alpha.xml");
    page()->getFoundPresetsList().selectUrl("[User]/Src/Beta.xml");
    dropOn(127);
    EXPECT_EQ(list->getProgramName(127), "Beta");
    dropOn(10);
    dropOn(11);

    // "Remove" empties the selected rows; Delete too.
    list->getListBox().selectRow(10);
    EXPECT_EQ(list->createMenu().getNumItems(), 1);
    list->handleMenuResult(1);
    EXPECT_FALSE(list->isProgramLinked(10));
    list->getListBox().selectRow(11);
    list->handleMenuResult(0);  // dismissed: nothing
    EXPECT_TRUE(list->isProgramLinked(11));
    list->deleteKeyPressed(11);
    EXPECT_FALSE(list->isProgramLinked(11));
    EXPECT_TRUE(list->isProgramLinked(4));

    // A picture of the list, from its top.
    list->getListBox().selectRow(2);
    list->getListBox().scrollToEnsureRowIsOnscreen(0);
    const auto image = editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f);
    test_support::savePng(image, juce::File(LYRANT_EDITOR_RENDER_DIR), "program-change-list");

    // OK writes the rows into the processor's program list.
    page()->close(true);
    auto* programs = process->getMidiPrograms();
    ASSERT_NE(programs, nullptr);
    EXPECT_TRUE(programs->has(4));
    EXPECT_EQ(programs->getName(4), "Alpha");
    EXPECT_EQ(programs->getUrl(127), "[User]/Src/Beta.xml");
    EXPECT_FALSE(programs->has(10));
    EXPECT_FALSE(programs->has(11));
    // Reopened, the rows come back from there.
    listPumpUntil([&] { return page() == nullptr; }, 1000);
    ASSERT_TRUE(process->handleCommand(commands::kProgramChangeList, 0));
    ASSERT_NE(page(), nullptr);
    EXPECT_EQ(page()->getProgramListBox()->getProgramName(127), "Beta");
}

// A link whose preset cannot be loaded (a user file missing, a factory number
// beyond the bank) is kept in the list, and its row is marked, with why in
// its tooltip; a link that loads is not. With the file back, the list's OK
// (a list edit) makes the link play and the mark goes.
TEST_F(OnScreenEditorProgramList, ALinkWhosePresetCannotLoadIsMarkedUntilItLoads) {
    setStateWithList("<Link Index=\"4\" Name=\"Alpha\" Url=\"[User]/Src/Alpha.xml\"/>"
                     "<Link Index=\"5\" Name=\"Gone\" Url=\"[User]/Src/Gone.xml\"/>"
                     "<Link Index=\"6\" Name=\"Far\" Url=\"[Fact]/999\"/>");

    ASSERT_TRUE(process->handleCommand(commands::kProgramChangeList, 0));
    ASSERT_NE(page(), nullptr);
    list = page()->getProgramListBox();
    for (int row : {4, 5, 6})
        EXPECT_TRUE(list->isProgramLinked(row)) << row;
    EXPECT_EQ(list->getProgramProblem(4), "");
    EXPECT_EQ(list->getProgramProblem(5), "there is no such file in the presets folder");
    EXPECT_EQ(list->getProgramProblem(6), "the factory bank has no preset 999 (it holds 1 to 109)");
    EXPECT_EQ(list->getTooltipForRow(5), "Plays nothing while its preset [User]/Src/Gone.xml cannot be loaded: there "
                                         "is no such file in the presets folder.");
    EXPECT_EQ(list->getTooltipForRow(4), "");
    list->getListBox().scrollToEnsureRowIsOnscreen(0);
    list->getListBox().selectRow(7);
    const auto image = editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f);
    test_support::savePng(image, juce::File(LYRANT_EDITOR_RENDER_DIR), "program-change-list-kept-links");

    // The file back, the list's OK: the link plays, unmarked.
    ASSERT_TRUE(library.getChildFile("Src/Gone.xml")
                    .replaceWithText("<Program Version=\"6\" Application=\"Lyrant\" Name=\"Gone\"><Parameters/></Program>"));
    page()->close(true);
    auto* cache = process->getMidiProgramCache();
    ASSERT_NE(cache, nullptr);
    EXPECT_NE(cache->getElement(5), nullptr) << "the link does not play after the list's OK";
    EXPECT_EQ(cache->getElement(6), nullptr);
    listPumpUntil([&] { return page() == nullptr; }, 1000);
    ASSERT_TRUE(process->handleCommand(commands::kProgramChangeList, 0));
    ASSERT_NE(page(), nullptr);
    EXPECT_EQ(page()->getProgramListBox()->getProgramProblem(5), "");
    EXPECT_NE(page()->getProgramListBox()->getProgramProblem(6), "");
}

// A linked preset whose file goes after the list was set is marked once the
// loader has looked at the files (between program changes), also in a list
// that is open, with why in its tooltip; the link stays. Back, the mark goes.
TEST_F(OnScreenEditorProgramList, ALinkWhoseFileGoesIsMarkedWhileItIsGone) {
    setStateWithList("<Link Index=\"4\" Name=\"Alpha\" Url=\"[User]/Src/Alpha.xml\"/>"
                     "<Link Index=\"5\" Name=\"Beta\" Url=\"[User]/Src/Beta.xml\"/>");
    ASSERT_TRUE(process->handleCommand(commands::kProgramChangeList, 0));
    ASSERT_NE(page(), nullptr);
    list = page()->getProgramListBox();
    EXPECT_EQ(list->getProgramProblem(4), "");

    const auto alpha = library.getChildFile("Src/Alpha.xml");
    const auto text = alpha.loadFileAsString();
    ASSERT_TRUE(alpha.deleteFile());
    EXPECT_TRUE(listPumpUntil([&] { return list->getProgramProblem(4).isNotEmpty(); }))
        << "the open list did not mark the link whose file went";
    EXPECT_EQ(list->getProgramProblem(4), "there is no such file in the presets folder");
    EXPECT_EQ(list->getTooltipForRow(4), "Plays nothing while its preset [User]/Src/Alpha.xml cannot be loaded: "
                                         "there is no such file in the presets folder.");
    EXPECT_EQ(list->getProgramProblem(5), "");
    EXPECT_TRUE(list->isProgramLinked(4));
    EXPECT_EQ(process->getMidiPrograms()->getUrl(4), "[User]/Src/Alpha.xml") << "the link was dropped";
    list->getListBox().scrollToEnsureRowIsOnscreen(0);
    list->getListBox().selectRow(5);
    const auto image = editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f);
    test_support::savePng(image, juce::File(LYRANT_EDITOR_RENDER_DIR), "program-change-list-file-gone");

    ASSERT_TRUE(alpha.replaceWithText(text));
    EXPECT_TRUE(listPumpUntil([&] { return list->getProgramProblem(4).isEmpty(); }))
        << "the mark stayed once the file was back";
}
