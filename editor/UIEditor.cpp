/*
 * Builds the editor's body from a table of panel rows and keeps the alternative controls in step
 * with their switch parameters. The constructor registers the widget types, creates the body, lets
 * buildPanel turn each row into a component, then sets the first visibility from the current
 * parameter values. Later changes arrive through bodyParameterChanged, which uses the same
 * parameter indices and the same show methods. Those methods find widgets by fixed id, or through
 * the list of switched components that buildPanel fills. The body must exist before the panel is
 * built, and the lists of raw pointers must not be used once it is gone.
 */
#include "editor/UIEditor.h"

#include "core/plugin/PluginCore.h"
#include "core/resources/SharedResources.h"
#include "editor/LyrantSchemes.h"
#include "editor/panels/PanelDecorations.h"
#include "editor/ProductWidgets.h"
#include "ensemble/PluginProcess.h"
#include "toolkit/graphics/SvgComp.h"

#include <map>

namespace {

// The step of a stepped parameter's normalised value:
// min(n - 1, trunc(value x n)); 0 for a continuous one.
int stepForValue(int numSteps, float value) {
    if (numSteps <= 0)
        return 0;
    const int step = static_cast<int>(value * static_cast<float>(numSteps));
    // The upper clamp matters at full scale: with 6 steps a value of 1.0 gives 6, which becomes
    // step 5. A value of 0.5 gives step 3.
    return std::max(0, std::min(numSteps - 1, step));
}

int getParameterStep(ParameterReader& reader, int index) {
    return stepForValue(reader.getNumSteps(index), reader.getValue(index));
}

// On means any step but the first: with 2 steps, 0.5 gives step 1 (on) and 0.49 gives step 0
// (off). A continuous parameter has step 0 throughout and so reads as off.
bool isParameterOn(ParameterReader& reader, int index) { return getParameterStep(reader, index) != 0; }

// Covers the kinds that buildPanel creates through the widget factory in its default branch. Kinds
// with a case of their own there never get here, so a new kind of control needs an entry in this
// switch.
int widgetTypeOf(panel::Kind kind) {
    using panel::Kind;
    switch (kind) {
    case Kind::Rotary: return widgettypes::kLabelledRotary;
    case Kind::PlainRotary: return widgettypes::kUnlabelledRotary;
    case Kind::MetroBox: return widgettypes::kMetroBox;
    case Kind::Rocker: return widgettypes::kToggleRocker;
    case Kind::LinkButton: return widgettypes::kDelayLinkButton;
    case Kind::PowerButton: return widgettypes::kPowerButton;
    case Kind::EqSlider: return widgettypes::kEqSlider;
    default: return 0;
    }
}

constexpr juce::uint32 kLogoColour = 0xFFF8F8F8;

// What a meter reads when its module is missing: silence.
const engine::LevelRecord& silentRecord() {
    // Static because the meter is handed a reference to the record: it has to outlive every meter,
    // and one record serves all meters without a module.
    static const engine::LevelRecord record;
    return record;
}

} // namespace

// Static, since the constructor calls it for the base class's arguments, before any member of this
// class exists. The header height is also the body's top edge, and the footer height is taken off
// the body in resized().
EditorBase::Options UIEditor::productOptions() {
    return Options()
        .setHasFooter(true)
        .setHeaderHeight(50)
        .setFooterHeight(24)
        .setHeaderShadow(true)
        .setHeaderColour(juce::Colour(0xFF2D313F))
        .setBrowserPanelWidth(250)
        .setHeaderAccentLine(false)
        .setReticleColour(juce::Colour(0xFF22A0E8));
}

UIEditor::UIEditor(PluginCore* core, logging::Logger* logger)
    : EditorBase(core, logger, productOptions(), createLyrantSchemes()) {
    // Has to come before buildPanel, which asks for widgets by these type numbers.
    registerProductWidgets(widgetFactory, *colourSchemes);

    // The drawing is black; the header is dark in every scheme.
    auto logoDrawing = SvgResourceHolder::getInstance()->getDrawableCopy("plugin/logo.svg");
    if (logoDrawing != nullptr)
        logoDrawing->replaceColour(juce::Colours::black, juce::Colour(kLogoColour));
    // Made even when the drawing could not be loaded; only the recolouring depends on it. The
    // header layout gets a plain pointer, and this editor keeps the ownership.
    logo = std::make_unique<cdsp::SvgComp>(std::move(logoDrawing));
    header->addAndMakeVisible(logo.get());
    headerLayout->add(logo.get(), RowLayout::Item(140, 36).setAlignEnd(true).setMargins(24));

    body = std::make_unique<UiBody>();
    body->setTopLeftPosition(0, options.headerHeight);
    mainComponent->addAndMakeVisible(body.get());
    buildPanel(getPanelTable());

    // Brings the freshly built controls in line with the current values; bodyParameterChanged
    // handles only later changes. The effect panel has no layer or LFO widgets and no switched
    // components, so those calls change nothing there.
    showLayer1FilterPage(getParameterStep(*core, 8));
    showLayer2FilterPage(getParameterStep(*core, 36));
    showLfoSyncControls(isParameterOn(*core, 56));
    showPhaserSyncControls(isParameterOn(*core, 70));
    showDelaySyncControls(isParameterOn(*core, 75));
    // Inverted on purpose of the layout: the route to the effects is offered only while parameter
    // 26, the "TO FILTER 2" rocker, is off. Parameter 94 ("LEGATO") hides the envelope's retrigger
    // controls in the same way.
    showLayer1EffectsRoute(!isParameterOn(*core, 26));
    showModEnvRetrigger(!isParameterOn(*core, 94));

    // A scheme notification sent during the base constructor could not reach this class's
    // override, so the current scheme is applied here once.
    if (auto* scheme = colourSchemes->getCurrentScheme())
        applyToggleColours(*scheme);
    restoreScale();
    // Gives the body its size even if restoring the scale left the editor's bounds unchanged.
    resized();
}

void UIEditor::colourSchemeChanged(const theme::UiColourScheme& scheme) {
    EditorBase::colourSchemeChanged(scheme);
    applyToggleColours(scheme);
}

void UIEditor::applyToggleColours(const theme::UiColourScheme& scheme) {
    // Toggle buttons and tick boxes anywhere in the editor inherit these
    // (the look-and-feel's own are black, unreadable on the dark scheme).
    const auto text = scheme.getColour("lyr-param-value");
    setColour(juce::ToggleButton::textColourId, text);
    setColour(juce::ToggleButton::tickColourId, text);
    setColour(juce::ToggleButton::tickDisabledColourId, text.withMultipliedAlpha(0.5f));
    repaint();
}

UIEditor::~UIEditor() {
    // Everything here goes while EditorBase is still alive, because the panel's components refer
    // to its colour schemes up to their own destructors. The two lists hold pointers to components
    // inside the body, so they are emptied before the body is deleted.
    closeOpenDialogs();
    logo.reset();
    meters.clear();
    switched.clear();
    body.reset();
}

const std::vector<panel::Item>& UIEditor::getPanelTable() const {
    return instrument ? panel::instrumentPanel() : panel::effectPanel();
}

// Walks the table once from top to bottom. Each row looks up its parent by name, creates its
// component there and, if it is a container, becomes available as a parent for later rows. MIDI
// reticles are only noted on the way and created in a second pass.
void UIEditor::buildPanel(const std::vector<panel::Item>& table) {
    using panel::Kind;
    auto& schemes = *colourSchemes;
    const int width = instrument ? panel::kInstrumentBodyWidth : panel::kEffectBodyWidth;
    const int height = instrument ? panel::kInstrumentBodyHeight : panel::kEffectBodyHeight;

    auto* bodyPanel = createWidgetIn(0, widgettypes::kImagePanel, panel::ids::kBodyPanel, {}, 0, 0, true);
    bodyPanel->setBounds(0, 0, width, height);
    bodyPanel->setInterceptsMouseClicks(true, true);
    body->addAndMakeVisible(bodyPanel);

    // Rows with an empty parent name land directly on the body panel.
    std::map<juce::String, juce::Component*> containers{{juce::String(), bodyPanel}};
    // Reticles go in after the controls; they stay above their siblings.
    struct PendingReticle {
        juce::Component* parent;
        const panel::Item* item;
        juce::Component* control;
    };
    std::vector<PendingReticle> reticles;
    const bool withReticles = core->isMidiMappingEnabled() && getMidiReticles() != nullptr;
    for (const auto& item : table) {
        const auto found = containers.find(item.parent);
        jassert(found != containers.end());  // a container comes before its contents
        // In a release build the row is skipped, and so are the contents of a skipped container,
        // because its name never enters the map.
        if (found == containers.end())
            continue;
        juce::Component* parent = found->second;
        // Table coordinates are relative to the parent container, not to the body.
        const juce::Rectangle<int> bounds(item.x, item.y, item.w, item.h);
        // Adds a plain component at the item's bounds.
        auto place = [&](juce::Component* c) {
            c->setBounds(bounds);
            parent->addAndMakeVisible(c);
            return c;
        };
        juce::Component* made = nullptr;
        switch (item.kind) {
        case Kind::OuterGroup: {
            made = place(new OuterGroup(schemes));
            if (item.text.isNotEmpty()) {
                auto* title = new GroupLabel();
                title->setText(item.text);
                // The text is set first because the tab's width follows from it; only then can its
                // right edge be put on the group's right edge.
                title->setTopLeftPosition(item.w - title->getWidth(), 0);
                made->addAndMakeVisible(title);
            }
            break;
        }
        case Kind::InnerGroup: made = place(new InnerGroup()); break;
        case Kind::Page:
            // The filter pages of a layer lie on top of each other, so they are created through
            // the hidden variant and showFilterPage then picks one. If creation fails, the page's
            // contents are skipped as well.
            made = createHiddenWidget(parent, widgettypes::kImagePanel, item.widgetId, {}, 0, 0);
            if (made != nullptr)
                made->setBounds(bounds);
            break;
        case Kind::BigLabel:
        case Kind::SmallLabel: {
            // The casts give both branches one type; pointers to two sibling classes have no
            // common type in a conditional expression.
            MetroTextLabel* label = item.kind == Kind::BigLabel
                                        ? static_cast<MetroTextLabel*>(new BigLabel(schemes, 1))
                                        : static_cast<MetroTextLabel*>(new SmallLabel(schemes, 0));
            place(label);
            label->setText(item.text);  // a big label's width then follows the text
            made = label;
            break;
        }
        case Kind::Caption: {
            // For a caption the row's x is the centre and the width comes from the text. With
            // centre 140 and a text 30 wide, the label covers 125 to 155, the left stripe 74 to
            // 121 and the right one 159 to 204.
            auto* label = new SmallLabel(schemes, 1);
            label->setText(item.text);
            const int w = label->getWidth();
            label->setBounds(item.x - w / 2, item.y, w, item.h);
            parent->addAndMakeVisible(label);
            const int left = label->getX(), right = label->getRight();
            auto stripe = [&](int x, int w2) {
                auto* s = new Stripe(schemes);
                // A caption too long for its span would give a negative width; the stripe then has
                // width 0.
                s->setBounds(x, item.stripeY, std::max(0, w2), 8);
                parent->addAndMakeVisible(s);
            };
            stripe(item.stripeLeft, left - 4 - item.stripeLeft);
            stripe(right + 4, item.stripeRight - right - 4);
            made = label;
            break;
        }
        case Kind::LabelBacker: made = place(new LabelBacker(schemes)); break;
        case Kind::Stripe: made = place(new Stripe(schemes)); break;
        case Kind::Divider: made = place(new Divider(schemes)); break;
        case Kind::VDivider: made = place(new VDivider(schemes)); break;
        case Kind::EqTicks: made = place(new EqTicks(schemes)); break;
        case Kind::EqLabel: made = place(new EqLabel(schemes, item.text)); break;
        case Kind::Meter: {
            // The monitor may yield no record for this chain and slot; the meter then reads the
            // shared silent one.
            const auto* record = engine::levelRecordFromMonitor(core->getModuleMonitor(item.chain, item.slot));
            auto* meter = new LyrantVuMeter(getPerFrame(), record != nullptr ? *record : silentRecord(), schemes);
            // Released (no audio device, a JACK server gone): the meters fall to silence.
            meter->setRunningFlag(&core->getProcessingLoad()->prepared);
            meters.push_back(meter);
            made = place(meter);
            break;
        }
        default: {
            // A row with id 0 gets a running number. Only rows with a fixed id can be reached
            // through setWidgetVisible.
            const int id = item.widgetId != 0 ? item.widgetId : nextWidgetId();
            // These two kinds are created at the origin and then given the table's full bounds.
            // For the other controls only the position is passed on; the table's width and height
            // are not applied to them here.
            const bool sized = item.kind == Kind::PowerButton || item.kind == Kind::MetroBox;
            auto* widget = createWidget(parent, widgetTypeOf(item.kind), id, item.parameters, sized ? 0 : item.x,
                                        sized ? 0 : item.y, true);
            // Leaving made null also keeps the row out of the containers, the switched list and
            // the reticles.
            if (widget == nullptr)
                break;
            if (sized)
                widget->setBounds(bounds);
            if (auto* rotary = dynamic_cast<SDFRotary*>(widget)) {
                if (item.text.isNotEmpty())
                    rotary->setLabel(item.text);
                // A negative snap value means no detent, so 0 can still be used as one.
                if (item.snapValue >= 0.0f) {
                    rotary->setSnapMode(2);
                    rotary->addSnapValue(item.snapValue);
                }
                if (item.numSteps > 0)
                    rotary->setNumSteps(item.numSteps);
            }
            made = widget;
            // The item pointer stays valid because both panel tables are static and are not
            // changed after they are built.
            if (withReticles)
                reticles.push_back({parent, &item, widget});
            break;
        }
        }
        // Names must be unique within one table: a second container of the same name would take
        // over the rows that follow it.
        if (made != nullptr && item.isContainer())
            containers[item.name] = made;
        if (made != nullptr && item.switchGroup != panel::SwitchGroup::None)
            switched.emplace_back(item.switchGroup, made);
    }
    for (const auto& r : reticles) {
        // The reticle belongs to the row's first parameter, so a control row needs at least one.
        // The control itself is passed only for rows marked as linked.
        auto* reticle = addMidiReticle(r.parent, r.item->parameters.front(), r.item->reticleLinked ? r.control : nullptr);
        if (reticle != nullptr)
            reticle->setBounds(panel::reticleBounds(*r.item));
    }
}

void UIEditor::resized() {
    EditorBase::resized();
    // Calls that come before the body exists have nothing to lay out; the constructor calls again
    // at its end.
    if (body == nullptr || mainComponent == nullptr)
        return;
    const int footerHeight = footer != nullptr ? options.footerHeight : 0;
    // With a main component 600 high, a body starting at 50 and a footer of 24, the body is 526
    // high. A very small window gives 0 rather than a negative size.
    body->setSize(std::max(0, mainComponent->getWidth() - body->getX()),
                  std::max(0, mainComponent->getHeight() - body->getY() - footerHeight));
}

// Works on the value passed in with the notification, not on the one stored in the core.
int UIEditor::stepOf(int index, float value) const { return stepForValue(core->getNumSteps(index), value); }

// The indices must match those the constructor reads, or a control would start right and then stop
// following its switch, or the reverse.
void UIEditor::bodyParameterChanged(int index, float value) {
    const int step = stepOf(index, value);
    switch (index) {
    case 8: showLayer1FilterPage(step); break;
    case 36: showLayer2FilterPage(step); break;
    case 26: showLayer1EffectsRoute(step == 0); break;
    case 94: showModEnvRetrigger(step == 0); break;
    case 56: showLfoSyncControls(step != 0); break;
    case 70: showPhaserSyncControls(step != 0); break;
    case 75: showDelaySyncControls(step != 0); break;
    default: break;
    }
}

namespace {

// Goes down the whole component tree, because the meters sit inside nested groups and not directly
// in the body.
void resetMeterClips(juce::Component& parent) {
    for (auto* child : parent.getChildren()) {
        if (auto* meter = dynamic_cast<SDFVUMeter*>(child))
            meter->resetClip();
        resetMeterClips(*child);
    }
}

} // namespace

// A new document starts with clean clip lights, on every meter in the body.
void UIEditor::documentChanged() {
    if (body != nullptr)
        resetMeterClips(*body);
}

void UIEditor::setWidgetVisible(int widgetId, bool visible) {
    if (auto* widget = widgetRegistry->findWidget(widgetId))
        widget->setVisible(visible);
}

// At most one page shows: types 1 to 3 share the controls page, 4 has the pair page and 5 the
// equaliser. Type 0 and types above 5 leave all three hidden.
void UIEditor::showFilterPage(int filterType, int controlsId, int pairId, int eqId) {
    setWidgetVisible(eqId, filterType == 5);
    setWidgetVisible(controlsId, filterType >= 1 && filterType <= 3);
    setWidgetVisible(pairId, filterType == 4);
}

void UIEditor::showLayer1FilterPage(int filterType) {
    using namespace panel::ids;
    showFilterPage(filterType, kLayer1FilterControls, kLayer1PairPage, kLayer1EqPage);
}

void UIEditor::showLayer2FilterPage(int filterType) {
    using namespace panel::ids;
    showFilterPage(filterType, kLayer2FilterControls, kLayer2PairPage, kLayer2EqPage);
}

// The synced and the free rate are two rotaries in the same place, bound to different parameters,
// so exactly one of them may be visible.
void UIEditor::showLfoSyncControls(bool synced) {
    setWidgetVisible(panel::ids::kLfoSyncedRate, synced);
    setWidgetVisible(panel::ids::kLfoFreeRate, !synced);
}

void UIEditor::showPhaserSyncControls(bool synced) {
    setWidgetVisible(panel::ids::kPhaserSyncedRate, synced);
    setWidgetVisible(panel::ids::kPhaserFreeRate, !synced);
}

// One switch, parameter 75, serves both channels, so left and right change over together.
void UIEditor::showDelaySyncControls(bool synced) {
    using namespace panel::ids;
    setWidgetVisible(kDelayLeftSynced, synced);
    setWidgetVisible(kDelayLeftFree, !synced);
    setWidgetVisible(kDelayRightSynced, synced);
    setWidgetVisible(kDelayRightFree, !synced);
}

// Rows of a group need no widget id, which lets plain labels be switched together with their
// control.
void UIEditor::showGroup(panel::SwitchGroup group, bool shown) {
    for (auto& [g, component] : switched)
        if (g == group)
            component->setVisible(shown);
}

void UIEditor::showLayer1EffectsRoute(bool shown) { showGroup(panel::SwitchGroup::EffectsRoute, shown); }

void UIEditor::showModEnvRetrigger(bool shown) { showGroup(panel::SwitchGroup::Retrigger, shown); }

namespace editor {

void installEditor() {
    ensemble::PluginProcess::setEditorMaker([](ensemble::PluginProcess& process) -> juce::AudioProcessorEditor* {
        // The process object serves both as the editor's core and as the source of its logger.
        return new UIEditor(&process, process.getLogger());
    });
}

} // namespace editor
