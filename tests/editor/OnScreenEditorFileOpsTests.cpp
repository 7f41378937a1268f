// Presets dropped on a user folder of the browser's tree, over a real
// processor and a temporary library: moves and copies with the replace
// question answered Yes and No, one file under two names, forced failures
// that keep both files, a factory program written under its safe name, and
// a page closed under an open question.
#include "browser/panes/PresetManagerComponent.h"
#include "browser/panes/PresetTree.h"
#include "core/files/FileOperations.h"
#include "core/files/FileSystem.h"
#include "core/files/LogFile.h"
#include "core/plugin/PluginCore.h"
#include "core/presets/DocumentState.h"
#include "editor/UIEditor.h"
#include "ensemble/PluginProcess.h"

#include "DialogTestSupport.h"
#include "tests/support/RenderFile.h"

#include "core/files/SettingsFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using ensemble::Configuration;
using ensemble::PluginProcess;

// Records every alert and keeps the callback of the open one for answer().
class PendingAlerts : public BrowserAlerts {
public:
    void showYesNo(juce::MessageBoxIconType, const juce::String& text, PopupAlertDialogCallback* callback,
                   juce::Component*) override {
        texts.add(text);
        pending.reset(callback);
    }
    void showMessage(juce::MessageBoxIconType, const juce::String& text, juce::Component*) override {
        texts.add(text);
    }
    void showMessageThen(juce::MessageBoxIconType, const juce::String& text, PopupAlertDialogCallback* callback,
                         juce::Component*) override {
        texts.add(text);
        pending.reset(callback);
    }
    // Answers the open alert (which may open the next one).
    void answer(int result) {
        ASSERT_NE(pending, nullptr);
        auto callback = std::move(pending);
        callback->alertClosed(result);
    }
    juce::StringArray texts;
    std::unique_ptr<PopupAlertDialogCallback> pending;
};

// A question's answer that nobody waits for.
struct TreeItemQuestionNobody : PopupAlertDialogCallback {
    void alertClosed(int) override {}
};

class OnScreenEditorFileOps : public ::testing::Test {
protected:
    static void SetUpTestSuite() { editor::installEditor(); }

    void SetUp() override {
        process = std::make_unique<PluginProcess>(Configuration::Effect);
        editor = dynamic_cast<UIEditor*>(process->createEditorIfNeeded());
        ASSERT_NE(editor, nullptr);
        library = filesystem::toFile(process->getFileSystem()->getFolder("Presets"));
        ASSERT_TRUE(library.isDirectory());
        ASSERT_TRUE(editor->openPresetManager(BrowserPage::browseMode, nullptr));
        page()->setAlerts(&alerts);
    }
    void TearDown() override {
        if (page() != nullptr)
            page()->setAlerts(nullptr);
        alerts.pending.reset();
        delete process->getActiveEditor();
        process.reset();
        library.deleteRecursively();
    }
    PresetManagerComponent* page() const { return editor->getPresetManager(); }
    juce::File write(const juce::String& relative, const juce::String& name) {
        auto file = library.getChildFile(relative);
        file.getParentDirectory().createDirectory();
        file.replaceWithText("<Program Version=\"6\" Application=\"Lyrant\" Name=\"" + name +
                             "\"><Parameters/></Program>");
        return file;
    }
    juce::String text(const juce::String& relative) { return library.getChildFile(relative).loadFileAsString(); }
    // Drops the entries ("url", "move" or "copy" pairs) on the folder URL.
    void drop(const juce::StringArray& entries, const juce::String& folderUrl, bool shift = false) {
        juce::StringArray lines{"[User]/Src"};
        lines.addArray(entries);
        page()->dropPresets(lines, folderUrl, shift);
    }
    int countIn(const juce::String& folder) {
        return library.getChildFile(folder).getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*");
    }

    PendingAlerts alerts;
    std::unique_ptr<PluginProcess> process;
    UIEditor* editor = nullptr;
    juce::File library;
};

} // namespace

TEST_F(OnScreenEditorFileOps, TheSecondOfThreeExistsNoSkipsItYesReplacesIt) {
    for (int answer : {0, 1}) {
        library.getChildFile("Src").deleteRecursively();
        library.getChildFile("Dst").deleteRecursively();
        for (auto name : {"a", "b", "c"})
            write("Src/" + juce::String(name) + ".xml", name);
        write("Dst/b.xml", "old b");
        drop({"[User]/Src/a.xml", "move", "[User]/Src/b.xml", "move", "[User]/Src/c.xml", "move"}, "[User]/Dst");
        EXPECT_FALSE(library.getChildFile("Src/a.xml").exists());
        ASSERT_EQ(alerts.texts.size(), 1);
        EXPECT_EQ(alerts.texts[0], "The preset b.xml already exists. Do you want to replace it?");
        EXPECT_TRUE(library.getChildFile("Src/c.xml").exists());  // waits for the answer
        alerts.answer(answer);
        EXPECT_FALSE(library.getChildFile("Src/c.xml").exists());
        EXPECT_TRUE(text("Dst/c.xml").contains("\"c\""));
        EXPECT_EQ(library.getChildFile("Src/b.xml").exists(), answer == 0);
        EXPECT_TRUE(text("Dst/b.xml").contains(answer == 0 ? "old b" : "\"b\""));
        EXPECT_EQ(countIn("Dst"), 3);
        alerts.texts.clear();
    }
    // Copies (Shift copies everything) keep the sources.
    write("Src/d.xml", "d");
    drop({"[User]/Src/d.xml", "move"}, "[User]/Dst", true);
    EXPECT_TRUE(library.getChildFile("Src/d.xml").existsAsFile());
    EXPECT_TRUE(library.getChildFile("Dst/d.xml").existsAsFile());
    EXPECT_TRUE(alerts.texts.isEmpty());
}

TEST_F(OnScreenEditorFileOps, OneFileUnderTwoNamesIsLeftAlone) {
    write("Dst/a.xml", "a");
    ASSERT_TRUE(library.getChildFile("Dst").createSymbolicLink(library.getChildFile("Link"), true));
    drop({"[User]/Dst/a.xml", "move"}, "[User]/Link");
    EXPECT_TRUE(alerts.texts.isEmpty());
    EXPECT_TRUE(text("Dst/a.xml").contains("\"a\""));
}

TEST_F(OnScreenEditorFileOps, FailuresKeepBothFilesAndTheNextEntryFollowsTheWarning) {
    write("Src/a.xml", "a");
    write("Src/b.xml", "b");
    // A folder where the target file would go.
    library.getChildFile("Dst/a.xml").createDirectory();
    write("Dst/a.xml/inside.xml", "inside");
    drop({"[User]/Src/a.xml", "move", "[User]/Src/b.xml", "move"}, "[User]/Dst");
    ASSERT_EQ(alerts.texts.size(), 1);
    alerts.answer(1);  // replace it
    ASSERT_EQ(alerts.texts.size(), 2);
    EXPECT_EQ(alerts.texts[1], "The preset a.xml could not be moved.");
    EXPECT_TRUE(library.getChildFile("Src/b.xml").exists());  // only after the warning
    alerts.answer(0);
    EXPECT_TRUE(library.getChildFile("Src/a.xml").existsAsFile());
    EXPECT_TRUE(library.getChildFile("Dst/a.xml/inside.xml").existsAsFile());
    EXPECT_FALSE(library.getChildFile("Src/b.xml").exists());
    EXPECT_TRUE(library.getChildFile("Dst/b.xml").existsAsFile());
    // A file where the target folder should be.
    alerts.texts.clear();
    library.getChildFile("Flat").replaceWithText("not a folder");
    drop({"[User]/Src/a.xml", "copy"}, "[User]/Flat");
    ASSERT_EQ(alerts.texts.size(), 1);
    EXPECT_EQ(alerts.texts[0], "The preset a.xml could not be copied.");
    alerts.answer(0);
    EXPECT_EQ(text("Flat"), "not a folder");
    EXPECT_TRUE(library.getChildFile("Src/a.xml").existsAsFile());
}

TEST_F(OnScreenEditorFileOps, AFactoryProgramIsWrittenUnderItsSafeName) {
    library.getChildFile("Dst").createDirectory();
    drop({"[Fact]/1", "copy"}, "[User]/Dst");
    EXPECT_TRUE(alerts.texts.isEmpty()) << alerts.texts.joinIntoString("|");
    const auto files = library.getChildFile("Dst").findChildFiles(juce::File::findFiles, false, "*");
    ASSERT_EQ(files.size(), 1);  // no temporary file left
    auto xml = juce::parseXML(files[0]);
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(files[0].getFileName(), filesystem::sanitiseFileName(xml->getStringAttribute("Name")) + ".xml");
    // Again: the question, and No leaves the one file.
    drop({"[Fact]/1", "move"}, "[User]/Dst");
    ASSERT_EQ(alerts.texts.size(), 1);
    alerts.answer(0);
    EXPECT_EQ(countIn("Dst"), 1);
    // A program that cannot be loaded.
    drop({"[Fact]/100000", "copy"}, "[User]/Dst");
    ASSERT_EQ(alerts.texts.size(), 2);
    EXPECT_EQ(alerts.texts[1], "The preset could not be opened, so it could not be copied.");
    alerts.answer(0);
}

TEST_F(OnScreenEditorFileOps, APageClosedUnderAnOpenQuestionStopsTheJob) {
    write("Src/a.xml", "a");
    write("Src/b.xml", "b");
    write("Dst/a.xml", "old a");
    drop({"[User]/Src/a.xml", "move", "[User]/Src/b.xml", "move"}, "[User]/Dst");
    ASSERT_NE(alerts.pending, nullptr);
    // What a host state load does before it loads: the page goes.
    editor->restoreMainContent();
    ASSERT_EQ(page(), nullptr);
    alerts.answer(1);
    EXPECT_TRUE(text("Dst/a.xml").contains("old a"));
    EXPECT_TRUE(library.getChildFile("Src/a.xml").existsAsFile());
    EXPECT_TRUE(library.getChildFile("Src/b.xml").existsAsFile());
}

namespace {

PresetTreeViewItem* findItem(juce::TreeViewItem* item, const juce::String& url) {
    for (int i = 0; i < item->getNumSubItems(); ++i)
        if (auto* child = dynamic_cast<PresetTreeViewItem*>(item->getSubItem(i))) {
            if (child->getUrl() == url)
                return child;
            if (auto* found = findItem(child, url))
                return found;
        }
    return nullptr;
}

} // namespace

TEST_F(OnScreenEditorFileOps, ADropOnTheTopUserItemLandsInThePresetFolder) {
    // The working folder must stay as it was: "[User]" once named no path,
    // and a bank program went there as a temporary file.
    struct WorkingFolder {
        explicit WorkingFolder(const juce::File& f) : folder(f) {
            folder.createDirectory();
            folder.setAsCurrentWorkingDirectory();
        }
        ~WorkingFolder() {
            previous.setAsCurrentWorkingDirectory();
            folder.deleteRecursively();
        }
        juce::File previous = juce::File::getCurrentWorkingDirectory(), folder;
    };
    const WorkingFolder work(library.getParentDirectory().getChildFile("work-" + juce::Uuid().toString()));
    ASSERT_EQ(juce::File::getCurrentWorkingDirectory(), work.folder);
    write("Src/a.xml", "a");
    auto* user = findItem(&page()->getContents().getLists().getRootItem(), "[User]");
    ASSERT_NE(user, nullptr);

    struct Case {
        const char* url;
        const char* how;
    };
    for (const auto& c : {Case{"[User]/Src/a.xml", "move"}, Case{"[Fact]/1", "copy"}}) {
        const juce::String text = juce::String("[User]/Src\n") + c.url + "\n" + c.how + "\n";
        const juce::DragAndDropTarget::SourceDetails details(text, nullptr, {});
        ASSERT_TRUE(user->isInterestedInDragSource(details)) << c.url;
        user->itemDropped(details, 0);
        EXPECT_TRUE(alerts.texts.isEmpty()) << c.url << ": " << alerts.texts.joinIntoString("|");
    }
    EXPECT_TRUE(library.getChildFile("a.xml").existsAsFile());
    EXPECT_FALSE(library.getChildFile("Src/a.xml").exists());
    // The preset folder holds a.xml, Src and the factory program's file.
    EXPECT_EQ(library.getNumberOfChildFiles(juce::File::findFiles, "*.xml"), 2);
    EXPECT_EQ(work.folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 0);
}

TEST_F(OnScreenEditorFileOps, ShowDirectoryOpensOnlyAFolderThatIsThere) {
    library.getChildFile("Here").createDirectory();
    library.getChildFile("Gone").createDirectory();
    juce::StringArray started;
    page()->setProcessStarter([&](const juce::StringArray& args, std::function<void(int)>) {
        started.add(args.joinIntoString("|"));
        return true;
    });
    auto& root = page()->getContents().getLists().getRootItem();
    findItem(&root, "[User]")->reopen();
    library.getChildFile("Gone").deleteRecursively();
    for (auto url : {"[User]", "[User]/Here", "[User]/Gone"}) {
        auto* item = findItem(&root, url);
        ASSERT_NE(item, nullptr) << url;
        item->handleMenuResult(PresetTreeViewItem::showDirectoryItem);
    }
    const juce::StringArray expected{"xdg-open|" + library.getFullPathName(),
                                     "xdg-open|" + library.getChildFile("Here").getFullPathName()};
    EXPECT_EQ(started, expected);
}

TEST_F(OnScreenEditorFileOps, DeleteFolderAsksAndStaysInsideTheLibrary) {
    auto outside = library.getParentDirectory().getChildFile("outside-" + juce::Uuid().toString());
    ASSERT_TRUE(outside.createDirectory());
    outside.getChildFile("keep.xml").replaceWithText("keep");
    write("Dst/a.xml", "a");
    ASSERT_TRUE(outside.createSymbolicLink(library.getChildFile("Dst/inner-link"), true));
    ASSERT_TRUE(outside.createSymbolicLink(library.getChildFile("Linked"), true));
    auto& root = page()->getContents().getLists().getRootItem();
    auto* user = findItem(&root, "[User]");
    ASSERT_NE(user, nullptr);
    user->reopen();

    // No keeps it; Yes deletes it with its contents, never what a link
    // inside points to, and selects the parent.
    auto* dst = findItem(&root, "[User]/Dst");
    ASSERT_NE(dst, nullptr);
    dst->handleMenuResult(PresetTreeViewItem::deleteFolderItem);
    ASSERT_EQ(alerts.texts.size(), 1);
    EXPECT_EQ(alerts.texts[0], "Would you like to delete the folder \"Dst\" and all of its contents?");
    alerts.answer(0);
    EXPECT_TRUE(library.getChildFile("Dst").isDirectory());
    findItem(&root, "[User]/Dst")->handleMenuResult(PresetTreeViewItem::deleteFolderItem);
    alerts.answer(1);
    EXPECT_FALSE(library.getChildFile("Dst").exists());
    EXPECT_EQ(findItem(&root, "[User]/Dst"), nullptr);
    EXPECT_TRUE(user->isSelected());
    EXPECT_TRUE(outside.getChildFile("keep.xml").existsAsFile());

    // A folder that is a link, to one inside the library or outside it (it
    // did nothing and said nothing): the question says so, Yes deletes the
    // link alone, never what it leads to, and the log says so.
    write("Other/o.xml", "o");
    ASSERT_TRUE(library.getChildFile("Other").createSymbolicLink(library.getChildFile("Inner"), true));
    user->reopen();
    alerts.texts.clear();
    const auto log = logging::LogFile::getInstance()->getFile();
    const auto logBefore = log.loadFileAsString().length();
    for (const auto& [url, target] : {std::pair<juce::String, juce::File>{"[User]/Inner", library.getChildFile("Other")},
                                      {"[User]/Linked", outside}}) {
        auto* linked = findItem(&root, url);
        ASSERT_NE(linked, nullptr) << url;
        linked->handleMenuResult(PresetTreeViewItem::deleteFolderItem);
        const auto name = url.fromLastOccurrenceOf("/", false, false);
        EXPECT_EQ(alerts.texts.getReference(alerts.texts.size() - 1),
                  "The folder \"" + name + "\" is a link to " + target.getFullPathName() +
                      ".\n\nWould you like to delete the link? The folder it leads to keeps all of its contents.");
        alerts.answer(1);
        EXPECT_FALSE(filesystem::isPresent(library.getChildFile(name))) << url;
        EXPECT_EQ(findItem(&root, url), nullptr) << url;
        EXPECT_TRUE(user->isSelected());
        EXPECT_TRUE(log.loadFileAsString().substring(logBefore).contains(
            "Delete Folder " + library.getChildFile(name).getFullPathName() +
            ": deleted the link; the folder it led to (" + target.getFullPathName() + ") keeps its contents"))
            << log.loadFileAsString().substring(logBefore);
    }
    EXPECT_EQ(alerts.texts.size(), 2);  // the questions alone
    // A link that cannot be deleted (its folder read-only; only a user
    // without root rights is refused): the alert and the log say why.
    if (::geteuid() != 0) {
        ASSERT_TRUE(outside.createSymbolicLink(library.getChildFile("Locked"), true));
        user->reopen();
        ASSERT_EQ(::chmod(library.getFullPathName().toRawUTF8(), 0555), 0);
        findItem(&root, "[User]/Locked")->handleMenuResult(PresetTreeViewItem::deleteFolderItem);
        alerts.answer(1);
        ASSERT_EQ(::chmod(library.getFullPathName().toRawUTF8(), 0755), 0);
        EXPECT_EQ(alerts.texts.getReference(alerts.texts.size() - 1),
                  "The link \"Locked\" could not be deleted: Permission denied. Please ensure that you have "
                  "permission to change the folder that holds it.");
        EXPECT_TRUE(filesystem::isPresent(library.getChildFile("Locked")));
        EXPECT_NE(findItem(&root, "[User]/Locked"), nullptr);
        ASSERT_TRUE(library.getChildFile("Locked").deleteFile());
        alerts.texts.removeRange(2, 2);
    }
    // The questions as the page asks them.
    const juce::StringArray questions{"Would you like to delete the folder \"Dst\" and all of its contents?",
                                      alerts.texts[1]};
    page()->setAlerts(nullptr);
    for (int i = 0; i < questions.size(); ++i) {
        page()->getAlerts().showYesNo(juce::MessageBoxIconType::QuestionIcon, questions[i],
                                      new TreeItemQuestionNobody(), page());
        auto* shown = dialog_test::openAlert();
        ASSERT_NE(shown, nullptr);
        dialog_test::pumpUntil([] { return false; }, 100);
        test_support::savePng(shown->createComponentSnapshot(shown->getLocalBounds()),
                              juce::File(LYRANT_EDITOR_RENDER_DIR), i == 0 ? "delete-folder-question"
                                                                           : "delete-folder-link-question");
        dialog_test::answer(shown, "No");
    }
    page()->setAlerts(&alerts);
    EXPECT_TRUE(library.getChildFile("Other/o.xml").existsAsFile());
    EXPECT_TRUE(outside.getChildFile("keep.xml").existsAsFile());
    EXPECT_TRUE(library.isDirectory());

    // A folder gone since the question: said, and the tree shows it gone.
    write("Brief/b.xml", "b");
    user->reopen();
    findItem(&root, "[User]/Brief")->handleMenuResult(PresetTreeViewItem::deleteFolderItem);
    ASSERT_TRUE(library.getChildFile("Brief").deleteRecursively());
    alerts.answer(1);
    EXPECT_EQ(alerts.texts.getReference(alerts.texts.size() - 1),
              "The folder \"Brief\" was not deleted: it is no longer there.");
    EXPECT_EQ(findItem(&root, "[User]/Brief"), nullptr);
    outside.deleteRecursively();
}

// A folder holding what the browser never showed (a sub-folder named in
// Latin-1 with its preset, a hidden preset, a text file, another program's
// XML): Delete Folder took it all without a word. Only what the tree and the
// list showed goes; the rest stays with the folder, and the alert and the log
// name it. Once nothing unlisted is left, the folder goes.
TEST_F(OnScreenEditorFileOps, DeleteFolderKeepsWhatTheBrowserNeverShowed) {
    write("Good/G1.xml", "G1");
    write("Good/Shown/S1.xml", "S1");
    write("Good/.hidden.xml", "Hidden");
    const std::string good = library.getFullPathName().toStdString() + "/Good";
    ASSERT_EQ(::mkdir((good + "/Sub\xe9").c_str(), 0755), 0);
    std::ofstream(good + "/Sub\xe9/x.xml") << "<Program Version=\"6\" Application=\"Lyrant\" Name=\"x\"/>";
    std::ofstream(good + "/readme.txt") << "notes";
    std::ofstream(good + "/other.xml") << "<Program Application=\"Other\" Name=\"o\"/>";
    const auto log = logging::LogFile::getInstance()->getFile();
    const auto logBefore = log.loadFileAsString().length();
    auto& root = page()->getContents().getLists().getRootItem();
    findItem(&root, "[User]")->reopen();
    auto* item = findItem(&root, "[User]/Good");
    ASSERT_NE(item, nullptr);
    item->setOpen(true);
    ASSERT_EQ(item->getNumSubItems(), 1);  // Shown; not the Latin-1 folder
    // Closed, it still shows that it holds a folder.
    item->setOpen(false);
    ASSERT_TRUE(item->mightContainSubItems());

    item->handleMenuResult(PresetTreeViewItem::deleteFolderItem);
    alerts.answer(1);
    ASSERT_EQ(alerts.texts.size(), 2);
    EXPECT_EQ(alerts.texts[1], "The folder Good was not deleted.\n\n"
                               "It holds what the browser does not show, and that was kept:\n"
                               "Good/.hidden.xml\nGood/Sub\\xe9\nGood/other.xml\nGood/readme.txt\n\n"
                               "What the browser showed in it was deleted.");
    EXPECT_FALSE(library.getChildFile("Good/G1.xml").exists());
    EXPECT_FALSE(library.getChildFile("Good/Shown").exists());
    struct stat st {};
    for (const auto* stays : {"/Sub\xe9/x.xml", "/.hidden.xml", "/readme.txt", "/other.xml"})
        EXPECT_EQ(::lstat((good + stays).c_str(), &st), 0) << stays;
    // The folder stays in the tree, listed again without what went.
    item = findItem(&root, "[User]/Good");
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isSelected());
    EXPECT_EQ(item->getNumSubItems(), 0);
    // Shown went and the Latin-1 folder is never shown: nothing to open (the
    // closed folder went on offering to open).
    EXPECT_FALSE(item->mightContainSubItems());
    const auto text = log.loadFileAsString().substring(logBefore);
    EXPECT_TRUE(text.contains("Delete Folder " + library.getFullPathName() +
                              "/Good: kept, as the browser does not list them: Good/.hidden.xml, Good/Sub\\xe9, "
                              "Good/other.xml, Good/readme.txt"))
        << text;
    // The report as the page shows it, in both colour schemes.
    page()->setAlerts(nullptr);
    for (const auto* scheme : {"Light", "Dark"}) {
        editor->getColourSchemes().selectScheme(scheme);
        page()->getAlerts().showMessage(juce::MessageBoxIconType::WarningIcon, alerts.texts[1], page());
        auto* shown = dialog_test::openAlert();
        ASSERT_NE(shown, nullptr);
        dialog_test::pumpUntil([] { return false; }, 100);
        test_support::savePng(shown->createComponentSnapshot(shown->getLocalBounds()),
                              juce::File(LYRANT_EDITOR_RENDER_DIR), juce::String("delete-folder-kept-") + scheme);
        dialog_test::answer(shown, "OK");
    }
    page()->setAlerts(&alerts);

    // Nothing unlisted left: the folder goes.
    std::filesystem::remove_all(good + "/Sub\xe9");
    for (const auto* name : {"/.hidden.xml", "/readme.txt", "/other.xml"})
        ASSERT_EQ(::unlink((good + name).c_str()), 0);
    write("Good/G2.xml", "G2");
    item->handleMenuResult(PresetTreeViewItem::deleteFolderItem);
    alerts.answer(1);
    EXPECT_EQ(alerts.texts.size(), 3);
    EXPECT_FALSE(library.getChildFile("Good").exists());
    EXPECT_EQ(findItem(&root, "[User]/Good"), nullptr);
}

TEST_F(OnScreenEditorFileOps, DeleteCategoryAsksAndRemovesOnlyTheName) {
    write("Src/pad.xml", "Pad One");
    auto* settings = process->getSettings();
    settings->setValue("PresetCategories", "Pad,String");
    auto& root = page()->getContents().getLists().getRootItem();
    auto* categories = findItem(&root, "[Ctgr]");
    ASSERT_NE(categories, nullptr);
    categories->reopen();
    auto* pad = findItem(&root, "[Ctgr]/Pad");
    ASSERT_NE(pad, nullptr);
    pad->handleMenuResult(PresetTreeViewItem::deleteCategoryItem);
    ASSERT_EQ(alerts.texts.size(), 1);
    EXPECT_EQ(alerts.texts[0], "Would you like to delete this category?");
    alerts.answer(1);
    EXPECT_EQ(settings->getValue("PresetCategories"), "String");
    EXPECT_EQ(findItem(&root, "[Ctgr]/Pad"), nullptr);
    EXPECT_TRUE(categories->isSelected());
    EXPECT_TRUE(text("Src/pad.xml").contains("Pad One"));
    settings->removeValue("PresetCategories");  // the next tests see the defaults
}

// The name dialogs: the warnings keep the dialog open, then the change.
class OnScreenEditorNameDialogs : public OnScreenEditorFileOps {
protected:
    void SetUp() override {
        previous = &juce::LookAndFeel::getDefaultLookAndFeel();
        juce::LookAndFeel::setDefaultLookAndFeel(&lookAndFeel);
        dialog_test::recorder() = &lookAndFeel;
        OnScreenEditorFileOps::SetUp();
    }
    void TearDown() override {
        EditorServices::cancelModalComponents();
        dialog_test::pumpUntil([] { return juce::Component::getNumCurrentlyModalComponents() == 0; });
        OnScreenEditorFileOps::TearDown();
        dialog_test::recorder() = nullptr;
        juce::LookAndFeel::setDefaultLookAndFeel(previous);
    }
    // Types each name; every one but the last is refused with its warning.
    void type(const std::vector<std::pair<juce::String, juce::String>>& refused, const juce::String& last) {
        auto* dialog = dialog_test::openNameDialog();
        ASSERT_NE(dialog, nullptr);
        for (const auto& [name, warning] : refused) {
            dialog_test::accept(dialog, name);
            auto* alert = dialog_test::openAlert();
            ASSERT_NE(alert, nullptr) << name;
            EXPECT_EQ(dialog_test::messageOf(alert), warning) << name;
            dialog_test::answer(alert, "OK");
            EXPECT_EQ(dialog_test::openNameDialog(), dialog);
        }
        dialog_test::accept(dialog, last);
        ASSERT_TRUE(dialog_test::dialogWindowGone());
    }
    PresetTreeViewItem* item(const juce::String& url) {
        return findItem(&page()->getContents().getLists().getRootItem(), url);
    }

    dialog_test::RecordingLookAndFeel lookAndFeel;
    juce::LookAndFeel* previous = nullptr;
};

TEST_F(OnScreenEditorNameDialogs, NewAndRenameFolder) {
    write("Pads/a.xml", "a");
    write("Keys/k.xml", "k");
    auto* user = item("[User]");
    ASSERT_NE(user, nullptr);
    user->reopen();
    item("[User]")->handleMenuResult(PresetTreeViewItem::newFolderItem);
    type({}, "Leads");
    EXPECT_TRUE(library.getChildFile("Leads").isDirectory());
    ASSERT_NE(item("[User]/Leads"), nullptr);

    item("[User]/Pads")->handleMenuResult(PresetTreeViewItem::renameFolderItem);
    const juce::String invalid = "This name cannot be used because it contains invalid letters.";
    type({{"", "Please specify a new name for this folder."},
          {"Keys", "A folder with that name already exists. Please choose another name."},
          {"../Escaped", invalid},
          {"a,b", invalid},
          {".Hidden Pads", invalid},
          {"...", invalid}},
         "Soft Pads");
    EXPECT_FALSE(library.getChildFile("Pads").exists());
    EXPECT_TRUE(library.getChildFile("Soft Pads/a.xml").existsAsFile());
    EXPECT_TRUE(library.getChildFile("Keys/k.xml").existsAsFile());
    ASSERT_NE(item("[User]/Soft Pads"), nullptr);
    EXPECT_TRUE(item("[User]/Soft Pads")->isSelected());
    // Its own name: nothing happens.
    item("[User]/Soft Pads")->handleMenuResult(PresetTreeViewItem::renameFolderItem);
    type({}, "Soft Pads");
    EXPECT_TRUE(library.getChildFile("Soft Pads/a.xml").existsAsFile());
}

TEST_F(OnScreenEditorNameDialogs, NewAndRenameCategory) {
    auto* settings = process->getSettings();
    settings->setValue("PresetCategories", "Pad,String");
    auto* categories = item("[Ctgr]");
    ASSERT_NE(categories, nullptr);
    categories->reopen();
    const juce::String taken = "A category with that name already exists. Please choose another name.";
    item("[Ctgr]")->handleMenuResult(PresetTreeViewItem::newCategoryItem);
    type({{"", "Please specify a name for this category."},
          {"pad", taken},
          {"Brass,Reed", "This name cannot be used because it contains invalid letters."}},
         "Brass");
    EXPECT_EQ(settings->getValue("PresetCategories"), "Brass,Pad,String");
    ASSERT_NE(item("[Ctgr]/Brass"), nullptr);

    item("[Ctgr]/Pad")->handleMenuResult(PresetTreeViewItem::renameCategoryItem);
    type({{"", "Please specify a new name for this category."}, {"string", taken}}, "Pads");
    EXPECT_EQ(settings->getValue("PresetCategories"), "Brass,Pads,String");
    ASSERT_NE(item("[Ctgr]/Pads"), nullptr);
    EXPECT_TRUE(item("[Ctgr]/Pads")->isSelected());
    settings->removeValue("PresetCategories");
}

TEST_F(OnScreenEditorFileOps, RestoreFactoryPresetsEmptiesTheDeletedList) {
    auto* settings = process->getSettings();
    GlobalSettings::setDeletedFactoryPresets(settings, URLs("[Fact]/1,[Fact]/2"));
    auto* factory = findItem(&page()->getContents().getLists().getRootItem(), "[Fact]");
    ASSERT_NE(factory, nullptr);
    factory->handleMenuResult(PresetTreeViewItem::restoreFactoryItem);
    EXPECT_EQ(GlobalSettings::getDeletedFactoryPresets(settings).size(), 0);
}

// What pointed at a preset follows it when the browser moves it or renames
// a folder it lies in: favourites (they were lost), the default presets of
// both builds, the recent presets, the loaded document (Save wrote to the
// old place) and the backup that Cancel brings back.
TEST_F(OnScreenEditorNameDialogs, FavouritesAndTheDocumentFollowMovesAndRenames) {
    write("My Bass.xml", "My Bass");
    write("Pads/Soft.xml", "Soft");
    auto* settings = process->getSettings();
    auto& document = *process->getDocumentState();
    // My Bass is the loaded document when the browser opens.
    editor->restoreMainContent();
    ASSERT_TRUE(process->loadPreset("[User]/My Bass.xml"));
    process->addRecentPreset("[User]/My Bass.xml");
    GlobalSettings::setDefaultPreset(settings, "[User]/Pads/Soft.xml");
    // The other build's default preset (one settings file serves both) follows too.
    const juce::String otherBuildKey =
        GlobalSettings::defaultPresetKey() == "DefaultPreset" ? "DefaultPresetFX" : "DefaultPreset";
    settings->setValue(otherBuildKey, "[User]/My Bass.xml");
    GlobalSettings::setFavourites(settings, URLs("[User]/My Bass.xml,[Fact]/1,[User]/Pads/Soft.xml"));
    ASSERT_TRUE(editor->openPresetManager(BrowserPage::browseMode, nullptr));
    page()->setAlerts(&alerts);
    item("[User]")->reopen();

    // Dragged from the favourites into Pads (they show it at its new place),
    // then Pads renamed.
    item("[Fvrt]")->setSelected(true, true);
    drop({"[User]/My Bass.xml", "move"}, "[User]/Pads");
    ASSERT_TRUE(library.getChildFile("Pads/My Bass.xml").existsAsFile());
    EXPECT_EQ(document.getAttributes().getUrl(), "[User]/Pads/My Bass.xml");
    EXPECT_TRUE(dialog_test::pumpUntil([this] { return page()->getPresets().indexOf("[User]/Pads/My Bass.xml") >= 0; }));
    item("[User]/Pads")->handleMenuResult(PresetTreeViewItem::renameFolderItem);
    type({}, "Soft Pads");
    ASSERT_TRUE(library.getChildFile("Soft Pads/My Bass.xml").existsAsFile());

    const juce::String moved = "[User]/Soft Pads/My Bass.xml";
    EXPECT_EQ(page()->getFavourites().toString(), moved + ",[Fact]/1,[User]/Soft Pads/Soft.xml");
    EXPECT_EQ(GlobalSettings::getFavourites(settings).toString(), page()->getFavourites().toString());
    EXPECT_EQ(GlobalSettings::getDefaultPreset(settings), "[User]/Soft Pads/Soft.xml");
    EXPECT_EQ(settings->getValue(otherBuildKey), moved);
    process->getRecentPresets()->load(settings);
    EXPECT_EQ(process->getRecentPresets()->get(0), moved);
    EXPECT_EQ(document.getAttributes().getUrl(), moved);

    // Cancel brings back the document from before the browser, at its new
    // place; Save writes there.
    page()->close(false);
    dialog_test::pumpUntil([] { return false; }, 20);
    EXPECT_EQ(document.getAttributes().getUrl(), moved);
    process->setValueNotifyingHost(86, 0.25f);
    process->savePreset();
    EXPECT_FALSE(library.getChildFile("My Bass.xml").exists());
    EXPECT_FALSE(library.getChildFile("Pads").exists());
    EXPECT_TRUE(text("Soft Pads/My Bass.xml").contains("AppVersion"));  // written by the save

    // A copy moves nothing.
    ASSERT_TRUE(editor->openPresetManager(BrowserPage::browseMode, nullptr));
    page()->setAlerts(&alerts);
    library.getChildFile("Keep").createDirectory();
    item("[User]")->reopen();
    drop({moved, "copy"}, "[User]/Keep");
    EXPECT_TRUE(library.getChildFile("Keep/My Bass.xml").existsAsFile());
    EXPECT_EQ(document.getAttributes().getUrl(), moved);
    EXPECT_TRUE(page()->getFavourites().contains(moved));
}

// A move that replaces the loaded preset's file (answered Yes) leaves the
// document without a file and modified, whether it was loaded before the
// browser opened (Cancel brings it back) or in it: the next Save asks where
// instead of writing over the preset moved there (it did, unasked).
TEST_F(OnScreenEditorNameDialogs, ReplacingTheLoadedPresetsFileLetsTheDocumentGoOfIt) {
    auto& document = *process->getDocumentState();
    for (const bool loadedInTheBrowser : {false, true}) {
        SCOPED_TRACE(loadedInTheBrowser ? "loaded in the browser" : "loaded before it");
        write("Leads/My Bass.xml", "Lead Bass");
        write("Basses/My Bass.xml", "Deep Bass");
        editor->restoreMainContent();
        if (!loadedInTheBrowser)
            ASSERT_TRUE(process->loadPreset("[User]/Basses/My Bass.xml"));
        ASSERT_TRUE(editor->openPresetManager(BrowserPage::browseMode, nullptr));
        page()->setAlerts(&alerts);
        item("[User]")->reopen();
        if (loadedInTheBrowser)
            ASSERT_TRUE(process->loadPreset("[User]/Basses/My Bass.xml"));
        drop({"[User]/Leads/My Bass.xml", "move"}, "[User]/Basses");
        ASSERT_EQ(alerts.texts.size(), 1);
        alerts.answer(1);  // replace it
        alerts.texts.clear();
        ASSERT_TRUE(text("Basses/My Bass.xml").contains("Lead Bass"));
        if (!loadedInTheBrowser) {
            page()->close(false);
            dialog_test::pumpUntil([] { return false; }, 100);
            test_support::savePng(editor->createComponentSnapshot(editor->getLocalBounds()),
                                  juce::File(LYRANT_EDITOR_RENDER_DIR), "loaded-preset-file-replaced");
        }
        EXPECT_TRUE(document.getAttributes().getUrl().isEmpty()) << document.getAttributes().getUrl();
        EXPECT_TRUE(process->getDocumentModifiedFlag()->isModified());
        process->savePreset();
        EXPECT_TRUE(text("Basses/My Bass.xml").contains("Lead Bass")) << "Save wrote over the moved preset";
        if (loadedInTheBrowser)
            page()->close(false);
        library.getChildFile("Leads").deleteRecursively();
        library.getChildFile("Basses").deleteRecursively();
    }
}

// New Folder and Rename Folder open with the keyboard focus in the name
// field: typed keys land there and Return creates or renames the folder.
TEST_F(OnScreenEditorNameDialogs, TheNameFieldHasTheKeyboardFocus) {
    write("Pads/a.xml", "a");
    item("[User]")->reopen();
    auto typeIntoDialog = [](const juce::String& text) {
        auto* dialog = dialog_test::openNameDialog();
        ASSERT_NE(dialog, nullptr);
        auto* peer = dialog->getPeer();
        ASSERT_NE(peer, nullptr);
        // The window's own focus event, which the X server sends once a
        // window manager or the program focused it, comes after the dialog
        // opened; the name field keeps the focus.
        dialog_test::pumpUntil([peer] { return peer->isFocused(); });
        peer->handleFocusGain();
        ASSERT_TRUE(dialog_test::pumpUntil([dialog] { return dialog->getEditor().hasKeyboardFocus(false); }))
            << "the name field does not have the keyboard focus";
        for (auto c : text)
            peer->handleKeyPress(juce::KeyPress(static_cast<int>(c), juce::ModifierKeys(), c));
        peer->handleKeyPress(juce::KeyPress(juce::KeyPress::returnKey));
        ASSERT_TRUE(dialog_test::dialogWindowGone());
    };
    item("[User]")->handleMenuResult(PresetTreeViewItem::newFolderItem);
    typeIntoDialog("Leads");
    EXPECT_TRUE(library.getChildFile("Leads").isDirectory());
    // The old name is selected: typing replaces it.
    item("[User]/Pads")->handleMenuResult(PresetTreeViewItem::renameFolderItem);
    typeIntoDialog("Soft");
    EXPECT_TRUE(library.getChildFile("Soft/a.xml").existsAsFile());
}

// "Show Directory" tells the user when no file manager can be started: when
// xdg-open cannot be run, and when it ends reporting a failure (it found no
// file manager). Folder menu and preset menu alike.
TEST_F(OnScreenEditorFileOps, ShowDirectoryWarnsWhenNoFileManagerCanBeStarted) {
    write("Pads/a.xml", "a");
    auto& root = page()->getContents().getLists().getRootItem();
    findItem(&root, "[User]")->reopen();
    findItem(&root, "[User]/Pads")->setSelected(true, true);
    ASSERT_TRUE(dialog_test::pumpUntil([this] { return page()->getPresets().indexOf("[User]/Pads/a.xml") >= 0; }));
    const auto folder = library.getChildFile("Pads").getFullPathName();
    const std::function<void()> show[] = {
        [&] { findItem(&root, "[User]/Pads")->handleMenuResult(PresetTreeViewItem::showDirectoryItem); },
        [&] {
            auto& found = page()->getFoundPresetsList();
            found.handleMenuResult(FoundPresetsList::showDirectoryItem,
                                   page()->getPresets().get(page()->getPresets().indexOf("[User]/Pads/a.xml")));
        },
    };
    struct Outcome {
        bool started;
        int exitStatus;  // 0: the file manager came up
        const char* why;
    };
    for (const auto& outcome : {Outcome{false, 0, "xdg-open could not be run"},
                                Outcome{true, 127, "xdg-open could not be run"},
                                Outcome{true, 3, "xdg-open ended with status 3"}, Outcome{true, 0, nullptr}}) {
        for (const auto& showIt : show) {
            alerts.texts.clear();
            page()->setProcessStarter([&](const juce::StringArray& args, std::function<void(int)> failed) {
                EXPECT_EQ(args.joinIntoString("|"), "xdg-open|" + folder);
                if (outcome.started && outcome.exitStatus != 0)
                    failed(outcome.exitStatus);
                return outcome.started;
            });
            showIt();
            if (outcome.why == nullptr) {
                EXPECT_TRUE(alerts.texts.isEmpty());
                continue;
            }
            ASSERT_EQ(alerts.texts.size(), 1) << outcome.why;
            EXPECT_TRUE(alerts.texts[0].startsWith("The folder could not be shown: no file manager could be started ("))
                << alerts.texts[0];
            EXPECT_TRUE(alerts.texts[0].contains(outcome.why)) << alerts.texts[0];
            EXPECT_TRUE(alerts.texts[0].endsWith("\n" + folder)) << alerts.texts[0];
        }
    }
}
