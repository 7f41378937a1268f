/*
 * Builds the two tables of rows from which the editor creates its panels, one for the effect and
 * one for the instrument. The section functions append rows through a small helper, and both
 * tables share the chorus, phaser, delay and output sections. A row names its parent container and
 * gives its position relative to it, so a container must be added before its contents. Each table
 * is built on the first call and then stays unchanged. The parameter numbers and widget ids given
 * here are the ones the editor uses to switch controls.
 */
#include "editor/panels/PanelLayout.h"

namespace panel {

namespace {

// Appends items to one table; each adder returns the item for further
// settings.
class Table {
public:
    // Keeps only a reference: the vector must outlive this helper and not be moved while rows are
    // being added.
    explicit Table(std::vector<Item>& items) : items(items) {}

    // The name is what later rows give as their parent. The title is used for outer groups only
    // and may be empty, in which case no tab is made.
    Item& container(Kind kind, const juce::String& parent, const juce::String& name, int x, int y, int w, int h,
                    const juce::String& title = {}) {
        auto& item = add(kind, parent, x, y, w, h);
        item.name = name;
        item.text = title;
        return item;
    }
    Item& group(const juce::String& parent, const juce::String& name, int x, int y, int w, int h) {
        return container(Kind::InnerGroup, parent, name, x, y, w, h);
    }
    // A page needs a fixed widget id, since that is how the editor shows and hides it.
    Item& page(const juce::String& parent, const juce::String& name, int widgetId, int x, int y, int w, int h) {
        auto& item = container(Kind::Page, parent, name, x, y, w, h);
        item.widgetId = widgetId;
        return item;
    }
    Item& decoration(Kind kind, const juce::String& parent, int x, int y, int w, int h) {
        return add(kind, parent, x, y, w, h);
    }
    Item& label(Kind kind, const juce::String& parent, int x, int y, int w, int h, const juce::String& text) {
        auto& item = add(kind, parent, x, y, w, h);
        item.text = text;
        return item;
    }
    // A caption centred on centreX with a stripe either side, from
    // stripeLeft to 4 pixels before it and from 4 pixels after it to
    // stripeRight.
    Item& caption(const juce::String& parent, int centreX, int y, int stripeY, const juce::String& text) {
        // Here x is the centre, not the left edge, and the width stays 0: the editor measures the
        // text and works out the real bounds.
        auto& item = label(Kind::Caption, parent, centreX, y, 0, 14, text);
        item.stripeY = stripeY;
        // The span is fixed for the two columns of the delay section, the only place that uses
        // captions.
        item.stripeLeft = 74;
        item.stripeRight = 204;
        return item;
    }
    Item& meter(const juce::String& parent, int x, int chain, int slot) {
        // Top, width and height are the same for all meters, so pairs line up beside their rotary.
        // Chain and slot name the module whose level is shown.
        auto& item = add(Kind::Meter, parent, x, 34, 6, 84);
        item.chain = chain;
        item.slot = slot;
        return item;
    }
    // Size follows from the kind, so callers give only a position. An id of 0 lets the editor
    // number the widget itself; a fixed id is needed only for controls that are looked up later.
    Item& control(Kind kind, const juce::String& parent, int x, int y, std::vector<int> parameters,
                  const juce::String& text = {}, int widgetId = 0) {
        int w = 0, h = 0;
        switch (kind) {
        case Kind::Rotary: w = 68; h = 96; break;
        case Kind::PlainRotary: w = 68; h = 82; break;
        case Kind::MetroBox: w = 62; h = 22; break;
        case Kind::Rocker:
        case Kind::LinkButton: w = 58; h = 32; break;
        case Kind::PowerButton: w = 18; h = 18; break;
        case Kind::EqSlider: w = 24; h = 94; break;
        // Any other kind would get an empty size, so a new kind of control needs a case here as
        // well as in the editor.
        default: break;
        }
        auto& item = add(kind, parent, x, y, w, h);
        item.parameters = std::move(parameters);
        item.text = text;
        item.widgetId = widgetId;
        return item;
    }
    Item& rotary(const juce::String& parent, int x, int y, int parameter, const juce::String& text,
                 int widgetId = 0) {
        return control(Kind::Rotary, parent, x, y, {parameter}, text, widgetId);
    }
    Item& power(const juce::String& parent, int parameter) {
        // The button ends at x 24, and the section titles beside it start at 28.
        auto& item = control(Kind::PowerButton, parent, 6, 6, {parameter});
        return item;
    }

private:
    // Copies the settings common to all rows and leaves the rest at the item's defaults.
    Item& add(Kind kind, const juce::String& parent, int x, int y, int w, int h) {
        Item item;
        item.kind = kind;
        item.parent = parent;
        item.x = x;
        item.y = y;
        item.w = w;
        item.h = h;
        items.push_back(std::move(item));
        // This reference holds only until the next row is added, because the vector may then move
        // its contents. Callers therefore set extra fields in the same statement or before adding
        // anything else.
        return items.back();
    }

    std::vector<Item>& items;
};

// The output volume's unity-gain detent (the float 0x3F44EA42).
constexpr float kUnityVolume = 0.7691995f;

// The group named s must already be in the table. Rotaries are 68 wide and placed 68 apart, so the
// last one ends at x 278 within the 282 of the group.
void chorusSection(Table& t, const juce::String& s) {
    t.power(s, 90);
    t.label(Kind::BigLabel, s, 28, 3, 40, 22, "CHORUS");
    t.label(Kind::SmallLabel, s, 10, 32, 64, 14, "TYPE");
    t.control(Kind::MetroBox, s, 9, 56, {66});
    t.rotary(s, 74, 32, 67, "RATE");
    t.rotary(s, 142, 32, 68, "DEPTH");
    t.rotary(s, 210, 32, 69, "WIDTH");
}

void phaserSection(Table& t, const juce::String& s) {
    t.power(s, 91);
    t.label(Kind::BigLabel, s, 28, 3, 40, 22, "PHASER");
    t.label(Kind::SmallLabel, s, 10, 32, 64, 14, "SYNC");
    t.control(Kind::Rocker, s, 14, 47, {70});
    // Both rates sit in the same place: 72 runs free and 71 is synced. The ids let the editor show
    // the one that parameter 70 selects.
    t.rotary(s, 74, 32, 72, "RATE", ids::kPhaserFreeRate);
    t.rotary(s, 74, 32, 71, "RATE", ids::kPhaserSyncedRate);
    t.rotary(s, 142, 32, 73, "COLOUR");
    t.rotary(s, 210, 32, 74, "MIX");
}

void delaySection(Table& t, const juce::String& s) {
    t.power(s, 92);
    t.label(Kind::BigLabel, s, 28, 3, 40, 22, "DELAY");
    t.label(Kind::SmallLabel, s, 10, 32, 64, 14, "LINK");
    // The link button carries its own parameter, 83, and the six left and right ones it concerns:
    // the times 76 to 79 and the feedbacks 80 and 81. Its own comes first because the editor ties
    // the MIDI reticle to the first parameter.
    t.control(Kind::LinkButton, s, 14, 47, {83, 76, 77, 78, 79, 80, 81});
    t.label(Kind::SmallLabel, s, 10, 99, 64, 14, "SYNC");
    t.control(Kind::Rocker, s, 14, 114, {75});
    // Added before the two labels so that it lies behind them; it runs from the left edge of
    // "LEFT" at 74 to the right edge of "RIGHT" at 206.
    t.decoration(Kind::LabelBacker, s, 74, 30, 132, 18);
    t.label(Kind::SmallLabel, s, 74, 32, 64, 14, "LEFT");
    t.label(Kind::SmallLabel, s, 142, 32, 64, 14, "RIGHT");
    t.caption(s, 140, 58, 61, "TIME");
    t.caption(s, 138, 168, 171, "FEEDBACK");
    // Each channel has a free and a synced time in the same place; parameter 75 decides which pair
    // is visible.
    t.control(Kind::PlainRotary, s, 74, 72, {77}, {}, ids::kDelayLeftFree);
    t.control(Kind::PlainRotary, s, 74, 72, {76}, {}, ids::kDelayLeftSynced);
    t.control(Kind::PlainRotary, s, 142, 72, {79}, {}, ids::kDelayRightFree);
    t.control(Kind::PlainRotary, s, 142, 72, {78}, {}, ids::kDelayRightSynced);
    t.control(Kind::PlainRotary, s, 74, 182, {80});
    t.control(Kind::PlainRotary, s, 142, 182, {81});
    t.rotary(s, 210, 168, 82, "MIX");
}

// The delay section is 264 high: the mix and feedback rotaries reach
// y 264, 6 pixels below the 258 the frame's dividers suggest.
constexpr int kDelayHeight = 264;

// Used by both panels, whose output groups differ in width; the contents take up only the first
// 101 pixels.
void outputSection(Table& t, const juce::String& s) {
    t.label(Kind::BigLabel, s, 14, 3, 40, 22, "OUTPUT");
    t.rotary(s, 8, 32, 86, "VOLUME", ids::kOutputVolume).snapValue = kUnityVolume;
    t.meter(s, 85, -1, 152);
    t.meter(s, 95, -1, 153);
}

std::vector<Item> buildEffectPanel() {
    std::vector<Item> items;
    Table t(items);
    // The columns add up to the frame's 802: input to 116, chorus and phaser from 118 to 400,
    // delay from 402 to 686, output from there. Moving one divider means moving the groups after
    // it.
    t.container(Kind::OuterGroup, "", "frame", 8, 32, 802, 284);

    t.group("frame", "input", 0, 0, 116, 134);
    t.label(Kind::BigLabel, "input", 14, 3, 40, 22, "INPUT");
    // The input gain has its detent at the same value as the output volume.
    t.rotary("input", 8, 32, 93, "GAIN").snapValue = kUnityVolume;
    t.meter("input", 85, -2, 9);
    t.meter("input", 95, -2, 10);

    t.decoration(Kind::VDivider, "frame", 116, 0, 2, 284);
    t.group("frame", "chorus", 118, 0, 282, 136);
    chorusSection(t, "chorus");
    t.decoration(Kind::Divider, "frame", 117, 134, 284, 2);
    t.group("frame", "phaser", 118, 136, 282, 136);
    phaserSection(t, "phaser");
    t.decoration(Kind::VDivider, "frame", 400, 0, 2, 284);
    t.group("frame", "delay", 402, 0, 284, kDelayHeight);
    delaySection(t, "delay");
    t.decoration(Kind::VDivider, "frame", 684, 0, 2, 284);
    t.group("frame", "output", 686, 0, 116, 134);
    outputSection(t, "output");
    return items;
}

// Lays out either layer with the same geometry. Only the parameter numbers, some texts, the widget
// ids and the routing section depend on the layer.
void layerPanel(Table& t, int layer) {
    const bool first = layer == 1;
    // The prefix keeps container names apart. Both layers go into one table, and a second plain
    // "osc" would replace the first in the editor's lookup.
    const juce::String p = first ? "l1" : "l2";
    // Parameter of layer 1, or the one of layer 2.
    auto param = [first](int one, int two) { return first ? one : two; };
    // The first layer ends at y 292, so the second starts 4 pixels below it and ends at 580.
    t.container(Kind::OuterGroup, "", p, 8, first ? 8 : 296, 710, 284, first ? "LAYER 1" : "LAYER 2");

    const auto upper = p + ".upper", osc = p + ".osc", amp = p + ".amp";
    t.group(p, upper, 0, 0, 710, 136);
    t.group(upper, osc, 0, 0, 362, 134);
    t.label(Kind::BigLabel, p, 14, 3, 80, 22, "OSCILLATOR");
    // The split rotary is given 128 steps explicitly; other rows leave the step count alone.
    t.rotary(osc, 8, 32, param(84, 85), first ? "HIGH SPLIT" : "LOW SPLIT").numSteps = 128;
    t.label(Kind::SmallLabel, osc, 86, 32, 64, 14, "VOICING");
    t.control(Kind::MetroBox, osc, 84, 56, {param(0, 28)});
    t.rotary(osc, 152, 32, param(1, 29), first ? "OSC 16\"" : "OSC 8\"");
    t.rotary(osc, 220, 32, param(2, 30), first ? "OSC 8\"" : "OSC 4\"");
    t.rotary(osc, 288, 32, param(3, 31), first ? "OSC 4\"" : "OSC 2\"");
    t.decoration(Kind::VDivider, p, 360, 0, 2, 134);

    t.group(upper, amp, 362, 0, 348, 134);
    t.label(Kind::BigLabel, amp, 14, 3, 40, 22, "AMP");
    t.label(Kind::SmallLabel, amp, 8, 32, 64, 14, "RETRIGGER");
    t.control(Kind::Rocker, amp, 12, 47, {param(4, 32)});
    t.rotary(amp, 72, 32, param(5, 33), "ATTACK");
    t.rotary(amp, 140, 32, param(6, 34), "RELEASE");
    t.rotary(amp, 208, 32, param(7, 35), "VELOCITY");
    t.rotary(amp, 276, 32, param(87, 88), "VOLUME").snapValue = 0.5f;
    t.decoration(Kind::Divider, p, 0, 134, 710, 2);

    const auto lower = p + ".lower", filter = p + ".filter", routing = p + ".routing";
    const auto controls = p + ".controls", pair = p + ".pair", eq = p + ".eq";
    t.group(p, lower, 0, 136, 710, 148);
    t.group(lower, filter, 0, 0, 610, 148);
    t.label(Kind::BigLabel, filter, 14, 3, 80, 22, "FILTER");
    t.label(Kind::SmallLabel, filter, 10, 32, 64, 14, "TYPE");
    t.control(Kind::MetroBox, filter, 9, 56, {param(8, 36)});
    // The three pages start at the same point and stand for alternative filter types. Positions
    // inside a page count from its own corner: the cutoff at x 0 is at x 80 in the filter group.
    t.page(filter, controls, first ? ids::kLayer1FilterControls : ids::kLayer2FilterControls, 80, 0, 532, 148);
    t.page(filter, pair, first ? ids::kLayer1PairPage : ids::kLayer2PairPage, 80, 0, 432, 148);
    t.page(filter, eq, first ? ids::kLayer1EqPage : ids::kLayer2EqPage, 80, 0, 432, 148);
    t.rotary(controls, 0, 32, param(9, 37), "CUTOFF");
    t.rotary(controls, 72, 32, param(10, 38), "RESONANCE");
    t.rotary(controls, 176, 32, param(12, 40), "LFO MOD");
    t.rotary(controls, 244, 32, param(11, 39), "ENV MOD");
    t.rotary(controls, 312, 32, param(13, 41), "AFTERTOUCH");
    t.rotary(controls, 380, 32, param(14, 42), "VELOCITY");
    t.rotary(pair, 0, 32, param(15, 43), "HIGHPASS");
    t.rotary(pair, 72, 32, param(16, 44), "LOWPASS");
    t.decoration(Kind::EqTicks, eq, 18, 39, 400, 96);
    // Nine neighbouring parameters, one per band: 17 to 25 for layer 1 and 45 to 53 for layer 2.
    // The sliders stand 26 apart, from x 58 to 266, and start at the same height as the scale.
    for (int i = 0; i < 9; ++i)
        t.control(Kind::EqSlider, eq, 58 + 26 * i, 39, {param(17, 45) + i});
    static const char* const bands[] = {"50 Hz",   "100 Hz",  "200 Hz",  "400 Hz",  "800 Hz",
                                        "1.6k Hz", "3.2 kHz", "6.4 kHz", "12.8 kHz"};
    // Same spacing as the sliders. The list of names must have as many entries as the loop has
    // turns.
    for (int i = 0; i < 9; ++i)
        t.label(Kind::EqLabel, eq, 62 + 26 * i, 9, 44, 34, bands[i]);
    t.decoration(Kind::VDivider, p, 608, 135, 2, 147);

    t.group(lower, routing, 610, 0, 90, 148);
    t.label(Kind::BigLabel, routing, 14, 3, 130, 22, "ROUTING");
    // Only layer 1 can feed the other layer's filter. While it does, the editor hides its "TO
    // EFFECTS" label and rocker, which is why both rows carry the switch group; layer 2 has just
    // the one route, and it stays visible.
    if (first) {
        t.label(Kind::SmallLabel, routing, 18, 32, 64, 14, "TO FILTER 2");
        t.control(Kind::Rocker, routing, 22, 49, {26});
        t.label(Kind::SmallLabel, routing, 18, 90, 64, 14, "TO EFFECTS").switchGroup = SwitchGroup::EffectsRoute;
        t.control(Kind::Rocker, routing, 22, 107, {27}, {}, ids::kLayer1EffectsRoute).switchGroup =
            SwitchGroup::EffectsRoute;
    } else {
        t.label(Kind::SmallLabel, routing, 18, 32, 64, 14, "TO EFFECTS");
        t.control(Kind::Rocker, routing, 22, 49, {54});
    }
}

// Four areas with gaps of 4 pixels: layers on the left and effects on the right both end at y 580,
// and modulation and main start at 584.
std::vector<Item> buildInstrumentPanel() {
    std::vector<Item> items;
    Table t(items);
    layerPanel(t, 1);
    layerPanel(t, 2);

    t.container(Kind::OuterGroup, "", "effects", 722, 8, 284, 572, "EFFECTS");
    // The section names match those of the effect panel. That is no clash, because an editor reads
    // only one of the two tables.
    t.group("effects", "chorus", 0, 0, 282, 136);
    chorusSection(t, "chorus");
    t.decoration(Kind::Divider, "effects", 0, 134, 284, 2);
    t.group("effects", "phaser", 0, 136, 282, 136);
    phaserSection(t, "phaser");
    t.decoration(Kind::Divider, "effects", 0, 268, 284, 2);
    t.group("effects", "delay", 0, 272, 284, kDelayHeight);
    delaySection(t, "delay");

    t.container(Kind::OuterGroup, "", "modulation", 8, 584, 710, 134, "MODULATION");
    t.group("modulation", "lfo", 0, 0, 146, 134);
    t.label(Kind::BigLabel, "modulation", 14, 3, 40, 22, "LFO");
    t.label(Kind::SmallLabel, "lfo", 8, 32, 64, 14, "SYNC");
    t.control(Kind::Rocker, "lfo", 12, 47, {56});
    // Free and synced rate share one place, as in the phaser; parameter 56 chooses between them.
    t.rotary("lfo", 72, 32, 58, "RATE", ids::kLfoFreeRate);
    t.rotary("lfo", 72, 32, 57, "RATE", ids::kLfoSyncedRate);
    t.decoration(Kind::VDivider, "modulation", 144, 0, 2, 134);
    t.group("modulation", "vibrato", 146, 0, 152, 134);
    t.label(Kind::BigLabel, "vibrato", 14, 3, 40, 22, "VIBRATO");
    t.label(Kind::SmallLabel, "vibrato", 16, 32, 64, 14, "WHEEL SCALE");
    t.control(Kind::Rocker, "vibrato", 20, 47, {59});
    t.rotary("vibrato", 80, 32, 60, "DEPTH");
    t.decoration(Kind::VDivider, "modulation", 360, 0, 2, 138);
    t.group("modulation", "envelope", 362, 0, 348, 134);
    t.label(Kind::BigLabel, "envelope", 14, 3, 40, 22, "ENVELOPE");
    t.label(Kind::SmallLabel, "envelope", 8, 32, 64, 14, "LEGATO");
    t.control(Kind::Rocker, "envelope", 12, 47, {94});
    // The label and its rocker are in one switch group, so both disappear while parameter 94, the
    // "LEGATO" rocker above, is on.
    t.label(Kind::SmallLabel, "envelope", 8, 82, 64, 14, "RETRIGGER").switchGroup = SwitchGroup::Retrigger;
    t.control(Kind::Rocker, "envelope", 12, 97, {65}).switchGroup = SwitchGroup::Retrigger;
    t.rotary("envelope", 72, 32, 61, "ATTACK");
    t.rotary("envelope", 140, 32, 62, "DECAY");
    t.rotary("envelope", 208, 32, 63, "SUSTAIN");
    t.rotary("envelope", 276, 32, 64, "RELEASE");

    t.container(Kind::OuterGroup, "", "main", 722, 584, 284, 134, "MAIN");
    t.group("main", "tuning", 0, 0, 123, 134);
    t.label(Kind::BigLabel, "main", 14, 3, 40, 22, "TUNING");
    // The detent is the middle of the range.
    t.rotary("tuning", 8, 32, 89, "A (440Hz)").snapValue = 0.5f;
    t.decoration(Kind::VDivider, "main", 102, 0, 2, 138);
    t.group("main", "output", 123, 0, 141, 134);
    outputSection(t, "output");
    return items;
}

} // namespace

const std::vector<Item>& effectPanel() {
    // Built once, on the first call; C++ makes that first initialisation thread-safe. Callers may
    // keep references and pointers into the table, as the editor does for its reticles.
    static const std::vector<Item> items = buildEffectPanel();
    return items;
}

const std::vector<Item>& instrumentPanel() {
    static const std::vector<Item> items = buildInstrumentPanel();
    return items;
}

} // namespace panel
