// Under a real X server: the hover box's modal behaviour and focus, typing a
// tempo, focus-following views, and pictures of the widgets for review.
#include "FakePlayer.h"
#include "ToolkitTestSupport.h"
#include "WidgetTestKit.h"

#include "toolkit/buttons/PaintedButtons.h"
#include "toolkit/controls/CommandButtons.h"
#include "core/commands/UICommandHandler.h"
#include "toolkit/controls/FlatControls.h"
#include "toolkit/controls/SearchComponent.h"
#include "toolkit/lookandfeel/SDFLookAndFeel.h"
#include "toolkit/overlay/HoverBox.h"
#include "toolkit/status/FooterStatus.h"
#include "toolkit/status/LevelMeter.h"
#include "toolkit/status/ProgramNameComponent.h"
#include "toolkit/status/TempoWidget.h"
#include "toolkit/views/HeaderComponent.h"
#include "toolkit/views/SDFTreeView.h"

#include <gtest/gtest.h>

using toolkit_test::pumpMessagesUntil;

namespace {

// The window's background for the pictures.
class Window : public widget_test::TestWindow {
public:
    Window(int w, int h) : widget_test::TestWindow(w, h, juce::Colour(0xff2a2a2a)) {}
};

// A bare component that accepts the focus. The tests use it as content for boxes and as a place
// for the focus to rest outside the control being tested.
struct Focusable : juce::Component {
    Focusable() { setWantsKeyboardFocus(true); }
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xff3050a0)); }
};

// The count covers the whole program, not one window, so a test that leaves a box open would spoil
// the numbers of the next.
int numModal() {
    return juce::ModalComponentManager::getInstance()->getNumModalComponents();
}

// A set with a single scheme, already selected, for the widgets that ask for one. The scheme has
// to be added before it can be selected by name.
struct Schemes : theme::UiColourSchemes {
    Schemes() {
        addScheme(std::make_unique<theme::DarkScheme>("Dark"));
        selectScheme("Dark");
    }
};

} // namespace

// Checks where the box sits, then four ways of trying to close it, and last a box whose previous
// focus owner has died. The text field holds the focus before a box opens and should get it back
// afterwards.
TEST(OnScreenHoverBox, ModalClosingAndFocus) {
    SDFLookAndFeel::makeDefault();
    Window window(600, 400);
    juce::TextEditor field;
    juce::TextButton other("Other");
    int clicks = 0;
    other.onClick = [&] { ++clicks; };
    window.addAndMakeVisible(field);
    window.addAndMakeVisible(other);
    field.setBounds(10, 360, 150, 24);
    other.setBounds(450, 360, 100, 30);

    // Geometry: the content's size plus the frame, at the area's position;
    // the box follows the content's size.
    ASSERT_TRUE(window.focus(field));
    auto* content = new Focusable;
    content->setSize(300, 200);
    auto box = HoverBox::show(content, &window, {50, 40, 10, 10}, false);
    // The content's 300 x 200 plus a frame of one pixel on each side. Only the position of the
    // area counts here; its 10 x 10 size leaves no trace.
    EXPECT_EQ(box->getBounds(), juce::Rectangle<int>(50, 40, 302, 202));
    EXPECT_EQ(content->getBounds(), juce::Rectangle<int>(1, 1, 300, 200));
    content->setSize(320, 200);
    EXPECT_EQ(box->getBounds(), juce::Rectangle<int>(50, 40, 322, 202));
    EXPECT_EQ(numModal(), 1);
    EXPECT_TRUE(box->keyPressed(juce::KeyPress('a'))); // not transient: swallowed
    dismissModal(box.getComponent());
    // The box is deleted while messages run and not inside dismissModal(), so its pointer has to
    // be watched until it turns null.
    ASSERT_TRUE(pumpMessagesUntil([&] { return box == nullptr; }, 3000));
    EXPECT_TRUE(field.hasKeyboardFocus(false));

    struct Case {
        const char* name;
        // A transient box gives way to a press outside and lets other keys pass. One that isn't
        // stays open on such a press and swallows the keys. Escape closes both.
        bool transient;
        bool byEscape;
        bool closes;
        int clicks; // a press that closes a box goes on to its target
    };
    // Only the last case leaves the box open, and there the press is lost. In the third the same
    // press closes the box and also clicks the button, hence the 1.
    for (const auto& c : {Case{"escape, transient", true, true, true, 0}, Case{"escape", false, true, true, 0},
                          Case{"outside click, transient", true, false, true, 1},
                          Case{"outside click", false, false, false, 0}}) {
        SCOPED_TRACE(c.name);
        clicks = 0;
        ASSERT_TRUE(window.focus(field));
        auto* inner = new Focusable;
        inner->setSize(100, 60);
        auto b = HoverBox::show(inner, &window, {100, 100, 0, 0}, c.transient);
        // The argument true counts a focused child as well. Escape goes to whatever has the focus,
        // so it must not be sent before the box has it.
        ASSERT_TRUE(pumpMessagesUntil([&] { return b->hasKeyboardFocus(true); }, 3000));
        EXPECT_EQ(b->keyPressed(juce::KeyPress('a')), !c.transient);
        if (c.byEscape)
            window.press(juce::KeyPress(juce::KeyPress::escapeKey));
        else
            window.click({500, 375}); // on the other button: lost either way
        // Where the box should stay, the wait runs its full 200 ms to give a wrong close time to
        // happen. The result is judged on the next line, not by this call.
        pumpMessagesUntil([&] { return b == nullptr; }, c.closes ? 3000 : 200);
        EXPECT_EQ(b == nullptr, c.closes);
        EXPECT_EQ(clicks, c.clicks);
        if (c.closes) {
            EXPECT_EQ(numModal(), 0);
            EXPECT_TRUE(field.hasKeyboardFocus(false)); // given back
        } else {
            // The box is still modal here and would block the clicks and the focus of whatever
            // comes next.
            dismissModal(b.getComponent());
            ASSERT_TRUE(pumpMessagesUntil([&] { return b == nullptr; }, 3000));
        }
    }

    // The component that had the focus goes away meanwhile: nobody gets
    // the focus back, and nothing fails.
    auto doomed = std::make_unique<juce::TextEditor>();
    window.addAndMakeVisible(*doomed);
    doomed->setBounds(200, 360, 100, 24);
    ASSERT_TRUE(window.focus(*doomed));
    auto* inner = new Focusable;
    inner->setSize(80, 40);
    auto b = HoverBox::show(inner, &window, {10, 10, 0, 0}, true);
    // The component to which the box would return the focus dies while the box is open, so the box
    // must notice this and not use a stale pointer when it closes.
    doomed.reset();
    window.press(juce::KeyPress(juce::KeyPress::escapeKey));
    ASSERT_TRUE(pumpMessagesUntil([&] { return b == nullptr; }, 3000));
    EXPECT_EQ(numModal(), 0);

    clicks = 0;
    // The middle of the button, which covers 450 to 550 across and 360 to 390 down.
    window.click({500, 375}); // the window takes clicks again
    EXPECT_EQ(clicks, 1);
}

TEST(HoverBox, PlacementBesideAnAnchor) {
    juce::Component container;
    container.setSize(400, 300);
    // The box is 102 x 52 with its frame. It is centred under the anchor: the anchor's middle is
    // at 120, 120 - 51 = 69, and its lower edge is at 20 + 20 = 40.
    EXPECT_EQ(HoverBox::placeNear(&container, {100, 20, 40, 20}, 100, 50), juce::Rectangle<int>(69, 40, 102, 52));
    // Centred, the box would start at 390 - 51 = 339 and stick out on the right, so it moves to
    // 400 - 102 - 2 = 296. It also goes above the anchor, at 200 - 52 = 148, although 220 to 272
    // below would still lie inside the 300.
    EXPECT_EQ(HoverBox::placeNear(&container, {380, 200, 20, 20}, 100, 50), juce::Rectangle<int>(296, 148, 102, 52));
    // A tall anchor at the left edge: centring gives 5 - 51 = -46, which becomes the margin of 2,
    // and the place above it, 20 - 52 = -32, becomes 0.
    EXPECT_EQ(HoverBox::placeNear(&container, {0, 20, 10, 270}, 100, 50), juce::Rectangle<int>(2, 0, 102, 52));
    EXPECT_EQ(expandByOne({5, 6, 10, 20}), juce::Rectangle<int>(4, 5, 12, 22));
    // A negative size ends at zero: -10 + 2 = -8 becomes 0, while the height 0 + 2 stays 2. The
    // position moves by one in either case.
    EXPECT_EQ(expandByOne({5, 6, -10, 0}), juce::Rectangle<int>(4, 5, 0, 2));
}

// Each case sets the player to 120, clicks the display, types and presses a key, then compares the
// tempo shown with the tempos the player was sent.
TEST(OnScreenTempo, ClickOpensAFieldForTypingATempo) {
    SDFLookAndFeel::makeDefault();
    Window window(300, 60);
    PerFrame tick;
    Schemes schemes;
    FakePlayer player;
    TempoWidget tempo(tick, schemes);
    window.addAndMakeVisible(tempo);
    tempo.setBounds(10, 10, 100, 22);
    window.setWantsKeyboardFocus(true);
    // The window itself starts with the focus, so when the field has it later, the click must have
    // brought it there.
    ASSERT_TRUE(window.focus(window));

    struct Case {
        juce::String typed;
        juce::KeyPress key;
        double shown;
        // Every tempo the player should receive, in order. Comparing the whole list also catches a
        // value sent twice.
        std::vector<double> sent;
    };
    const auto ret = juce::KeyPress(juce::KeyPress::returnKey);
    const auto esc = juce::KeyPress(juce::KeyPress::escapeKey);
    // 97.5 passes unchanged and 2000 is held at 999. Escape keeps 120 and sends nothing. "fast"
    // contains no number and ends as 1.0, which is sent like any other value.
    for (const auto& c : {Case{"97.5", ret, 97.5, {97.5}}, Case{"2000", ret, 999.0, {999.0}},
                          Case{"", esc, 120.0, {}}, Case{"fast", ret, 1.0, {1.0}}}) {
        SCOPED_TRACE(c.typed);
        player.tempo = 120.0;
        player.sent.clear();
        // Runs one frame by hand, so the widget takes up the 120 set above before the click opens
        // a field showing it.
        tick.tick();
        window.click({50, 20});
        auto& field = tempo.getInlineEditor();
        ASSERT_TRUE(pumpMessagesUntil([&] { return field.hasKeyboardFocus(); }, 3000));
        EXPECT_EQ(field.getTextEditor()->getText(), "120.00");
        // The whole text is selected, so what is typed next replaces it instead of being added to
        // "120.00".
        EXPECT_EQ(field.getTextEditor()->getHighlightedText(), "120.00");
        window.type(c.typed);
        window.press(c.key);
        ASSERT_TRUE(pumpMessagesUntil([&] { return !field.isOpen(); }, 3000));
        EXPECT_DOUBLE_EQ(tempo.getShownTempo(), c.shown);
        EXPECT_EQ(player.sent, c.sent);
    }
}

// Moves the focus in from outside, between two children, and out again, and counts the full
// repaints of the view at each step. Both views go through the same steps.
TEST(OnScreenFocusViews, RepaintOnlyWhenTheFocusEntersOrLeaves) {
    Window window(400, 300);
    Focusable outside;
    window.addAndMakeVisible(outside);
    outside.setBounds(300, 10, 50, 50);

    SDFTreeView tree;
    sdf::ListBox list("list", nullptr);
    // Focus listeners hear of a change asynchronously.
    auto focus = [&](juce::Component& c) {
        const bool ok = window.focus(c);
        pumpMessagesUntil([] { return false; }, 50);
        return ok;
    };
    for (juce::Component* view : {static_cast<juce::Component*>(&tree), static_cast<juce::Component*>(&list)}) {
        window.addAndMakeVisible(view);
        view->setBounds(10, 10, 200, 200);
        // Made anew for each view and destroyed at the end of the pass, when they take themselves
        // out of the view.
        Focusable a, b;
        view->addAndMakeVisible(a);
        view->addAndMakeVisible(b);
        a.setBounds(0, 0, 20, 20);
        b.setBounds(0, 30, 20, 20);
        ASSERT_TRUE(focus(outside));
        // Lets repaints of a partial area pass without counting them. Otherwise the children's own
        // repaints on a change of focus would be mixed with those of the view.
        struct FullRepaints : widget_test::RepaintCounter {
            bool invalidate(const juce::Rectangle<int>&) override { return true; } // children's areas
        };
        auto* counter = new FullRepaints;
        // The view owns the counter from here on, so it is made with new and not deleted by hand.
        // Passing nullptr below deletes it, after which the count must not be read.
        view->setCachedComponentImage(counter);
        // Drops whatever the set-up above may have counted, so the numbers below belong to the
        // focus changes alone.
        counter->count = 0;
        ASSERT_TRUE(focus(a));
        EXPECT_EQ(counter->count, 1);
        ASSERT_TRUE(focus(b));
        // Still 1: the focus went from one child to the other and never left the view.
        EXPECT_EQ(counter->count, 1);
        ASSERT_TRUE(focus(outside));
        EXPECT_EQ(counter->count, 2);
        view->setCachedComponentImage(nullptr);
        // Makes room for the next view, which gets the same bounds.
        window.removeChildComponent(view);
    }
    EXPECT_FALSE(tree.hasFocusFlag());
}

// Pictures of every widget of this set, for a person to look at.
TEST(OnScreenRender, StatusControlsAndOverlays) {
    SDFLookAndFeel::makeDefault();
    Window window(640, 360);
    PerFrame tick;
    Schemes schemes;
    FakePlayer player;
    player.tempo = 128.5;

    HeaderComponent header(true, juce::Colour(0xff303030), true);
    window.addAndMakeVisible(header);
    header.setBounds(0, 0, 640, 44);
    // Accepts every command and does nothing; the program name needs a handler to be built at all.
    struct NoCommands : UICommandHandler {
        bool handleCommand(int, int) override { return true; }
    } commands;
    ProgramNameComponent name(commands, schemes);
    header.addAndMakeVisible(name);
    name.setBounds(200, 8, 240, 26);
    name.setProgramName("Warm Ensemble Strings");

    PluginCore::ProcessingLoad load;
    load.loadPercent = 37.6f;
    CPUMeterWidget cpu(tick, schemes, load);
    PolyMeterWidget poly(tick, schemes, [] { return 12; });
    MidiIndicator midi(tick, schemes);
    TempoWidget tempo(tick, schemes);
    MetroTextLabel status(MetroTextLabel::widthFollowsText | MetroTextLabel::heightFollowsFont);
    components::Block footer(juce::Colour(0xff1c1c1c));
    window.addAndMakeVisible(footer);
    footer.setBounds(0, 330, 640, 30);
    int x = 8;
    for (juce::Component* c : std::initializer_list<juce::Component*>{&cpu, &poly, &midi, &tempo}) {
        footer.addAndMakeVisible(c);
        c->setBounds(x, 4, c == &midi ? 22 : 80, 22);
        // Each step is the widget's width plus 8, so the four start at 8, 96, 184 and 214. The
        // last ends at 294, clear of the status text at 400.
        x += c == &midi ? 30 : 88;
    }
    status.setTextColour(juce::Colour(0xffc0c0c0));
    status.setPadding(4, 2);
    status.setText("Preset loaded");
    footer.addAndMakeVisible(status);
    // Only the position is set, because the flags given to the label let it take its width from
    // the text and its height from the font.
    status.setTopLeftPosition(400, 4);
    midi.showMidiIn();
    // The only frame this test runs. It has to follow the tempo and the MIDI notice above, so that
    // the widgets of the footer can take them up.
    tick.tick();

    engine::LevelRecord quiet, loud, clipped;
    quiet.peak = 0.05f;
    loud.peak = 0.7f;
    clipped.peak = 1.0f;
    clipped.clip = true;
    SDFVUMeter m1(tick, quiet), m2(tick, loud), m3(tick, clipped);
    x = 580;
    for (auto* m : {&m1, &m2, &m3}) {
        window.addAndMakeVisible(m);
        m->setBounds(x, 60, 12, 200);
        // Meters 12 wide with gaps of 4 start at 580, 596 and 612; the last ends at 624, inside
        // the window's 640.
        x += 16;
    }

    cdsp::SvgPushButton add("framework/full-add.svg");
    cdsp::SvgToggleButton toggle("framework/favourite.svg");
    toggle.setToggleState(true, false);
    cdsp::SvgRadioButton grid(1, 0, "framework/grid.svg"), list(1, 1, "framework/list.svg");
    grid.select(false);
    cdsp::TextRadioButton omni("Omni", 2, 0), per("Per-channel", 2, 1);
    per.select(false);
    cdsp::TextToggleButton text("On", "Off");
    text.setColours(false, 0, juce::Colours::white, juce::Colour(0xff505050));
    x = 10;
    for (juce::Component* c :
         std::initializer_list<juce::Component*>{&add, &toggle, &grid, &list, &omni, &per, &text}) {
        window.addAndMakeVisible(c);
        c->setBounds(x, 60, 28, 28);
        x += 36;
    }
    // The loop above gave everything a square of 28, too narrow for words. The radio buttons start
    // from a width of 10 and then grow to fit their text.
    omni.setBounds(160, 60, 10, 28);
    omni.resizeToFitText();
    per.setBounds(230, 60, 10, 28);
    per.resizeToFitText();
    text.setBounds(350, 60, 50, 28);

    theme::FlatDropDown drop;
    drop.setItems({DropDown::Item::item(1, "OpenGL"), DropDown::Item::item(2, "Software")});
    drop.setSelectedId(2, false);
    window.addAndMakeVisible(drop);
    drop.setBounds(10, 100, 160, 24);
    struct Percent : LexicalConverter<double> {
        // Rounds instead of cutting off: 0.29 * 100 comes out just under 29 as a double and would
        // otherwise read 28%. The slider's 0.6 gives 60%.
        juce::String toText(double v) override { return juce::String(juce::roundToInt(v * 100)) + "%"; }
    } percent;
    // Takes a pointer to the converter, which is declared first and so outlives the slider.
    theme::FlatSlider slider(&percent, 40);
    slider.setValue(0.6, false);
    window.addAndMakeVisible(slider);
    slider.setBounds(190, 100, 220, 24);
    SearchComponent search;
    window.addAndMakeVisible(search);
    search.setBounds(10, 140, 220, 24);
    std::unique_ptr<cdsp::SvgPushButton> close(theme::createFullCloseButton());
    window.addAndMakeVisible(*close);
    close->setBounds(240, 140, 24, 24);
    juce::ImageComponent badge;
    badge.setImage(theme::createBadgeImage("Warm Ensemble Strings", 1.0f));
    window.addAndMakeVisible(badge);
    badge.setBounds(280, 130, 260, 50);
    std::unique_ptr<juce::Label> label(theme::createLabel("Magnification", 1));
    label->setColour(juce::Label::textColourId, juce::Colours::white);
    window.addAndMakeVisible(*label);
    label->setBounds(10, 180, 200, 24);

    auto* content = new juce::Label("c", "Partset browser");
    content->setColour(juce::Label::textColourId, juce::Colours::white);
    content->setSize(200, 80);
    // Not transient, so nothing but the dismissal below should close it before the picture is
    // taken.
    auto box = HoverBox::show(content, &window, HoverBox::placeNear(&window, {300, 250, 40, 20}, 200, 80), false);

    pumpMessagesUntil([] { return false; }, 300);
    const auto file = toolkit_test::saveRender(window.createComponentSnapshot(window.getLocalBounds()), "toolkit4");
    EXPECT_TRUE(file.existsAsFile());
    // Closed and waited for while the window still exists, so that no modal box is left over for
    // the next test.
    dismissModal(box.getComponent());
    ASSERT_TRUE(pumpMessagesUntil([&] { return box == nullptr; }, 3000));
}

TEST(OnScreenDropDown, ChoosingFromTheMenuAndDeletionWhileOpen) {
    SDFLookAndFeel::makeDefault();
    Window window(300, 200);
    struct Changes : DropDown::Listener {
        std::vector<int> ids;
        void dropDownChanged(DropDown*, int id) override { ids.push_back(id); }
    } changes;
    // Held by pointer so that the second half can delete it while its menu is open.
    auto drop = std::make_unique<theme::FlatDropDown>();
    drop->setItems({DropDown::Item::item(10, "Ten"), DropDown::Item::item(20, "Twenty")});
    drop->setSelectedId(10, false);
    drop->addListener(&changes);
    window.addAndMakeVisible(*drop);
    drop->setBounds(10, 10, 150, 24);

    // The menu is a window of its own; keys go to it.
    auto menuWindow = [&]() -> juce::Component* {
        // Takes any visible window other than the test's own to be the menu, and gives nullptr
        // when there is none. It therefore serves to wait for the menu's closing as well as its
        // opening.
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = desktop.getComponent(i); c != &window && c->isShowing())
                return c;
        return nullptr;
    };
    window.click({50, 20});
    ASSERT_TRUE(pumpMessagesUntil([&] { return menuWindow() != nullptr; }, 3000));
    auto* menu = menuWindow();
    // The first Down lands on "Ten" and the second on "Twenty", and Return picks it, hence the id
    // 20 below. The keys go straight to the menu's own peer, not through the test window.
    for (int code : {juce::KeyPress::downKey, juce::KeyPress::downKey, juce::KeyPress::returnKey})
        menu->getPeer()->handleKeyPress(juce::KeyPress(code));
    ASSERT_TRUE(pumpMessagesUntil([&] { return !changes.ids.empty(); }, 3000));
    EXPECT_EQ(changes.ids, std::vector<int>{20});
    EXPECT_EQ(drop->getDisplayText(), "Twenty");

    // Deleted while its menu is open: the result goes nowhere.
    drop->showPopup();
    ASSERT_TRUE(pumpMessagesUntil([&] { return menuWindow() != nullptr; }, 3000));
    // The menu outlives the control that opened it, so its result must not be delivered through a
    // pointer to the deleted drop-down.
    drop.reset();
    // True means that a menu was still open to dismiss: deleting the control had not closed it
    // already.
    EXPECT_TRUE(juce::PopupMenu::dismissAllActiveMenus());
    pumpMessagesUntil([&] { return menuWindow() == nullptr; }, 3000);
    // Still the one entry from the first half.
    EXPECT_EQ(changes.ids, std::vector<int>{20});
}

// The focus reaches the name in two ways here, by Tab and not at all by a click, and the underline
// has to follow the first and ignore the second.
TEST(OnScreenProgramName, TabFocusUnderlinesAClickDoesNot) {
    Window window(300, 80);
    struct NoCommands : UICommandHandler {
        bool handleCommand(int, int) override { return true; }
    } commands;
    Schemes schemes;
    Focusable before;
    ProgramNameComponent field(commands, schemes);
    // Added first and placed to the left, so Tab leads from here to the name.
    window.addAndMakeVisible(before);
    window.addAndMakeVisible(field);
    before.setBounds(10, 10, 20, 20);
    field.setBounds(50, 10, 200, 24);
    field.setProgramName("Init");

    ASSERT_TRUE(window.focus(before));
    window.press(juce::KeyPress(juce::KeyPress::tabKey));
    ASSERT_TRUE(pumpMessagesUntil([&] { return field.hasKeyboardFocus(false); }, 3000));
    EXPECT_TRUE(field.isUnderlineShown());
    ASSERT_TRUE(window.focus(before));
    EXPECT_FALSE(field.isUnderlineShown());
    // A click leaves the focus where it was.
    window.click({100, 20});
    EXPECT_TRUE(before.hasKeyboardFocus(false));
    EXPECT_FALSE(field.isUnderlineShown());
}

// A click leaves the keyboard focus where it was, so Return after a click
// never clicks again (it reset the sound through the header's New button);
// a control the Tab key focused takes Return.
TEST(OnScreenButtons, AClickTakesNoFocusAndOnlyATabbedButtonTakesReturn) {
    // Listens to every kind of control in the table and adds all their notices to one count, so
    // the checks in the loop needn't know which control they have.
    struct Counter : UICommandHandler, cdsp::PushButton::Listener, cdsp::ToggleButton::Listener {
        // Counts and reports the command as handled in one expression, since the raised count is
        // above zero.
        bool handleCommand(int, int) override { return ++acts > 0; }
        void buttonClicked(cdsp::PushButton*) override { ++acts; }
        void toggleStateChanged(cdsp::ToggleButton*, bool) override { ++acts; }
        int acts = 0;
    };
    Schemes schemes;
    struct Case {
        const char* name;
        // Builds the control only when its case runs, as it has to be connected to the counter of
        // that pass.
        std::function<std::unique_ptr<juce::Component>(Counter&)> make;
    };
    const Case cases[] = {
        {"push button",
         [](Counter& c) {
             auto b = std::make_unique<cdsp::SvgPushButton>();
             b->addListener(&c);
             return std::unique_ptr<juce::Component>(std::move(b));
         }},
        {"toggle button",
         [](Counter& c) {
             auto b = std::make_unique<cdsp::TextToggleButton>("On", "Off");
             b->addListener(&c);
             return std::unique_ptr<juce::Component>(std::move(b));
         }},
        {"command button",
         [](Counter& c) {
             auto b = std::make_unique<SvgCommandButton>();
             b->setWidgetId(1002);
             b->setUICommandHandler(&c);
             return std::unique_ptr<juce::Component>(std::move(b));
         }},
        {"program name",
         [&schemes](Counter& c) { return std::unique_ptr<juce::Component>(new ProgramNameComponent(c, schemes)); }},
    };
    const juce::KeyPress returnKey(juce::KeyPress::returnKey), tabKey(juce::KeyPress::tabKey);
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Window window(300, 80);
        Counter counter;
        Focusable before;
        // Declared after the window and the counter, so it is destroyed before both and never
        // refers to a counter that is gone.
        auto control = test.make(counter);
        window.addAndMakeVisible(before);
        window.addAndMakeVisible(*control);
        before.setBounds(10, 10, 20, 20);
        control->setBounds(50, 10, 200, 24);
        ASSERT_TRUE(window.focus(before));
        window.click({100, 20});
        EXPECT_EQ(counter.acts, 1);
        EXPECT_TRUE(before.hasKeyboardFocus(false));
        // Goes to the component that kept the focus, so the count must stay at 1. If the click had
        // moved the focus, this would act a second time.
        window.press(returnKey);
        EXPECT_EQ(counter.acts, 1);
        window.press(tabKey);
        ASSERT_TRUE(pumpMessagesUntil([&] { return control->hasKeyboardFocus(false); }, 3000));
        // The control has the focus through Tab now, so the same key counts, giving one act for
        // the click and one for Return.
        window.press(returnKey);
        EXPECT_EQ(counter.acts, 2);
    }

    // A drop-down's click opens its list without taking the focus either.
    Window window(300, 80);
    Focusable before;
    theme::FlatDropDown drop;
    drop.setItems({DropDown::Item::item(1, "One")});
    window.addAndMakeVisible(before);
    window.addAndMakeVisible(drop);
    before.setBounds(10, 10, 20, 20);
    drop.setBounds(50, 10, 200, 24);
    ASSERT_TRUE(window.focus(before));
    window.click({100, 20});
    // The call gives true only when there was a menu to dismiss, so this wait proves that the
    // click opened one and closes it in the same step.
    ASSERT_TRUE(pumpMessagesUntil([] { return juce::PopupMenu::dismissAllActiveMenus(); }, 3000));
    EXPECT_TRUE(before.hasKeyboardFocus(false));
}
