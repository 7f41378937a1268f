// A user preset picked again on screen after the host restored a state: a
// knob turned, the host's state taken and set again (a new instance, or the
// same one; the header then shows the preset's name with the modified mark
// the state keeps), and the same preset chosen once more: by a click on its tile in the
// browser page, by Return on its tile (selected when the page opens on the
// folder last used) and by the wheel over the header's name (next, in a
// folder holding only it). Its values must come back, loaded once. Clicks,
// keys and the wheel go through the editor's window peer, as from the X
// server. Runs under xvfb-run with the other OnScreenEditor* suites.
#include "browser/panes/PresetManagerComponent.h"
#include "core/files/FileSystem.h"
#include "core/files/LogFile.h"
#include "core/plugin/PluginCore.h"
#include "core/plugin/UserInterfaceHooks.h"
#include "core/presets/DocumentState.h"
#include "editor/UIEditor.h"
#include "ensemble/PluginProcess.h"
#include "toolkit/controls/RotaryBase.h"
#include "toolkit/lists/TiledList.h"
#include "toolkit/status/ProgramNameComponent.h"

#include <gtest/gtest.h>
#include "tests/support/MessageLoop.h"
#include "tests/support/RenderFile.h"

#include <functional>
#include <memory>

namespace {

using ensemble::Configuration;
using ensemble::PluginProcess;

constexpr int kChorusRate = 67;  // a knob of both configurations
constexpr const char* kUrl = "[User]/Pads/Warm.xml";

bool waitUntil(const std::function<bool()>& done, int timeoutMs = 3000) {
    return test_support::pumpMessagesUntil(done, timeoutMs);
}

template <typename T>
T* findInside(juce::Component* root, const std::function<bool(T&)>& wanted = {}) {
    for (auto* child : root->getChildren()) {
        if (auto* t = dynamic_cast<T*>(child); t != nullptr && (!wanted || wanted(*t)))
            return t;
        if (auto* found = findInside<T>(child, wanted))
            return found;
    }
    return nullptr;
}

int occurrences(const juce::String& text, const juce::String& part) {
    int n = 0;
    for (int at = text.indexOf(part); at >= 0; at = text.indexOf(at + part.length(), part))
        ++n;
    return n;
}

class OnScreenEditorPresetPick : public ::testing::Test {
protected:
    static void SetUpTestSuite() { editor::installEditor(); }

    void SetUp() override {
        open(nullptr);
        library = filesystem::toFile(process->getFileSystem()->getFolder("Presets"));
        ASSERT_TRUE(library.isDirectory());
        // The only preset of its folder: next wraps round to it.
        auto file = library.getChildFile("Pads/Warm.xml");
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE(file.replaceWithText("<Program Version=\"6\" Application=\"Lyrant\" Name=\"Warm\"><Parameters " +
                                         process->getIdentifier(kChorusRate) + "=\"0.25\"/></Program>"));
    }
    void TearDown() override {
        close();
        library.deleteRecursively();
    }

    // A new instance, as a host makes one when it opens a project, given
    // `state` (when not null) before its editor opens.
    void open(const juce::MemoryBlock* state) {
        process = std::make_unique<PluginProcess>(Configuration::Instrument);
        if (state != nullptr)
            process->setStateInformation(state->getData(), static_cast<int>(state->getSize()));
        editor = dynamic_cast<UIEditor*>(process->createEditorIfNeeded());
        ASSERT_NE(editor, nullptr);
        editor->addToDesktop(0);
        editor->setVisible(true);
        ASSERT_TRUE(waitUntil([&] { return editor->getPeer() != nullptr && editor->isShowing(); }));
    }
    void close() {
        if (process == nullptr)
            return;
        EditorServices::cancelModalComponents();
        test_support::settleMessages(20);
        delete process->getActiveEditor();
        process.reset();
    }

    juce::ComponentPeer& peer() { return *editor->getPeer(); }
    juce::Point<float> centreOf(juce::Component& c, juce::Rectangle<int> area) {
        return editor->getLocalArea(&c, area).getCentre().toFloat();
    }
    // A left click, later than any click before (never a double click).
    void click(juce::Point<float> at) {
        time += 1000;
        using Type = juce::MouseInputSource::InputSourceType;
        peer().handleMouseEvent(Type::mouse, at, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier),
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                time);
        peer().handleMouseEvent(Type::mouse, at, {}, juce::MouseInputSource::defaultPressure,
                                juce::MouseInputSource::defaultOrientation, time + 1);
    }
    void wheel(juce::Point<float> at, float deltaY) {
        time += 1000;
        juce::MouseWheelDetails w{};
        w.deltaY = deltaY;
        peer().handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at, {},
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                time);
        peer().handleMouseWheel(juce::MouseInputSource::InputSourceType::mouse, at, time + 1, w);
    }

    float chorusRate() const { return process->getValue(kChorusRate); }
    // The header's name as drawn, once the editor has shown `expected`
    // (or a while has passed).
    juce::String headerName(const juce::String& expected) {
        waitUntil([&] { return editor->getProgramName()->getProgramName() == expected; }, 2000);
        return editor->getProgramName()->getProgramName();
    }
    int loadsLogged() const {
        return occurrences(logging::LogFile::defaultLocation().loadFileAsString(), juce::String("Loading preset from ") + kUrl);
    }

    // Opens the browser page by a click on the header's name and shows the
    // preset's folder; its tiles once listed.
    TiledList* browseWarmFolder() {
        click(centreOf(*editor->getProgramName(), editor->getProgramName()->getLocalBounds()));
        auto* page = editor->getPresetManager();
        EXPECT_NE(page, nullptr) << "the header's name opens no browser page";
        if (page == nullptr)
            return nullptr;
        if (page->getSelectedFolderUrl() != "[User]/Pads") {
            juce::StringArray path;
            filesystem::splitUrl("[User]/Pads", path);
            page->getContents().getLists().getRootItem().selectPath(path, 0);
        }
        auto* tiles = findInside<TiledList>(&page->getFoundPresetsList());
        EXPECT_NE(tiles, nullptr);
        if (tiles == nullptr || !waitUntil([&] { return page->getPresets().size() == 1; }))
            return nullptr;
        return tiles;
    }
    juce::Point<float> tileCentre(TiledList& tiles, int index) {
        return centreOf(tiles.getContent(), tiles.getTileBounds(index));
    }

    std::unique_ptr<PluginProcess> process;
    UIEditor* editor = nullptr;
    juce::File library;
    juce::int64 time = juce::Time::currentTimeMillis();
};

} // namespace

// The road as filed: loaded from the browser, a knob turned, the host's state
// taken and set again (the project reopened in a new instance, or restored
// in this one); then the same preset picked again.
TEST_F(OnScreenEditorPresetPick, APresetPickedAgainAfterAHostStateBringsItsValuesBack) {
    struct Road {
        const char* name;
        bool reopened;  // else the state is set on the instance that gave it
        std::function<void()> pick;
    };
    const Road roads[] = {
        {"a click on its tile", true, [this] {
             auto* tiles = browseWarmFolder();
             ASSERT_NE(tiles, nullptr);
             click(tileCentre(*tiles, 0));
             click(centreOf(editor->getPresetManager()->getOkButton(),
                            editor->getPresetManager()->getOkButton().getLocalBounds()));
         }},
        {"the wheel over the header's name (next, the folder's only preset)", true, [this] {
             wheel(centreOf(*editor->getProgramName(), editor->getProgramName()->getLocalBounds()), -1.0f);
         }},
        // The page opens on the folder last used, the document's tile selected.
        {"Return on its selected tile", false, [this] {
             auto* tiles = browseWarmFolder();
             ASSERT_NE(tiles, nullptr);
             ASSERT_TRUE(waitUntil([&] { return tiles->isSelected(0); }));
             ASSERT_TRUE(waitUntil([&] {
                 editor->toFront(true);
                 tiles->grabKeyboardFocus();
                 return tiles->hasKeyboardFocus(true);
             }));
             peer().handleKeyPress(juce::KeyPress(juce::KeyPress::returnKey));
         }},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        // Loaded from the browser page, then a knob turned by the wheel.
        process->setStateToDefault();
        auto* tiles = browseWarmFolder();
        ASSERT_NE(tiles, nullptr);
        click(tileCentre(*tiles, 0));
        click(centreOf(editor->getPresetManager()->getOkButton(), editor->getPresetManager()->getOkButton().getLocalBounds()));
        ASSERT_TRUE(waitUntil([&] { return editor->getPresetManager() == nullptr; }));
        ASSERT_EQ(process->getDocumentState()->getAttributes().getUrl(), kUrl);
        const float fromFile = chorusRate();
        ASSERT_NEAR(fromFile, 0.25f, 1e-6f);
        auto* knob = findInside<RotaryBase>(editor->getBody(), [](RotaryBase& r) {
            return r.getParameterIndex() == kChorusRate && r.isShowing();
        });
        ASSERT_NE(knob, nullptr);
        wheel(centreOf(*knob, knob->getKnobBounds()), 0.5f);
        const float edited = chorusRate();
        ASSERT_NE(edited, fromFile);
        EXPECT_EQ(headerName("Warm*"), "Warm*");

        // The host saves its project and restores it.
        juce::MemoryBlock state;
        process->getStateInformation(state);
        if (road.reopened) {
            close();
            open(&state);
        } else {
            process->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        }
        EXPECT_EQ(chorusRate(), edited);
        EXPECT_EQ(headerName("Warm*"), "Warm*");  // the state keeps the mark of the edited sound

        const int loadsBefore = loadsLogged();
        road.pick();
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_TRUE(waitUntil([&] { return editor->getPresetManager() == nullptr; }));
        EXPECT_EQ(chorusRate(), fromFile);
        EXPECT_EQ(headerName("Warm"), "Warm");
        EXPECT_EQ(loadsLogged(), loadsBefore + 1);  // once: OK after the click loads nothing more

        // Picked once more with nothing changed since: nothing happens.
        road.pick();
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_TRUE(waitUntil([&] { return editor->getPresetManager() == nullptr; }));
        EXPECT_EQ(loadsLogged(), loadsBefore + 1);
    }
    test_support::savePng(editor->createComponentSnapshot(editor->getLocalBounds()),
                          juce::File(LYRANT_EDITOR_RENDER_DIR), "preset-picked-again");
}
