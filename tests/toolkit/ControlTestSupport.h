// Shared by the tests of the parameter-bound controls and command buttons:
// a stand-in for the core's parameter, action, undo and command services
// that logs every call in order, and synthetic mouse events.
#pragma once

#include "core/commands/UICommandHandler.h"
#include "core/parameters/ActionHandler.h"
#include "core/parameters/ParameterInterfaces.h"
#include "core/parameters/UndoHandler.h"
#include "toolkit/widgets/ParameterListenerRegistry.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace control_test {

// Values are stored per index, while the default, step count, lock and typed-text result are
// shared by all parameters. No listener is told of a change, so a test has to refresh its control
// itself. setValue() and performWithoutUndo() leave no entry of their own in the log.
struct FakeCore : ParameterReader, ParameterChanger, ActionHandler, UndoHandler, UICommandHandler {
    // One entry per call: "begin", "set", "end", "perform", "perform+meld",
    // "record", "record+meld", "command", "undo", "redo".
    std::vector<std::string> calls;
    std::vector<float> sets; // the values of "set", in order
    // The flag is the allowMeld argument. Holding the shared pointer keeps an action usable after
    // the control has let go of it.
    std::vector<std::pair<std::shared_ptr<AbstractAction>, bool>> actions; // performed or recorded
    std::vector<std::pair<int, int>> commands;
    std::map<int, float> values;
    float defaultValue = 0.5f;
    int numSteps = 4;
    bool locked = false;
    float valueForText = 0.25f;
    // Mutable because getValueForText() is const but has to note the text it was given.
    mutable juce::String lastTypedText;
    // Set by the tests alone; undo() and redo() only log and do not change them.
    bool undoable = false, redoable = false;

    int getParameterCount() const override { return 16; }
    juce::String getIdentifier(int) const override { return {}; }
    float getValueForText(int, const juce::String& text) const override {
        lastTypedText = text;
        return valueForText;
    }
    int findParameterByKey(const std::pair<int, int>&) const override { return -1; }
    std::pair<int, int> getParameterKey(int) const override { return {}; }
    float getValue(int index) const override {
        // Uses find() because operator[] would insert an entry and cannot be called in a const
        // method. A parameter without a value reads as 0.
        auto it = values.find(index);
        return it == values.end() ? 0.0f : it->second;
    }
    float getDefaultValue(int) const override { return defaultValue; }
    juce::String getValueText(int index) const override { return juce::String(getValue(index), 2); }
    int getNumSteps(int) const override { return numSteps; }
    juce::String getTextForStep(int, int step) const override { return "item " + juce::String(step); }
    juce::String getTextForValue(int, float) const override { return {}; }
    juce::String getDisplayTextForStep(int, int step) const override { return "Step " + juce::String(step); }
    bool isLocked(int) const override { return locked; }

    void setValueNotifyingHost(int index, float v) override {
        calls.push_back("set");
        sets.push_back(v);
        values[index] = v;
    }
    void beginGesture(int) override { calls.push_back("begin"); }
    void endGesture(int) override { calls.push_back("end"); }
    // Stores silently, unlike setValueNotifyingHost(), so such a write shows in neither calls nor
    // sets.
    void setValue(int index, int, float v) override { values[index] = v; }

    bool perform(const std::shared_ptr<AbstractAction>& action, bool allowMeld) override {
        // Logged before the action runs, so the action's own calls follow it: "perform+meld begin
        // set end".
        calls.push_back(allowMeld ? "perform+meld" : "perform");
        actions.emplace_back(action, allowMeld);
        return action->perform();
    }
    bool performWithoutUndo(const std::shared_ptr<AbstractAction>& action) override { return action->perform(); }
    // Only records: the action is not run here, so no value changes.
    void addToHistory(const std::shared_ptr<AbstractAction>& action, bool allowMeld) override {
        calls.push_back(allowMeld ? "record+meld" : "record");
        actions.emplace_back(action, allowMeld);
    }

    bool canUndo() const override { return undoable; }
    bool canRedo() const override { return redoable; }
    void undo() override { calls.push_back("undo"); }
    void redo() override { calls.push_back("redo"); }
    bool handleCommand(int id, int argument) override {
        calls.push_back("command");
        commands.emplace_back(id, argument);
        return true;
    }

    // The (old, new) values of an action, read by undoing and redoing it with
    // the log put aside.
    std::pair<float, float> span(const std::shared_ptr<AbstractAction>& action) {
        // The action writes through this same object, so the log and the values are copied first
        // and put back afterwards.
        const auto savedCalls = calls;
        const auto savedSets = sets;
        const auto savedValues = values;
        // Emptied so that the undo lands at index 0 and the redo at index 1. An edit from 0 to 2/3
        // gives {0, 2/3}. If fewer than two values are sent, at() throws.
        sets.clear();
        action->undo();
        // Performing last also leaves the action in its done state.
        action->perform();
        const std::pair<float, float> result{sets.at(0), sets.at(1)};
        calls = savedCalls;
        sets = savedSets;
        values = savedValues;
        return result;
    }

    // Empties the logs only. Values, step count, default and flags stay, so a test can go on from
    // the state it has reached. Read an action with span() before calling this, as the list of
    // actions is emptied too.
    void clear() {
        calls.clear();
        sets.clear();
        actions.clear();
        commands.clear();
    }
};

// An empty log gives an empty string; {"undo", "redo"} gives "undo redo", with no space at either
// end.
inline std::string joined(const std::vector<std::string>& calls) {
    std::string s;
    for (const auto& c : calls)
        s += (s.empty() ? "" : " ") + c;
    return s;
}

// A mouse event for the component at local (x, y), pressed at down.
inline juce::MouseEvent mouseAt(juce::Component& c, juce::Point<int> pos, juce::ModifierKeys mods,
                                juce::Point<int> down) {
    const auto now = juce::Time::getCurrentTime();
    // The event is only built, not dispatched; the test hands it to a handler itself. It counts as
    // a single click, and as dragged when the position differs from the press, for example (40,
    // 10) after (10, 10).
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), pos.toFloat(), mods, 1.0f, 0.0f, 0.0f,
                            0.0f, 0.0f, &c, &c, now, down.toFloat(), now, 1, pos != down);
}

inline juce::MouseEvent mouseAt(juce::Component& c, juce::Point<int> pos, juce::ModifierKeys mods = {}) {
    // Press and current position are the same, so the event does not count as a drag.
    return mouseAt(c, pos, mods, pos);
}

inline const juce::ModifierKeys left{juce::ModifierKeys::leftButtonModifier};
inline const juce::ModifierKeys leftCtrl{juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier};
inline const juce::ModifierKeys leftShift{juce::ModifierKeys::leftButtonModifier |
                                          juce::ModifierKeys::shiftModifier};

inline juce::MouseWheelDetails wheel(float dx, float dy) {
    // The braces zero the remaining fields, so no flag such as the reversed direction is left
    // undefined.
    juce::MouseWheelDetails w{};
    w.deltaX = dx;
    w.deltaY = dy;
    return w;
}

} // namespace control_test
