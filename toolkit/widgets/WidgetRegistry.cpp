/*
 * Turns a type id into a working control: the factory creates it, then addWidget lists it, injects
 * services, binds parameters and places it. Entries are plain pointers, and a listed widget
 * removes its own through removeWidget when it is destroyed. initialise has to run first, because
 * it supplies the factory and the services handed to every widget.
 */
#include "toolkit/widgets/WidgetRegistry.h"

#include <iostream>

void WidgetFactory::registerCreator(int typeId, Creator creator) {
    creators.emplace(typeId, creator);
}

void WidgetFactory::registerFunction(int typeId, Function function) {
    functions.emplace(typeId, std::move(function));
}

Widget* WidgetFactory::create(int typeId) const {
    if (const auto it = creators.find(typeId); it != creators.end())
        return it->second();
    if (const auto it = functions.find(typeId); it != functions.end())
        return it->second();
    return nullptr;
}

WidgetRegistry::~WidgetRegistry() {
    for (const auto& [id, widget] : widgets) {
        std::cout << static_cast<const void*>(widget) << '\n';
        // Clearing the back pointer makes the widget's destructor skip removeWidget; the editor
        // pointer is passed back unchanged.
        if (widget->getRegistry() == this)
            widget->setRegistry(widget->getEditor(), nullptr);
    }
}

void WidgetRegistry::initialise(juce::Component* editorComponent, WidgetFactory* widgetFactory,
                                ParameterListenerRegistry* parameterListeners, ParameterChanger* parameterChanger,
                                ParameterReader* parameterReader, UICommandHandler* uiCommandHandler,
                                ProcessCoreCallback* processCoreCallback, UndoHandler* undo, ActionHandler* actions) {
    editor = editorComponent;
    factory = widgetFactory;
    listenerRegistry = parameterListeners;
    changer = parameterChanger;
    reader = parameterReader;
    commandHandler = uiCommandHandler;
    coreCallback = processCoreCallback;
    undoHandler = undo;
    actionHandler = actions;
    // nextWidgetId increments before returning, so the first automatic id is 30001.
    lastAutomaticId = 30000;
}

Widget* WidgetRegistry::findWidget(int widgetId) const {
    const auto it = widgets.find(widgetId);
    return it == widgets.end() ? nullptr : it->second;
}

Widget* WidgetRegistry::addWidget(juce::Component* parent, Widget* widget, int widgetId,
                                  const std::vector<int>& parameterIndices, int x, int y, bool visible) {
    // The id is set before listing because removeWidget later looks the entry up by the widget's
    // own id. Changing the id of a listed widget would make that lookup miss and leave a dangling
    // pointer in the map.
    widget->setWidgetId(widgetId);
    // A second widget under a used id is not listed: it gets no registry, so
    // its destructor neither reaches a registry that went first nor erases
    // the first widget's entry.
    const bool listed = widgets.emplace(widgetId, widget).second;
    widget->setRegistry(editor, listed ? this : nullptr);
    // Each cast goes sideways from Widget to a mix-in and yields null when the control does not
    // derive from it, so a control receives just the services it declares.
    if (auto* w = dynamic_cast<UsesUICommandHandler*>(widget))
        w->setUICommandHandler(commandHandler);
    if (auto* w = dynamic_cast<ActionInvoker*>(widget))
        w->setActionHandler(actionHandler);
    if (auto* w = dynamic_cast<UsesProcessCoreCallback*>(widget))
        w->setProcessCoreCallback(coreCallback);
    if (auto* w = dynamic_cast<UsesParameters*>(widget)) {
        // Binding comes first because addParameter registers with the listener registry that bind
        // stores; in the reverse order the control would never be told of changes.
        w->bind(listenerRegistry, changer, reader);
        w->setParameters(parameterIndices);
    }
    widget->setTopLeftPosition(x, y);
    // Runs once services, parameters and position are set, so an override can read its values
    // through the reader, but before the widget has a parent here.
    widget->refresh();
    if (parent != nullptr) {
        // Adding a child this way leaves its visibility alone, so the next call decides whether it
        // shows.
        parent->addChildComponent(widget);
        widget->setVisible(visible);
    }
    return widget;
}

Widget* WidgetRegistry::createWidget(juce::Component* parent, int typeId, int widgetId,
                                     const std::vector<int>& parameterIndices, int x, int y, bool visible) {
    if (factory == nullptr)
        return nullptr;
    Widget* widget = factory->create(typeId);
    // Stops here because addWidget dereferences the widget without a check.
    if (widget == nullptr)
        return nullptr;
    return addWidget(parent, widget, widgetId, parameterIndices, x, y, visible);
}

Widget* WidgetRegistry::createWidgetIn(int parentWidgetId, int typeId, int widgetId,
                                       const std::vector<int>& parameterIndices, int x, int y, bool visible) {
    // The parent is looked up before the new widget is listed. If both ids are 5 and 5 is unused,
    // the lookup gives null and the widget does not become its own parent.
    return createWidget(findWidget(parentWidgetId), typeId, widgetId, parameterIndices, x, y, visible);
}

void WidgetRegistry::removeWidget(Widget* widget) {
    // Only the widget's own entry: another widget under the id stays listed.
    const auto it = widgets.find(widget->getWidgetId());
    if (it != widgets.end() && it->second == widget)
        widgets.erase(it);
}
