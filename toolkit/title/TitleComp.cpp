/*
 * Draws a title strip and stacks it above a content component. TitleComp keeps its texts and text
 * colour in a child Label, so changing them repaints only the label, while the strip itself paints
 * the background. The label and the added controls share one row, which resized lays out over the
 * local bounds. TitleContainerComp gives the strip a fixed height and the content whatever is
 * left.
 */
#include "toolkit/title/TitleComp.h"

#include "core/resources/SharedResources.h"
#include "toolkit/theme/Palette.h"

void TitleComp::Label::paint(juce::Graphics& g) {
    if (title.isEmpty())
        return;
    auto* fonts = FontHolder::getInstance();
    const float height = FontHolder::heightForStep(1);
    juce::AttributedString text;
    text.setJustification(juce::Justification::centredLeft);
    text.setWordWrap(juce::AttributedString::none);
    text.append(title, fonts->getBold().withHeight(height), textColour);
    if (subtitle.isNotEmpty())
        text.append(" " + subtitle, fonts->getLight().withHeight(height), textColour);
    // The very wide rectangle keeps a long title from being squeezed to the label's width; the
    // component's own clipping cuts it off instead.
    text.draw(g, juce::Rectangle<float>(0.0f, 0.0f, 10000.0f, static_cast<float>(getHeight())));
}

TitleComp::TitleComp() : row(std::make_unique<RowLayout>(false)), label(std::make_unique<Label>()) {
    setOpaque(true);
    row->setInsets(4);
    label->textColour = ColourPalette(5);
    row->insert(label.get(), RowLayout::Item(0, -1).setMarginBefore(8).setStretch(true), 0);
    addAndMakeVisible(*label);
}

TitleComp::~TitleComp() = default;

void TitleComp::setTitle(const juce::String& title) {
    if (title == label->title)
        return;
    label->title = title;
    label->repaint();
}

void TitleComp::setSubtitle(const juce::String& subtitle) {
    if (subtitle == label->subtitle)
        return;
    label->subtitle = subtitle;
    label->repaint();
}

void TitleComp::setBackgroundColour(juce::Colour colour) {
    backgroundColour = colour;
    repaint();
}

void TitleComp::setTextColour(juce::Colour colour) {
    if (colour == label->textColour)
        return;
    label->textColour = colour;
    label->repaint();
}

void TitleComp::addComponent(juce::Component* component, const RowLayout::Item& item, int index) {
    row->insert(component, item, index);
    addAndMakeVisible(component);
}

void TitleComp::paint(juce::Graphics& g) {
    // The strip is declared opaque, so it has to cover its whole area here: nothing behind it is
    // painted first.
    g.fillAll(backgroundColour);
}

void TitleComp::resized() {
    row->layout(getLocalBounds());
    repaint();
}

TitleContainerComp::TitleContainerComp(juce::Component* c) : title(std::make_unique<TitleComp>()), content(c) {
    addAndMakeVisible(*title);
    if (content != nullptr)
        addAndMakeVisible(*content);
}

TitleContainerComp::~TitleContainerComp() {
    // The content goes first: it may refer to the title strip.
    content.reset();
}

void TitleContainerComp::setTitleHeight(int height) {
    if (height == titleHeight)
        return;
    titleHeight = height;
    // Called directly because the container's own bounds have not changed, so the framework would
    // not trigger a new layout.
    resized();
}

void TitleContainerComp::resized() {
    const auto area = getLocalBounds();
    // At height 20 with a title height of 30, the content is taken out of the component tree but
    // still owned, and the title keeps its full 30 pixels, clipped at the bottom. At exactly 30
    // the content stays, with height 0.
    if (area.getHeight() < titleHeight) {
        if (content != nullptr)
            removeChildComponent(content.get());
        title->setBounds(0, 0, area.getWidth(), titleHeight);
        return;
    }
    title->setBounds(area.getX(), area.getY(), area.getWidth(), titleHeight);
    if (content != nullptr) {
        // Brings the content back after a spell in which the container was too low; for a content
        // that is already a child this changes nothing.
        addAndMakeVisible(*content);
        content->setBounds(area.getX(), area.getY() + titleHeight, area.getWidth(), area.getHeight() - titleHeight);
    }
}
