// The editor's per-parameter list of bound controls: parameter index ->
// UsesParameters pointers (not owned), in registration order. Controls
// register through UsesParameters; the editor calls notify for every
// parameter whose polled value changed. One per editor; message thread only.
// A control must not register or unregister from inside parameterChanged.
#pragma once

#include <unordered_map>
#include <vector>

class UsesParameters;

class ParameterListenerRegistry {
public:
    ParameterListenerRegistry() : listeners(10) {}

    // Appends; the same control twice for one index gives two registrations.
    void addListener(int index, UsesParameters* listener);
    // Under every index, erases the first entry of the control; an index
    // left without entries is dropped.
    void removeListener(UsesParameters* listener);
    // parameterChanged(index, value) on each control of the index, in order.
    void notify(int index, float normalisedValue);

    // Controls registered under the index (empty when none).
    std::vector<UsesParameters*> getListeners(int index) const;
    bool isEmpty() const { return listeners.empty(); }

private:
    std::unordered_map<int, std::vector<UsesParameters*>> listeners;
};
