// The dark strip across the top of a pane: a title in the bold face,
// optionally followed by a second text in the light face, with room for
// controls (buttons, a search field) in the same row. TitleContainerComp
// stacks a TitleComp of fixed height above one content component, which it
// owns; when the container is lower than the title it shows the title only.
// Message thread only.
#pragma once

#include "toolkit/layout/RowLayout.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class TitleComp : public juce::Component {
public:
    class Label : public juce::Component {
    public:
        // Nothing without a title; a second text alone is never drawn.
        void paint(juce::Graphics& g) override;

        juce::String title, subtitle;
        juce::Colour textColour;
    };

    TitleComp();
    ~TitleComp() override;

    // The area for the title; by default the local bounds.
    virtual juce::Rectangle<int> getTitleArea() const { return getLocalBounds(); }

    // Both repaint only when the text changes.
    void setTitle(const juce::String& title);
    void setSubtitle(const juce::String& subtitle);
    const juce::String& getTitle() const { return label->title; }
    const juce::String& getSubtitle() const { return label->subtitle; }
    void setBackgroundColour(juce::Colour colour);
    void setTextColour(juce::Colour colour);
    // Puts the control into the row at index (the label starts at 0) and
    // shows it; the caller keeps ownership.
    void addComponent(juce::Component* component, const RowLayout::Item& item, int index);
    Label& getLabel() { return *label; }

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    std::unique_ptr<RowLayout> row;
    std::unique_ptr<Label> label;
    juce::Colour backgroundColour{0xff222530};
};

class TitleContainerComp : public juce::Component {
public:
    // Takes ownership of the content.
    explicit TitleContainerComp(juce::Component* content);
    ~TitleContainerComp() override;

    TitleComp* getTitle() const { return title.get(); }
    juce::Component* getContent() const { return content.get(); }
    void setTitleHeight(int height);
    int getTitleHeight() const { return titleHeight; }

    void resized() override;

private:
    std::unique_ptr<TitleComp> title;
    std::unique_ptr<juce::Component> content;
    int titleHeight = 30;
};
