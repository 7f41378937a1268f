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
// A host's set and a report can meet (the host automates on its audio
// thread while the reports run on the message thread): each parameter
// counts the host's sets begun and ended around its store, and the report
// looks at a parameter only while no set is under way and none began while
// it read, re-checks just before it tells the host, and takes a value the
// host's overlapping sets left (two host threads on one parameter) as the
// host's. So a value the host set is never reported back, nor one older than
// the value it set last. A change inside the plug-in whose report is on its
// way while the host sets the same parameter on another thread may reach the
// host after that set (two sources changing one value at once).
//
// Threads: hostSets from any thread, the audio thread included (atomics
// only: no lock, no allocation); hostHoldsAll under the core's state-apply
// lock (any thread); hold and release from any thread (the program-change
// loader); the reports on the message thread, their comparison
// under that lock, so that the values of a state being applied are never
// reported.
#pragma once

#include "core/parameters/Broadcaster.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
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
    // The host sets this parameter: `store` puts its value in the parameter
    // store. The host holds what the store holds afterwards.
    template <typename Store>
    void hostSets(int index, Store&& store) {
        const bool counted = beginHostSet(index);
        store();
        if (counted)
            endHostSet(index);
    }
    // The host set a whole state: it holds every current value.
    void hostHoldsAll() noexcept;
    // Message thread: reports every value the host does not hold yet.
    void reportChanges();
    // Any thread: while held, nothing is reported (values set that the
    // blocks do not play yet); the release reports them at the next tick.
    void hold() noexcept { onHold.store(true); }
    void release() noexcept {
        onHold.store(false);
        changes.trigger();
    }
    bool isHeld() const noexcept { return onHold.load(); }

private:
    // Any thread, around the host's store (atomics only).
    struct HostSets {
        std::atomic<std::uint32_t> begun{0};
        std::atomic<std::uint32_t> ended{0};
        std::atomic<std::uint32_t> overlapped{0};  // sets begun while another was under way
        std::atomic<float> left{0.0f};             // what the store held at the end of a set
    };
    // Message thread: what the host holds as far as the reports know.
    struct Held {
        std::uint32_t ended = 0;
        std::uint32_t overlapped = 0;
        float value = 0.0f;
    };
    struct Due {
        int index;
        float value;
        std::uint32_t begun;
    };

    bool beginHostSet(int index) noexcept;
    void endHostSet(int index) noexcept;
    void asyncChanged(AsyncBroadcaster& source) override;

    const ParameterManager& parameters;
    AsyncBroadcaster& changes;
    std::recursive_mutex& applyLock;
    const std::function<void(int, float)> report;
    std::atomic<bool> onHold{false};
    int count = 0;
    std::unique_ptr<HostSets[]> sets;
    std::vector<Held> held;  // message thread
    std::vector<Due> due;    // message thread
};
