/*
 * Draws and runs the boxes that cover controls during MIDI learn. A click or a command changes the
 * shared MidiMappings; the reticles then follow its listener calls, so the target flag, the held
 * mapping, the close button and the spinner are updated in those callbacks and not where the user
 * acted. The overlay switches visibility for its reticles, watching them through pointers that
 * turn null when one is deleted. Unmapping, from the cross or the key, goes through one posted
 * command message and an undoable action. The mappings and the frame source have to outlive
 * everything registered with them here.
 */
#include "editor/MidiReticles.h"

#include "core/commands/KeyBindings.h"
#include "core/parameters/ActionHandler.h"
#include "core/parameters/UndoableActions.h"
#include "core/resources/SharedResources.h"
#include "toolkit/buttons/PaintedButtons.h"
#include "toolkit/controls/FlatControls.h"

#include <cmath>

namespace {

const juce::Colour kBadgeTextColour{0xFFF0F0F0};

// The turning arc in the middle of the learn target.
class Spinner : public juce::Component, public PerFrame::Listener {
public:
    explicit Spinner(PerFrame* frameSource) : frameSource(frameSource) {
        // Clicks in the middle of the box go through to the reticle.
        setInterceptsMouseClicks(false, false);
        frameSource->addListener(this);
    }
    ~Spinner() override { frameSource->removeListener(this); }

    void paint(juce::Graphics& g) override {
        const auto b = getLocalBounds().toFloat();
        // The angle is in radians: each frame turns the arc by 0.2, so a full turn takes about 31
        // frames. The arc is 5 long out of 6.28, which leaves the gap that makes the turning
        // visible.
        const float from = static_cast<float>(counter) / 5.0f;
        juce::Path arc;
        arc.addArc(b.getX() + 1.0f, b.getY() + 1.0f, std::max(b.getWidth() - 2.0f, 0.0f),
                   std::max(b.getHeight() - 2.0f, 0.0f), from, from + 5.0f, true);
        g.setColour(kBadgeTextColour);
        g.strokePath(arc, juce::PathStrokeType(2.0f));
    }
    void onFrame() override {
        ++counter;
        repaint();
    }

private:
    PerFrame* const frameSource;
    int counter = 0;
};

// Removes a parameter's mapping; undo maps it again. The mappings live in
// the settings, not in the document.
class UnmapAction : public AbstractAction {
public:
    // Holds the mappings and the index but no reticle, so undo does not depend on the reticle
    // still being there.
    UnmapAction(MidiMappings* mappings, int index, std::optional<MidiMapping> previous)
        : mappings(mappings), index(index), previous(previous) {}

    bool perform() override {
        mappings->unmap(index);
        return true;
    }
    bool undo() override {
        if (previous)
            mappings->map(index, *previous);
        return true;
    }
    bool marksDocumentModified() const override { return false; }

private:
    MidiMappings* const mappings;
    const int index;
    const std::optional<MidiMapping> previous;
};

} // namespace

// ---- texts

juce::String MidiReticles::tooltipText(const std::optional<MidiMapping>& mapping) {
    if (!mapping)
        return {};
    juce::String text = "Mapped to controller " + juce::String(mapping->controller);
    if (mapping->channel != 0)
        text << ", channel " << juce::String(mapping->channel);
    else
        text << ", omni channel";
    return text;
}

juce::String MidiReticles::badgeText(const MidiMapping& mapping, const juce::Font& font, int room) {
    const juce::String cc(mapping.controller);
    const bool omni = mapping.channel == 0;
    const juce::String candidates[] = {
        "CC" + cc + (omni ? juce::String("/OMNI") : "/CH" + juce::String(mapping.channel)),
        cc + (omni ? juce::String("/X") : "/" + juce::String(mapping.channel)),
    };
    // The comparison is strict: a text 36 wide is refused for a room of 36. With zero or negative
    // room the bare controller number comes back.
    for (const auto& text : candidates)
        if (font.getStringWidthFloat(text) < static_cast<float>(room))
            return text;
    return cc;
}

juce::Font MidiReticles::badgeFont() {
    juce::Font font;
    try {
        font = FontHolder::getInstance()->getSemibold();
    } catch (const std::exception&) {
        // A missing font file: the framework's default face still draws.
    }
    return font.withHeight(FontHolder::heightForStep(-3));
}

// ---- the overlay

MidiReticles::MidiReticles(MidiMappings* mappings, PerFrame* frameSource, ActionHandler* actionHandler,
                           keyboard::Shortcuts* shortcuts, juce::Colour colour)
    : mappings(mappings), frameSource(frameSource), actionHandler(actionHandler), shortcuts(shortcuts),
      colour(colour) {
    mappings->addListener(this);
}

MidiReticles::~MidiReticles() { mappings->removeListener(this); }

MidiReticles::MidiReticle* MidiReticles::addReticle(juce::Component* parent, int parameterIndex,
                                                    juce::Component* linked) {
    auto* reticle =
        new MidiReticle(mappings, frameSource, actionHandler, shortcuts, colour, parameterIndex, linked);
    // Only watches the reticle: the entry turns null when the reticle is deleted, and the overlay
    // never deletes one itself.
    reticles.emplace_back(reticle);
    if (parent != nullptr)
        parent->addChildComponent(reticle);
    // Asked after the reticle has its parent, because isAllowedToShow stops its walk there.
    if (mappings->isLearning() && reticle->isAllowedToShow())
        reticle->setVisible(true);
    return reticle;
}

void MidiReticles::updateVisibility() {
    if (!mappings->isLearning())
        return;
    for (auto* reticle : getReticles())
        reticle->setVisible(reticle->isAllowedToShow());
}

// Needs isLearning() to be true by the time this call comes, as updateVisibility does nothing
// otherwise.
void MidiReticles::midiLearnStarted() { updateVisibility(); }

void MidiReticles::midiLearnStopped() {
    for (auto* reticle : getReticles())
        reticle->setVisible(false);
}

std::vector<MidiReticles::MidiReticle*> MidiReticles::getReticles() const {
    std::vector<MidiReticle*> alive;
    for (const auto& reticle : reticles)
        if (reticle != nullptr)
            alive.push_back(reticle.getComponent());
    return alive;
}

// ---- one reticle

MidiReticles::MidiReticle::MidiReticle(MidiMappings* mappings, PerFrame* frameSource, ActionHandler* actionHandler,
                                       keyboard::Shortcuts* shortcuts, juce::Colour colour, int parameterIndex,
                                       juce::Component* linked)
    : mappings(mappings), parameterIndex(parameterIndex), learnTarget(mappings->getLearnTarget() == parameterIndex),
      mapping(mappings->getMapping(parameterIndex)), frameSource(frameSource), actionHandler(actionHandler),
      shortcuts(shortcuts), linked(linked), colour(colour) {
    updateTooltip();
    setAlwaysOnTop(true);
    frameSource->addListener(this);
    mappings->addListener(this);
    // Learning outlives the editor: a reticle made while it is on (a
    // reopened editor) starts with the close button and spinner it would
    // have had, so a mapping can be removed and the target is seen at once.
    if (mapping)
        ensureCloseButton();
    if (learnTarget) {
        spinner = std::make_unique<Spinner>(frameSource);
        addAndMakeVisible(spinner.get());
        resized();
    }
}

MidiReticles::MidiReticle::~MidiReticle() {
    frameSource->removeListener(this);
    mappings->removeListener(this);
    spinner.reset();
    closeButton.reset();
    setTooltip({});
}

// A control that was deleted counts like none given. For a control inside a panel inside the
// reticle's group, the control and the panel are checked and the group is not.
bool MidiReticles::MidiReticle::isAllowedToShow() const {
    if (linked == nullptr)
        return true;
    // Up to the reticle's own parent (the control's group): above it the
    // reticle shares the control's fate anyway, and an editor not yet on
    // screen must not hide every linked reticle.
    const auto* top = getParentComponent();
    for (const juce::Component* c = linked.getComponent(); c != nullptr && c != top; c = c->getParentComponent())
        if (!c->isVisible())
            return false;
    return true;
}

void MidiReticles::MidiReticle::mouseDown(const juce::MouseEvent&) {
    if (learnTarget)
        return;
    // Does not set learnTarget itself; learnTargetChanged does that for the old target and the new
    // one alike.
    mappings->setLearnTarget(parameterIndex);
    // The pulse starts from the plain border colour.
    frameCounter = 0;
}

juce::String MidiReticles::MidiReticle::getBadgeText() const {
    if (!mapping)
        return {};
    const int w = getWidth(), h = getHeight();
    // The room has to match what paint passes: at 60 wide it is 36, at 20 wide and 100 high it is
    // 80.
    return badgeText(*mapping, badgeFont(), w > 24 ? w - 24 : h - 20);
}

void MidiReticles::MidiReticle::paint(juce::Graphics& g) {
    const int w = getWidth(), h = getHeight();
    g.setColour(colour.withAlpha(0.8f));
    g.fillRect(2, 2, std::max(0, w - 4), std::max(0, h - 4));

    auto border = colour;
    if (learnTarget) {
        // A triangle wave over 40 frames: frame 0 gives 0, frame 19 gives t = 0.487 and tri =
        // 0.974, so the border is brightened by about 1.46, and frame 39 is back at 0.
        const float t = static_cast<float>(frameCounter % 40) / 39.0f;
        const float tri = 2.0f * std::min(t, 1.0f - t);
        border = colour.brighter(1.5f * tri);
    }
    g.setColour(border);
    g.drawRect(getLocalBounds(), 1);

    if (learnTarget || !mapping)
        return;

    const auto font = badgeFont();
    g.setFont(font);
    if (w > 24) {
        const auto text = badgeText(*mapping, font, w - 24);
        g.setColour(colour.withAlpha(0.9f));
        g.fillRect(2, 2, w - 4, 20);
        g.setColour(kBadgeTextColour);
        g.drawText(text, juce::Rectangle<int>(4, 2, w - 24, 20), juce::Justification::centredLeft, true);
    } else {
        // Narrow: the badge runs down from the top and the text reads
        // upwards from its lower end.
        const auto text = badgeText(*mapping, font, h - 20);
        const int textWidth = static_cast<int>(std::ceil(font.getStringWidthFloat(text)));
        // The extra 22 pixels leave the upper end to the close button.
        const int length = std::min(textWidth + 22, h - 4);
        g.setColour(colour.withAlpha(0.9f));
        g.fillRect(2, 2, std::max(0, w - 4), std::max(0, length));
        const int m = length < 2 ? 0 : length - 2;
        juce::Graphics::ScopedSaveState saved(g);
        // Text position x lands at height m - x. With h = 100 and a text 30 wide, length is 52 and
        // m is 50, so the text starts at y 50 and ends at y 20.
        g.addTransform(juce::AffineTransform::rotation(-juce::MathConstants<float>::halfPi)
                           .translated(2.0f, static_cast<float>(m)));
        g.setColour(kBadgeTextColour);
        g.drawText(text, juce::Rectangle<int>(0, 0, m, std::max(0, w - 4)), juce::Justification::centredLeft,
                   true);
    }
}

bool MidiReticles::MidiReticle::keyPressed(const juce::KeyPress& key) {
    if (shortcuts != nullptr && shortcuts->matches("edit--delete", key)) {
        // Posted, as the button does; JUCE drops the message if the reticle is deleted before it
        // arrives.
        postCommandMessage(kUnmapCommand);
        return true;
    }
    return false;
}

void MidiReticles::MidiReticle::resized() {
    const int w = getWidth(), h = getHeight();
    if (spinner != nullptr) {
        int x = w / 2 - 9, y = h / 2 - 9;
        // Centred, the spinner could run under the close button: at w = 40 it would span x 11 to
        // 29 while the button starts at 20. Moved to x = 2 it ends at 20. Narrow, low boxes move
        // it down instead.
        if (closeButton != nullptr) {
            if (w > 24 && w <= 42)
                x = 2;
            if (w <= 24 && h <= 42)
                y = 20;
        }
        spinner->setBounds(x, y, 18, 18);
    }
    if (closeButton != nullptr)
        closeButton->setBounds(w > 24 ? w - 20 : (w - 20) / 2, 2, 20, 20);
}

void MidiReticles::MidiReticle::handleCommandMessage(int commandId) {
    if (commandId != kUnmapCommand)
        return;
    // Reads the mapping now, before perform removes it, so that undo gets the current one rather
    // than the copy held for display.
    auto action = std::make_shared<UnmapAction>(mappings, parameterIndex, mappings->getMapping(parameterIndex));
    if (actionHandler != nullptr)
        actionHandler->perform(action, false);
    // Also when the handler refused the action.
    mappings->setLearnTarget(-1);
}

void MidiReticles::MidiReticle::onFrame() {
    if (!learnTarget)
        return;
    ++frameCounter;
    repaint();
}

void MidiReticles::MidiReticle::midiLearnStarted() {
    // Both helpers do nothing when the button is already as wanted, so midiLearnStopped can reuse
    // this.
    if (!mapping)
        removeCloseButton();
    else
        ensureCloseButton();
}

void MidiReticles::MidiReticle::midiLearnStopped() { midiLearnStarted(); }

// Each reticle compares the index with its own, so the old target drops its spinner while the new
// one makes its own. The -1 sent after unmapping matches no parameter and leaves no target.
void MidiReticles::MidiReticle::learnTargetChanged(int index) {
    const bool target = index == parameterIndex;
    if (target != learnTarget) {
        learnTarget = target;
        repaint();
    }
    if (target && spinner == nullptr) {
        spinner = std::make_unique<Spinner>(frameSource);
        addAndMakeVisible(spinner.get());
        resized();
    } else if (!target && spinner != nullptr) {
        spinner.reset();
    }
}

void MidiReticles::MidiReticle::mappingChanged(const MidiMapping& newMapping, int index) {
    if (index != parameterIndex)
        return;
    if (mapping && !MidiMappings::mappingDiffers(*mapping, newMapping))
        return;
    mapping = newMapping;
    ensureCloseButton();
    updateTooltip();
    repaint();
}

void MidiReticles::MidiReticle::mappingRemoved(int index) {
    if (index != parameterIndex || !mapping)
        return;
    mapping.reset();
    removeCloseButton();
    updateTooltip();
    repaint();
}

void MidiReticles::MidiReticle::buttonClicked(cdsp::PushButton*) {
    // Later: the button must not be deleted inside its own click.
    postCommandMessage(kUnmapCommand);
}

void MidiReticles::MidiReticle::ensureCloseButton() {
    if (closeButton != nullptr)
        return;
    closeButton.reset(theme::createFullCloseButton());
    addAndMakeVisible(closeButton.get());
    closeButton->addListener(this);
    // Lays out the spinner too, whose place depends on whether there is a button.
    resized();
}

// Deletes the button at once, which is why a click only posts the command.
void MidiReticles::MidiReticle::removeCloseButton() { closeButton.reset(); }

void MidiReticles::MidiReticle::updateTooltip() { setTooltip(tooltipText(mapping)); }
