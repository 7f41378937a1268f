// Creation of controls by type id, and the per-editor registry of widgets.
//
// WidgetFactory maps small type ids (chosen by whoever registers them) to
// creators: plain functions, and function objects for creators bound to
// arguments. WidgetRegistry, one per editor, creates controls through the
// factory, injects the services their mix-ins ask for (UsesUICommandHandler,
// ActionInvoker, UsesProcessCoreCallback, UsesParameters), binds their
// parameters, gives them an id (fixed ids below 30001, automatic ones from
// 30001), places them, refreshes them and adds them to their parent.
//
// The registry owns no widget; every registered widget must be destroyed
// before its registry (the editor tears down its components first).
// Message thread only.
#pragma once

#include <functional>
#include <map>
#include <vector>

#include "toolkit/widgets/Widget.h"

class ParameterListenerRegistry;
class UndoHandler;

class WidgetFactory {
public:
    using Creator = Widget* (*)();
    using Function = std::function<Widget*()>;

    // A type id already present in that map keeps its first creator.
    void registerCreator(int typeId, Creator creator);
    void registerFunction(int typeId, Function function);

    // The plain function's widget, else the function object's (an empty
    // one throws std::bad_function_call), else null.
    Widget* create(int typeId) const;

private:
    std::map<int, Creator> creators;
    std::map<int, Function> functions;
};

class WidgetRegistry {
public:
    WidgetRegistry() = default;
    // Widgets still registered are listed on standard output (one address
    // per line, in id order) and detached, so their destructors do not reach
    // the freed registry.
    ~WidgetRegistry();
    WidgetRegistry(const WidgetRegistry&) = delete;
    WidgetRegistry& operator=(const WidgetRegistry&) = delete;

    // Called once by the editor before any widget is created; the next
    // automatic id is 30001.
    void initialise(juce::Component* editor, WidgetFactory* factory, ParameterListenerRegistry* listenerRegistry,
                    ParameterChanger* changer, ParameterReader* reader, UICommandHandler* commandHandler,
                    ProcessCoreCallback* coreCallback, UndoHandler* undoHandler, ActionHandler* actionHandler);

    int nextWidgetId() { return ++lastAutomaticId; }
    Widget* findWidget(int widgetId) const;

    // Sets the widget up (see the class comment) and returns it. An id
    // already registered keeps its earlier widget; the new one is set up all
    // the same but not listed (it gets the editor, no registry). Without a
    // parent, the widget is neither added nor made (in)visible.
    Widget* addWidget(juce::Component* parent, Widget* widget, int widgetId, const std::vector<int>& parameterIndices,
                      int x, int y, bool visible);
    // Null (nothing created) for a type without a creator.
    Widget* createWidget(juce::Component* parent, int typeId, int widgetId, const std::vector<int>& parameterIndices,
                         int x, int y, bool visible);
    // The parent is the registered widget of parentWidgetId; an unknown id
    // creates and registers the widget without a parent.
    Widget* createWidgetIn(int parentWidgetId, int typeId, int widgetId, const std::vector<int>& parameterIndices,
                           int x, int y, bool visible);
    // Erases the widget's entry; an entry holding another widget stays.
    void removeWidget(Widget* widget);

    UndoHandler* getUndoHandler() const { return undoHandler; }
    int getNumWidgets() const { return static_cast<int>(widgets.size()); }

private:
    juce::Component* editor = nullptr;
    WidgetFactory* factory = nullptr;
    ParameterListenerRegistry* listenerRegistry = nullptr;
    ParameterChanger* changer = nullptr;
    ParameterReader* reader = nullptr;
    UICommandHandler* commandHandler = nullptr;
    ProcessCoreCallback* coreCallback = nullptr;
    UndoHandler* undoHandler = nullptr;
    ActionHandler* actionHandler = nullptr;
    int lastAutomaticId = 30000;
    std::map<int, Widget*> widgets;
};
