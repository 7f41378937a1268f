/*
 * Ties controls to the widget and listener registries and removes them from both on destruction.
 * It also holds the bookkeeping that lets a control follow one pointer at a time.
 */
#include "toolkit/widgets/Widget.h"

#include "toolkit/widgets/ParameterListenerRegistry.h"
#include "toolkit/widgets/WidgetRegistry.h"

#include <algorithm>

Widget::~Widget() {
    if (registry != nullptr)
        registry->removeWidget(this);
    // The framework's component destructor merely detaches children, so they have to be deleted
    // here.
    deleteAllChildren();
}

void Widget::setRegistry(juce::Component* editorComponent, WidgetRegistry* widgetRegistry) {
    editor = editorComponent;
    registry = widgetRegistry;
}

UsesParameters::~UsesParameters() {
    if (listenerRegistry != nullptr)
        listenerRegistry->removeListener(this);
}

// Must come before addParameter: indices added while listenerRegistry is null are stored but not
// registered later.
void UsesParameters::bind(ParameterListenerRegistry* registry, ParameterChanger* changer, ParameterReader* reader) {
    listenerRegistry = registry;
    parameterChanger = changer;
    parameterReader = reader;
}

void UsesParameters::addParameter(int index) {
    if (index == firstIndex || std::find(furtherIndices.begin(), furtherIndices.end(), index) != furtherIndices.end())
        return;
    // The value -1 marks the first slot as free. On a fresh control, setParameters with 7, 9, 7
    // gives firstIndex 7 and furtherIndices {9}; the second 7 is skipped.
    if (firstIndex == -1)
        firstIndex = index;
    else
        furtherIndices.push_back(index);
    if (listenerRegistry != nullptr)
        listenerRegistry->addListener(index, this);
}

void UsesParameters::setParameters(const std::vector<int>& indices) {
    for (int index : indices)
        addParameter(index);
}

void UsesParameters::parameterChanged(int, float) {}

bool MouseSourceTracker::capture(int index) {
    // After capture(0), capture(1) and release(1) both fail, and release(0) frees the tracker.
    if (sourceIndex != -1)
        return false;
    sourceIndex = index;
    return true;
}

bool MouseSourceTracker::release(int index) {
    if (sourceIndex == -1 || index != sourceIndex)
        return false;
    sourceIndex = -1;
    return true;
}

bool MouseSourceTracker::capture(const juce::MouseEvent& e) {
    return capture(e.source.getIndex());
}

bool MouseSourceTracker::release(const juce::MouseEvent& e) {
    return release(e.source.getIndex());
}
