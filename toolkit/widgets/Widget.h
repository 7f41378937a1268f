// The base of every control that an editor panel places by number, and the
// mix-ins through which a control receives the core's services.
//
// A Widget is a framework component that knows its widget id and the
// registry that holds it. The registry (WidgetRegistry) creates it by type
// id, injects each service whose mix-in the control derives from, binds its
// parameters, places it, calls refresh() and adds it to its parent. A
// control lists its mix-ins after Widget, ActionInvoker before
// UsesParameters.
//
// Ownership: a widget owns its child components; its destructor leaves the
// registry first, then deletes every child still attached, last child first.
//
// Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class ActionHandler;
class ParameterChanger;
class ParameterListenerRegistry;
class ParameterReader;
class ProcessCoreCallback;
class UICommandHandler;
class WidgetRegistry;

class Widget : public juce::Component {
public:
    Widget() = default;
    ~Widget() override;

    // Reads the control's current state from its parameters; the registry
    // calls it once when the widget is added. Nothing here.
    virtual void refresh() {}

    int getWidgetId() const { return widgetId; }
    void setWidgetId(int id) { widgetId = id; }
    // The editor's top component and the registry; set when the widget is
    // added, cleared when the registry goes first.
    void setRegistry(juce::Component* editorComponent, WidgetRegistry* widgetRegistry);
    juce::Component* getEditor() const { return editor; }
    WidgetRegistry* getRegistry() const { return registry; }

private:
    int widgetId = 0;
    juce::Component* editor = nullptr;
    WidgetRegistry* registry = nullptr;

    JUCE_DECLARE_NON_COPYABLE(Widget)
};

// Records and performs undoable actions through the core.
class ActionInvoker {
public:
    void setActionHandler(ActionHandler* handler) { actionHandler = handler; }
    ActionHandler* getActionHandler() const { return actionHandler; }

protected:
    ActionHandler* actionHandler = nullptr;
};

// Sends UI commands (previous and next preset, browser, partsets).
class UsesUICommandHandler {
public:
    virtual ~UsesUICommandHandler() = default;
    void setUICommandHandler(UICommandHandler* handler) { commandHandler = handler; }
    UICommandHandler* getUICommandHandler() const { return commandHandler; }

protected:
    UICommandHandler* commandHandler = nullptr;
};

// Reads engine-side state (voices, settings).
class UsesProcessCoreCallback {
public:
    virtual ~UsesProcessCoreCallback() = default;
    void setProcessCoreCallback(ProcessCoreCallback* callback) { coreCallback = callback; }
    ProcessCoreCallback* getProcessCoreCallback() const { return coreCallback; }

protected:
    ProcessCoreCallback* coreCallback = nullptr;
};

// Binds a control to one or more parameters. The first index is the
// control's own parameter (-1 = none); further indices let it follow others.
// It is told of changes through parameterChanged, called by the editor's
// parameter poll with the index and the new normalised value.
class UsesParameters {
public:
    virtual ~UsesParameters();

    void bind(ParameterListenerRegistry* registry, ParameterChanger* changer, ParameterReader* reader);
    // The first index, or a further one; registered with the listener
    // registry. An index the control already has is skipped: registering it
    // twice would leave a dangling entry after the one removal.
    void addParameter(int index);
    void setParameters(const std::vector<int>& indices);

    virtual void parameterChanged(int parameterIndex, float normalisedValue);

    int getParameterIndex() const { return firstIndex; }
    const std::vector<int>& getFurtherParameterIndices() const { return furtherIndices; }

protected:
    ParameterListenerRegistry* listenerRegistry = nullptr;
    ParameterChanger* parameterChanger = nullptr;
    ParameterReader* parameterReader = nullptr;
    int firstIndex = -1;
    std::vector<int> furtherIndices;
};

// Follows a single pointer from press to release: a control captures in
// mouseDown (ignoring the press when that fails), acts on drags only while
// isTracking, and finishes in mouseUp only when release succeeds.
class MouseSourceTracker {
public:
    void reset() { sourceIndex = -1; }
    bool capture(const juce::MouseEvent& e);
    bool release(const juce::MouseEvent& e);
    bool isTracking(const juce::MouseEvent& e) const { return sourceIndex != -1 && e.source.getIndex() == sourceIndex; }

    // The same by input-source index (what the events carry).
    bool capture(int index);
    bool release(int index);
    bool isTracking(int index) const { return sourceIndex != -1 && index == sourceIndex; }

private:
    int sourceIndex = -1;
};
