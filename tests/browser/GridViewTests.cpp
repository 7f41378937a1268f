/*
 * Checks the grid form of the preset view on a hand-made found list, without a search or a window
 * on screen. The fixture fills presets and broadcasts; a test then makes the view and drives it
 * either through PresetView or through the TiledList inside it. The difference matters to
 * listeners: a selection made through the view stays silent, one made in the grid itself is
 * reported.
 */
#include "BrowserTestSupport.h"
#include "ViewRecorder.h"

#include "browser/views/PresetView.h"
#include "toolkit/lists/TiledList.h"

#include <gtest/gtest.h>

using namespace browser_test;

namespace {

// folderUrl gets just the root, which is enough here: [UsFb]/Set.fxb/1 lands in [User]. Whatever
// is not under [Fact] counts as a user file.
PresetDescriptor tile(const juce::String& url, const juce::String& name, int source = UserProgramFile,
                      bool inBank = false) {
    PresetDescriptor d;
    d.url = url;
    d.folderUrl = url.startsWith("[Fact]") ? juce::String("[Fact]") : juce::String("[User]");
    d.name = name;
    d.source = source;
    d.inBank = inBank;
    d.userFile = !url.startsWith("[Fact]");
    return d;
}

TiledList* gridOf(PresetView& view) {
    for (auto* child : view.getChildren())
        if (auto* list = dynamic_cast<TiledList*>(child))
            return list;
    return nullptr;
}

using Selections = ViewRecorder;

// Indices run from 0 and factory URLs from 1, so [Fact]/2 is index 1; Warm.xml is index 30 and
// Pad, the last, index 31.
class Grid : public ::testing::Test {
protected:
    Grid() {
        std::vector<PresetDescriptor> list;
        for (int i = 1; i <= 30; ++i)
            list.push_back(tile("[Fact]/" + juce::String(i), "Factory " + juce::String(i), FactoryProgram));
        list.push_back(tile("[User]/Warm.xml", "Warm"));
        list.push_back(tile("[UsFb]/Set.fxb/1", "Pad", FxbBankProgram, true));
        presets.append(list.data(), list.data() + list.size());
        presets.broadcast();
    }
    presetfinder::Presets presets;
    URLs favourites{"[User]/Warm.xml"};
    keyboard::Shortcuts shortcuts;
};

} // namespace

TEST_F(Grid, SelectsInFoundOrderAndDragsTheSelectedTiles) {
    auto view = makePresetView(false, presets, favourites, shortcuts, nullptr);
    auto* grid = gridOf(*view);
    ASSERT_NE(grid, nullptr);
    Selections listener;
    view->addListener(&listener);

    // A showRow before the grid has a size waits for it.
    view->showRow(30);
    // Two columns put the 32 tiles in 16 rows with index 30 in the last, so showing it has to
    // scroll this short view.
    view->setSize(320, 66);
    EXPECT_EQ(grid->getNumColumns(), 2);
    EXPECT_GT(grid->getViewport().getViewPositionY(), 0);

    // Asked for out of order and with an unknown URL, the selection still comes back in found
    // order and without the unknown one.
    view->selectPresets({"[UsFb]/Set.fxb/1", "[Fact]/2", "[none]"});
    EXPECT_TRUE(listener.calls.isEmpty());
    ASSERT_EQ(view->getNumSelected(), 2);
    EXPECT_EQ(view->getSelectedPreset(0).url, "[Fact]/2");
    EXPECT_EQ(view->getSelectedPreset(1).url, "[UsFb]/Set.fxb/1");

    std::set<int> selected{1, 31};
    // One text carries the whole drag: a folder URL first, then for each tile its URL and the word
    // copy, one per line.
    EXPECT_EQ(grid->getModel().getDragSourceDescription(selected).toString(),
              "[Fact]\n[Fact]/2\ncopy\n[UsFb]/Set.fxb/1\ncopy\n");
    EXPECT_EQ(grid->getModel().getDragSourceDescription({}).toString(), "");
    EXPECT_TRUE(grid->getModel().createDragImage(selected).isValid());

    // The user's selection reports the anchor's preset.
    grid->getSelection().selectOnly(30);
    EXPECT_EQ(listener.calls, juce::StringArray{"select [User]/Warm.xml"});
    view->clearSelection();
    EXPECT_EQ(view->getNumSelected(), 0);

    // Tiles that go leave the selection without a notification.
    grid->getSelection().selectOnly(5);
    grid->addToSelection(31, true);
    listener.calls.clear();
    presets.removeAt(31);
    presets.broadcast();
    EXPECT_TRUE(listener.calls.isEmpty());
    EXPECT_EQ(view->getNumSelected(), 1);
    const auto pad = tile("[UsFb]/Set.fxb/1", "Pad", FxbBankProgram, true);
    presets.append(&pad, &pad + 1);
    presets.broadcast();

    // A shrinking found list drops selected tiles that are gone.
    view->selectPresets({"[UsFb]/Set.fxb/1"});
    presets.removeAt(31);
    presets.broadcast();
    EXPECT_EQ(view->getNumSelected(), 0);
    // The listener was declared after the view and is destroyed before it, so it has to be taken
    // off here.
    view->removeListener(&listener);
}

TEST_F(Grid, RenderTheGrid) {
    auto view = makePresetView(false, presets, favourites, shortcuts, nullptr);
    view->setSize(480, 150);
    view->selectPresets({"[Fact]/2", "[User]/Warm.xml"});
    view->showRow(30);
    const auto file = saveRender(view->createComponentSnapshot(view->getLocalBounds()), "preset-grid");
    EXPECT_TRUE(file.existsAsFile());
    // Tiles narrower than 31 pixels show only the icon.
    view->setSize(40, 60);
    EXPECT_TRUE(saveRender(view->createComponentSnapshot(view->getLocalBounds()), "preset-grid-narrow").exists());
}
