// Tells the host of parameter values that changed inside the plug-in.
//
// Hosts such as Audacity and MusE keep their own copy of every parameter
// value, learn of a change only through the framework's parameter-change
// notification (audioMasterAutomate in VST 2) and later apply their copy
// again (Audacity when playback starts, MusE when it duplicates a track).
// A preset chosen in the editor (the browser, the previous and next arrows,
// New, a partset), a MIDI program change, undo and redo, A/B and a linked
// value that follows its partner change values the host never set; without
// a report such a host puts the older sound back.
//
// The report keeps, per parameter, the value the host is known to hold: the
// one the plug-in held right after the host last set it (setParameter, also
// the editor's own notifying path, which tells the host itself), every value
// of a state the host set (effSetChunk), or the one last reported. On each
// tick of the parameter broadcaster every parameter whose value differs from
// it is reported, and only those: a preset load that changes 12 of 95 values
// sends 12, and a value the host just set is never echoed to it, while the
// linked partner that followed it is reported.
//
// A host that answers a report by setting the same value back changes
// nothing (the store ignores an equal value and so marks no edit), so no
// loop follows.
//
// Threads: hostSet from any thread, the audio thread included (an atomic
// store, no lock, no allocation); hostHoldsAll under the core's state-apply
// lock (any thread); the reports on the message thread, their comparison
// under that lock, so that the values of a state being applied are never
// reported.
#pragma once

#include "core/parameters/Broadcaster.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class ParameterManager;

class HostValueReport : private AsyncBroadcaster::Listener {
public:
    // `report` tells the host one value (message thread); `applyLock` is the
    // lock a host's state is applied under. All borrowed, outliving this.
    HostValueReport(const ParameterManager& parameters, AsyncBroadcaster& changes, std::recursive_mutex& applyLock,
                    std::function<void(int index, float value)> report);
    ~HostValueReport() override;
    HostValueReport(const HostValueReport&) = delete;
    HostValueReport& operator=(const HostValueReport&) = delete;

    // Once the parameters are declared (message thread): the host is taken to
    // hold every current value, and reports start.
    void start();
    // The host set this parameter: it holds what the plug-in holds now.
    void hostSet(int index) noexcept;
    // The host set a whole state: it holds every current value.
    void hostHoldsAll() noexcept;
    // Message thread: reports every value the host does not hold yet.
    void reportChanges();

private:
    void asyncChanged(AsyncBroadcaster& source) override;

    const ParameterManager& parameters;
    AsyncBroadcaster& changes;
    std::recursive_mutex& applyLock;
    const std::function<void(int, float)> report;
    int count = 0;
    std::unique_ptr<std::atomic<float>[]> known;
    std::vector<std::pair<int, float>> due;  // message thread
};
