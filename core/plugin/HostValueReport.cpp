#include "core/plugin/HostValueReport.h"

#include "core/parameters/ParameterManager.h"

HostValueReport::HostValueReport(const ParameterManager& parameters, AsyncBroadcaster& changes,
                                 std::recursive_mutex& applyLock, std::function<void(int, float)> report)
    : parameters(parameters), changes(changes), applyLock(applyLock), report(std::move(report)) {}

HostValueReport::~HostValueReport() {
    if (known != nullptr)
        changes.removeListener(this);
}

void HostValueReport::start() {
    if (known != nullptr)
        return;
    count = parameters.getNumParameters();
    known = std::make_unique<std::atomic<float>[]>(static_cast<std::size_t>(count));
    due.reserve(static_cast<std::size_t>(count));
    hostHoldsAll();
    changes.addListener(this);
}

void HostValueReport::hostSet(int index) noexcept {
    if (known != nullptr && index >= 0 && index < count)
        known[index].store(parameters.getValue(index));
}

void HostValueReport::hostHoldsAll() noexcept {
    if (known == nullptr)
        return;
    for (int i = 0; i < count; ++i)
        known[i].store(parameters.getValue(i));
}

void HostValueReport::reportChanges() {
    if (known == nullptr)
        return;
    due.clear();
    {
        const std::lock_guard<std::recursive_mutex> lock(applyLock);
        for (int i = 0; i < count; ++i) {
            // Read before the value: a host's set meanwhile (any thread) makes
            // the exchange fail, so a value older than the host's is never sent.
            float held = known[i].load();
            const float value = parameters.getValue(i);
            if (held != value && known[i].compare_exchange_strong(held, value))
                due.emplace_back(i, value);
        }
    }
    // Outside the lock: the host may answer on another thread that sets a state.
    for (const auto& [index, value] : due)
        report(index, value);
}

void HostValueReport::asyncChanged(AsyncBroadcaster&) { reportChanges(); }
