/*
 * Puts a component in a modal frame over a parent and removes both when done. The constructor does
 * the whole opening: it adopts the content, joins the parent, sizes and shows the frame and goes
 * modal. Closing just ends the modal state and hides the frame; the modal manager deletes it
 * afterwards, and the destructor hands the focus back.
 */
#include "toolkit/overlay/HoverBox.h"

HoverBox::HoverBox(juce::Component* c, juce::Component* parent, juce::Rectangle<int> area, bool isTransient)
    : transient(isTransient) {
    // Read before enterModalState() below takes the focus away.
    previousFocus = juce::Component::getCurrentlyFocusedComponent();
    shadower = std::make_unique<juce::DropShadower>(juce::DropShadow(juce::Colour(0xc0000000), 14, {0, 0}));
    content.reset(c);

    content->setTopLeftPosition(1, 1);
    addAndMakeVisible(*content);

    parent->addChildComponent(this);
    toFront(false);
    setAlwaysOnTop(true);

    setBounds(area);
    setSize(content->getWidth() + 2, content->getHeight() + 2);

    setVisible(true);
    setOpaque(true);
    shadower->setOwner(this);

    // The last argument has the modal manager delete the box, so it must come from new and have no
    // other owner.
    enterModalState(true, nullptr, true);
}

HoverBox::~HoverBox() {
    if (auto* c = previousFocus.get())
        c->grabKeyboardFocus();
    shadower.reset();
    content.reset();
}

juce::Component::SafePointer<HoverBox> HoverBox::show(juce::Component* c, juce::Component* parent,
                                                      juce::Rectangle<int> area, bool isTransient) {
    return juce::Component::SafePointer<HoverBox>(new HoverBox(c, parent, area, isTransient));
}

void HoverBox::close() {
    exitModalState(0);
    setVisible(false);
}

void dismissModal(juce::Component* box) {
    box->exitModalState(0);
    box->setVisible(false);
}

juce::Rectangle<int> expandByOne(juce::Rectangle<int> r) {
    return {r.getX() - 1, r.getY() - 1, std::max(0, r.getWidth() + 2), std::max(0, r.getHeight() + 2)};
}

juce::Rectangle<int> HoverBox::placeNear(juce::Component* container, juce::Rectangle<int> anchor, int cw, int ch) {
    const int w = cw + 2;
    const int h = ch + 2;
    // An anchor at y 50 with height 20 and a content height of 60 give a box 62 high: 50 - 62 is
    // negative, so it goes below, at 70.
    int y = anchor.getY() - h;
    if (y < 0) {
        y = anchor.getBottom();
        if (y + h > container->getHeight())
            y = 0;
    }
    int x = anchor.getX() + anchor.getWidth() / 2 - w / 2;
    x = std::max(x, 2);
    if (x + w + 1 >= container->getWidth())
        x = container->getWidth() - 2 - w;
    return {x, y, w, h};
}

void HoverBox::paint(juce::Graphics& g) {
    g.fillAll(juce::Colour(0xff101010));
}

void HoverBox::childBoundsChanged(juce::Component*) {
    if (content != nullptr)
        setSize(content->getWidth() + 2, content->getHeight() + 2);
}

void HoverBox::inputAttemptWhenModal() {
    if (transient)
        close();
}

bool HoverBox::keyPressed(const juce::KeyPress& key) {
    if (key.getKeyCode() == juce::KeyPress::escapeKey) {
        close();
        return true;
    }
    return !transient;
}
