// State chunks handed to hosts: see VstChunks.h.
#include "plugins/VstChunks.h"

#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace vstplugin {

namespace {

// One instance's chunk calls and the copies its threads hold.
struct Chunks {
    // The wrapper's chunk calls on this instance, one at a time (recursive:
    // a host may answer a callback of the call with another on this thread).
    std::recursive_mutex calls;
    // Under `calls`: each thread's last copy.
    std::map<std::thread::id, std::vector<unsigned char>> copies;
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
        // Replaced: the thread's previous copy is only valid until this call.
        auto& copy = chunks->copies[std::this_thread::get_id()];
        if (size <= 0 || data == nullptr) {
            copy = {};
            return 0;
        }
        // Copied before the lock goes: another call would free the wrapper's chunk.
        const auto* bytes = static_cast<const unsigned char*>(data);
        copy.assign(bytes, bytes + size);
        *answer = copy.data();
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

}  // namespace vstplugin
