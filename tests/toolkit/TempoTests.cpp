// The tempo display's drag and frame poll against a fake player (typing is
// under OnScreenWidgets: the text field is modal).
#include "FakePlayer.h"
#include "WidgetTestKit.h"

#include "toolkit/status/TempoWidget.h"

#include <gtest/gtest.h>

namespace {
// The selection is needed because adding a scheme leaves none current.
struct TempoSchemes : theme::UiColourSchemes {
    TempoSchemes() {
        addScheme(std::make_unique<theme::DarkScheme>("Dark"));
        selectScheme("Dark");
    }
};
} // namespace

TEST(Tempo, DragSetsWholeBeatsUnlessShiftWithinLimits) {
    PerFrame tick;
    TempoSchemes schemes;
    TempoWidget widget(tick, schemes);
    widget.setBounds(0, 0, 80, 20);
    // The player is not handed to the widget. It is found through TempoPlayer::getCurrent(), which
    // the next test expects to be null again.
    FakePlayer player;
    struct Case {
        double start;
        float dy;
        bool shift;
        double sent;
    };
    // Five pixels make one beat, and up is negative: -50 gives 120 + 10, and -52 gives 130.4, cut
    // to 130 unless shift is held. Results are kept within 1 to 999, so 3 - 10 becomes 1 and 990 +
    // 20 becomes 999, with shift too.
    for (const auto& c : std::vector<Case>{{120, -50, false, 130},
                                           {120, -52, false, 130},
                                           {120, -52, true, 130.4},
                                           {120, 7, false, 118}, // 118.6 truncated
                                           {3, 50, false, 1},
                                           {990, -100, false, 999},
                                           {990, -100, true, 999}}) {
        SCOPED_TRACE(testing::Message() << c.start << " " << c.dy << " " << c.shift);
        // No frame runs between this line and the press, so the drag must start from the player's
        // own tempo and not from the text last shown.
        player.tempo = c.start;
        player.sent.clear();
        const juce::Point<float> press(40, 10);
        const auto mods = widget_test::left(c.shift ? juce::ModifierKeys::shiftModifier : 0);
        widget.mouseDown(widget_test::mouse(widget, press, mods, press));
        // The 3 pixels sideways must not affect the tempo.
        widget.mouseDrag(widget_test::mouse(widget, press + juce::Point<float>(3, c.dy), mods, press));
        ASSERT_EQ(player.sent.size(), 1u);
        EXPECT_DOUBLE_EQ(player.sent[0], c.sent);
        widget.mouseUp(widget_test::mouse(widget, press + juce::Point<float>(3, c.dy), mods, press));
        EXPECT_FALSE(widget.getInlineEditor().isOpen()); // moved: no field
    }

    // The display follows the player on the next frame, repainting once.
    player.tempo = 120.0;
    // Brings the display to 120 before the counter is attached, so that only the change to 97.25
    // is counted.
    tick.tick();
    auto* counter = widget_test::countRepaints(widget);
    player.tempo = 97.25;
    tick.tick();
    tick.tick();
    EXPECT_EQ(widget.getShownText(), "97.25");
    EXPECT_EQ(counter->count, 1);
}

TEST(Tempo, WithoutAPlayerADragChangesNothing) {
    PerFrame tick;
    TempoSchemes schemes;
    TempoWidget widget(tick, schemes);
    widget.setBounds(0, 0, 80, 20);
    // A player left current by another test would make the rest of this one meaningless, so it
    // stops here.
    ASSERT_EQ(TempoPlayer::getCurrent(), nullptr);
    const juce::Point<float> press(40, 10);
    widget.mouseDown(widget_test::mouse(widget, press, widget_test::left(), press));
    // With a player, these 50 pixels upwards would add 10 beats.
    widget.mouseDrag(widget_test::mouse(widget, {40, -40}, widget_test::left(), press));
    tick.tick();
    EXPECT_EQ(widget.getShownText(), "120.00");
}
