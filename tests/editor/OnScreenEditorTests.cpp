// The editor frame over the real processors of both configurations, with
// the message loop pumped by hand. Runs under xvfb-run (see CMakeLists.txt).
#include "core/parameters/Broadcaster.h"
#include "core/plugin/PluginCore.h"
#include "core/presets/DocumentState.h"
#include "core/parameters/UndoableActions.h"
#include "editor/EditorScale.h"
#include "editor/Preferences.h"
#include "editor/ProductWidgets.h"
#include "editor/UIEditor.h"
#include "ensemble/PluginProcess.h"
#include "CommandRecordingProcess.h"
#include "toolkit/status/FooterStatus.h"
#include "toolkit/status/ProgramNameComponent.h"
#include "toolkit/widgets/Widget.h"

#include <gtest/gtest.h>
#include "tests/support/MessageLoop.h"
#include "tests/support/RenderFile.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <thread>

namespace {

using ensemble::Configuration;
using ensemble::PluginProcess;

// Hands the predicate on to the shared message pump. The one caller in this group of tests takes a
// false result as "the thing never came up in time" and skips, so the result must not be ignored.
bool editorPumpUntil(const std::function<bool()>& done, int timeoutMs) {
    return test_support::pumpMessagesUntil(done, timeoutMs);
}

// Pictures land in the directory the build passes in as LYRANT_EDITOR_RENDER_DIR. The name carries
// no extension here.
void saveEditorRender(const juce::Image& image, const juce::String& name) {
    test_support::savePng(image, juce::File(LYRANT_EDITOR_RENDER_DIR), name);
}

// A control bound to one parameter that records what it is told.
class ProbeWidget : public Widget, public UsesParameters {
public:
    // Keeps only the last report but counts them all, so a test can tell one report from a
    // repeated one.
    void parameterChanged(int index, float value) override {
        lastIndex = index;
        lastValue = value;
        ++calls;
    }
    // Both start values lie outside what a parameter can report (an index from 0, a value from 0
    // to 1), so a probe that was never told cannot pass for one that was.
    int lastIndex = -1;
    float lastValue = -1.0f;
    int calls = 0;
};

// Holds no process itself: each test makes its own, opens an editor on it and closes that editor
// before the process goes out of scope. The order matters, because the editor works on the process
// until it is deleted.
class OnScreenEditor : public ::testing::Test {
protected:
    // Runs once per suite, ahead of the first open(), which expects the created editor to be a
    // UIEditor.
    static void SetUpTestSuite() { editor::installEditor(); }

    std::unique_ptr<PluginProcess> makeProcess(Configuration c) { return std::make_unique<PluginProcess>(c); }

    // JUCE hands back the active editor while there is one, so a test that wants a newly built
    // editor has to call close() first. A failed cast is reported here, but the null still reaches
    // the caller.
    static UIEditor* open(PluginProcess& p) {
        auto* e = dynamic_cast<UIEditor*>(p.createEditorIfNeeded());
        EXPECT_NE(e, nullptr);
        return e;
    }
    // Deleting the editor is what closing the window amounts to. Pointers to it or to anything in
    // it are dead afterwards and have to be fetched again from the next open().
    static void close(PluginProcess& p) { delete p.getActiveEditor(); }
    // Reached through the process and not the editor, so a test can still read after close() what
    // the editor left in the settings.
    static juce::PropertySet& settings(PluginProcess& p) { return *p.getSettings(); }
};

} // namespace

// With no stored scale the editor opens at scale 1, where the window and its content have the same
// bounds.
TEST_F(OnScreenEditor, OpensAtTheBaseSizeOfEachConfiguration) {
    for (auto [c, w, h] : {std::tuple{Configuration::Effect, 818, 420}, std::tuple{Configuration::Instrument, 1014, 796}}) {
        auto p = makeProcess(c);
        ASSERT_NE(p->getSettings(), nullptr);
        // Each configuration stores its scale under its own key. The key is removed so that a size
        // stored earlier cannot decide the opening size.
        settings(*p).removeValue(c == Configuration::Effect ? "FxUiScale" : "UiScale");
        auto* e = open(*p);
        EXPECT_EQ(e->getWidth(), w);
        EXPECT_EQ(e->getHeight(), h);
        EXPECT_EQ(e->getScale(), 1.0);
        EXPECT_EQ(e->getContent().getBounds(), juce::Rectangle<int>(0, 0, w, h));
        close(*p);
    }
}

TEST_F(OnScreenEditor, ScaleFollowsTheWidthAndReopensAtTheSavedSize) {
    auto p = makeProcess(Configuration::Effect);
    auto* e = open(*p);
    // The scale is width / 818, held between 0.5 and 4: 409 gives 0.5, 300 would give about 0.37
    // and is raised to 0.5, and 3272 gives exactly 4.
    for (auto [width, scale] : {std::pair{818, 1.0}, std::pair{409, 0.5}, std::pair{300, 0.5}, std::pair{3272, 4.0}}) {
        e->setSize(width, width * 420 / 818);
        EXPECT_EQ(e->getScale(), scale) << width;
        // The setting follows each resize at once, while the editor is still open.
        EXPECT_EQ(settings(*p).getDoubleValue("FxUiScale"), scale) << width;
    }
    // 1227 / 818 = 1.5 and 420 x 1.5 = 630, so this size has an exact scale and can be compared
    // without rounding after the reopening.
    e->setSize(1227, 630);
    EXPECT_EQ(e->getScale(), 1.5);
    close(*p);
    e = open(*p);
    EXPECT_EQ(e->getWidth(), 1227);
    EXPECT_EQ(e->getHeight(), 630);
    close(*p);
}

// A window keeps its size however often it is reopened: every zoom step of
// the options menu, and widths the resize corner reaches, in both
// configurations. A scale stored as a rounded-down quotient used to lose a
// pixel of width per opening.
TEST_F(OnScreenEditor, ZoomStepsAndDraggedSizesReopenAtTheSameSize) {
    for (auto c : {Configuration::Effect, Configuration::Instrument}) {
        const int baseWidth = c == Configuration::Effect ? 818 : 1014;
        auto p = makeProcess(c);
        auto sizeOf = [](juce::Component* e) { return std::pair{e->getWidth(), e->getHeight()}; };
        // Item 6 is 100%; items 7 to 22 run from 50% to 200% in steps of ten. Item 9, for
        // instance, is 0.5 + 2 x 0.1 = 0.7.
        for (int item = 6; item <= 22; ++item) {
            auto* e = open(*p);
            EditorBase::optionsMenuItemChosen(item, e);
            const auto chosen = sizeOf(e);
            const double scale = e->getScale();
            const double step = item == 6 ? 1.0 : 0.5 + (item - 7) * 0.1;
            // A step larger than the screen holds stops at the largest that fits.
            const bool fits = step <= e->getMaxScale();
            // A step too large for the screen is not refused: the scale ends at the editor's own
            // maximum, so the expectation adapts to the display the test runs on.
            EXPECT_DOUBLE_EQ(scale, fits ? step : e->getMaxScale()) << item;
            // The Appearance page shows the step chosen ("70%", not "69%").
            if (fits) {
                EXPECT_EQ(MagnificationPercent::instance().toText(scale),
                          juce::String(item == 6 ? 100 : 50 + 10 * (item - 7)) + "%") << item;
            }
            // The size is scale x base size, truncated.
            const std::map<std::pair<Configuration, int>, std::pair<int, int>> known{
                {{Configuration::Effect, 6}, {818, 420}},       {{Configuration::Effect, 9}, {572, 294}},
                {{Configuration::Effect, 15}, {1063, 546}},     {{Configuration::Effect, 17}, {1227, 630}},
                {{Configuration::Instrument, 6}, {1014, 796}},  {{Configuration::Instrument, 11}, {912, 716}},
                {{Configuration::Instrument, 14}, {1216, 955}}, {{Configuration::Instrument, 8}, {608, 477}}};
            // Literal sizes for a few steps, to check the truncation independently of the code
            // under test: 818 x 0.7 = 572.6 gives 572, and 1014 x 0.9 = 912.6 gives 912. They
            // presume a screen that holds the largest of them.
            if (const auto it = known.find({c, item}); it != known.end()) {
                EXPECT_EQ(chosen, it->second) << item;
            }
            // Every opening is compared with the size first chosen and not with the opening before
            // it, so a loss of a single pixel per round cannot slip through.
            for (int reopen = 1; reopen <= 5; ++reopen) {
                close(*p);
                // The old pointer died with close(), so e has to be replaced before it is
                // measured.
                e = open(*p);
                EXPECT_EQ(sizeOf(e), chosen) << "item " << item << ", opening " << reopen;
                EXPECT_DOUBLE_EQ(e->getScale(), scale) << "item " << item << ", opening " << reopen;
            }
            close(*p);
        }

        // Dragged sizes, through the resize corner's constrainer: the stored
        // scale gives the same size back at every restore, and a few of them
        // through real reopenings.
        auto* e = open(*p);
        // The constrainer is reached through this editor, so it must be fetched again after each
        // reopening, as the end of the loop does.
        auto* constrainer = e->getResizeConstrainer();
        ASSERT_NE(constrainer, nullptr);
        // As far as the resize corner goes: the largest size that fits the screen.
        const int widest = std::min(2 * baseWidth, constrainer->getMaximumWidth());
        EXPECT_EQ(constrainer->getMaximumWidth(),
                  editor::sizeForScale(e->getMaxScale(), baseWidth, e->getBaseHeight()).x);
        // Starts at half the base width, the smallest scale allowed, and goes up in threes: 409,
        // 412, 415 and so on for the effect.
        for (int width = baseWidth / 2; width <= widest; width += 3) {
            // Only the last flag is set, so this acts as a drag of the right edge. The height
            // passed in is the old one; the constrainer works out the one that belongs to the new
            // width.
            constrainer->setBoundsForComponent(e, {0, 0, width, e->getHeight()}, false, false, false, true);
            const auto dragged = sizeOf(e);
            // The width must come through untouched, or the rest of the loop would be checking
            // some other size than the one asked for.
            ASSERT_EQ(dragged.first, width);
            for (int restore = 1; restore <= 5; ++restore) {
                // Sizes the window from the stored scale without building a new editor, which is
                // cheap enough to do at every width.
                e->restoreScale();
                ASSERT_EQ(sizeOf(e), dragged) << "width " << width << ", restore " << restore;
            }
            // Real reopenings are slower, so only widths divisible by 61 get them: 427, 610, 793
            // and so on for the effect.
            if (width % 61 == 0) {
                for (int reopen = 1; reopen <= 5; ++reopen) {
                    close(*p);
                    e = open(*p);
                    ASSERT_EQ(sizeOf(e), dragged) << "width " << width << ", opening " << reopen;
                }
                constrainer = e->getResizeConstrainer();
            }
        }
        close(*p);
    }
}

TEST_F(OnScreenEditor, DamagedStoredScalesAreClampedBeforeSizing) {
    struct Case {
        const char* stored;
        int width, height;
    };
    auto p = makeProcess(Configuration::Instrument);
    // 0 x 0: the largest size that fits the screen.
    for (const auto& c : {Case{"0", 507, 398}, Case{"-3", 507, 398}, Case{"1e6", 0, 0}, Case{"nan", 1014, 796},
                          Case{"abc", 1014, 796}, Case{"0.75", 760, 597}}) {
        settings(*p).setValue("UiScale", c.stored);
        auto* e = open(*p);
        // The upper limit depends on the display, so the size expected for "1e6" is computed from
        // the editor's own maximum.
        const auto largest = editor::sizeForScale(e->getMaxScale(), 1014, 796);
        EXPECT_EQ(e->getWidth(), c.width > 0 ? c.width : largest.x) << c.stored;
        EXPECT_EQ(e->getHeight(), c.height > 0 ? c.height : largest.y) << c.stored;
        EXPECT_GE(e->getScale(), 0.5);
        EXPECT_LE(e->getScale(), 4.0);
        // A typed scale goes through the same clamp.
        e->setScale(std::numeric_limits<double>::quiet_NaN());
        // Not-a-number falls back to scale 1, whatever size the window was opened at.
        EXPECT_EQ(e->getWidth(), 1014);
        close(*p);
    }
}

// Child bounds are given in base coordinates and the zoom is applied outside them, so header and
// footer report the same rectangles at single and double size. Only the area converted to window
// coordinates grows.
TEST_F(OnScreenEditor, HeaderAndFooterKeepTheirBasePlaceAtEveryWidth) {
    for (auto c : {Configuration::Effect, Configuration::Instrument}) {
        auto p = makeProcess(c);
        auto* e = open(*p);
        const int w = e->getBaseWidth(), h = e->getBaseHeight();
        for (int scaleFactor : {1, 2}) {
            e->setSize(w * scaleFactor, h * scaleFactor);
            EXPECT_EQ(e->getHeader()->getBounds(), juce::Rectangle<int>(0, 0, w, 50));
            ASSERT_NE(e->getFooter(), nullptr);
            EXPECT_EQ(e->getFooter()->getBounds(), juce::Rectangle<int>(1, h - 24, w - 2, 24));
            // On the window the header spans the whole width.
            const auto onWindow = e->getLocalArea(e->getHeader(), e->getHeader()->getLocalBounds());
            EXPECT_EQ(onWindow, juce::Rectangle<int>(0, 0, w * scaleFactor, 50 * scaleFactor));
        }
        // Footer, from the right: MIDI light, CPU meter 31 pixels from the
        // edge, and in the instrument the voice meter before it; no tempo
        // display in a plug-in.
        const int f = w - 2;
        ASSERT_NE(e->getMidiIndicator(), nullptr);
        // Positions are relative to the footer, which is two pixels narrower than the window. In
        // the effect that is 816: the light starts at 786 and the CPU meter spans 723 to 785, one
        // pixel short of it.
        EXPECT_EQ(e->getMidiIndicator()->getBounds(), juce::Rectangle<int>(f - 30, 0, 22, 22));
        EXPECT_EQ(e->getCpuMeter()->getBounds(), juce::Rectangle<int>(f - 31 - 62, 0, 62, 22));
        EXPECT_EQ(e->getTempoWidget(), nullptr);
        // In the instrument the footer is 1012 wide: the voice meter spans 870 to 918 and the CPU
        // meter starts at 919. The effect has no voice meter at all, so null is the right answer
        // there.
        if (c == Configuration::Instrument)
            EXPECT_EQ(e->getPolyMeter()->getBounds(), juce::Rectangle<int>(f - 31 - 111, 0, 48, 22));
        else
            EXPECT_EQ(e->getPolyMeter(), nullptr);

        // Header: ten controls in focus order, the options button at the
        // right end, every control inside the bar and none overlapping.
        const auto controls = e->getHeaderControls();
        ASSERT_EQ(controls.size(), 10u);
        // The list is in focus order, so the last entry is the options button. It has to lie
        // within the 26 pixels that end 8 pixels before the window's right edge, 784 to 810 in the
        // effect.
        EXPECT_GE(controls.back()->getX(), w - 8 - 2 - 22 - 2);
        EXPECT_LE(controls.back()->getRight(), w - 8);
        for (size_t i = 0; i < controls.size(); ++i) {
            EXPECT_TRUE(controls[i]->isVisible()) << i;
            EXPECT_TRUE(e->getHeader()->getLocalBounds().contains(controls[i]->getBounds())) << i;
            // The first nine controls are numbered from 1. The options button gets 1000, which
            // keeps it last in the tab order behind anything with a lower number.
            EXPECT_EQ(controls[i]->getExplicitFocusOrder(), i + 1 == controls.size() ? 1000 : int(i) + 1);
            if (i > 0) {
                EXPECT_FALSE(controls[i]->getBounds().intersects(controls[i - 1]->getBounds())) << i;
            }
        }
        close(*p);
    }
}

// An unknown name is not only shown as Light: the setting is rewritten too, so after the close it
// names the scheme that was really in use.
TEST_F(OnScreenEditor, ThemeSettingSelectsTheSchemeAndUnknownNamesGiveLight) {
    auto p = makeProcess(Configuration::Effect);
    for (auto [stored, expected] : {std::pair{"Dark", "Dark"}, std::pair{"Light", "Light"},
                                    std::pair{"Purple", "Light"}, std::pair{"", "Light"}}) {
        settings(*p).setValue("Theme", stored);
        auto* e = open(*p);
        ASSERT_NE(e->getColourSchemes().getCurrentScheme(), nullptr);
        EXPECT_EQ(e->getColourSchemes().getCurrentScheme()->getName(), expected) << stored;
        EXPECT_EQ(e->getContent().getBackground(),
                  e->getColourSchemes().getCurrentScheme()->getColour("background"));
        close(*p);
        // Read after the close, when the stored name must match the scheme shown: "Purple" has
        // become "Light".
        EXPECT_EQ(settings(*p).getValue("Theme"), expected);
    }
    auto* e = open(*p);
    // Switching the scheme on an open editor must recolour the content at once, without a
    // reopening.
    e->getColourSchemes().selectScheme("Dark");
    EXPECT_EQ(e->getContent().getBackground(), juce::Colour(0xFF191C2A));
    close(*p);
}

// Closing the first editor must not take the window away from the second, which still uses it.
// That is why the pointer is compared again after one of the two is gone.
TEST_F(OnScreenEditor, TwoEditorsShareOneTooltipWindow) {
    auto a = makeProcess(Configuration::Effect);
    auto b = makeProcess(Configuration::Instrument);
    auto* ea = open(*a);
    auto* eb = open(*b);
    ASSERT_NE(ea->getTooltipWindow(), nullptr);
    EXPECT_EQ(ea->getTooltipWindow(), eb->getTooltipWindow());
    auto* shared = eb->getTooltipWindow();
    close(*a);
    EXPECT_EQ(eb->getTooltipWindow(), shared);
    close(*b);
}

TEST_F(OnScreenEditor, AValueSetOnAnotherThreadReachesABoundWidgetWithinTwoTicks) {
    auto p = makeProcess(Configuration::Effect);
    auto* e = open(*p);
    constexpr int index = 86;  // OutputVolume
    auto* probe = new ProbeWidget();
    e->getWidgetRegistry().addWidget(e->getBody(), probe, e->nextWidgetId(), {index}, 0, 0, true);
    // Picks a target at least 0.3 away from the current value, so that a change is certain to
    // happen: 0.6 goes to 0.2, and 0.4 goes to 0.8.
    const float target = p->getValue(index) < 0.5f ? 0.8f : 0.2f;
    // Joined at once, so the value is in place before the first tick. The setting thread is not
    // the message thread; the widget hears of the change from the editor's timer.
    std::thread([&] { p->setValue(index, 0, target); }).join();
    e->timerCallback();
    // The change may take one tick or two to arrive. The second tick is given only when needed, so
    // that the count below stays exact.
    if (probe->calls == 0)
        e->timerCallback();
    // One call in total also means that binding the widget reported nothing by itself.
    EXPECT_EQ(probe->calls, 1);
    EXPECT_EQ(probe->lastIndex, index);
    EXPECT_NEAR(probe->lastValue, target, 1e-6);
    // Nothing moved: nothing more is reported.
    e->timerCallback();
    EXPECT_EQ(probe->calls, 1);
    close(*p);
}

// The modified flag reaches the title by way of the activity broadcaster's timer. The test fires
// that timer by hand after each change, as no messages are pumped here.
TEST_F(OnScreenEditor, ProgramNameGainsAndLosesTheAsterisk) {
    auto p = makeProcess(Configuration::Instrument);
    auto* e = open(*p);
    const auto name = p->getDocumentState()->getAttributes().getName();
    EXPECT_EQ(e->getProgramNameText(), name);
    p->getDocumentModifiedFlag()->setModified(true);
    p->getActivityBroadcaster()->timerCallback();
    EXPECT_EQ(e->getProgramNameText(), name + "*");
    // The editor's text and the header component that displays it must agree.
    EXPECT_EQ(e->getProgramName()->getProgramName(), name + "*");
    p->getDocumentModifiedFlag()->setModified(false);
    p->getActivityBroadcaster()->timerCallback();
    EXPECT_EQ(e->getProgramNameText(), name);
    close(*p);
}

TEST_F(OnScreenEditor, AnOpenGLChoiceWithoutAContextIsNotRemembered) {
    auto p = makeProcess(Configuration::Effect);
    // Not on the desktop: attaching creates no context, so a stale choice
    // is dropped rather than kept.
    settings(*p).setValue("GfxEngine", "OpenGL Renderer");
    auto* e = open(*p);
    e->setRenderingEngine(e->getRenderingEngines().indexOf("OpenGL Renderer"));
    // The choice counts as current although nothing came up yet; whether a context was ever
    // created is tracked separately, and that decides what is remembered.
    EXPECT_EQ(e->getCurrentRenderingEngine(), e->getRenderingEngines().indexOf("OpenGL Renderer"));
    EXPECT_FALSE(e->wasOpenGLContextCreated());
    close(*p);
    // Checked after the close, because the stale key has to be gone by then. The message shows
    // what was left in it.
    EXPECT_FALSE(settings(*p).containsKey("GfxEngine")) << settings(*p).getValue("GfxEngine");
}

// A suite of its own: Mesa's GL does not run under qemu-user, so the
// emulated 32-bit run leaves it out (see CMakeLists.txt).
using OnScreenOpenGL = OnScreenEditor;

TEST_F(OnScreenOpenGL, IsRememberedOnceAContextCameUp) {
    auto p = makeProcess(Configuration::Effect);
    auto* e = open(*p);
    // A context needs a visible native window to attach to, which the other tests do without.
    e->addToDesktop(0);
    e->setVisible(true);
    e->setRenderingEngine(e->getRenderingEngines().indexOf("OpenGL Renderer"));
    // The context comes up some time after the choice is made, hence the wait of up to ten seconds
    // with messages running.
    const bool created = editorPumpUntil([&] { return e->wasOpenGLContextCreated(); }, 10000);
    // Closed before the skip is decided, so the editor is gone on either path.
    close(*p);
    if (!created)
        GTEST_SKIP() << "no OpenGL context on this display";
    EXPECT_EQ(settings(*p).getValue("GfxEngine"), "OpenGL Renderer");
    // Taken out again, so that the choice does not stay behind in the settings.
    settings(*p).removeValue("GfxEngine");
}

TEST_F(OnScreenEditor, RendersTheFrameOfBothConfigurationsInBothSchemes) {
    for (auto c : {Configuration::Effect, Configuration::Instrument}) {
        for (const char* scheme : {"Light", "Dark"}) {
            auto p = makeProcess(c);
            settings(*p).setValue("Theme", scheme);
            // The stored scale is dropped so that the picture has the base size, which the sampled
            // pixels below are meant for.
            settings(*p).removeValue(c == Configuration::Effect ? "FxUiScale" : "UiScale");
            auto* e = open(*p);
            const auto image = e->createComponentSnapshot(e->getLocalBounds(), true, 1.0f);
            const juce::String name = juce::String("frame-") +
                                      (c == Configuration::Effect ? "effect-" : "instrument-") + scheme;
            saveEditorRender(image, name.toLowerCase());
            // The header bar and the content background (left of the panels) are drawn.
            EXPECT_EQ(image.getPixelAt(e->getWidth() / 2, 10), juce::Colour(0xFF2D313F)) << name;
            EXPECT_EQ(image.getPixelAt(4, e->getHeight() / 2),
                      e->getColourSchemes().getCurrentScheme()->getColour("background"))
                << name;
            close(*p);
        }
    }
}

// ---- product widgets on a real editor -------------------------------------

namespace {
// Parameter indices as the processor numbers them. The widget picture further down uses the same
// numbers as plain literals, so a change here has to be made there as well.
constexpr int kL1Eq50 = 17, kDelayOn = 92, kDelayLSync = 76, kDelayLTime = 77, kDelayRSync = 78, kDelayRTime = 79,
              kDelayLFdbk = 80, kDelayRFdbk = 81, kDelayLink = 83;
}

// The bar spans from the centre line to the level, upwards for values over 0.5 and downwards below
// it. The 28 pixel thumb is centred on the level: for v = 1 the level is 11, so the thumb's top is
// 11 - 14 = -3.
TEST_F(OnScreenEditor, EqSliderBarAndThumbFollowTheValue) {
    auto p = makeProcess(Configuration::Instrument);
    auto* e = open(*p);
    // The cast also checks that the type constant builds the class expected of it.
    auto* slider = dynamic_cast<EqSlider*>(e->createWidget(e->getBody(), widgettypes::kEqSlider, e->nextWidgetId(),
                                                           {kL1Eq50}, 10, 10, true));
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->getBounds(), juce::Rectangle<int>(10, 10, 24, 94));
    EXPECT_EQ(slider->getTrackBounds(), juce::Rectangle<int>(5, 4, 14, 86));
    struct Case {
        float value;
        float barTop, barBottom;
        int thumbY;
    };
    // Track height 86: the centre line at 4 + 7 + 36 = 47; the level at
    // (1 - v) x 72 + 11.
    for (const auto& c : {Case{0.5f, 47.0f, 47.0f, 33}, Case{1.0f, 11.0f, 47.0f, -3}, Case{0.0f, 47.0f, 83.0f, 69}}) {
        // Called directly on the widget, so only its display moves.
        slider->parameterChanged(kL1Eq50, c.value);
        const auto [top, bottom] = slider->getBarSpan();
        EXPECT_FLOAT_EQ(top, c.barTop) << c.value;
        EXPECT_FLOAT_EQ(bottom, c.barBottom) << c.value;
        EXPECT_EQ(slider->getThumb().getBounds(), juce::Rectangle<int>(-2, c.thumbY, 28, 28)) << c.value;
    }
    // The inverse of the level formula: v = 1 - (y - 11) / 72. At 47 that is 0.5, and a drag above
    // the track, at -40, would give about 1.7 and is held at 1.
    EXPECT_FLOAT_EQ(slider->positionToValue(11), 1.0f);
    EXPECT_FLOAT_EQ(slider->positionToValue(83), 0.0f);
    EXPECT_FLOAT_EQ(slider->positionToValue(47), 0.5f);
    EXPECT_FLOAT_EQ(slider->positionToValue(-40), 1.0f);
    close(*p);
}

TEST_F(OnScreenEditor, RockerThumbSitsLeftWhenOffAndGreenRightWhenOn) {
    auto p = makeProcess(Configuration::Effect);
    auto* e = open(*p);
    auto* rocker = dynamic_cast<ToggleRocker*>(
        e->createWidget(e->getBody(), widgettypes::kToggleRocker, e->nextWidgetId(), {kDelayOn}, 0, 0, true));
    ASSERT_NE(rocker, nullptr);
    EXPECT_EQ(rocker->getWidth(), 58);
    rocker->parameterChanged(kDelayOn, 0.0f);
    // The thumb is 36 pixels square and its top is at -2, which puts its centre at 16. Only the
    // horizontal position differs between off and on.
    EXPECT_EQ(rocker->getThumb().getBounds(), juce::Rectangle<int>(-2, -2, 36, 36));
    EXPECT_EQ(rocker->getThumb().fillMode, 2);
    rocker->parameterChanged(kDelayOn, 1.0f);
    EXPECT_EQ(rocker->getThumb().getBounds(), juce::Rectangle<int>(23, -2, 36, 36));
    EXPECT_EQ(rocker->getThumb().fillMode, 1);
    EXPECT_EQ(rocker->getThumb().fillColour, juce::Colour(0xFF43A047));
    // Another height keeps the thumb centred: its dot centre at h / 2.
    rocker->setSize(58, 40);
    // The centre has moved from 16 to 20, half the new height, so the vertical place is worked out
    // again on a resize.
    EXPECT_EQ(rocker->getThumb().getBounds().getCentreY(), 20);
    close(*p);
}

TEST_F(OnScreenEditor, PowerButtonIconsBrightenAndSaturate) {
    // The amount is added to red, green and blue alike, each stopping at 255, and alpha is left
    // alone: F8 + 8 would overflow and becomes FF, F0 + 8 becomes F8, and 80 stays as the alpha.
    EXPECT_EQ(brighten(juce::Colour(0xFF1B80BA), 16), juce::Colour(0xFF2B90CA));
    EXPECT_EQ(brighten(juce::Colour(0x80F8F0FA), 8), juce::Colour(0x80FFF8FF));
    auto p = makeProcess(Configuration::Effect);
    auto* e = open(*p);
    auto* power = dynamic_cast<PowerButton*>(
        e->createWidget(e->getBody(), widgettypes::kPowerButton, e->nextWidgetId(), {kDelayOn}, 0, 0, true));
    ASSERT_NE(power, nullptr);
    EXPECT_EQ(power->getBounds().getWidth(), 20);
    // Selected explicitly, because the editor opens with whatever theme is stored.
    e->getColourSchemes().selectScheme("Light");
    EXPECT_EQ(power->getIconColour(true, 0), juce::Colour(0xFF1B80BA));
    EXPECT_EQ(power->getIconColour(false, 2), juce::Colour(0xFFA8A8A8));
    EXPECT_NE(power->getCurrentIcon(), nullptr);
    e->getColourSchemes().selectScheme("Dark");
    EXPECT_EQ(power->getIconColour(false, 1), juce::Colour(0xFF888888));
    close(*p);
}

TEST_F(OnScreenEditor, DelayLinkIsOneUndoStepThatCopiesLeftToRight) {
    auto p = makeProcess(Configuration::Effect);
    auto* e = open(*p);
    // Distinct left and right values, recorded as the editor sees them.
    p->setValueNotifyingHost(kDelayLTime, 0.2f);
    // Left and right must differ in all three pairs, or a copy that did nothing would go
    // unnoticed.
    p->setValueNotifyingHost(kDelayRTime, 0.7f);
    p->setValueNotifyingHost(kDelayLSync, 0.1f);
    p->setValueNotifyingHost(kDelayRSync, 0.9f);
    p->setValueNotifyingHost(kDelayLFdbk, 0.3f);
    p->setValueNotifyingHost(kDelayRFdbk, 0.6f);
    p->setValueNotifyingHost(kDelayLink, 0.0f);
    // The link parameter comes first, then sync and time for the left, sync and time for the
    // right, and the two feedbacks. The widget picture below passes the same order as numbers.
    auto* link = dynamic_cast<DelayLinkButton*>(
        e->createWidget(e->getBody(), widgettypes::kDelayLinkButton, e->nextWidgetId(),
                        {kDelayLink, kDelayLSync, kDelayLTime, kDelayRSync, kDelayRTime, kDelayLFdbk, kDelayRFdbk}, 0, 0,
                        true));
    ASSERT_NE(link, nullptr);
    // Read back from the processor and not taken from the values set above, so that the undo is
    // compared with what it really held.
    const float before[] = {p->getValue(kDelayRTime), p->getValue(kDelayRSync), p->getValue(kDelayRFdbk)};

    // Builds the step for the link going from off to on without running it, which lets the test
    // count its parts first.
    auto action = link->makeAction(kDelayLink, false, true);
    auto* compound = dynamic_cast<CompoundAction*>(action.get());
    ASSERT_NE(compound, nullptr);
    // Four parts: the link itself and one copy each for time, sync and feedback.
    EXPECT_EQ(compound->getNumActions(), 4);
    ASSERT_TRUE(p->perform(action, false));
    EXPECT_FLOAT_EQ(p->getValue(kDelayRTime), p->getValue(kDelayLTime));
    EXPECT_FLOAT_EQ(p->getValue(kDelayRSync), p->getValue(kDelayLSync));
    EXPECT_FLOAT_EQ(p->getValue(kDelayRFdbk), p->getValue(kDelayLFdbk));
    EXPECT_GE(p->getValue(kDelayLink), 0.5f);

    // A single undo has to bring back the link and all three right-hand values together.
    p->undo();
    EXPECT_FLOAT_EQ(p->getValue(kDelayRTime), before[0]);
    EXPECT_FLOAT_EQ(p->getValue(kDelayRSync), before[1]);
    EXPECT_FLOAT_EQ(p->getValue(kDelayRFdbk), before[2]);
    EXPECT_LT(p->getValue(kDelayLink), 0.5f);

    // Switching off only clears the link.
    auto off = link->makeAction(kDelayLink, true, false);
    // Only the number of parts is checked; this action is never performed. With no copies in it,
    // unlinking leaves the right-hand values as they are.
    EXPECT_EQ(dynamic_cast<CompoundAction*>(off.get())->getNumActions(), 1);
    close(*p);
}

TEST_F(OnScreenEditor, RotariesTakeTheirStyleSizesAndTrackTheShownValue) {
    auto p = makeProcess(Configuration::Effect);
    auto* e = open(*p);
    constexpr int kChorusRate = 67;
    auto* labelled = dynamic_cast<LyrantRotary*>(e->createWidget(
        e->getBody(), widgettypes::kLabelledRotary, e->nextWidgetId(), {kChorusRate}, 0, 0, true));
    auto* plain = dynamic_cast<LyrantRotary*>(e->createWidget(
        e->getBody(), widgettypes::kUnlabelledRotary, e->nextWidgetId(), {kChorusRate}, 80, 0, true));
    ASSERT_NE(labelled, nullptr);
    ASSERT_NE(plain, nullptr);
    // The two styles differ by the 14 pixels above the labelled knob: 96 - 14 = 82. The knob is 64
    // pixels square in both.
    EXPECT_EQ(labelled->getBounds().getHeight(), 96);
    EXPECT_EQ(labelled->getKnob().getBounds(), juce::Rectangle<int>(0, 14, 64, 64));
    EXPECT_EQ(plain->getBounds().getHeight(), 82);
    EXPECT_EQ(plain->getKnob().getBounds(), juce::Rectangle<int>(0, 0, 64, 64));
    EXPECT_FLOAT_EQ(plain->getShownValue(), p->getValue(kChorusRate));
    // The first shown value came from the processor. Telling the widget a new one is enough to
    // move the pointer.
    plain->parameterChanged(kChorusRate, 0.25f);
    EXPECT_FLOAT_EQ(plain->getShownValue(), 0.25f);
    // v = 0 and v = 1 point 146.25 degrees either side of 12 o'clock.
    EXPECT_NEAR(LyrantRotary::pointerAngle(0.0f), juce::degreesToRadians(-90.0f - 146.25f), 1e-4);
    // Twelve o'clock is -90 degrees here, so full scale points at 56.25 degrees and zero at
    // -236.25, a sweep of 292.5 in all.
    EXPECT_NEAR(LyrantRotary::pointerAngle(1.0f), juce::degreesToRadians(-90.0f + 146.25f), 1e-4);
    close(*p);
}

TEST_F(OnScreenEditor, RendersTheProductWidgetsInBothSchemes) {
    auto p = makeProcess(Configuration::Effect);
    auto* e = open(*p);
    // Forces the base size whatever scale is stored, since the pixel sampled at the end depends on
    // it.
    e->setSize(818, 420);
    auto& schemes = e->getColourSchemes();
    auto* body = e->getBody();
    auto* group = new OuterGroup(schemes);
    group->setBounds(10, 10, 520, 300);
    body->addAndMakeVisible(group);
    auto* title = new BigLabel(schemes, 3);
    title->setText("DELAY");
    title->setTopLeftPosition(16, 6);
    group->addAndMakeVisible(title);
    auto* divider = new Divider(schemes);
    divider->setBounds(12, 32, 496, 2);
    group->addAndMakeVisible(divider);
    auto* rotary = dynamic_cast<LyrantRotary*>(
        e->createWidget(group, widgettypes::kLabelledRotary, e->nextWidgetId(), {77}, 16, 44, true));
    rotary->setLabel("TIME L");
    e->createWidget(group, widgettypes::kUnlabelledRotary, e->nextWidgetId(), {80}, 96, 44, true);
    e->createWidget(group, widgettypes::kEqSlider, e->nextWidgetId(), {82}, 180, 44, true);
    e->createWidget(group, widgettypes::kToggleRocker, e->nextWidgetId(), {92}, 220, 44, true);
    e->createWidget(group, widgettypes::kDelayLinkButton, e->nextWidgetId(), {83, 76, 77, 78, 79, 80, 81}, 220, 90,
                    true);
    e->createWidget(group, widgettypes::kPowerButton, e->nextWidgetId(), {91}, 300, 50, true);
    e->createWidget(group, widgettypes::kMetroBox, e->nextWidgetId(), {66}, 330, 50, true);
    auto* backer = new LabelBacker(schemes);
    backer->setBounds(16, 160, 120, 24);
    group->addAndMakeVisible(backer);
    auto* small = new SmallLabel(schemes, 0);
    small->setText("FEEDBACK");
    small->setBounds(0, 0, 120, 24);
    backer->addAndMakeVisible(small);
    auto* stripe = new Stripe(schemes);
    stripe->setBounds(150, 160, 120, 24);
    group->addAndMakeVisible(stripe);
    auto* vdivider = new VDivider(schemes);
    vdivider->setBounds(290, 150, 2, 60);
    group->addAndMakeVisible(vdivider);
    p->setValueNotifyingHost(92, 1.0f);
    // One tick carries the switched-on parameter to the widgets before the pictures are taken.
    e->timerCallback();
    for (const char* scheme : {"Light", "Dark"}) {
        // Both pictures come from the same widgets, so they must take their colours from the
        // scheme in force when they draw and not from the one they were built with.
        schemes.selectScheme(scheme);
        const auto image = e->createComponentSnapshot(e->getLocalBounds(), true, 2.0f);
        saveEditorRender(image, juce::String("widgets-") + juce::String(scheme).toLowerCase());
        // The picture is taken at double scale, so pixel (40, 600) is the editor's point (20,
        // 300), where the outer group's own fill shows.
        EXPECT_EQ(image.getPixelAt(40, 600).getARGB(), schemes.getCurrentScheme()->getColour("lyr-outer-group").getARGB())
            << scheme;
    }
    close(*p);
}

TEST_F(OnScreenEditor, ADocumentLoadResetsTheMetersClipLights) {
    auto p = makeProcess(Configuration::Effect);
    auto* e = open(*p);
    // The record lives on the test's stack and the meter works on this very object, so the editor
    // has to be closed before the record goes out of scope.
    engine::LevelRecord record;
    auto* meter = new LyrantVuMeter(e->getPerFrame(), record, e->getColourSchemes());
    meter->setBounds(0, 0, 8, 60);
    // The meter sits one level down, inside a group, so the reset must also reach meters that are
    // not direct children of the body.
    auto* group = new InnerGroup();
    group->addAndMakeVisible(meter);
    e->getBody()->addAndMakeVisible(group);
    record.clip.store(true);
    // No tick or message runs between the reset and the check, so the light has to be cleared
    // within this call.
    p->getDocumentState()->resetToDefault();
    EXPECT_FALSE(record.readClip());
    close(*p);
}

namespace {
using RecordingProcess = editor_test::CommandRecordingProcess;

// Returns null both when no control has the title and when the one that has it is not a push
// button, so callers check the result before they click.
cdsp::PushButton* headerButtonTitled(EditorBase& e, const juce::String& title) {
    for (auto* c : e.getHeaderControls())
        if (c->getTitle() == title)
            return dynamic_cast<cdsp::PushButton*>(c);
    return nullptr;
}
} // namespace

// Each header text button sends its own command (New resets the document
// itself and sends none), whatever else the header holds.
TEST_F(OnScreenEditor, HeaderButtonsSendTheirOwnCommands) {
    RecordingProcess p(Configuration::Effect);
    auto* e = open(p);
    for (auto [title, command] : {std::pair{"A/B", 1015}, std::pair{"Save", 1017}, std::pair{"Save as...", 1018}}) {
        auto* button = headerButtonTitled(*e, title);
        ASSERT_NE(button, nullptr) << title;
        // Cleared right before the click, so that commands sent while the editor opened, or by the
        // button before, are not counted.
        p.received.clear();
        button->clicked();
        // Comparing the whole list also rules out a second command from the same click.
        EXPECT_EQ(p.received, std::vector<int>{command}) << title;
        // Puts the main content back before the next button is tried, in case the command replaced
        // it.
        e->restoreMainContent();
    }
    // Moves a parameter to a value of its own first, so that the reset by New has something
    // visible to undo.
    p.setValueNotifyingHost(86, 0.1f);
    p.received.clear();
    auto* newButton = headerButtonTitled(*e, "New");
    ASSERT_NE(newButton, nullptr);
    newButton->clicked();
    EXPECT_TRUE(p.received.empty());
    // No command was sent, so the changed value is the proof that the button reset the document
    // itself.
    EXPECT_NE(static_cast<ParameterReader&>(p).getValue(86), 0.1f);
    close(p);
}
