// UGLevelMeter (type 33): the decaying peak of one signal and a clip flag,
// published to the user interface. A sink: no outputs, always active.
//
// The level record is the only engine state read by another thread. The
// audio thread publishes it after every sub-block (peak, full fence, clip
// flag, full fence); a reader (the editor's meter) may read both members at
// any time and may clear the clip flag, nothing else:
//
//     const LevelRecord* rec = levelRecordFromMonitor(renderer.getModuleMonitor(-1, slot));
//     if (rec) { float peak = rec->readPeak(); bool clip = rec->readClip(); rec->clearClip(); }
#pragma once

#include <atomic>

#include "engine/Module.h"

namespace engine {

class ModuleFactory;

void registerLevelMeter(ModuleFactory& factory);

struct LevelRecord {
    std::atomic<float> peak{0.0f};
    // The reader's one right of writing: clearing the flag (see clearClip).
    mutable std::atomic<bool> clip{false};

    float readPeak() const { return peak.load(std::memory_order_relaxed); }
    bool readClip() const { return clip.load(std::memory_order_relaxed); }
    void clearClip() const {
        clip.store(false, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_seq_cst);
    }
};

static_assert(std::atomic<float>::is_always_lock_free, "the level record must be lock-free");
static_assert(std::atomic<bool>::is_always_lock_free, "the level record must be lock-free");

// getMonitor of a level meter hands out its LevelRecord behind the engine's
// generic monitor pointer; this turns it back. Never read the pointer as a
// float. Null gives null.
inline const LevelRecord* levelRecordFromMonitor(const float* monitor) {
    return reinterpret_cast<const LevelRecord*>(monitor);
}

class UGLevelMeter : public Module {
public:
    UGLevelMeter();
    ~UGLevelMeter() override = default;
    void bindPorts() override;
    bool prepare() override;
    void process(int numSamples) override;
    void handleMessage(const RenderEvent&) override {}
    // The LevelRecord, valid for the module's life (see levelRecordFromMonitor).
    const float* getMonitor() override;
    void reset() override;
    // Silence (or a constant 0) in and nothing left to show.
    bool isSettled() const override {
        const bool quiet = inputs.isSilent(0) || (inputs.isConstant(0) && *in == 0.0f);
        return quiet && clipHold <= 0 && record.peak.load(std::memory_order_relaxed) == 0.0f;
    }

    const LevelRecord& getRecord() const { return record; }
    int getClipHold() const { return clipHold; }

private:
    const float* in = nullptr;
    int inStride = 1;
    LevelRecord record;
    int32_t clipHold = 0;
};

}  // namespace engine
