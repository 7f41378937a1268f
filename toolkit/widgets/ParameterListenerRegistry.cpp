/*
 * Keeps one vector of controls for each parameter index, so a change reaches just the controls
 * bound to that index. Removal is given no index and therefore searches every vector.
 */
#include "toolkit/widgets/ParameterListenerRegistry.h"

#include "toolkit/widgets/Widget.h"

#include <algorithm>

void ParameterListenerRegistry::addListener(int index, UsesParameters* listener) {
    listeners[index].push_back(listener);
}

void ParameterListenerRegistry::removeListener(UsesParameters* listener) {
    for (auto it = listeners.begin(); it != listeners.end();) {
        auto& list = it->second;
        if (auto found = std::find(list.begin(), list.end(), listener); found != list.end())
            list.erase(found);
        // Erasing yields the next valid iterator; dropping emptied vectors is what lets isEmpty
        // report that no control is registered.
        it = list.empty() ? listeners.erase(it) : std::next(it);
    }
}

void ParameterListenerRegistry::notify(int index, float normalisedValue) {
    const auto it = listeners.find(index);
    if (it == listeners.end())
        return;
    for (auto* listener : it->second)
        listener->parameterChanged(index, normalisedValue);
}

std::vector<UsesParameters*> ParameterListenerRegistry::getListeners(int index) const {
    const auto it = listeners.find(index);
    return it == listeners.end() ? std::vector<UsesParameters*>{} : it->second;
}
