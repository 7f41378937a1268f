// The base of the program's tree views: a framework tree view that paints
// its own background and knows whether it, or anything inside it, has the
// keyboard focus (its items draw differently while it has). It repaints
// only when that changes. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class SDFTreeView : public juce::TreeView, public juce::FocusChangeListener {
public:
    SDFTreeView();
    ~SDFTreeView() override;

    bool hasFocusFlag() const { return hasFocus; }

    void globalFocusChanged(juce::Component* focused) override;
    void paint(juce::Graphics& g) override;

private:
    bool hasFocus = false;
};
