/*
 * Listens to desktop-wide focus changes from construction to destruction and caches the outcome in
 * a flag.
 */
#include "toolkit/views/SDFTreeView.h"

SDFTreeView::SDFTreeView() : juce::TreeView(juce::String()) {
    hasFocus = false;
    juce::Desktop::getInstance().addFocusChangeListener(this);
}

SDFTreeView::~SDFTreeView() {
    juce::Desktop::getInstance().removeFocusChangeListener(this);
}

void SDFTreeView::globalFocusChanged(juce::Component*) {
    // The argument true also counts focused children, so focus moving within the tree leaves the
    // flag unchanged.
    const bool has = hasKeyboardFocus(true);
    if (has != hasFocus) {
        hasFocus = has;
        repaint();
    }
}

void SDFTreeView::paint(juce::Graphics& g) {
    g.fillAll(findColour(juce::TreeView::backgroundColourId));
}
