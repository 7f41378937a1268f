// The editor's commands, keys and options menu, the preset browser page in
// its three modes with its tree, the name dialogs and the About box, over
// the real processors. Runs under xvfb-run with the other OnScreenEditor*
// suites (see CMakeLists.txt).
#include "browser/panes/PresetManagerComponent.h"
#include "core/commands/UICommandHandler.h"
#include "core/files/CheckedWrite.h"
#include "core/files/FileSystem.h"
#include "core/files/LogFile.h"
#include "core/files/SettingsFile.h"
#include "core/midi/MidiPrograms.h"
#include "core/plugin/PluginCore.h"
#include "core/plugin/UserInterfaceHooks.h"
#include "core/presets/DocumentState.h"
#include "core/presets/PresetFileParser.h"
#include "core/presets/RecentPresets.h"
#include "editor/AboutDialog.h"
#include "editor/EditorScale.h"
#include "editor/ModalDialogs.h"
#include "editor/UIEditor.h"
#include "ensemble/PluginProcess.h"

#include <gtest/gtest.h>
#include "tests/support/MessageLoop.h"
#include "tests/support/RenderFile.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

using ensemble::Configuration;
using ensemble::PluginProcess;

// Runs the message loop until `done` holds or the time is up. Callers assert on the result
// wherever the rest of the test depends on the awaited state.
bool pumpPage(const std::function<bool()>& done, int timeoutMs = 2000) {
    return test_support::pumpMessagesUntil(done, timeoutMs);
}

// The condition never holds, so the loop runs for the full time. This gives posted messages and
// timers a chance to arrive where there is no state to wait for.
void pumpFor(int ms) { pumpPage([] { return false; }, ms); }

// The folder is a compile definition, and the pictures are written for viewing; nothing compares
// them.
void saveRender(const juce::Image& image, const juce::String& name) {
    test_support::savePng(image, juce::File(LYRANT_EDITOR_RENDER_DIR), name);
}

// Records the alert boxes instead of showing them; answers questions with
// `answer`.
class RecordingAlerts : public BrowserAlerts {
public:
    // Takes ownership of the callback, which may be null, and answers before returning. A test can
    // therefore check the outcome directly after accept(), without running the message loop.
    void showYesNo(juce::MessageBoxIconType, const juce::String& text, PopupAlertDialogCallback* callback,
                   juce::Component*) override {
        texts.add(text);
        std::unique_ptr<PopupAlertDialogCallback> owned(callback);
        if (owned != nullptr)
            owned->alertClosed(answer);
    }
    void showMessage(juce::MessageBoxIconType, const juce::String& text, juce::Component*) override {
        texts.add(text);
    }
    juce::StringArray texts;
    // Passed to alertClosed(): 0 is No and 1 is Yes. Set it before the call that raises the
    // question.
    int answer = 0;
};

// The text character is 0, which KeyPress's comparison accepts against any text character, so a
// binding matches by key code and modifiers.
juce::KeyPress pageKey(int code, int mods) { return juce::KeyPress(code, juce::ModifierKeys(mods), 0); }
constexpr int kCtrl = juce::ModifierKeys::ctrlModifier;
constexpr int kShift = juce::ModifierKeys::shiftModifier;
constexpr int kAlt = juce::ModifierKeys::altModifier;

// Builds a real processor and its editor for each test and shows the editor on the desktop. Tests
// then act through commands, keys or the browser page and check the document, the settings and the
// files under `library`. The preset folder is deleted afterwards, so no test sees another's
// presets, and whatever that folder held is gone after a run.
class OnScreenEditorBrowser : public ::testing::Test {
protected:
    // Runs once, ahead of the first SetUp(), so the editor is installed before any processor is
    // asked to create one.
    static void SetUpTestSuite() { editor::installEditor(); }

    void SetUp() override {
        process = std::make_unique<PluginProcess>(Configuration::Effect);
        editor = dynamic_cast<UIEditor*>(process->createEditorIfNeeded());
        // A fatal failure in SetUp() makes the test body be skipped, so the tests use `editor`
        // without checking it again.
        ASSERT_NE(editor, nullptr);
        editor->addToDesktop(0);
        editor->setVisible(true);
        // The processor's own folder for presets; a URL such as "[User]/Pads" stands for the
        // subfolder Pads in it.
        library = filesystem::toFile(process->getFileSystem()->getFolder("Presets"));
        ASSERT_TRUE(library.isDirectory());
    }
    void TearDown() override {
        // Dialogs are cancelled first and the loop is run briefly, so that their closing messages
        // arrive while the editor and processor still exist.
        EditorServices::cancelModalComponents();
        pumpFor(20);
        // The editor has to go before its processor. It is asked for anew because a test may have
        // deleted or replaced the one in `editor`.
        delete process->getActiveEditor();
        process.reset();
        // Comes last, once the processor that uses the folder is gone.
        library.deleteRecursively();
    }

    // Null while no page is open. Ask again after a command, a close or restoreMainContent(),
    // because each of these can replace or delete the page.
    PresetManagerComponent* page() const { return editor->getPresetManager(); }
    DocumentState& document() { return *process->getDocumentState(); }
    juce::String selectedUrl() const { return page()->getSelectedFolderUrl(); }
    // Searches the tree depth first for an exact URL and gives null when there is none. It sees
    // only items that exist at that moment, so tests open a folder before looking for its
    // subfolders. Repeat the lookup after the tree is rebuilt.
    PresetTreeViewItem* findItem(const juce::String& url) const {
        // Held in a std::function so that the lambda can call itself by name for the next level.
        std::function<PresetTreeViewItem*(juce::TreeViewItem*)> walk = [&](juce::TreeViewItem* item) -> PresetTreeViewItem* {
            for (int i = 0; i < item->getNumSubItems(); ++i) {
                auto* child = dynamic_cast<PresetTreeViewItem*>(item->getSubItem(i));
                if (child == nullptr)
                    continue;
                if (child->getUrl() == url)
                    return child;
                if (auto* found = walk(child))
                    return found;
            }
            return nullptr;
        };
        return walk(&page()->getContents().getLists().getRootItem());
    }
    // In display order, without the invisible root. Each top-level item has to be a
    // PresetTreeViewItem, since the cast is used unchecked.
    juce::StringArray topLevelNames() const {
        juce::StringArray names;
        auto& root = page()->getContents().getLists().getRootItem();
        for (int i = 0; i < root.getNumSubItems(); ++i)
            names.add(dynamic_cast<PresetTreeViewItem*>(root.getSubItem(i))->getName());
        return names;
    }
    // Creates missing parent folders and writes the smallest preset these tests need. The name
    // goes into the XML attribute as it is, so it must hold no quotes, ampersands or angle
    // brackets.
    void writePreset(const juce::String& relative, const juce::String& name) {
        auto file = library.getChildFile(relative);
        file.getParentDirectory().createDirectory();
        file.replaceWithText("<Program Version=\"6\" Application=\"Lyrant\" Name=\"" + name +
                             "\"><Parameters/></Program>");
    }

    // A bank in the host's state, as a host restoring a bank chunk gives it;
    // false when the parser kept none.
    bool giveHostBank() {
        const juce::String bank = "<Bank Version=\"1\" Application=\"Lyrant\" CurrentProgram=\"0\">"
                                  "<Program Version=\"6\" Application=\"Lyrant\" Name=\"One\"><Parameters/></Program>"
                                  "</Bank>";
        juce::MemoryBlock chunk;
        // The XML is packed as a state chunk first, so the bank passes through the same parser
        // entry as a host's state.
        writeStateChunk(*juce::parseXML(bank), chunk);
        // An exception counts as "no bank kept": the result rests only on what getHostBank() holds
        // afterwards, and the tests that need a bank skip themselves.
        try {
            process->getPresetFileParser()->parseStateChunk(chunk.getData(), chunk.getSize());
        } catch (const std::exception&) {
        }
        return process->getPresetFileParser()->getHostBank() != nullptr;
    }

    std::unique_ptr<PluginProcess> process;
    // Not an owning pointer. TearDown() deletes the editor through the processor, and a test that
    // deletes it itself has to fetch the new one.
    UIEditor* editor = nullptr;
    juce::File library;
};

} // namespace

// ---- commands ------------------------------------------------------------------------

TEST_F(OnScreenEditorBrowser, CommandsThatOpenWindowsAreRefusedWhileAModalComponentIsOpen) {
    juce::Component modal;
    modal.setSize(10, 10);
    modal.addToDesktop(0);
    modal.setVisible(true);
    // From here the component is the modal one, which is the state handleCommand() has to notice.
    // The false means that it does not take the keyboard focus.
    modal.enterModalState(false);
    for (int id : {commands::kPreferences, commands::kAbout, commands::kPresetBrowser, commands::kSaveAs,
                   commands::kProgramChangeList})
        EXPECT_FALSE(process->handleCommand(id, 0)) << id;
    // A refused command must also leave nothing behind, such as a page opened before the refusal.
    EXPECT_EQ(page(), nullptr);
    // Next and previous cancel the modal state and are carried out.
    EXPECT_TRUE(process->handleCommand(commands::kNextPreset, 0));
    EXPECT_FALSE(modal.isCurrentlyModal());
    // The same command was refused above; with the modal state gone it opens the page.
    EXPECT_TRUE(process->handleCommand(commands::kPresetBrowser, 0));
    ASSERT_NE(page(), nullptr);
    EXPECT_EQ(page()->getMode(), BrowserPage::browseMode);
    // An id that belongs to no command is reported as not handled.
    EXPECT_FALSE(process->handleCommand(4242, 0));
}

TEST_F(OnScreenEditorBrowser, SaveWritesAUserPresetAndOpensTheSavePageOtherwise) {
    // A URL under "[User]" names a file in the library, so Save can write it without asking for a
    // name.
    document().getAttributes().setUrl("[User]/Mine.xml");
    EXPECT_TRUE(process->handleCommand(commands::kSave, 0));
    EXPECT_EQ(page(), nullptr);
    EXPECT_TRUE(library.getChildFile("Mine.xml").existsAsFile());

    // Neither URL names a file that may be written: the empty one belongs to an unsaved document
    // and the other to a factory preset. Save then has to ask where to put the preset.
    for (const char* url : {"", "[Fact]/3"}) {
        EditorServices::cancelModalComponents();
        // Removes the page of the previous round, so the page found below was opened by this Save.
        editor->restoreMainContent();
        document().getAttributes().setUrl(url);
        EXPECT_TRUE(process->handleCommand(commands::kSave, 0));
        ASSERT_NE(page(), nullptr) << url;
        EXPECT_EQ(page()->getMode(), BrowserPage::saveMode);
    }
}

TEST_F(OnScreenEditorBrowser, KeyBindingsRunTheirCommands) {
    struct Case {
        juce::KeyPress key;
        int mode;  // the page's mode afterwards, -1 none
    };
    for (const auto& c : {Case{pageKey('o', kCtrl), BrowserPage::browseMode}, Case{pageKey('s', kCtrl | kShift), BrowserPage::saveMode}}) {
        // Starts each case without a page, so the mode read below belongs to the page this key
        // opened.
        editor->restoreMainContent();
        EXPECT_TRUE(editor->keyPressed(c.key));
        ASSERT_NE(page(), nullptr);
        EXPECT_EQ(page()->getMode(), c.mode);
    }
    editor->restoreMainContent();
    // Enlarged first, to 1227 pixels wide, so that the shortcut has something to undo when it
    // returns to 818 by 420.
    editor->setScale(1.5);
    EXPECT_TRUE(editor->keyPressed(pageKey('R', kCtrl | kShift)));
    EXPECT_EQ(editor->getWidth(), 818);
    EXPECT_EQ(editor->getHeight(), 420);

    // A name of its own, so the change to "untitled preset" shows that the key made a new
    // document.
    document().getAttributes().setName("Before");
    EXPECT_TRUE(editor->keyPressed(pageKey('n', kCtrl)));
    EXPECT_EQ(document().getAttributes().getName(), "untitled preset");

    // One key toggles: the first press starts learning and the second ends it.
    EXPECT_TRUE(editor->keyPressed(pageKey('m', kCtrl)));
    EXPECT_TRUE(process->getMidiMappings()->isLearning());
    EXPECT_TRUE(editor->keyPressed(pageKey('m', kCtrl)));
    EXPECT_FALSE(process->getMidiMappings()->isLearning());

    // Here only the return value is checked, which tells whether the editor took the key. A plain
    // x has no binding and must be refused, so that it can go on to another receiver.
    EXPECT_TRUE(editor->keyPressed(pageKey(juce::KeyPress::deleteKey, 0)));
    EXPECT_TRUE(editor->keyPressed(pageKey(juce::KeyPress::backspaceKey, 0)));
    EXPECT_FALSE(editor->keyPressed(pageKey('x', 0)));
    EXPECT_TRUE(editor->keyPressed(pageKey(juce::KeyPress::leftKey, kShift | kAlt)));
}

namespace {

// The items of a menu as "id:text" (separators "-", submenus "name>" then
// their items, "<" at their end), with "!" for disabled items.
juce::StringArray walk(const juce::PopupMenu& menu) {
    // The iterator stays on one level and the function calls itself for submenus, so nesting
    // appears as "Zoom>", the items, "<". Such flat lists can be compared whole, and a failure
    // prints both.
    juce::StringArray out;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();) {
        const auto& item = it.getItem();
        // Separators are told apart first, because they carry no useful id or text. Submenus are
        // written without an enabled mark; "!" appears on plain items alone.
        if (item.isSeparator) {
            out.add("-");
        } else if (item.subMenu != nullptr) {
            out.add(item.text + ">");
            out.addArray(walk(*item.subMenu));
            out.add("<");
        } else {
            out.add((item.isEnabled ? "" : "!") + juce::String(item.itemID) + ":" + item.text);
        }
    }
    return out;
}

} // namespace

TEST_F(OnScreenEditorBrowser, OptionsMenuPerBuild) {
    juce::StringArray zoom{"Zoom>", "6:Restore Default Size", "-"};
    // Sixteen items in steps of ten percent: id 7 gives 50%, id 17 gives 50 + 10 * 10 = 150% and
    // id 22 gives 200%.
    for (int id = 7; id <= 22; ++id)
        zoom.add(juce::String(id) + ":" + juce::String(50 + (id - 7) * 10) + "%");
    zoom.add("<");
    // Takes both lists by value, as it builds the result in `head`; `end` is used again for
    // several menus.
    auto expected = [&](juce::StringArray head, juce::StringArray tail) {
        head.addArray(zoom);
        head.addArray(tail);
        return head;
    };
    const juce::StringArray end{"-", "3:Visit Orvane Website...", "-", "2:About Lyrant..."};
    auto endStandalone = end;
    endStandalone.addArray({"-", "28:Quit Lyrant"});

    // The flags of buildOptionsMenu() are, in order: the MIDI learn items, the program change
    // list, whether learning is under way, then the shortcuts and whether this is the standalone
    // application. While learning, Start is disabled and Stop enabled; otherwise it is the
    // reverse. The texts must match exactly, including the newline that ends item 25.
    auto* keys = editor->getShortcuts();
    EXPECT_EQ(walk(EditorBase::buildOptionsMenu(false, false, false, nullptr, false)),
              expected({"1:Preferences...", "-"}, end));
    EXPECT_EQ(walk(EditorBase::buildOptionsMenu(false, false, false, nullptr, true)),
              expected({"1:Preferences...", "-"}, endStandalone));
    EXPECT_EQ(walk(EditorBase::buildOptionsMenu(true, true, true, keys, false)),
              expected({"1:Preferences...", "-", "!23:Start MIDI Learn", "24:Stop MIDI Learn",
                        "25:Edit MIDI Program Change List...\n", "-"},
                       end));
    EXPECT_EQ(walk(EditorBase::buildOptionsMenu(true, false, false, keys, false)),
              expected({"1:Preferences...", "-", "23:Start MIDI Learn", "!24:Stop MIDI Learn", "-"}, end));

    // The menu the gear button shows in this build (not learning, both
    // MIDI features on, not standalone).
    juce::StringArray shown;
    // Takes the place of showing the menu, so no popup waits for a click. It writes to the local
    // `shown` and so must not be called after this test.
    editor->optionsMenuShower = [&](const juce::PopupMenu& menu) { shown = walk(menu); };
    editor->showOptionsMenu();
    EXPECT_EQ(shown, walk(EditorBase::buildOptionsMenu(true, true, false, keys, false)));
}

TEST_F(OnScreenEditorBrowser, ZoomItemsSizeTheWindowExactly) {
    // Both sides are scaled from 818 by 420: at 1.5 that gives 1227 by 630, and at 0.5 it gives
    // 409 by 210.
    EditorBase::optionsMenuItemChosen(17, editor);  // 150%
    EXPECT_EQ(editor->getWidth(), 1227);
    EXPECT_EQ(editor->getHeight(), 630);
    EditorBase::optionsMenuItemChosen(7, editor);  // 50%
    EXPECT_EQ(editor->getWidth(), 409);
    EXPECT_EQ(editor->getHeight(), 210);
    // 200%, or the largest scale at which the window fits the screen.
    EditorBase::optionsMenuItemChosen(22, editor);
    // The expected size comes from the same limit and the same arithmetic as the editor's, so the
    // check holds on screens too small for 200%.
    const auto largest = editor::sizeForScale(std::min(2.0, editor->getMaxScale()), 818, 420);
    EXPECT_EQ(editor->getWidth(), largest.x);
    EXPECT_EQ(editor->getHeight(), largest.y);
    EditorBase::optionsMenuItemChosen(6, editor);
    EXPECT_EQ(editor->getWidth(), 818);
    EXPECT_EQ(editor->getHeight(), 420);
    // A popup menu reports 0 when it is dismissed without a choice, so 0 must not be taken for an
    // item.
    EditorBase::optionsMenuItemChosen(0, editor);  // dismissed: nothing
    EXPECT_EQ(editor->getWidth(), 818);
}

// ---- the browser page -------------------------------------------------------------------

TEST_F(OnScreenEditorBrowser, OpensOnTheFolderLastUsed) {
    // The folders must exist for the stored URLs to select them; the last case shows what happens
    // when they do not.
    library.getChildFile("Pads/Warm").createDirectory();
    struct Case {
        const char* stored;
        int mode;
        const char* selected;
    };
    // A usable stored folder is selected again. "[BkCk]" gives way to "[User]" because there is no
    // host bank here, and an empty URL selects the factory presets. Save mode turns "[Fact]" into
    // "[User]", which can be written to. A folder that is gone leaves nothing selected.
    for (const auto& c : {Case{"[User]/Pads/Warm", BrowserPage::browseMode, "[User]/Pads/Warm"},
                          Case{"[BkCk]", BrowserPage::browseMode, "[User]"},
                          Case{"", BrowserPage::browseMode, "[Fact]"},
                          Case{"[Fvrt]", BrowserPage::browseMode, "[Fvrt]"},
                          Case{"[Fact]", BrowserPage::saveMode, "[User]"},
                          Case{"[User]/Pads", BrowserPage::saveMode, "[User]/Pads"},
                          Case{"[User]/Gone/Away", BrowserPage::browseMode, ""}}) {
        editor->restoreMainContent();
        // Stored before the page is opened, because the page chooses its selection on opening.
        document().setBrowserFolderUrl(c.stored);
        ASSERT_TRUE(editor->openPresetManager(c.mode, nullptr));
        EXPECT_EQ(selectedUrl(), c.selected) << c.stored;
    }
}

TEST_F(OnScreenEditorBrowser, TreeShowsTheSourcesAndTurnsSelectionIntoSearches) {
    using Kind = presetfinder::FindPresets::RequestKind;
    // B stays empty and A gets a subfolder, so the two differ in whether the tree offers to open
    // them.
    library.getChildFile("B").createDirectory();
    library.getChildFile("A/Inner").createDirectory();
    auto* settings = process->getSettings();
    // Set before the page opens, so that the category source has two items to show.
    GlobalSettings::setPresetCategories(settings, TagList("bass,Pad"));
    ASSERT_TRUE(editor->openPresetManager(BrowserPage::browseMode, nullptr));
    EXPECT_EQ(topLevelNames(), juce::StringArray({"Favourites", "Recents", "Factory", "User", "Categories"}));
    auto& finder = page()->getFinder();

    struct Case {
        const char* url;
        Kind kind;
    };
    for (const auto& c : {Case{"[Fvrt]", Kind::UrlList}, Case{"[Rcnt]", Kind::UrlList}, Case{"[Fact]", Kind::Factory},
                          Case{"[User]", Kind::Folder}}) {
        auto* item = findItem(c.url);
        ASSERT_NE(item, nullptr) << c.url;
        // The second argument deselects the other items. The request kind is read directly
        // afterwards, so choosing an item has to set up its search at once, without waiting for a
        // message.
        item->setSelected(true, true);
        // Favourites and recents are lists of URLs and not folders, so they share one kind of
        // request.
        EXPECT_EQ(finder.getRequestKind(), c.kind) << c.url;
    }
    auto* user = findItem("[User]");
    // Opening the item fills in its subfolders; until then findItem() may not find them.
    user->setOpen(true);
    ASSERT_NE(findItem("[User]/A"), nullptr);
    ASSERT_NE(findItem("[User]/B"), nullptr);
    // This decides whether a folder offers to be opened. It is answered while A itself is still
    // closed, and a folder with no subfolder must say no.
    EXPECT_TRUE(findItem("[User]/A")->mightContainSubItems());
    EXPECT_FALSE(findItem("[User]/B")->mightContainSubItems());
    findItem("[User]/B")->setSelected(true, true);
    EXPECT_EQ(finder.getRequestKind(), Kind::Folder);

    // A category is no place on disk: choosing it runs a word search for its name.
    auto* categories = findItem("[Ctgr]");
    categories->setOpen(true);
    ASSERT_EQ(categories->getNumSubItems(), 2);
    auto* bass = dynamic_cast<PresetTreeViewItem*>(categories->getSubItem(0));
    EXPECT_EQ(bass->getName(), "bass");
    bass->setSelected(true, true);
    EXPECT_EQ(finder.getRequestKind(), Kind::Search);
    EXPECT_EQ(finder.getWords(), juce::StringArray("bass"));

    // A folder made while the tree is open shows after reopening.
    library.getChildFile("C").createDirectory();
    // `user` itself is still used after reopening, but its subitems are looked up anew.
    user->reopen();
    EXPECT_NE(findItem("[User]/C"), nullptr);

    // Menus by kind.
    EXPECT_EQ(walk(findItem("[Fact]")->createMenu()), juce::StringArray("1:Restore Factory Presets"));
    // The folder commands belong to user folders. The factory source offers just its restore item,
    // and the favourites have no menu.
    EXPECT_EQ(walk(findItem("[User]/C")->createMenu()),
              juce::StringArray({"2:New Folder", "3:Rename Folder", "4:Delete Folder", "-", "5:Show Directory"}));
    EXPECT_EQ(walk(findItem("[Fvrt]")->createMenu()), juce::StringArray());

    // Save mode: only the user folders.
    editor->restoreMainContent();
    ASSERT_TRUE(editor->openPresetManager(BrowserPage::saveMode, nullptr));
    EXPECT_EQ(topLevelNames(), juce::StringArray("User"));
}

TEST_F(OnScreenEditorBrowser, TreeShowsTheHostBankWhenTheHostGaveOne) {
    if (!giveHostBank())
        GTEST_SKIP() << "the parser keeps no bank from this chunk";
    // A host bank is shown in save mode too, although it cannot be saved into.
    for (int mode : {BrowserPage::browseMode, BrowserPage::saveMode}) {
        editor->restoreMainContent();
        ASSERT_TRUE(editor->openPresetManager(mode, nullptr));
        EXPECT_TRUE(topLevelNames().contains("Bank"));
        findItem("[BkCk]")->setSelected(true, true);
        EXPECT_EQ(page()->getFinder().getRequestKind(), presetfinder::FindPresets::RequestKind::HostBank);
        // In browse mode OK is off for another reason: no preset has been shown yet.
        EXPECT_FALSE(page()->getOkButton().isEnabled());  // only a user folder takes a save
    }
}

TEST_F(OnScreenEditorBrowser, SavingFromTheResultViewsObeysTheOkButton) {
    if (!giveHostBank())
        GTEST_SKIP() << "the parser keeps no bank from this chunk";
    document().getAttributes().setName("Mine");
    // The document gets a valid name and user URL, so that a save slipping past the OK button
    // would show up as a changed name or URL.
    document().getAttributes().setUrl("[User]/Mine.xml");
    ASSERT_TRUE(editor->openPresetManager(BrowserPage::saveMode, nullptr));
    RecordingAlerts alerts;
    // Set before anything that could raise an alert, so that no real box opens and unexpected ones
    // are recorded.
    page()->setAlerts(&alerts);
    findItem("[BkCk]")->setSelected(true, true);
    ASSERT_FALSE(page()->getOkButton().isEnabled());
    // The search reports its results through the message loop, and the double click below needs
    // the bank's one program.
    ASSERT_TRUE(pumpPage([&] { return page()->getPresets().size() == 1; }));
    const auto program = page()->getPresets().get(0);
    auto& views = page()->getFoundPresetsList();
    auto& view = views.getView();
    // A left double click made by hand: the 2 near the end is the number of clicks. Both the event
    // component and the original component are the list view.
    const juce::MouseEvent doubleClick(juce::Desktop::getInstance().getMainMouseSource(), {5.0f, 5.0f},
                                       juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), 0.0f, 0.0f, 0.0f,
                                       0.0f, 0.0f, &view, &view, juce::Time::getCurrentTime(), {5.0f, 5.0f},
                                       juce::Time::getCurrentTime(), 2, false);

    // Return and a double click in the views save only where OK would.
    page()->getContents().getField("Name")->setText("Renamed");
    views.returnKeyPressed(&view);
    views.presetDoubleClicked(&view, program, doubleClick);
    EXPECT_FALSE(page()->isClosed());
    // Name and URL must both be untouched, and no alert may appear: with OK disabled the save is
    // not even attempted.
    EXPECT_EQ(document().getAttributes().getName(), "Mine");
    EXPECT_EQ(document().getAttributes().getUrl(), "[User]/Mine.xml");
    EXPECT_TRUE(alerts.texts.isEmpty());

    // With a user folder chosen OK becomes available, and the same Return now saves. The name is
    // set again so that the result does not depend on what the selection did to the field.
    findItem("[User]")->setSelected(true, true);
    page()->getContents().getField("Name")->setText("Renamed");
    views.returnKeyPressed(&view);
    EXPECT_TRUE(page()->isClosed());
    EXPECT_TRUE(library.getChildFile("Renamed.xml").existsAsFile());
}

TEST_F(OnScreenEditorBrowser, DroppedPresetsMoveOrCopyIntoAUserFolder) {
    writePreset("Src/a.xml", "a");
    writePreset("Src/b.xml", "b");
    library.getChildFile("Dst").createDirectory();
    // Shows the source folder first, as it would be when the user drags presets out of its list.
    document().setBrowserFolderUrl("[User]/Src");
    ASSERT_TRUE(editor->openPresetManager(BrowserPage::browseMode, nullptr));
    findItem("[User]")->setOpen(true);
    auto* dst = findItem("[User]/Dst");
    auto* src = findItem("[User]/Src");
    ASSERT_NE(dst, nullptr);
    // The dragged text starts with the source folder, followed by pairs of lines: a preset's URL
    // and what to do with it. This one moves a.xml and copies b.xml in the same drop.
    const juce::String text = "[User]/Src\n[User]/Src/a.xml\nmove\n[User]/Src/b.xml\ncopy\n";
    juce::DragAndDropTarget::SourceDetails details(text, nullptr, {});
    // A drop target refuses the folder named in the first line, since the presets are there
    // already, and sources that are not user folders.
    EXPECT_FALSE(src->isInterestedInDragSource(details));  // the folder they came from
    EXPECT_FALSE(findItem("[Fact]")->isInterestedInDragSource(details));
    ASSERT_TRUE(dst->isInterestedInDragSource(details));
    dst->itemDropped(details, 0);
    // Both files arrive in Dst; only the copied one also remains in Src.
    EXPECT_FALSE(library.getChildFile("Src/a.xml").exists());
    EXPECT_TRUE(library.getChildFile("Dst/a.xml").existsAsFile());
    EXPECT_TRUE(library.getChildFile("Src/b.xml").existsAsFile());
    EXPECT_TRUE(library.getChildFile("Dst/b.xml").existsAsFile());
    // A URL outside the library is never touched.
    const juce::String evil = "[User]/Src\n[User]/../../escape.xml\nmove\n";
    // Calls itemDropped() without asking isInterestedInDragSource(), so the drop itself has to
    // check each URL. The two files from before are still the whole content of Dst.
    dst->itemDropped(juce::DragAndDropTarget::SourceDetails(evil, nullptr, {}), 0);
    EXPECT_EQ(library.getChildFile("Dst").getNumberOfChildFiles(juce::File::findFiles), 2);
}

TEST_F(OnScreenEditorBrowser, SavePageWritesTheFileAndAsksBeforeReplacing) {
    library.getChildFile("Pads").createDirectory();
    // The save page opens on the folder last used, so the files of this test go to Pads.
    document().setBrowserFolderUrl("[User]/Pads");
    ASSERT_TRUE(process->handleCommand(commands::kSaveAs, 0));
    RecordingAlerts alerts;
    page()->setAlerts(&alerts);
    auto* name = page()->getContents().getField("Name");
    ASSERT_NE(name, nullptr);
    // The save page has no such field.
    EXPECT_EQ(page()->getContents().getField("Modified"), nullptr);

    // Empty and invalid names stay on the page; a name beginning with "."
    // would be a hidden file that the browser never lists.
    name->setText("  ");
    // Spaces alone count as an empty name, which has a message of its own.
    page()->accept();
    const juce::String invalid = "This name cannot be used because it contains invalid letters.";
    // The name is trimmed before it is checked: " .x " becomes ".x" and is refused for its leading
    // dot.
    for (const char* bad : {"a/b", ".hidden", "...", " .x "}) {
        name->setText(bad);
        page()->accept();
    }
    // One message for the empty name and then four for the invalid ones, which also shows that
    // each attempt raised exactly one alert.
    juce::StringArray expected("Please specify a name for this preset");
    for (int i = 0; i < 4; ++i)
        expected.add(invalid);
    EXPECT_EQ(alerts.texts, expected);
    EXPECT_FALSE(page()->isClosed());
    EXPECT_EQ(library.getChildFile("Pads").getNumberOfChildFiles(juce::File::findFiles, "*"), 0);

    // A capital ".XML" ending gives the same file and URL.
    name->setText("Warm.XML");
    page()->getContents().getField("Author")->setText("Me");
    page()->accept();
    // isClosed() holds as soon as accept() succeeds, but the page itself goes when a later message
    // arrives. That is why page() is awaited below before the next command.
    EXPECT_TRUE(page()->isClosed());
    EXPECT_TRUE(library.getChildFile("Pads/Warm.xml").existsAsFile());
    EXPECT_EQ(document().getAttributes().getUrl(), "[User]/Pads/Warm.xml");
    EXPECT_EQ(document().getAttributes().getName(), "Warm");
    EXPECT_EQ(document().getAttributes().getAuthor(), "Me");
    ASSERT_TRUE(pumpPage([&] { return page() == nullptr; }));
    EXPECT_EQ(document().getBrowserFolderUrl(), "[User]/Pads");

    // The same name again: the question; No keeps the page, Yes replaces.
    ASSERT_TRUE(process->handleCommand(commands::kSaveAs, 0));
    // This is a new page, so it needs the recording alerts again.
    page()->setAlerts(&alerts);
    alerts.texts.clear();
    // The file was written as Warm.xml above, so the plain name leads to the same file and raises
    // the question.
    page()->getContents().getField("Name")->setText("Warm");
    alerts.answer = 0;
    page()->accept();
    EXPECT_EQ(alerts.texts, juce::StringArray("The specified file already exists. Do you want to replace it?"));
    EXPECT_FALSE(page()->isClosed());
    alerts.answer = 1;
    // The same page takes the second attempt, since answering No left it open.
    page()->accept();
    EXPECT_TRUE(page()->isClosed());
}

// A Save As that fails (here on a full disk) changes nothing: the document
// keeps its name, file and '*', no file appears, the page stays open for
// another try and the failure is shown.
TEST_F(OnScreenEditorBrowser, AFailedSaveAsChangesNothing) {
    library.getChildFile("Pads").createDirectory();
    document().setBrowserFolderUrl("[User]/Pads");
    auto& attributes = document().getAttributes();
    attributes.setName("Before");
    attributes.setUrl("[User]/Before.xml");
    // Set beforehand, so that the test would notice a failed save clearing the flag.
    process->getDocumentModifiedFlag()->setModified(true);
    // The warnings the core shows.
    struct Warnings : UserInterfaceHooks {
        void installLookAndFeel() override {}
        void showWarning(const juce::String& message) override { shown.add(message); }
        juce::StringArray shown;
    } warnings;
    // Kept so that the earlier hooks can be put back; `warnings` is a local and must not stay
    // installed after the test.
    auto* const hooks = UserInterfaceHooks::get();
    UserInterfaceHooks::install(&warnings);
    // Fails the write step with "no space" for files in the library alone; 0 lets a step through.
    // Settings and the log lie outside this condition, so the failure can still be logged, which
    // is checked below.
    filesystem::setWriteFaultForTesting([this](filesystem::WriteStep step, const juce::File& target) {
        return step == filesystem::WriteStep::write && target.isAChildOf(library) ? ENOSPC : 0;
    });
    ASSERT_TRUE(process->handleCommand(commands::kSaveAs, 0));
    RecordingAlerts alerts;
    page()->setAlerts(&alerts);
    page()->getContents().getField("Name")->setText("After");
    page()->accept();
    // The fault is lifted before the checks, so the second accept() further down really writes.
    filesystem::setWriteFaultForTesting({});
    UserInterfaceHooks::install(hooks);
    EXPECT_FALSE(page()->isClosed());
    EXPECT_EQ(attributes.getName(), "Before");
    EXPECT_EQ(attributes.getUrl(), "[User]/Before.xml");
    EXPECT_TRUE(process->getDocumentModifiedFlag()->isModified());
    // Directories and every file name are counted, so a partly written or temporary file left in
    // the folder would be found as well.
    EXPECT_EQ(library.getChildFile("Pads").getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 0);
    const juce::String failure =
        "Preset could not be saved because Lyrant cannot write to the specified file: the disk is full.";
    // Compared as a whole list: the failure is shown once, with no second warning beside it.
    EXPECT_EQ(warnings.shown, juce::StringArray(failure));
    EXPECT_TRUE(logging::LogFile::defaultLocation().loadFileAsString().contains(failure));

    // The same save once the disk has room.
    page()->accept();
    // The page kept the typed name, so accept() alone repeats the save. Name, file and modified
    // flag change now, together.
    EXPECT_TRUE(page()->isClosed());
    EXPECT_EQ(attributes.getName(), "After");
    EXPECT_TRUE(library.getChildFile("Pads/After.xml").existsAsFile());
    EXPECT_FALSE(process->getDocumentModifiedFlag()->isModified());
}

TEST_F(OnScreenEditorBrowser, ReturnInTheNameFieldObeysTheOkButton) {
    ASSERT_TRUE(process->handleCommand(commands::kSaveAs, 0));
    RecordingAlerts alerts;
    page()->setAlerts(&alerts);
    page()->getContents().getField("Name")->setText("Nowhere");
    // With nothing selected there is no folder to save into, even though the name is valid.
    page()->getContents().getLists().getTreeView().clearSelectedItems();
    // Called here explicitly, so the button's state does not depend on the tree reporting the
    // cleared selection first.
    page()->updateOkButton();
    EXPECT_FALSE(page()->getOkButton().isEnabled());
    page()->handleCommandMessage(0);  // what Return in the field posts
    // The page takes Return even while OK is disabled, so the key does not travel on to another
    // component.
    EXPECT_TRUE(page()->keyPressed(juce::KeyPress(juce::KeyPress::returnKey)));
    EXPECT_FALSE(page()->isClosed());
    EXPECT_FALSE(library.getChildFile("Nowhere.xml").exists());

    findItem("[User]")->setSelected(true, true);
    EXPECT_TRUE(page()->getOkButton().isEnabled());
    // The same message as before now saves: what differs is the state of the OK button.
    page()->handleCommandMessage(0);
    EXPECT_TRUE(page()->isClosed());
    EXPECT_TRUE(library.getChildFile("Nowhere.xml").existsAsFile());
}

TEST_F(OnScreenEditorBrowser, BrowseOkLoadsAndCancelRestoresTheBackup) {
    // What the host hears meanwhile: the program changed, never the latency
    // (a VST 2 host would hear that the inputs and outputs changed).
    struct HostDisplay : juce::AudioProcessorListener {
        void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override {
            ++updates;
            latencyChanges += details.latencyChanged ? 1 : 0;
        }
        // Atomic so that the counts stay correct if a notification comes from a thread other than
        // the test's.
        std::atomic<int> updates{0}, latencyChanges{0};
    } host;
    process->addListener(&host);
    // Removes the listener on every way out, including an ASSERT that returns early. It is
    // declared after `host` and so runs before `host` is destroyed.
    struct Detach {
        PluginProcess& process;
        juce::AudioProcessorListener& listener;
        ~Detach() { process.removeListener(&listener); }
    } detach{*process, host};

    writePreset("One.xml", "One");
    writePreset("Two.xml", "Two");
    document().getAttributes().setName("Mine");
    document().setBrowserFolderUrl("[User]");

    // Audition, then Cancel: the document comes back.
    ASSERT_TRUE(process->handleCommand(commands::kPresetBrowser, 0));
    // While browsing, OK needs a preset to be shown; opening the page is not enough.
    EXPECT_FALSE(page()->getOkButton().isEnabled());
    // This changes the live document while the page stays open. The page holds the earlier state
    // and puts it back on close(false), which is Cancel.
    page()->loadPreset("[User]/One.xml", false);
    EXPECT_EQ(document().getAttributes().getName(), "One");
    page()->close(false);
    EXPECT_EQ(document().getAttributes().getName(), "Mine");
    ASSERT_TRUE(pumpPage([&] { return page() == nullptr; }));

    // OK on a shown preset loads it, adds it to the recents and hands the
    // listing to next and previous.
    ASSERT_TRUE(process->handleCommand(commands::kPresetBrowser, 0));
    // The listing arrives through the message loop, and both files must be in it before Two can be
    // looked up.
    ASSERT_TRUE(pumpPage([&] { return page()->getPresets().size() == 2; }));
    // Looked up by URL, so the order of the listing does not matter.
    const auto two = page()->getPresets().get(page()->getPresets().indexOf("[User]/Two.xml"));
    page()->showPreset(two);
    EXPECT_TRUE(page()->getOkButton().isEnabled());
    page()->accept();
    EXPECT_EQ(document().getAttributes().getName(), "Two");
    auto* recents = process->getRecentPresets();
    // Loaded again from the settings, so the check covers what was stored and not just the list in
    // memory.
    recents->load(process->getSettings());
    EXPECT_EQ(recents->get(0), "[User]/Two.xml");
    ASSERT_TRUE(pumpPage([&] { return page() == nullptr; }));
    // The listing handed over holds One and Two, so a step from Two has to reach another preset.
    EXPECT_TRUE(process->handleCommand(commands::kNextPreset, 0));
    EXPECT_NE(document().getAttributes().getName(), "Two");

    // Escape on the page is Cancel.
    ASSERT_TRUE(process->handleCommand(commands::kPresetBrowser, 0));
    EXPECT_TRUE(page()->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_TRUE(page()->isClosed());

    // Proves that the listener did hear the changes; without this the zero for latency would mean
    // little.
    EXPECT_GT(host.updates.load(), 0);
    EXPECT_EQ(host.latencyChanges.load(), 0);
}

// A star reached the settings only when the page went: a crash or kill with
// the browser open (or closed with Cancel and kept) lost it. Each change goes
// to the settings at once and reaches the file after the settings' delay,
// the page still open.
TEST_F(OnScreenEditorBrowser, FavouritesReachTheSettingsFileAtEachChange) {
    writePreset("One.xml", "One");
    writePreset("Two.xml", "Two");
    document().setBrowserFolderUrl("[User]");
    auto* settings = process->getSettings();
    // Starts from an empty list, since the settings may still hold favourites from before this
    // test.
    GlobalSettings::setFavourites(settings, URLs());
    const auto file = GlobalSettings::defaultLocations().settingsFile;
    // Reads the file from disk on each call. A missing or unreadable file gives a text of its own,
    // so a failure shows whether the file or the entry was lacking.
    auto stored = [&file] {
        auto xml = juce::parseXML(file);
        if (xml == nullptr)
            return juce::String("(no file)");
        for (auto* value : xml->getChildWithTagNameIterator("VALUE"))
            if (value->getStringAttribute("name") == "Favourites")
                return value->getStringAttribute("val");
        return juce::String();
    };
    ASSERT_TRUE(process->handleCommand(commands::kPresetBrowser, 0));
    // The limit is far above the usual two seconds; pumpPage() returns as soon as the condition
    // holds, so it costs nothing on a fast machine.
    ASSERT_TRUE(pumpPage([&] { return page()->getPresets().size() == 2; }, 20000));
    auto& list = page()->getFoundPresetsList();
    // Both descriptors are copied out before the changes, so they stay valid if the list is
    // refreshed.
    const auto one = page()->getPresets().get(page()->getPresets().indexOf("[User]/One.xml"));
    const auto two = page()->getPresets().get(page()->getPresets().indexOf("[User]/Two.xml"));
    struct Step {
        PresetDescriptor preset;
        int item;
        const char* expected;
    };
    // The steps build on each other: One is stored, Two is added behind it, and removing One
    // leaves Two.
    for (const auto& step : {Step{one, FoundPresetsList::addFavouriteItem, "[User]/One.xml"},
                             Step{two, FoundPresetsList::addFavouriteItem, "[User]/One.xml,[User]/Two.xml"},
                             Step{one, FoundPresetsList::removeFavouriteItem, "[User]/Two.xml"}}) {
        list.selectUrl(step.preset.url);
        list.handleMenuResult(step.item, step.preset);
        // The settings in memory must change at once, before any message is handled.
        EXPECT_EQ(GlobalSettings::getFavourites(settings).toString(), step.expected);
        // The file follows after the delay, so it is polled while the loop runs.
        EXPECT_TRUE(pumpPage([&] { return stored() == step.expected; }, 30000)) << stored();
        EXPECT_FALSE(page()->isClosed());
    }
}

TEST_F(OnScreenEditorBrowser, OpeningTheBrowserAgainKeepsTheNewPage) {
    ASSERT_TRUE(process->handleCommand(commands::kPresetBrowser, 0));
    // The second command replaces the page that the first one opened.
    ASSERT_TRUE(process->handleCommand(commands::kPresetBrowser, 0));
    // Time for any late message of the first page to arrive; it must not remove its successor.
    pumpFor(100);
    ASSERT_NE(page(), nullptr);
    EXPECT_FALSE(page()->isClosed());
    // The page closed with OK goes once its message arrives, and a page
    // opened before that message stays.
    page()->close(true);
    // Opened with no pumping in between, so the close message of the old page is still waiting
    // when the new page appears.
    ASSERT_TRUE(process->handleCommand(commands::kPresetBrowser, 0));
    pumpFor(100);
    EXPECT_NE(page(), nullptr);
}

TEST_F(OnScreenEditorBrowser, ProgramModeEditsTheMidiProgramList) {
    auto* programs = process->getMidiPrograms();
    ASSERT_NE(programs, nullptr);
    // Stored before the page opens, so the page has to take it over from the processor's list.
    programs->set(5, "Five", "[Fact]/5");
    ASSERT_TRUE(process->handleCommand(commands::kProgramChangeList, 0));
    ASSERT_EQ(page()->getMode(), BrowserPage::midiMode);
    EXPECT_TRUE(page()->getOkButton().isEnabled());
    EXPECT_EQ(page()->getContents().getPanelTitle().getTitle()->getTitle(), "MIDI");
    EXPECT_TRUE(page()->isProgramLinked(5));
    page()->linkProgram("First", "[Fact]/1");  // no row selected: row 0, then row 1 selected
    EXPECT_EQ(page()->getProgramListBox()->getSelectedRow(), 1);
    // 127 is the last row. Linking normally moves the selection one row down, but here it has to
    // stay where it is.
    page()->getProgramListBox()->selectRow(127);
    page()->linkProgram("Last", "[Fact]/2");
    EXPECT_EQ(page()->getProgramListBox()->getSelectedRow(), 127);
    page()->getProgramListBox()->clearProgramLink(5);
    // Accepting carries the two new links and the removed one over to the processor's list.
    page()->accept();
    EXPECT_EQ(programs->getName(0), "First");
    EXPECT_EQ(programs->getUrl(127), "[Fact]/2");
    EXPECT_FALSE(programs->has(5));

    // The properties button switches the panel.
    ASSERT_TRUE(pumpPage([&] { return page() == nullptr; }));
    ASSERT_TRUE(process->handleCommand(commands::kProgramChangeList, 0));
    // 0 shows the preset properties in place of the program list, and the panel title follows.
    page()->getUiConfig().setShowPrograms(0);
    EXPECT_EQ(page()->getContents().getPanelTitle().getTitle()->getSubtitle(), "Properties");
}

TEST_F(OnScreenEditorBrowser, RendersTheBrowserPageInBothSchemes) {
    writePreset("Pads/Warm Pad.xml", "Warm Pad");
    writePreset("Pads/Glass.xml", "Glass");
    document().setBrowserFolderUrl("[User]/Pads");
    for (const auto& scheme : {juce::String("Light"), juce::String("Dark")}) {
        editor->getColourSchemes().selectScheme(scheme);
        for (int mode : {BrowserPage::browseMode, BrowserPage::saveMode, BrowserPage::midiMode}) {
            editor->restoreMainContent();
            ASSERT_TRUE(editor->openPresetManager(mode, nullptr));
            // The result is deliberately not asserted: a picture is taken in each mode, even if
            // the listing does not reach two presets.
            pumpPage([&] { return page()->getPresets().size() == 2; }, 2000);
            pumpFor(50);
            // Scheme and mode are part of the file name, so the six pictures do not overwrite each
            // other.
            saveRender(editor->createComponentSnapshot(editor->getLocalBounds()),
                       "browser-page-" + scheme + "-mode" + juce::String(mode));
        }
    }
}

#ifdef LYRANT_EMULATED_TIME_FACTOR
// Widens the time limit below for builds run under emulation; other builds use 1.0, the plain
// limit.
constexpr double kEmulatedTimeFactor = LYRANT_EMULATED_TIME_FACTOR;
#else
constexpr double kEmulatedTimeFactor = 1.0;
#endif

TEST_F(OnScreenEditorBrowser, OverlongNotesAreShownCutQuicklyAndSavedWhole) {
    // One word of 30,000 letters: laid out whole it took seconds.
    juce::String notes;
    // The letters run through the alphabet with no space, so the text offers no place to break a
    // line between words.
    for (int i = 0; i < 30000; ++i)
        notes << juce::String::charToString(static_cast<juce::juce_wchar>('a' + i % 26));
    PresetDescriptor preset;
    preset.url = "[User]/Long.xml";
    preset.name = "Long";
    preset.notes = notes;
    // The tags get the same text, since both fields have to be cut when shown.
    preset.tags = notes;
    for (const auto& scheme : {juce::String("Dark"), juce::String("Light")}) {
        editor->getColourSchemes().selectScheme(scheme);
        editor->restoreMainContent();
        ASSERT_TRUE(editor->openPresetManager(BrowserPage::browseMode, nullptr));
        // The folder tree lays itself out on the message loop, as it does before the page first shows.
        pumpFor(50);
        // Timing starts after the page has been built and the tree laid out, so it covers showing
        // the preset and painting the result.
        const auto start = juce::Time::getMillisecondCounterHiRes();
        page()->showPreset(preset);
        // The snapshot belongs inside the timed part because painting forces the text to be laid
        // out; saving the picture does not.
        const auto image = editor->createComponentSnapshot(editor->getLocalBounds());
        // Laid out whole it took seconds; cut, a fraction of one (ten times
        // that under the 32-bit emulator).
        EXPECT_LT(juce::Time::getMillisecondCounterHiRes() - start, 1000.0 * kEmulatedTimeFactor);
        saveRender(image, "browser-long-notes-" + scheme);
    }
    for (auto label : {"Notes", "Tags"}) {
        const auto shown = page()->getContents().getField(label)->getText();
        // The first 2000 characters are kept and a line of 37 characters follows, counting its
        // line break, which gives 2037 and stays below the limit of 2100. The number in that line
        // is the full length, not the length shown.
        EXPECT_TRUE(shown.startsWith(notes.substring(0, 2000))) << label;
        EXPECT_TRUE(shown.endsWith("\n[...] (cut: 30000 characters in all)")) << label;
        EXPECT_LT(shown.length(), 2100) << label;
    }
    // Scrolls to the closing line about the cut, so that the picture shows it.
    page()->getContents().getField("Notes")->moveCaretToEnd();
    saveRender(editor->createComponentSnapshot(editor->getLocalBounds()), "browser-long-notes-end");

    // The save page shows the document's notes cut, keeps them from being
    // edited and saves them whole.
    editor->restoreMainContent();
    document().getAttributes().setNotes(notes);
    ASSERT_TRUE(editor->openPresetManager(BrowserPage::saveMode, nullptr));
    // An edit to the cut text could not be joined to the hidden rest, so the field is locked. The
    // tags of this document are short and stay editable.
    EXPECT_TRUE(page()->getContents().getField("Notes")->isReadOnly());
    EXPECT_FALSE(page()->getContents().getField("Tags")->isReadOnly());
    findItem("[User]")->setSelected(true, true);
    page()->getContents().getField("Name")->setText("Long");
    page()->accept();
    EXPECT_TRUE(page()->isClosed());
    // Had the save read the field, the cut text would have replaced the notes. Both the document
    // and the file must hold all 30,000 letters.
    EXPECT_EQ(document().getAttributes().getNotes(), notes);
    const auto saved = juce::parseXML(library.getChildFile("Long.xml"));
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->getStringAttribute("Notes"), notes);
}

TEST_F(OnScreenEditorBrowser, AnUnreadableFolderSaysWhyInsteadOfLookingEmpty) {
    writePreset("Locked/a.xml", "a");
    writePreset("Open/b.xml", "b");
    const auto locked = library.getChildFile("Locked");
    // Without any permission bits the folder still appears in its parent's listing but cannot be
    // read. The mode is put back at the end, so that the library can be deleted.
    ASSERT_EQ(::chmod(locked.getFullPathName().toRawUTF8(), 0), 0);
    // The log is opened up to every user, as the message about the folder may be written while the
    // thread runs without root's rights.
    const auto log = logging::LogFile::getInstance()->getFile();
    ::chmod(log.getFullPathName().toRawUTF8(), 0666);
    // Root reads every folder: the folder is chosen as an ordinary user
    // would, who may pass through the folders above the library.
    struct OrdinaryUser {
        explicit OrdinaryUser(const juce::File& library) {
            // An ordinary user is already refused by the folder's mode. Nothing is changed then,
            // and the destructor has nothing to undo.
            if (::geteuid() != 0)
                return;
            // Climbs from the library towards the root, which is its own parent and so ends the
            // loop. Each folder on the way needs its search permission for the path to be
            // reachable.
            for (auto folder = library; folder != folder.getParentDirectory(); folder = folder.getParentDirectory()) {
                struct stat st {};
                const auto path = folder.getFullPathName();
                // Group too: root's groups stay with the process.
                if (::stat(path.toRawUTF8(), &st) == 0 && (st.st_mode & (S_IXGRP | S_IXOTH)) != (S_IXGRP | S_IXOTH)) {
                    ::chmod(path.toRawUTF8(), (st.st_mode & 07777) | S_IXGRP | S_IXOTH);
                    // Just the folders that were changed are noted, with their earlier mode, so
                    // the destructor restores exactly those.
                    opened.push_back({path, st.st_mode & 07777});
                }
            }
            switched = setThreadEffectiveUser(65534);
        }
        // The order matters: the thread needs root's rights back before it can restore the modes
        // of root's folders.
        ~OrdinaryUser() {
            if (switched)
                setThreadEffectiveUser(0);
            for (const auto& [path, mode] : opened)
                ::chmod(path.toRawUTF8(), mode);
        }
        // Only this thread (and the search threads it starts) changes user:
        // seteuid() would stop every thread of the process to change them
        // all, which never completes under the i386 emulator.
        static bool setThreadEffectiveUser(uid_t uid) {
#ifdef SYS_setresuid32
            // -1 leaves the real and saved ids as they are. The saved id stays root, which is what
            // allows the way back. Where this call exists it takes 32-bit ids, unlike the older
            // one of the same platform.
            return ::syscall(SYS_setresuid32, -1, uid, -1) == 0;
#else
            return ::syscall(SYS_setresuid, -1, uid, -1) == 0;
#endif
        }
        bool switched = false;
        std::vector<std::pair<juce::String, mode_t>> opened;
    };
    ASSERT_TRUE(editor->openPresetManager(BrowserPage::browseMode, nullptr));
    findItem("[User]")->setOpen(true);
    auto& views = page()->getFoundPresetsList();
    {
        // The scope must last until the search thread has ended. A thread takes over the
        // credentials of the one that starts it, so the search has to be started inside this
        // block.
        const OrdinaryUser user(library);
        findItem("[User]/Locked")->setSelected(true, true);
        EXPECT_TRUE(pumpPage([&] { return !page()->getFinder().isThreadRunning(); }));
    }
    // An empty result is the same as for an empty folder; the notice and the log line are what
    // tell the two apart.
    EXPECT_EQ(page()->getPresets().size(), 0);
    EXPECT_EQ(views.getNotice(), "This folder cannot be read: Permission denied");
    EXPECT_TRUE(log.loadFileAsString().contains("Preset folder " + locked.getFullPathName() +
                                                " cannot be read: Permission denied"));
    pumpFor(50);
    saveRender(editor->createComponentSnapshot(editor->getLocalBounds()), "browser-unreadable-folder");

    // Another folder, or a search, shows its presets without the notice.
    findItem("[User]/Open")->setSelected(true, true);
    // Checked before the new results arrive: the notice has to go with the selection and not when
    // the search ends.
    EXPECT_TRUE(views.getNotice().isEmpty());
    ASSERT_TRUE(pumpPage([&] { return page()->getPresets().size() == 1; }));
    ::chmod(locked.getFullPathName().toRawUTF8(), 0755);
}

// A folder named in Latin-1 (a disk shared with another system): opening it in
// the tree or any search crashed the program (File::isAChildOf recursed for
// ever). The tree leaves it out, searches pass it over, and the log names it
// once, its bytes escaped.
TEST_F(OnScreenEditorBrowser, AFolderNamedInLatin1IsLeftOutWithOneLineInTheLog) {
    writePreset("Good/a.xml", "a");
    // The literal is split after \xf1 because a hex escape would otherwise take the following "a"
    // as another digit. The byte F1 followed by a letter is not valid UTF-8.
    const std::string bad = library.getFullPathName().toStdString() + "/Se\xf1" "al";
    // Uses the system call with the raw bytes, because a juce::String could not carry this name
    // unchanged.
    ASSERT_EQ(::mkdir(bad.c_str(), 0755), 0);
    // A preset inside, with a name that the search for "a" below could match, so that passing the
    // folder over is really put to the test.
    std::ofstream(bad + "/FX All Effects.xml") << "<Program Version=\"6\" Application=\"Lyrant\" Name=\"b\"/>";
    const auto log = logging::LogFile::getInstance()->getFile();
    ASSERT_TRUE(editor->openPresetManager(BrowserPage::browseMode, nullptr));
    auto* user = findItem("[User]");
    ASSERT_NE(user, nullptr);
    user->setOpen(true);
    // Good is the one subfolder shown; the other is neither listed nor given a replacement name.
    ASSERT_EQ(user->getNumSubItems(), 1);
    EXPECT_EQ(dynamic_cast<PresetTreeViewItem*>(user->getSubItem(0))->getUrl(), "[User]/Good");
    auto& finder = page()->getFinder();
    user->setSelected(true, true);
    ASSERT_TRUE(pumpPage([&] { return !finder.isThreadRunning(); }, 20000));
    // Listing and searching reach the folder in different ways, so both an empty and a real search
    // are run after the folder itself was selected.
    for (const auto* words : {"", "a"}) {
        finder.search(presetfinder::FilterMode::Words, words, nullptr);
        ASSERT_TRUE(pumpPage([&] { return !finder.isThreadRunning(); }, 20000));
        pumpFor(20);
        EXPECT_GE(page()->getPresets().indexOf("[User]/Good/a.xml"), 0) << words;
    }
    const auto text = log.loadFileAsString();
    const auto line = "Not listed: " + library.getFullPathName() + "/Se\\xf1al (the name is not UTF-8";
    EXPECT_TRUE(text.contains(line)) << text;
    // The first and the last occurrence are the same, so the line was written once although the
    // tree and several searches met the folder.
    EXPECT_EQ(text.indexOf(line), text.lastIndexOf(line));
    // Removed here by its raw path, before TearDown() deletes the rest of the library through
    // juce::File.
    std::filesystem::remove_all(bad);
}

// ---- dialogs ---------------------------------------------------------------------------

namespace {

// Collects every result instead of keeping the last, so a dialog that reports twice is noticed.
struct ResultLog : ModalDialogCallback {
    void dialogClosed(int result) override { results.push_back(result); }
    std::vector<int> results;
};

// The wrapper is the direct parent of the content. The result is null when the content has no
// parent or another kind of parent.
ScaledContentComponent* wrapperOf(juce::Component* content) {
    return dynamic_cast<ScaledContentComponent*>(content->getParentComponent());
}

} // namespace

TEST_F(OnScreenEditorBrowser, NameDialogScalesAndReportsEachWayOut) {
    // The content is 340 by 96 unscaled: times 1.5 that is 510 by 144, and times 0.75 it is 255 by
    // 72.
    for (auto [scale, w, h] : {std::tuple{1.5, 510, 144}, std::tuple{0.75, 255, 72}, std::tuple{1.0, 340, 96}}) {
        // Shared with the dialog, so the results can still be read after the window has closed.
        auto log = std::make_shared<ResultLog>();
        auto* dialog = new GenericNameDialog("start", nullptr, "Name:");
        SDFModalDialogWindow::show("Name", dialog, scale, log, true, juce::DocumentWindow::closeButton);
        auto* wrapper = wrapperOf(dialog);
        ASSERT_NE(wrapper, nullptr);
        EXPECT_EQ(wrapper->getWidth(), w);
        EXPECT_EQ(wrapper->getHeight(), h);
        // The content keeps its unscaled size and layout at each scale; the wrapper alone changes
        // size.
        EXPECT_EQ(dialog->getWidth(), 340);
        EXPECT_EQ(dialog->getHeight(), 96);
        EXPECT_EQ(dialog->getEditor().getBounds(), juce::Rectangle<int>(10, 30, 320, 22));
        EXPECT_EQ(dialog->getOkButton().getBounds(), juce::Rectangle<int>(192, 62, 64, 24));
        if (scale == 1.5)
            if (auto* window = dialog->findParentComponentOfClass<SDFModalDialogWindow>())
                saveRender(window->createComponentSnapshot(window->getLocalBounds()), "name-dialog-150");
        dialog->getEditor().setText("  padded  ");
        dialog->getOkButton().triggerClick();
        // The click is handled through the message loop. After this wait `dialog` is not used
        // again, and the outcome is read from the log.
        ASSERT_TRUE(pumpPage([&] { return !log->results.empty(); }));
        EXPECT_EQ(log->results, std::vector<int>{1});
    }
    // Cancel, Escape in the editor and the close button give 0 once each.
    for (int way = 0; way < 3; ++way) {
        auto log = std::make_shared<ResultLog>();
        auto* dialog = new GenericNameDialog({}, nullptr, "Name:");
        SDFModalDialogWindow::show("Name", dialog, 1.0, log, true, juce::DocumentWindow::closeButton);
        auto* window = dialog->findParentComponentOfClass<SDFModalDialogWindow>();
        ASSERT_NE(window, nullptr);
        if (way == 0)
            dialog->getCancelButton().triggerClick();
        else if (way == 1)
            dialog->textEditorEscapeKeyPressed(dialog->getEditor());
        else
            window->closeButtonPressed();
        ASSERT_TRUE(pumpPage([&] { return !log->results.empty(); }));
        // Runs on a little after the first result, so a second one would also be in the list when
        // it is compared.
        pumpFor(20);
        EXPECT_EQ(log->results, std::vector<int>{0}) << way;
    }
}

TEST_F(OnScreenEditorBrowser, NewFolderNamesAreCheckedAndOneLevelIsCreatedInsideTheLibrary) {
    auto& fs = *process->getFileSystem();
    library.getChildFile("Taken").createDirectory();
    library.getChildFile("file.xml").replaceWithText("x");
    // Refused names give no path; "Taken" and "file.xml" exist.
    for (const char* bad : {"", "/", "\\", ",", ".", "..", "...", ".x", "a/b", "../x", "/tmp/x", "~", "~x", "a,b"})
        EXPECT_TRUE(NewFolderNameValidator::folderPath(fs, "[User]", bad).isEmpty()) << bad;
    // A new folder is possible only below a user folder, so a good name does not help with the
    // factory source. The next case has a parent URL that climbs out of the library.
    EXPECT_TRUE(NewFolderNameValidator::folderPath(fs, "[Fact]", "x").isEmpty());
    EXPECT_TRUE(NewFolderNameValidator::folderPath(fs, "[User]/../..", "x").isEmpty());
    // For a name that passes, the result is the full path of a folder that does not exist yet;
    // nothing has been created at this point.
    EXPECT_EQ(NewFolderNameValidator::folderPath(fs, "[User]/Taken", "Sub"),
              library.getChildFile("Taken/Sub").getFullPathName());

    // The validator keeps the dialog open for empty, invalid and existing
    // names.
    struct Confirm : ValidatorConfirmation {
        void confirm() override { ++count; }
        int count = 0;
    };
    NewFolderNameValidator validator("[User]", fs);
    Confirm confirm;
    for (const char* name : {"", "..", "Taken", "file.xml"})
        validator.validate(nullptr, name, confirm);
    EXPECT_EQ(confirm.count, 0);
    validator.validate(nullptr, "Fresh", confirm);
    EXPECT_EQ(confirm.count, 1);

    // Through the dialog: a name typed with spaces is created without them.
    juce::File created;
    // The callback runs after the folder has been made, so the wait below for `created` also waits
    // for the folder.
    showNewFolderDialog("[User]/Taken", fs, nullptr, 1.0, [&](const juce::File& f) { created = f; });
    auto* window = dynamic_cast<SDFModalDialogWindow*>(juce::Component::getCurrentlyModalComponent());
    ASSERT_NE(window, nullptr);
    // The dialog lies two levels down: the window holds the scaling wrapper, and the wrapper holds
    // the dialog.
    auto* dialog = dynamic_cast<GenericNameDialog*>(
        dynamic_cast<ScaledContentComponent*>(window->getContentComponent())->getContent());
    ASSERT_NE(dialog, nullptr);
    dialog->getEditor().setText("  New One ");
    dialog->textEditorReturnKeyPressed(dialog->getEditor());
    ASSERT_TRUE(pumpPage([&] { return created != juce::File(); }));
    EXPECT_EQ(created, library.getChildFile("Taken/New One"));
    EXPECT_TRUE(created.isDirectory());
    // Clears away what may still be modal, because the browser command further down is refused
    // while a modal component is open.
    EditorServices::cancelModalComponents();
    pumpFor(50);

    // From the tree's menu: the folder shows under its parent at once.
    ASSERT_TRUE(process->handleCommand(commands::kPresetBrowser, 0));
    auto* user = findItem("[User]");
    ASSERT_NE(user, nullptr);
    // Takes the same path as choosing the item in the folder's menu, without opening a popup.
    user->handleMenuResult(PresetTreeViewItem::newFolderItem);
    window = dynamic_cast<SDFModalDialogWindow*>(juce::Component::getCurrentlyModalComponent());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->getName(), "New Folder Name");
    dialog = dynamic_cast<GenericNameDialog*>(
        dynamic_cast<ScaledContentComponent*>(window->getContentComponent())->getContent());
    dialog->getEditor().setText("Made");
    dialog->getOkButton().triggerClick();
    // Waits for the tree and not for the disk, so the item must appear without the test reopening
    // its parent.
    ASSERT_TRUE(pumpPage([&] { return findItem("[User]/Made") != nullptr; }));
    EXPECT_TRUE(library.getChildFile("Made").isDirectory());
}

TEST_F(OnScreenEditorBrowser, AboutBoxNamesTheWrapperByItsEnumerator) {
    using W = juce::AudioProcessor::WrapperType;
    EXPECT_EQ(AboutDialogComponent::wrapperName(W::wrapperType_VST), "VST");
    EXPECT_EQ(AboutDialogComponent::wrapperName(W::wrapperType_Standalone), "standalone application");
    EXPECT_EQ(AboutDialogComponent::wrapperName(W::wrapperType_AAX), "AAX");
    EXPECT_EQ(AboutDialogComponent::wrapperName(W::wrapperType_Undefined), "undefined");
    // Numbers outside the enumeration are accepted and named like the undefined wrapper.
    EXPECT_EQ(AboutDialogComponent::wrapperName(99), "undefined");

    // The second argument is the version of the audio engine, which appears in the third line of
    // the text.
    AboutDialogComponent about(W::wrapperType_Standalone, "2.0.5");
    const auto text = about.getText().getText();
    EXPECT_TRUE(text.startsWith("Version 1.15.2\nInterface engine 3.2.1 \nAudio engine 2.0.5\nPlatform x86 "));
    EXPECT_TRUE(text.contains(" standalone application\nBuild time: "));
    // The credits name the licence the program is under.
    EXPECT_TRUE(text.contains("Copyright (c) Orvane Audio. Licensed under the GNU GPL, version 3 or later."));
    EXPECT_FALSE(text.contains("All rights reserved"));
    EXPECT_EQ(about.getWidth(), 400);
    EXPECT_EQ(about.getHeight(), 300);
    const int logoHeight = about.getLogo()->getHeight();
    EXPECT_LE(logoHeight, 64);  // the text keeps its room whatever the logo's shape
    // The text starts 30 below the logo and ends at 290 in a box 300 high, since (logo + 30) +
    // (260 - logo) = 290. With the logo at its limit of 64, 196 pixels of text remain.
    EXPECT_EQ(about.getText().getBounds(), juce::Rectangle<int>(4, logoHeight + 30, 396, 260 - logoHeight));

    ASSERT_TRUE(process->handleCommand(commands::kAbout, 0));
    auto* window = dynamic_cast<SDFModalDialogWindow*>(juce::Component::getCurrentlyModalComponent());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->getName(), "About Lyrant");
    auto* shown = dynamic_cast<AboutDialogComponent*>(
        dynamic_cast<ScaledContentComponent*>(window->getContentComponent())->getContent());
    ASSERT_NE(shown, nullptr);
    saveRender(window->createComponentSnapshot(window->getLocalBounds()), "about-box");
    // A single click on the box closes it; the 1 near the end is the number of clicks.
    shown->mouseUp(juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f,
                                    0.0f, shown, shown, juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(),
                                    1, false));
    // The modal state ends through the message loop, so it has to be awaited.
    EXPECT_TRUE(pumpPage([] { return juce::Component::getNumCurrentlyModalComponents() == 0; }));
}

TEST_F(OnScreenEditorBrowser, SplitterPositionLastsForTheProcessButNotInTheSettings) {
    ASSERT_TRUE(process->handleCommand(commands::kPresetBrowser, 0));
    auto& lists = page()->getContents().getLists();
    lists.getLayout().setPosition(260);
    // Applies the position to the layout, which may limit it to the room there is.
    lists.resized();
    // The applied value is read back and used for the comparison, because it need not be exactly
    // 260.
    const int position = lists.getLayout().getPosition();
    // Drops this page, so the next one has to get the position from somewhere that outlives a
    // page.
    editor->restoreMainContent();
    ASSERT_TRUE(process->handleCommand(commands::kPresetBrowser, 0));
    EXPECT_EQ(page()->getContents().getLists().getLayout().getPosition(), position);
    // All settings values are joined and searched for the digits, so the position would be found
    // under whatever key it was stored.
    EXPECT_FALSE(process->getSettings()->getAllProperties().getAllValues().joinIntoString(",").contains("260"));
}

TEST_F(OnScreenEditorBrowser, ClosingTheEditorWithAnAuditionOpenRestoresTheDocument) {
    writePreset("One.xml", "One");
    document().getAttributes().setName("Mine");
    ASSERT_TRUE(process->handleCommand(commands::kPresetBrowser, 0));
    page()->loadPreset("[User]/One.xml", false);
    EXPECT_EQ(document().getAttributes().getName(), "One");
    // No Cancel is pressed here: tearing down the editor, and the page in it, has to undo the
    // audition.
    delete process->getActiveEditor();
    EXPECT_EQ(document().getAttributes().getName(), "Mine");
    // `editor` pointed to the deleted one, so it is replaced by a new editor of the same
    // processor.
    editor = dynamic_cast<UIEditor*>(process->createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
}

// The search field never shows a search that the list does not apply:
// choosing a source in the tree empties it (the text stayed and no longer
// filtered); clicking the selected source, or Return in the emptied field,
// lists that source again.
TEST_F(OnScreenEditorBrowser, ChoosingASourceEndsTheSearchAndEmptiesTheField) {
    using Kind = presetfinder::FindPresets::RequestKind;
    ASSERT_TRUE(editor->openPresetManager(BrowserPage::browseMode, nullptr));
    auto& finder = page()->getFinder();
    auto* field = page()->getSearchField();
    ASSERT_NE(field, nullptr);
    // Types the text with its change notification and presses Return, then checks that a search
    // for it is under way. Each case below starts from this state.
    auto searchFor = [&](const juce::String& text) {
        field->getEditor().setText(text, true);
        page()->searchReturnKeyPressed(field);
        EXPECT_EQ(finder.getRequestKind(), Kind::Search) << text;
        EXPECT_EQ(finder.getWords(), juce::StringArray(text));
    };
    // The three signs of a plain source listing: a folder request, an empty field and a page that
    // no longer counts as showing a search.
    auto listsUser = [&](const char* how) {
        EXPECT_EQ(finder.getRequestKind(), Kind::Folder) << how;
        EXPECT_EQ(field->getText(), "") << how;
        EXPECT_FALSE(page()->isSearchShown()) << how;
    };
    auto* user = findItem("[User]");
    ASSERT_NE(user, nullptr);

    searchFor("bass");
    user->setSelected(true, true);
    listsUser("another source chosen");

    searchFor("pad");
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent click(juce::Desktop::getInstance().getMainMouseSource(), {},
                                 juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), 0.0f, 0.0f, 0.0f, 0.0f,
                                 0.0f, page(), page(), now, {}, now, 1, false);
    // The source is still selected from the step before, so selecting it again would change
    // nothing. A click on it has its own handler, which has to end the search.
    user->itemClicked(click);
    listsUser("the selected source clicked");

    searchFor("lead");
    // Emptying the field is not what is checked here; the source is expected back after the Return
    // that follows.
    field->getEditor().setText({}, true);
    page()->searchReturnKeyPressed(field);
    listsUser("Return in the emptied field");
}
