// Finds the parameters that moved since it last looked. The editor polls it
// when the core reports parameter changes; the monitor compares every value
// with its own snapshot and tells its listeners of each one that moved by
// 0.000001 or more, in ascending index order. A value that moves and comes
// back between two polls is not reported.
//
// The parameter count is read once, at construction. Message thread only;
// values are read through the ParameterReader without a lock.
#pragma once

#include <set>
#include <vector>

class ParameterReader;

class ParameterMonitor {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void parameterChanged(int index, float value) = 0;
    };

    // Takes the first snapshot.
    explicit ParameterMonitor(ParameterReader& reader);
    ParameterMonitor(const ParameterMonitor&) = delete;
    ParameterMonitor& operator=(const ParameterMonitor&) = delete;

    // For every parameter.
    void addListener(Listener* listener);
    void addListener(Listener* listener, int index);
    void addListener(Listener* listener, const std::set<int>& indices);
    // Erases every entry of the listener.
    void removeListener(Listener* listener);

    // Reports the changes; true when at least one parameter changed.
    bool poll();

    int getParameterCount() const { return static_cast<int>(snapshot.size()); }

private:
    struct Entry {
        Listener* listener;
        bool all;
        std::set<int> indices;
    };

    ParameterReader& reader;
    std::vector<float> snapshot;
    std::vector<Entry> entries;
};
