/*
 * Checks the preset list view from outside: a shared found list is filled and broadcast, a view is
 * made on it, and the tests act on the table inside the view while a recorder notes what the
 * view's listeners are told. Sorting reaches the table through the message loop, so a test pumps
 * messages between setting a sort order and reading rows. Selections are compared by url or name,
 * since row numbers change with the order. The rules for names, sorting and drag text are tested
 * first, without a view.
 */
#include "BrowserTestSupport.h"
#include "ViewRecorder.h"

#include "browser/views/PresetView.h"

#include <gtest/gtest.h>

using namespace browser_test;

namespace {

PresetDescriptor preset(const juce::String& url, const juce::String& name, int source = UserProgramFile,
                        bool inBank = false, bool userFile = true, juce::int64 time = 0,
                        const juce::String& author = {}) {
    PresetDescriptor d;
    d.url = url;
    d.folderUrl = filesystem::getFolderUrl(url);
    // Where no folder url comes back, the bracketed root stands in: it is six characters in the
    // urls used here, so "[Fact]/3" gives "[Fact]".
    if (d.folderUrl.isEmpty())
        d.folderUrl = url.substring(0, 6);
    d.name = name;
    d.source = source;
    d.inBank = inBank;
    d.userFile = userFile;
    d.modified = juce::Time(time);
    d.author = author;
    return d;
}

// Looks only at the view's direct children and returns null when none of them is a table.
juce::TableListBox* tableOf(PresetView& view) {
    for (auto* child : view.getChildren())
        if (auto* table = dynamic_cast<juce::TableListBox*>(child))
            return table;
    return nullptr;
}

using Recorder = ViewRecorder;

// A found list of five presets in arrival order.
class Views : public ::testing::Test {
protected:
    Views() {
        // Arrival order gives the row numbers while nothing is sorted: beta 0, Alpha 1, Pad 2,
        // Gamma 3, delta 4. The mixed capitals make a case-sensitive sort show up, as it would put
        // Gamma and Pad before beta.
        const PresetDescriptor list[] = {
            preset("[Fact]/3", "beta", FactoryProgram, false, false, 0, "Zed"),
            preset("[User]/Warm.xml", "Alpha", UserProgramFile, false, true, 2000, "ann"),
            preset("[UsFb]/Set.fxb/2", "Pad", FxbBankProgram, true, true, 1000, "Bob"),
            preset("[BkCk]/1", "Gamma", HostBankProgram, true, false),
            preset("[UsBk]/B/Mine.xml/1", "delta", UserBankProgram, true, true, 3000),
        };
        presets.append(std::begin(list), std::end(list));
        presets.broadcast();
    }
    presetfinder::Presets presets;
    URLs favourites{"[User]/Warm.xml"};
    keyboard::Shortcuts shortcuts;
    juce::PropertySet settings;
};

} // namespace

TEST(PresetViewRules, DisplayNamesSortOrderAndDragData) {
    EXPECT_EQ(getDisplayName(preset("[UsFb]/a.fxb/1", "Pad", FxbBankProgram, true)), "Pad (fxb)");
    EXPECT_EQ(getDisplayName(preset("[UsBk]/a.xml/1", "Pad", UserBankProgram, true)), "Pad (xml bank)");
    EXPECT_EQ(getDisplayName(preset("[BkCk]/1", "Pad", HostBankProgram, true)), "Pad (bank)");
    EXPECT_EQ(getDisplayName(preset("[User]/Pad.xml", "Pad")), "Pad");
    // The suffix follows the source and not the url: this one lies in an .fxb path but gets none.
    EXPECT_EQ(getDisplayName(preset("[UsFb]/a.fxb/0", "Pad", FxpProgram, false)), "Pad");

    const auto alpha = preset("[User]/a.xml", "Alpha", UserProgramFile, false, true, 5, "b");
    const auto beta = preset("[User]/b.xml", "beta", UserProgramFile, false, true, 9, "A");
    const auto factory = preset("[Fact]/1", "Zed", FactoryProgram, false, false);
    struct Case {
        const PresetDescriptor &a, &b;
        int column;
        bool forwards, before;
    };
    // Column 1 compares names, 2 authors and 3 modification times; columns 0 and 4 put neither
    // preset first. In column 3 the factory preset comes after the user's file forwards, although
    // its time 0 is less than 5, so it is not ranked by time alone. Backwards swaps the two.
    for (const auto& c : {Case{alpha, beta, 1, true, true}, Case{beta, alpha, 1, true, false},
                          Case{beta, alpha, 1, false, true}, Case{alpha, beta, 2, true, false},
                          Case{alpha, beta, 2, false, true}, Case{alpha, beta, 3, true, true},
                          Case{beta, alpha, 3, false, true}, Case{alpha, factory, 3, true, true},
                          Case{factory, alpha, 3, true, false}, Case{factory, alpha, 3, false, true},
                          Case{alpha, factory, 3, false, false}, Case{alpha, beta, 0, true, false},
                          Case{alpha, beta, 4, true, false}})
        EXPECT_EQ(presetComesBefore(c.a, c.b, c.column, c.forwards), c.before)
            << c.a.name << " " << c.b.name << " column " << c.column << (c.forwards ? " forwards" : " backwards");

    EXPECT_EQ(makeDragDescription({}).toString(), "");
    const auto warm = preset("[User]/Warm.xml", "Warm");
    // The first line is the folder of the first preset, followed by a url line and an action line
    // for each preset. A user's program file is moved, while factory and bank programs are copied,
    // even when the bank is a user file.
    EXPECT_EQ(makeDragDescription({&warm}).toString(), "[User]\n[User]/Warm.xml\nmove\n");
    const auto fact = preset("[Fact]/3", "Three", FactoryProgram, false, false);
    const auto bank = preset("[UsBk]/B/m.xml/2", "Two", UserBankProgram, true);
    EXPECT_EQ(makeDragDescription({&fact, &bank}).toString(), "[Fact]\n[Fact]/3\ncopy\n[UsBk]/B/m.xml/2\ncopy\n");
    EXPECT_EQ(dragBadgeText({&bank}), "Two");
    // One dragged preset shows its name, several show how many there are.
    EXPECT_EQ(dragBadgeText({&fact, &bank, &warm}), "3");
}

TEST_F(Views, ListSelectsSortsAndDragsInDisplayOrder) {
    auto view = makePresetView(true, presets, favourites, shortcuts, &settings);
    view->setSize(600, 200);
    Recorder recorder;
    view->addListener(&recorder);
    auto* table = tableOf(*view);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->getNumRows(), 5);

    // The user's selection notifies; selectPresets does not.
    table->selectRow(1);
    EXPECT_EQ(recorder.calls, juce::StringArray{"select [User]/Warm.xml"});
    // The urls are given in the opposite order to the rows, and one matches nothing: the selection
    // is read back in row order and the unknown url is passed over.
    view->selectPresets({"[BkCk]/1", "[Fact]/3", "[none]"});
    EXPECT_EQ(recorder.calls.size(), 1);
    ASSERT_EQ(view->getNumSelected(), 2);
    EXPECT_EQ(view->getSelectedPreset(0).url, "[Fact]/3");
    EXPECT_EQ(view->getSelectedPreset(1).url, "[BkCk]/1");

    // Sorting by name keeps the same presets selected.
    table->getHeader().setSortColumnId(1, true);
    // The table header reports a new sort order asynchronously. The condition is never true, so
    // this simply runs the message loop for the 50 ms in which the rows get sorted.
    pumpMessagesUntil([] { return false; }, 50);
    juce::StringArray names;
    for (int row = 0; row < table->getNumRows(); ++row) {
        // The last argument deselects the other rows, so index 0 is the preset of this row.
        table->selectRow(row, false, true);
        names.add(view->getSelectedPreset(0).name);
    }
    EXPECT_EQ(names, (juce::StringArray{"Alpha", "beta", "delta", "Gamma", "Pad"}));
    // The loop above left only the last row selected, so the pair has to be selected again before
    // the order is reversed.
    view->selectPresets({"[BkCk]/1", "[Fact]/3"});
    table->getHeader().setSortColumnId(1, false);
    pumpMessagesUntil([] { return false; }, 50);
    ASSERT_EQ(view->getNumSelected(), 2);
    EXPECT_EQ(view->getSelectedPreset(0).url, "[BkCk]/1"); // Gamma before beta backwards
    EXPECT_EQ(view->getSelectedPreset(1).url, "[Fact]/3");

    // Drag text follows the display order; the found list growing keeps the
    // selection.
    juce::SparseSet<int> rows;
    // Range ends are exclusive, so each row becomes a range of one: rows 1 (Gamma) and 3 (beta)
    // give 1 to 2 and 3 to 4.
    for (int i = 0; i < table->getNumSelectedRows(); ++i)
        rows.addRange({table->getSelectedRow(i), table->getSelectedRow(i) + 1});
    EXPECT_EQ(table->getModel()->getDragSourceDescription(rows).toString(),
              "[BkCk]\n[BkCk]/1\ncopy\n[Fact]/3\ncopy\n");
    const PresetDescriptor extra[] = {preset("[User]/Zero.xml", "Aaa")};
    presets.append(std::begin(extra), std::end(extra));
    presets.broadcast();
    EXPECT_EQ(table->getNumRows(), 6);
    EXPECT_EQ(view->getNumSelected(), 2);

    // Return and Delete reach the listeners.
    table->getModel()->returnKeyPressed(0);
    table->getModel()->deleteKeyPressed(0);
    EXPECT_TRUE(recorder.calls.contains("return"));
    EXPECT_TRUE(recorder.calls.contains("delete"));
    // The recorder is a local declared after the view and would be destroyed first, so it is taken
    // off the view while both exist.
    view->removeListener(&recorder);

    // The column layout and sort order survive the view.
    view.reset();
    EXPECT_TRUE(settings.getValue("PresetBrowserListView").isNotEmpty());
    // Nothing sets a sort order on this second view, so what the header reports can only come from
    // the settings the first view left behind.
    auto again = makePresetView(true, presets, favourites, shortcuts, &settings);
    pumpMessagesUntil([] { return false; }, 50);
    auto* table2 = tableOf(*again);
    EXPECT_EQ(table2->getHeader().getSortColumnId(), 1);
    EXPECT_FALSE(table2->getHeader().isSortedForwards());
    table2->selectRow(0);
    EXPECT_EQ(again->getSelectedPreset(0).name, "Pad"); // names backwards
}

// The remover is registered first and, when called, takes both the other listener and itself off
// the view. The second must not be called in the same notification, although it was registered
// when that began.
TEST_F(Views, ListenersRemovedDuringANotificationAreSkipped) {
    auto view = makePresetView(true, presets, favourites, shortcuts, nullptr);
    struct Remover : Recorder {
        PresetView* view = nullptr;
        Recorder* other = nullptr;
        void selectionChanged(PresetView* v, const PresetDescriptor& p) override {
            Recorder::selectionChanged(v, p);
            view->removeListener(other);
            view->removeListener(this);
        }
    } remover;
    Recorder second;
    remover.view = view.get();
    remover.other = &second;
    view->addListener(&remover);
    view->addListener(&second);
    tableOf(*view)->selectRow(2);
    EXPECT_EQ(remover.calls.size(), 1);
    EXPECT_EQ(second.calls.size(), 0);
    // A different row makes a real selection change, which would reach the remover again if it
    // were still registered.
    tableOf(*view)->selectRow(3);
    EXPECT_EQ(remover.calls.size(), 1);
}

TEST_F(Views, RenderTheList) {
    auto view = makePresetView(true, presets, favourites, shortcuts, nullptr);
    // The view needs a size before the snapshot, because its local bounds are the area drawn. Only
    // the saved file's existence is checked, not the picture.
    view->setSize(560, 160);
    view->selectPresets({"[User]/Warm.xml", "[BkCk]/1"});
    const auto image = view->createComponentSnapshot(view->getLocalBounds());
    const auto file = saveRender(image, "preset-list");
    EXPECT_TRUE(file.existsAsFile());
}

// When the row count drops below a selected row, JUCE's list box tells its model that the
// selection changed. The view must not pass that on to its listeners as if the user had chosen the
// remaining preset.
TEST_F(Views, ShrinkingTheFoundListSelectsNothingOnTheUsersBehalf) {
    auto view = makePresetView(true, presets, favourites, shortcuts, nullptr);
    Recorder recorder;
    view->addListener(&recorder);
    auto* table = tableOf(*view);
    table->selectRow(1);
    // Adds row 4 to the selection instead of replacing row 1.
    table->selectRow(4, false, false);
    // Drops the calls made by the two selections above, so that whatever is recorded from here on
    // comes from the removal.
    recorder.calls.clear();
    presets.removeAt(4);
    presets.broadcast();
    EXPECT_TRUE(recorder.calls.isEmpty());
    ASSERT_EQ(view->getNumSelected(), 1);
    EXPECT_EQ(view->getSelectedPreset(0).url, "[User]/Warm.xml");
    view->removeListener(&recorder);
}
