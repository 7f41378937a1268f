#include "core/plugin/HostValueReport.h"

#include "core/parameters/ParameterManager.h"

HostValueReport::HostValueReport(const ParameterManager& parameters, AsyncBroadcaster& changes,
                                 std::recursive_mutex& applyLock, std::function<void(int, float)> report)
    : parameters(parameters), changes(changes), applyLock(applyLock), report(std::move(report)) {}

HostValueReport::~HostValueReport() {
    if (sets != nullptr)
        changes.removeListener(this);
}

void HostValueReport::start() {
    if (sets != nullptr)
        return;
    count = parameters.getNumParameters();
    held.resize(static_cast<std::size_t>(count));
    due.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        held[static_cast<std::size_t>(i)].value = parameters.getValue(i);
    sets = std::make_unique<HostSets[]>(static_cast<std::size_t>(count));
    hostHoldsAll();
    changes.addListener(this);
}

bool HostValueReport::beginHostSet(int index) noexcept {
    if (sets == nullptr || index < 0 || index >= count)
        return false;
    auto& set = sets[index];
    // Sets begun before this one that have not ended yet: whichever of them
    // stores last, the value the store is left with is the host's.
    if (set.ended.load() != set.begun.fetch_add(1))
        set.overlapped.fetch_add(1);
    return true;
}

void HostValueReport::endHostSet(int index) noexcept {
    auto& set = sets[index];
    set.left.store(parameters.getValue(index));
    set.ended.fetch_add(1);
}

void HostValueReport::hostHoldsAll() noexcept {
    if (sets == nullptr)
        return;
    for (int i = 0; i < count; ++i)
        if (beginHostSet(i))
            endHostSet(i);
}

void HostValueReport::reportChanges() {
    if (sets == nullptr || onHold.load())
        return;
    due.clear();
    {
        const std::lock_guard<std::recursive_mutex> lock(applyLock);
        for (int i = 0; i < count; ++i) {
            auto& set = sets[i];
            auto& host = held[static_cast<std::size_t>(i)];
            // Ended read before begun: equal, every set begun so far has
            // stored its value and what it left.
            const std::uint32_t ended = set.ended.load();
            const std::uint32_t begun = set.begun.load();
            if (begun != ended)
                continue;  // a host set under way: its value is the host's, looked at next tick
            const std::uint32_t overlapped = set.overlapped.load();
            const float left = set.left.load();
            const float value = parameters.getValue(i);
            // A set begun meanwhile may have stored the value just read. An
            // early out only: the check before the report drops it as well.
            if (set.begun.load() != begun)
                continue;
            if (ended != host.ended) {
                host.value = overlapped != host.overlapped ? value : left;
                host.ended = ended;
                host.overlapped = overlapped;
            }
            if (value != host.value)
                due.push_back({i, value, begun});
        }
    }
    // Outside the lock: the host may answer on another thread that sets a state.
    for (const auto& d : due) {
        auto& set = sets[d.index];
        // A host set since the comparison supersedes the value (the next
        // tick looks again), as does a change inside the plug-in.
        if (set.begun.load() != d.begun || parameters.getValue(d.index) != d.value)
            continue;
        held[static_cast<std::size_t>(d.index)].value = d.value;
        report(d.index, d.value);
    }
}

void HostValueReport::asyncChanged(AsyncBroadcaster&) { reportChanges(); }
