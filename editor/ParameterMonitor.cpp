/*
 * Compares each parameter with the value stored for it and calls the matching listeners from
 * inside poll(). Listener entries hold plain pointers in the order they were added, so a listener
 * has to be removed before it is deleted.
 */
#include "editor/ParameterMonitor.h"

#include "core/parameters/ParameterInterfaces.h"

#include <algorithm>
#include <cmath>

// A negative count is treated as no parameters.
ParameterMonitor::ParameterMonitor(ParameterReader& r) : reader(r) {
    const int count = std::max(0, reader.getParameterCount());
    snapshot.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        snapshot.push_back(reader.getValue(i));
}

// Duplicates are not checked: a listener added twice is told twice.
void ParameterMonitor::addListener(Listener* listener) { entries.push_back({listener, true, {}}); }

void ParameterMonitor::addListener(Listener* listener, int index) { entries.push_back({listener, false, {index}}); }

void ParameterMonitor::addListener(Listener* listener, const std::set<int>& indices) {
    entries.push_back({listener, false, indices});
}

void ParameterMonitor::removeListener(Listener* listener) {
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [listener](const Entry& e) { return e.listener == listener; }),
                  entries.end());
}

bool ParameterMonitor::poll() {
    bool changed = false;
    const int count = static_cast<int>(snapshot.size());
    for (int i = 0; i < count; ++i) {
        const float value = reader.getValue(i);
        auto& seen = snapshot[static_cast<size_t>(i)];
        // A NaN never compares: it is reported once, then equal by bits.
        if (std::abs(value - seen) < 0.000001f || (std::isnan(value) && std::isnan(seen)))
            continue;
        // Only a reported value is stored, so slow drift adds up: from 0, steps of 0.0000004 are
        // reported at the third, 0.0000012. It is stored before the listeners run, so a nested
        // poll does not report it again.
        seen = value;
        changed = true;
        // By index: a listener that removes entries does not invalidate the loop.
        for (size_t e = 0; e < entries.size(); ++e) {
            const auto& entry = entries[e];
            if (entry.all || entry.indices.count(i) != 0)
                entry.listener->parameterChanged(i, value);
        }
    }
    return changed;
}
