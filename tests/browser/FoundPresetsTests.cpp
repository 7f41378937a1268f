/*
 * Drives the pane of found presets against real files in a temporary library, while the page, the
 * alerts and the process starter are doubles that note what they are asked. The fixture runs a
 * search to its end before it makes the pane, so tests start from a settled list. A test then
 * selects presets, calls the pane's handlers and compares the noted texts in order; deletions are
 * also checked on disk and in the settings. The on-screen variant sends mouse and key events
 * through a desktop window. The last test starts real processes and uses no pane.
 */
#include "BrowserTestSupport.h"

#include "browser/panes/FoundPresetsList.h"
#include "core/files/SettingsFile.h"
#include "core/presets/FactoryPresets.h"
#include "core/presets/FxpImport.h"
#include "toolkit/lookandfeel/SDFLookAndFeel.h"

#include <gtest/gtest.h>

using namespace browser_test;

namespace {

// Turns a request of the pane into one line of text in calls, so a test can compare the requests
// and their order and see that nothing else was asked. Tests set mode directly to move between
// browse, save and MIDI behaviour, and clear calls before the step they look at.
struct PageDouble : BrowserPage {
    explicit PageDouble(const filesystem::FileSystem& fs) : fs(fs) {}
    int getMode() const override { return mode; }
    URLs& getFavourites() override { return favourites; }
    void favouritesChanged() override { calls.add("favourites " + favourites.toString()); }
    const filesystem::FileSystem& getFileSystem() const override { return fs; }
    void loadPreset(const juce::String& url, bool addToRecent) override {
        calls.add("load " + url + (addToRecent ? " recent" : " audition"));
    }
    void showPreset(const PresetDescriptor& p) override { calls.add("show " + p.url); }
    void clearProperties() override { calls.add("clear properties"); }
    void setPresetName(const juce::String& name) override { calls.add("name " + name); }
    void setPresetLoaded() override { calls.add("loaded"); }
    void close(bool ok) override { calls.add(ok ? "close ok" : "close cancel"); }
    void save() override { calls.add("save"); }
    void linkProgram(const juce::String& name, const juce::String& url) override {
        calls.add("link " + name + " " + url);
    }

    const filesystem::FileSystem& fs;
    int mode = browseMode;
    URLs favourites;
    juce::StringArray calls;
};

// Records the questions and keeps the callback to answer it.
struct FakeAlerts : BrowserAlerts {
    void showYesNo(juce::MessageBoxIconType, const juce::String& text, PopupAlertDialogCallback* callback,
                   juce::Component*) override {
        questions.add(text);
        // Takes ownership of the callback; a second question before the first is answered would
        // delete the first one's callback.
        pending.reset(callback);
    }
    void showMessage(juce::MessageBoxIconType, const juce::String& text, juce::Component*) override {
        messages.add(text);
    }
    void answer(int result) {
        ASSERT_NE(pending, nullptr);
        // Moved out first, so a callback that asks another question fills pending anew instead of
        // deleting itself while it runs.
        auto callback = std::move(pending);
        callback->alertClosed(result);
    }
    juce::StringArray questions, messages;
    std::unique_ptr<PopupAlertDialogCallback> pending;
};

juce::MouseEvent mouseEvent(juce::Component& c, juce::ModifierKeys mods, int clicks) {
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {5.0f, 5.0f}, mods, 0.0f, 0.0f, 0.0f,
                            0.0f, 0.0f, &c, &c, juce::Time::getCurrentTime(), {5.0f, 5.0f},
                            juce::Time::getCurrentTime(), clicks, false);
}

// Flattens a menu to one text per entry, the item ID before the label, so a single comparison
// covers IDs, labels, order and separators.
juce::StringArray menuTexts(const juce::PopupMenu& menu) {
    juce::StringArray texts;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();) {
        const auto& item = it.getItem();
        texts.add(item.isSeparator ? juce::String("--") : juce::String(item.itemID) + " " + item.text);
    }
    return texts;
}

// The four files written here and the two factory programs make the six presets the tests count
// on. Members are built in the order declared: page keeps a reference to lib.fileSystem, so lib
// has to come first, and list comes last because it works on presets, page, settings and
// shortcuts.
class FoundPresets : public ::testing::Test {
protected:
    FoundPresets() {
        shortcuts.addCommand("edit--delete", "Delete", {juce::KeyPress(juce::KeyPress::deleteKey)},
                             shortcuts.addCategory("Edit"), 0);
        lib.write("Warm.xml", programText("Warm"));
        lib.write("Cold.xml", programText("Cold"));
        // A single program in an .fxb is listed as number 0, [UsFb]/Set.fxb/0, whereas the
        // programs of a bank count from 1.
        lib.write("Set.fxb", chunkFile(programText("Solo"), presetfiles::kFxbChunkOffset));
        lib.write("Banks/Mine.xml", bankText({"One"}));
        // The finder is needed only here, as what it found stays in presets. Its thread needs the
        // message thread to hand results over, so messages have to be dispatched while it works.
        presetfinder::FindPresets finder(presets, &settings, factory, lib.fileSystem);
        finder.search(presetfinder::FilterMode::Words, "", nullptr);
        pumpMessagesUntil([&] { return !finder.isThreadRunning(); }, 20000);
        // The condition never holds, so this dispatches for the full 20 ms and lets in messages
        // still queued when the thread ended.
        pumpMessagesUntil([] { return false; }, 20);
        list = std::make_unique<FoundPresetsList>(presets, page, &settings, true, shortcuts, 1);
        list->setAlerts(&alerts);
        list->setSize(500, 300);
        // Notes the command and claims success; no program starts and the exit callback is never
        // called.
        list->setProcessStarter([this](const juce::StringArray& args, std::function<void(int)>) {
            started.add(args.joinIntoString("|"));
            return true;
        });
    }
    ~FoundPresets() override { list.reset(); }

    // Selects without a word to the page, unlike table().selectRow(), which counts as the user's
    // choice and auditions.
    void select(std::vector<juce::String> urls) { list->getView().selectPresets(urls); }
    // The table is a direct child of the view, so this works only while the pane shows its table.
    // With the grid up it throws, as a function that returns a reference cannot use ASSERT.
    juce::TableListBox& table() {
        for (auto* child : list->getView().getChildren())
            if (auto* t = dynamic_cast<juce::TableListBox*>(child))
                return *t;
        throw std::runtime_error("no table");
    }
    // The URL has to be listed. The reference points into presets, so tests that go on to change
    // presets copy the descriptor first.
    const PresetDescriptor& found(const juce::String& url) { return presets.get(presets.indexOf(url)); }

    Library lib;
    juce::PropertySet settings;
    FactoryPresets factory{juce::String("<Bank><Program Name=\"F1\"/><Program Name=\"F2\"/></Bank>")};
    presetfinder::Presets presets;
    keyboard::Shortcuts shortcuts;
    PageDouble page{lib.fileSystem};
    FakeAlerts alerts;
    juce::StringArray started;
    std::unique_ptr<FoundPresetsList> list;
};

} // namespace

TEST_F(FoundPresets, SelectingAuditionsAndDoubleClickOrReturnLoadsAndCloses) {
    ASSERT_EQ(presets.size(), 6);
    const int row = presets.indexOf("[User]/Warm.xml");
    table().selectRow(row);
    EXPECT_EQ(page.calls, (juce::StringArray{"show [User]/Warm.xml", "load [User]/Warm.xml audition"}));

    page.calls.clear();
    list->presetDoubleClicked(&list->getView(), found("[User]/Cold.xml"),
                              mouseEvent(*list, juce::ModifierKeys::rightButtonModifier, 2));
    EXPECT_TRUE(page.calls.isEmpty());
    list->presetDoubleClicked(&list->getView(), found("[User]/Cold.xml"),
                              mouseEvent(*list, juce::ModifierKeys::leftButtonModifier, 2));
    EXPECT_EQ(page.calls, (juce::StringArray{"load [User]/Cold.xml recent", "loaded", "close ok"}));

    page.calls.clear();
    list->clearSelection();
    list->returnKeyPressed(&list->getView());
    EXPECT_TRUE(page.calls.isEmpty());
    // Return loads one preset of a multiple selection, the first in found order: here [Fact]/2, at
    // index 1.
    select({"[Fact]/2", "[User]/Warm.xml"});
    list->returnKeyPressed(&list->getView());
    EXPECT_EQ(page.calls, (juce::StringArray{"load [Fact]/2 recent", "loaded", "close ok"}));

    // Save mode takes names and saves; the program list links.
    page.mode = BrowserPage::saveMode;
    page.calls.clear();
    // In save mode a selection only fills in the name; neither "show" nor an audition is recorded.
    table().selectRow(row);
    list->returnKeyPressed(&list->getView());
    list->presetDoubleClicked(&list->getView(), found("[User]/Cold.xml"),
                              mouseEvent(*list, juce::ModifierKeys::leftButtonModifier, 2));
    EXPECT_EQ(page.calls, (juce::StringArray{"name Warm", "save", "name Cold", "save"}));
    page.mode = BrowserPage::midiMode;
    page.calls.clear();
    list->presetDoubleClicked(&list->getView(), found("[Fact]/1"),
                              mouseEvent(*list, juce::ModifierKeys::leftButtonModifier, 2));
    EXPECT_EQ(page.calls, juce::StringArray{"link F1 [Fact]/1"});
}

TEST_F(FoundPresets, MenuFavouritesDefaultAndShowDirectory) {
    EXPECT_EQ(menuTexts(list->createMenu(found("[User]/Warm.xml"))),
              (juce::StringArray{"3 Add to Favourites", "1 Set as Default", "--", "2 Delete", "--",
                                 "5 Show Directory"}));
    EXPECT_EQ(menuTexts(list->createMenu(found("[UsBk]/Banks/Mine.xml/1"))),
              (juce::StringArray{"3 Add to Favourites", "1 Set as Default"}));

    select({"[Fact]/1", "[User]/Warm.xml", "[UsFb]/Set.fxb/0"});
    // The favourite items act on the whole selection, not just on the preset the menu was opened
    // for: one call with [Fact]/1 adds three.
    list->handleMenuResult(FoundPresetsList::addFavouriteItem, found("[Fact]/1"));
    EXPECT_EQ(page.favourites.size(), 3);
    // [Fact]/1 is a favourite now, which turns item 3 into item 4. A factory program can be
    // deleted but has no file of its own, hence Delete without Show Directory.
    EXPECT_EQ(menuTexts(list->createMenu(found("[Fact]/1"))),
              (juce::StringArray{"4 Remove from Favourites", "1 Set as Default", "--", "2 Delete"}));
    select({"[Fact]/1"});
    list->handleMenuResult(FoundPresetsList::removeFavouriteItem, found("[Fact]/1"));
    EXPECT_EQ(page.favourites.toString(), "[User]/Warm.xml,[UsFb]/Set.fxb/0");
    // Each change reaches the page, which writes the settings.
    juce::StringArray told;
    for (const auto& call : page.calls)
        if (call.startsWith("favourites"))
            told.add(call);
    EXPECT_EQ(told.joinIntoString(" | "), "favourites [Fact]/1,[User]/Warm.xml,[UsFb]/Set.fxb/0 | "
                                          "favourites [User]/Warm.xml,[UsFb]/Set.fxb/0");

    // The default follows the preset handed in, not the selection, which is still [Fact]/1.
    list->handleMenuResult(FoundPresetsList::setAsDefaultItem, found("[Fact]/2"));
    EXPECT_EQ(GlobalSettings::getDefaultPreset(&settings), "[Fact]/2");

    list->handleMenuResult(FoundPresetsList::showDirectoryItem, found("[User]/Warm.xml"));
    EXPECT_EQ(started, juce::StringArray{"xdg-open|" + lib.presets().getFullPathName()});
    // Only user files that exist, never a path outside the library.
    list->showPresetFile("[User]/../../outside.xml");
    list->showPresetFile("[User]/Gone.xml");
    list->showPresetFile("[Fact]/1");
    EXPECT_EQ(started.size(), 1);
}

TEST_F(FoundPresets, DeletingAsksFirstAndRemovesOnlyListedFiles) {
    page.favourites.add("[Fact]/1");
    page.favourites.add("[User]/Warm.xml");
    // A bank program is asked about like any other, yet a yes (1) removes nothing and just drops
    // the selection.
    select({"[UsBk]/Banks/Mine.xml/1"});
    list->deleteSelectedPresets();
    EXPECT_EQ(alerts.questions, juce::StringArray{"Are you sure you want to remove the selected preset?"});
    alerts.answer(1);
    EXPECT_EQ(presets.size(), 6); // bank programs are never deleted
    EXPECT_EQ(list->getView().getNumSelected(), 0);

    select({"[Fact]/1", "[User]/Warm.xml", "[UsFb]/Set.fxb/0"});
    ASSERT_EQ(list->getView().getNumSelected(), 3) << table().getNumRows();
    list->deleteSelectedPresets();
    EXPECT_EQ(alerts.questions[1], "Are you sure you want to remove the selected presets?");
    // A no (0) must leave the selection as well as the files, since the next call deletes the same
    // three presets without selecting them again.
    alerts.answer(0);
    EXPECT_EQ(presets.size(), 6);
    EXPECT_TRUE(lib.presets().getChildFile("Warm.xml").existsAsFile());

    list->deleteSelectedPresets();
    page.calls.clear();
    alerts.answer(1);
    // The properties no longer show a preset that went (they showed it on).
    EXPECT_TRUE(page.calls.contains("clear properties")) << page.calls.joinIntoString(" | ");
    EXPECT_EQ(presets.indexOf("[Fact]/1"), -1);
    EXPECT_EQ(presets.indexOf("[User]/Warm.xml"), -1);
    EXPECT_EQ(presets.indexOf("[UsFb]/Set.fxb/0"), -1);
    EXPECT_FALSE(lib.presets().getChildFile("Warm.xml").exists());
    EXPECT_FALSE(lib.presets().getChildFile("Set.fxb").exists());
    // A factory program has no file to remove; its URL goes into a list in the settings, and
    // searches leave out what is listed there.
    EXPECT_TRUE(GlobalSettings::getDeletedFactoryPresets(&settings).contains("[Fact]/1"));
    EXPECT_TRUE(page.favourites.isEmpty());
    // and the page hears of it, so the settings lose the stars too
    EXPECT_TRUE(page.calls.contains("favourites ")) << page.calls.joinIntoString(" | ");
    EXPECT_TRUE(alerts.messages.isEmpty());

    // Traversal URLs and presets no longer listed are left alone; a file that
    // cannot be removed is reported and stays listed.
    const auto victim = lib.home.folder().getChildFile("victim.xml");
    ASSERT_TRUE(victim.replaceWithText(programText("Victim")));
    // A folder under a preset's file name stands in for a file that cannot be deleted.
    ASSERT_TRUE(lib.presets().getChildFile("Dir.xml").createDirectory());
    PresetDescriptor traversal = found("[User]/Cold.xml");
    traversal.url = "[User]/../../victim.xml";
    PresetDescriptor folder = traversal;
    folder.url = "[User]/Dir.xml";
    folder.name = "Dir";
    const PresetDescriptor extra[] = {traversal, folder};
    presets.append(std::begin(extra), std::end(extra));
    PresetDescriptor unlisted = found("[User]/Cold.xml");
    // Taken off the list while the file remains: deletePresets goes by what presets holds, so
    // Cold.xml survives although its descriptor is passed.
    presets.removeAt(presets.indexOf("[User]/Cold.xml"));
    list->deletePresets({traversal, folder, unlisted});
    EXPECT_TRUE(victim.existsAsFile());
    EXPECT_TRUE(lib.presets().getChildFile("Cold.xml").existsAsFile());
    EXPECT_TRUE(lib.presets().getChildFile("Dir.xml").isDirectory());
    // Only the folder is named: passing over the other two is not a failure to report.
    EXPECT_EQ(alerts.messages, juce::StringArray{"The following files could not be deleted:\nDir.xml\n"});
    EXPECT_GE(presets.indexOf("[User]/Dir.xml"), 0);
}

TEST_F(FoundPresets, SwitchingViewsKeepsTheSelectionAndPendingUrlsWaitForTheSearch) {
    select({"[Fact]/2", "[User]/Cold.xml"});
    list->setViewMode(0);
    list->setViewMode(1);
    EXPECT_EQ(list->getSelectedNamesAndUrls(),
              (std::vector<std::pair<juce::String, juce::String>>{{"F2", "[Fact]/2"}, {"Cold", "[User]/Cold.xml"}}));

    // Nothing is listed under this URL yet; the pane remembers it until a broadcast announces a
    // list that holds it.
    list->selectUrl("[User]/Later.xml");
    PresetDescriptor later = found("[User]/Cold.xml");
    later.url = "[User]/Later.xml";
    later.name = "Later";
    presets.append(&later, &later + 1);
    // Tells the pane that presets changed; the remembered URL then replaces the two presets
    // selected before.
    presets.broadcast();
    ASSERT_EQ(list->getView().getNumSelected(), 1);
    EXPECT_EQ(list->getView().getSelectedPreset(0).url, "[User]/Later.xml");
}

namespace {

// The pane in a borderless desktop window, driven through the window's peer.
class OnScreenFoundPresets : public FoundPresets {
protected:
    OnScreenFoundPresets() {
        SDFLookAndFeel::makeDefault();
        window.setSize(500, 220);
        window.setOpaque(true);
        window.addAndMakeVisible(*list);
        list->setBounds(window.getLocalBounds());
        window.addToDesktop(0);
        window.setVisible(true);
    }
    ~OnScreenFoundPresets() override {
        // The window shows the list without owning it and, as a member of this class, is destroyed
        // before the base's members. Detaching first lets the list go while the window still
        // exists.
        window.removeAllChildren();
        list.reset();
    }

    // Sends a press and a release at pos, relative to the window, then a move to the corner
    // stamped a second later, so the pointer does not stay on the clicked row or tile.
    void click(juce::Point<int> pos) {
        auto* peer = window.getPeer();
        ASSERT_NE(peer, nullptr);
        const auto t = juce::Time::currentTimeMillis();
        for (auto mods : {juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), juce::ModifierKeys()})
            peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, pos.toFloat(), mods,
                                   juce::MouseInputSource::defaultPressure,
                                   juce::MouseInputSource::defaultOrientation, t);
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, {1.0f, 1.0f}, juce::ModifierKeys(),
                               juce::MouseInputSource::defaultPressure,
                               juce::MouseInputSource::defaultOrientation, t + 1000);
    }

    juce::Component window;
};

} // namespace

TEST_F(OnScreenFoundPresets, ClickAuditionsReturnLoadsAndPictures) {
    ASSERT_TRUE(pumpMessagesUntil([&] { return window.getPeer() != nullptr && window.isShowing(); }, 5000));
    page.favourites.add("[User]/Warm.xml");
    // Row 1 of the table (below the header) is the second found preset.
    const int rowY = table().getHeaderHeight() + 22 + 11;
    click({60, rowY});
    EXPECT_EQ(page.calls, (juce::StringArray{"show [Fact]/2", "load [Fact]/2 audition"}));
    ASSERT_TRUE(pumpMessagesUntil(
        [&] {
            // Focus is asked for again on every round, since the window system may grant it late
            // or ignore a request made too early.
            window.toFront(true);
            table().grabKeyboardFocus();
            return table().hasKeyboardFocus(true);
        },
        5000));
    page.calls.clear();
    window.getPeer()->handleKeyPress(juce::KeyPress(juce::KeyPress::returnKey));
    EXPECT_EQ(page.calls, (juce::StringArray{"load [Fact]/2 recent", "loaded", "close ok"}));

    select({"[Fact]/2", "[User]/Warm.xml"});
    pumpMessagesUntil([] { return false; }, 50);
    // The picture is for looking at: the test checks that the file was written, not what it shows.
    EXPECT_TRUE(saveRender(window.createComponentSnapshot(window.getLocalBounds()), "found-presets-list").exists());

    // The grid keeps the selection; a click on a tile auditions it.
    list->setViewMode(0);
    EXPECT_EQ(list->getView().getNumSelected(), 2);
    page.calls.clear();
    click({200, 11}); // the second tile of the first row
    EXPECT_EQ(page.calls, (juce::StringArray{"show [Fact]/2", "load [Fact]/2 audition"}));
    select({"[Fact]/2", "[User]/Warm.xml"});
    pumpMessagesUntil([] { return false; }, 50);
    EXPECT_TRUE(saveRender(window.createComponentSnapshot(window.getLocalBounds()), "found-presets-grid").exists());
}

// The starter behind "Show Directory": a program that is not there is
// reported at once (under an emulator only later, ending with 127), one that
// ends with a failure (xdg-open finding no file manager ends with 3) later on
// the message thread, one that succeeds never.
TEST(ShowFolder, TheStarterReportsWhatCannotStartAndWhatFails) {
    // Only failures are reported, so 0 can mean that no report has come yet.
    int missingWith = 0;
    // The random part keeps the name from matching an installed program. False means the start
    // failed at once and there is nothing to wait for; true means the callback has to bring 127.
    if (startDetachedProcess({"lyrant-no-such-program-" + juce::Uuid().toString()},
                             [&](int status) { missingWith = status; })) {
        EXPECT_TRUE(pumpMessagesUntil([&] { return missingWith != 0; }, 20000));
        EXPECT_EQ(missingWith, 127);
    }
    int failedWith = 0;
    bool succeededReported = false;
    // Started before the failing one, whose sleep of 0.2 seconds leaves time for a wrong report of
    // success to arrive first.
    ASSERT_TRUE(startDetachedProcess({"sh", "-c", "exit 0"}, [&](int) { succeededReported = true; }));
    ASSERT_TRUE(startDetachedProcess({"sh", "-c", "sleep 0.2; exit 3"}, [&](int status) { failedWith = status; }));
    EXPECT_TRUE(pumpMessagesUntil([&] { return failedWith != 0; }, 20000));
    EXPECT_EQ(failedWith, 3);
    EXPECT_FALSE(succeededReported);
}
