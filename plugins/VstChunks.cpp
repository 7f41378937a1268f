// State chunks handed to hosts: see VstChunks.h.
#include "plugins/VstChunks.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

namespace vstplugin {

namespace {

using Clock = std::chrono::steady_clock;

// An ended thread's copy stays this long after its last call (the thread may
// have handed it to another), as the framework keeps its own chunk.
constexpr auto kEndedThreadsCopyLife = std::chrono::seconds(10);
// At most this many copies of ended threads per instance (the oldest go
// first): many short-lived threads asking keep memory bounded.
constexpr std::size_t kMostEndedThreadsCopies = 32;

// The calling thread, for its copies. std::thread::id is given again to the
// next new thread once a thread has ended, so that thread would replace or
// free the copy an ended thread handed on: the serial here never repeats,
// and `ended` is set when the thread ends.
struct Caller {
    std::uint64_t serial;
    std::shared_ptr<std::atomic<bool>> ended;
    ~Caller() { ended->store(true); }
};

const Caller& thisThread() {
    static std::atomic<std::uint64_t> nextSerial{0};
    thread_local const Caller caller{++nextSerial, std::make_shared<std::atomic<bool>>(false)};
    return caller;
}

// One thread's last copy.
struct Copy {
    std::vector<unsigned char> bytes;
    std::shared_ptr<const std::atomic<bool>> threadEnded;
    Clock::time_point lastCall;
};

// One instance's chunk calls and the copies its threads hold.
struct Chunks {
    // The wrapper's chunk calls on this instance, one at a time (recursive:
    // a host may answer a callback of the call with another on this thread).
    std::recursive_mutex calls;
    // Under `calls`: each thread's last copy, by Caller::serial.
    std::map<std::uint64_t, Copy> copies;
    // Under `calls`: effClose has begun; a call that waited for it finds no instance.
    bool closed = false;
};

std::mutex registryChange;
std::map<const Vst2::AEffect*, std::shared_ptr<Chunks>> registry;

std::shared_ptr<Chunks> chunksOf(const Vst2::AEffect* effect) {
    const std::lock_guard<std::mutex> lock(registryChange);
    try {
        auto& chunks = registry[effect];
        if (chunks == nullptr)
            chunks = std::make_shared<Chunks>();
        return chunks;
    } catch (const std::bad_alloc&) {
        // No memory for the instance's own: such instances share these.
        static Chunks shared;
        return std::shared_ptr<Chunks>(std::shared_ptr<Chunks>(), &shared);
    }
}

// Under `calls`: the copies of threads that ended more than
// kEndedThreadsCopyLife after their last call go, and the oldest beyond
// kMostEndedThreadsCopies.
void forgetEndedThreadsCopies(Chunks& chunks, Clock::time_point now) {
    std::vector<std::map<std::uint64_t, Copy>::iterator> ended;
    for (auto it = chunks.copies.begin(); it != chunks.copies.end();) {
        if (!it->second.threadEnded->load()) {
            ++it;
        } else if (now - it->second.lastCall > kEndedThreadsCopyLife) {
            it = chunks.copies.erase(it);
        } else {
            ended.push_back(it);
            ++it;
        }
    }
    if (ended.size() <= kMostEndedThreadsCopies)
        return;
    std::sort(ended.begin(), ended.end(), [](const auto& a, const auto& b) {
        return a->second.lastCall < b->second.lastCall;
    });
    for (std::size_t i = 0; i < ended.size() - kMostEndedThreadsCopies; ++i)
        chunks.copies.erase(ended[i]);
}

// Held across a fork by the forking thread (see holdChunkCallsForFork).
std::vector<std::shared_ptr<Chunks>> heldForFork;
bool registryHeldForFork = false;

template <typename Lock>
bool lockBefore(Lock& lock, Clock::time_point deadline) {
    while (!lock.try_lock()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace

Vst2::VstIntPtr getChunk(Vst2::AEffect* effect, int index, Vst2::VstIntPtr value, void* ptr, float opt) {
    auto** answer = static_cast<void**>(ptr);
    *answer = nullptr;
    const auto chunks = chunksOf(effect);
    const std::lock_guard<std::recursive_mutex> serial(chunks->calls);
    if (chunks->closed)
        return 0;
    try {
        void* data = nullptr;
        const auto size = callFramework(effect, Vst2::effGetChunk, index, value, &data, opt);
        const auto now = Clock::now();
        forgetEndedThreadsCopies(*chunks, now);
        // Replaced: the thread's previous copy is only valid until this call.
        const auto& caller = thisThread();
        auto& copy = chunks->copies[caller.serial];
        copy.threadEnded = caller.ended;
        copy.lastCall = now;
        if (size <= 0 || data == nullptr) {
            copy.bytes = {};
            return 0;
        }
        // Copied before the lock goes: another call would free the wrapper's chunk.
        const auto* bytes = static_cast<const unsigned char*>(data);
        copy.bytes.assign(bytes, bytes + size);
        *answer = copy.bytes.data();
        return size;
    } catch (const std::bad_alloc&) {
        return 0;  // no memory for the copy: no chunk rather than a torn one
    }
}

Vst2::VstIntPtr setChunk(Vst2::AEffect* effect, int index, Vst2::VstIntPtr value, void* ptr, float opt) {
    // The wrapper frees its chunk here: never while another thread copies it.
    const auto chunks = chunksOf(effect);
    const std::lock_guard<std::recursive_mutex> serial(chunks->calls);
    if (chunks->closed)
        return 0;
    return callFramework(effect, Vst2::effSetChunk, index, value, ptr, opt);
}

void forgetChunks(const Vst2::AEffect* effect) {
    std::shared_ptr<Chunks> gone;
    {
        const std::lock_guard<std::mutex> lock(registryChange);
        const auto it = registry.find(effect);
        if (it == registry.end())
            return;
        gone = std::move(it->second);
        registry.erase(it);
    }
    // A chunk call another thread is making still uses the processor the
    // framework is about to delete: effClose waits for it to end.
    const std::lock_guard<std::recursive_mutex> serial(gone->calls);
    gone->closed = true;
}

bool holdChunkCallsForFork(std::chrono::milliseconds wait) {
    const auto deadline = Clock::now() + wait;
    // The registry first: no chunk call begins while those under way end.
    if (!lockBefore(registryChange, deadline))
        return false;
    registryHeldForFork = true;
    try {
        heldForFork.reserve(registry.size());
    } catch (const std::bad_alloc&) {
        releaseChunkCallsAfterFork();
        return false;
    }
    for (const auto& entry : registry) {
        if (!lockBefore(entry.second->calls, deadline)) {
            releaseChunkCallsAfterFork();
            return false;
        }
        heldForFork.push_back(entry.second);
    }
    return true;
}

void releaseChunkCallsAfterFork() {
    for (const auto& chunks : heldForFork)
        chunks->calls.unlock();
    heldForFork.clear();
    if (std::exchange(registryHeldForFork, false))
        registryChange.unlock();
}

void resetChunkCallsInChild() {
    // Held by this thread under the parent's thread number: made anew.
    for (const auto& chunks : heldForFork)
        new (&chunks->calls) std::recursive_mutex();
    heldForFork.clear();
    if (std::exchange(registryHeldForFork, false))
        new (&registryChange) std::mutex();
}

}  // namespace vstplugin
