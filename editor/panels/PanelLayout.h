// The layout of the two product panels as data: every container, control,
// label, decoration and meter, in the order the panel builds them, with its
// container, place, bound parameters and text. UIEditor builds its body by
// walking the table of its configuration; tests walk the same tables.
//
// Positions are base pixels in the item's container. The top container
// (parent "") is the body panel.
#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace panel {

enum class Kind {
    // Containers (they have a name; others refer to it as their parent).
    OuterGroup,   // framed panel; its text, when any, becomes a GroupLabel tab
    InnerGroup,   // section
    Page,         // hidden ImagePanel widget with a fixed id (filter pages)
    // Labels and decorations.
    BigLabel,     // section title; width follows the text
    SmallLabel,   // control caption, centred in its bounds
    Caption,      // caption centred on x with a stripe on each side (delay)
    LabelBacker,
    Stripe,
    Divider,
    VDivider,
    Meter,        // level meter of the module monitor (chain, slot)
    EqTicks,
    EqLabel,
    // Parameter-bound controls, made by widget type.
    Rotary,       // labelled (type 1), 68 x 96
    PlainRotary,  // unlabelled (type 61682), 68 x 82
    MetroBox,     // type 11, bounds given
    Rocker,       // type 2
    LinkButton,   // type 61681
    PowerButton,  // type 61683, bounds given
    EqSlider,     // type 7
};

// Components shown only while a switch is off (the layer-1 effects route
// while layer 1 feeds filter 2, the envelope retrigger while legato is on).
enum class SwitchGroup { None, EffectsRoute, Retrigger };

struct Item {
    Kind kind;
    juce::String parent;  // container name; "" is the body panel
    juce::String name;    // containers only
    int x = 0, y = 0, w = 0, h = 0;
    std::vector<int> parameters;  // controls: bound parameters, in order
    juce::String text;            // label, rotary label or group title
    int widgetId = 0;             // fixed widget id; 0 takes the next automatic one
    float snapValue = -1.0f;      // >= 0: snap mode 2 with this single value
    int numSteps = 0;             // > 0: a stepped rotary
    int chain = 0, slot = 0;      // meters
    // Caption: the stripe row's y and where the stripes start and end.
    int stripeY = 0, stripeLeft = 0, stripeRight = 0;
    SwitchGroup switchGroup = SwitchGroup::None;

    bool isControl() const { return kind >= Kind::Rotary; }
    bool isContainer() const { return kind <= Kind::Page; }
};

// Base sizes of the body panels.
inline constexpr int kEffectBodyWidth = 818, kEffectBodyHeight = 370;
inline constexpr int kInstrumentBodyWidth = 1014, kInstrumentBodyHeight = 746;

// Fixed widget ids that code switches.
namespace ids {
inline constexpr int kBodyPanel = 9029;
inline constexpr int kLfoSyncedRate = 20004, kLfoFreeRate = 20005;
inline constexpr int kLayer1EffectsRoute = 20062;
inline constexpr int kPhaserSyncedRate = 20071, kPhaserFreeRate = 20072;
inline constexpr int kDelayLeftSynced = 20076, kDelayLeftFree = 20077, kDelayRightSynced = 20078,
                     kDelayRightFree = 20079;
inline constexpr int kOutputVolume = 20088;
inline constexpr int kLayer1FilterControls = 20094, kLayer1PairPage = 20095, kLayer1EqPage = 20096;
inline constexpr int kLayer2FilterControls = 20097, kLayer2PairPage = 20098, kLayer2EqPage = 20099;
} // namespace ids

const std::vector<Item>& effectPanel();
const std::vector<Item>& instrumentPanel();

} // namespace panel
