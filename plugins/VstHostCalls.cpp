// Careless hosts: see VstHostCalls.h.
#include "plugins/VstHostCalls.h"

#include "core/midi/MidiInputQueue.h"
#include "core/plugin/PluginCore.h"
#include "plugins/VstHostCallbacks.h"
#include "plugins/VstFork.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace vstplugin {

namespace {

// An instance's own channels, `capacity` samples each: the substitutes
// (inputs, outputs and the accumulating entry's outputs) and the double
// entry's block in floats (inputs, outputs). Published whole through an
// atomic pointer, so the audio thread reads a capacity and the space it
// belongs to together.
struct Scratch {
    int capacity = 0;
    std::vector<float> substitutes;
    std::vector<float> converted;

    float* substitute(int index) { return substitutes.data() + offset(index); }
    float* conversion(int index) { return converted.data() + offset(index); }
    std::size_t offset(int index) const {
        return static_cast<std::size_t>(index) * static_cast<std::size_t>(capacity);
    }
};

}  // namespace

// What the guard keeps of one instance, for the calls on the audio thread:
// found without locks; an entry is never freed while the library is loaded
// (a closed instance's entry goes to the next one).
struct Instance {
    // Null from the start of the instance's effClose: the framework frees the
    // AEffect then, and a new instance may get the same address at once.
    std::atomic<Vst2::AEffect*> effect{nullptr};
    // effMainsChanged(0) came last: the wrapper has released its buffers.
    std::atomic<bool> suspended{false};
    // Null until the first resume (or when it found no memory).
    std::atomic<Scratch*> scratch{nullptr};
    // Processing calls from their entry (before `effect` is checked and
    // `scratch` loaded) to their end: the close lets the AEffect go only once
    // none runs, a fork waits for them, and replaced space is freed only
    // while none runs.
    std::atomic<int> blocksUnderWay{0};
    // The processor and its MIDI queue, null from the start of effClose; the
    // effProcessEvents and setParameter calls between loading them and their
    // end, which the close waits for before the processor goes.
    std::atomic<PluginCore*> processor{nullptr};
    bool processorHandedOver = false;  // set before the instance is known
    std::atomic<MidiInputQueue*> midiQueue{nullptr};
    std::atomic<int> callsUsingProcessor{0};
    // The rest only on the host's thread.
    bool taken = false;    // by an instance until its effClose returned (instancesChange)
    int blockSize = 1024;  // the wrapper's until the host sets one
    // Space replaced by a resume, which a block may still be using (a host
    // that suspends and resumes while a block runs): freed at a suspend or
    // resume that finds no block running, or at close.
    std::vector<std::unique_ptr<Scratch>> retired;
    Instance* next = nullptr;
};

namespace {

std::atomic<Instance*> instances{nullptr};
std::mutex instancesChange;

Instance* findInstance(const Vst2::AEffect* effect) {
    if (effect == nullptr)
        return nullptr;  // (a free entry's effect is null)
    for (auto* i = instances.load(std::memory_order_acquire); i != nullptr; i = i->next)
        if (i->effect.load(std::memory_order_acquire) == effect)
            return i;
    return nullptr;
}

// The outputs of this library's plug-in (the same for every instance), for
// the silence of a processing call on an instance that is gone: its AEffect
// may be freed memory.
std::atomic<int> pluginOutputs{0};

// Set while a fork holds processing off (holdBlocksForFork), and for good
// in a child whose inherited instances are inert.
std::atomic<bool> forkHoldsBlocks{false};
std::atomic<bool> inheritedInert{false};

// A processing call's hold on its instance, taken before anything of the
// AEffect is read: counted first, then the instance is checked (all
// sequentially consistent; the close and a fork's hold store first, then
// read the count). The instance is null when the call must leave it alone:
// its effClose has begun (the AEffect may be freed memory), a fork holds
// processing off, or the guard does not know it.
class BlockUnderWay {
public:
    explicit BlockUnderWay(const Vst2::AEffect* effect) : self(findInstance(effect)) {
        if (self == nullptr)
            return;
        self->blocksUnderWay.fetch_add(1);
        // Closed (and the entry perhaps taken by a new instance) between the
        // look-up and the count, or a fork under way.
        if (self->effect.load() != effect || forkHoldsBlocks.load()) {
            self->blocksUnderWay.fetch_sub(1);
            self = nullptr;
        }
    }
    ~BlockUnderWay() {
        if (self != nullptr)
            self->blocksUnderWay.fetch_sub(1);
    }
    BlockUnderWay(const BlockUnderWay&) = delete;
    BlockUnderWay& operator=(const BlockUnderWay&) = delete;

    Instance* instance() const { return self; }

private:
    Instance* self;
};

// The processor being made (the entry point's gate serialises instance
// creation).
std::atomic<PluginCore*> createdProcessor{nullptr};

void attachInstance(Vst2::AEffect* effect, PluginCore* processor) {
    const std::lock_guard<std::mutex> lock(instancesChange);
    Instance* entry = instances.load(std::memory_order_relaxed);
    while (entry != nullptr && entry->taken)
        entry = entry->next;
    if (entry == nullptr) {
        entry = new Instance;
        entry->next = instances.load(std::memory_order_relaxed);
        instances.store(entry, std::memory_order_release);
    }
    entry->taken = true;
    entry->suspended.store(false);
    entry->blockSize = 1024;
    entry->processorHandedOver = processor != nullptr;
    entry->processor.store(processor);
    entry->midiQueue.store(processor != nullptr ? processor->getMidiInputQueue() : nullptr);
    entry->effect.store(effect, std::memory_order_release);
}

// After the instance's effClose returned: its space goes, the entry is free.
void detachInstance(Instance* entry) {
    const std::lock_guard<std::mutex> lock(instancesChange);
    delete entry->scratch.exchange(nullptr);
    entry->retired.clear();
    entry->taken = false;
}

constexpr int kMaxChannels = 8;
// Blocks beyond this are never prepared for (a host's absurd block size).
constexpr int kMaxScratchBlock = 1 << 16;

// Frees the replaced space when no block runs. The counter is read after the
// new space was published (both sequentially consistent): a block that
// starts later finds the new space.
void releaseRetired(Instance& self) {
    if (self.blocksUnderWay.load() == 0)
        self.retired.clear();
}

// Sizes the instance's substitute channels for twice the host's block size
// (as long as the framework's own for outputs it must replace). Space of the
// right size is kept; the space replaced is retired, not freed, while a
// block may be using it.
void prepareScratch(Instance& self, const Vst2::AEffect& effect) {
    const int numIn = std::clamp(effect.numInputs, 0, kMaxChannels);
    const int numOut = std::clamp(effect.numOutputs, 0, kMaxChannels);
    const int capacity = std::clamp(2 * self.blockSize, 1, kMaxScratchBlock);
    const auto samples = [capacity](int channels) {
        return static_cast<std::size_t>(channels) * static_cast<std::size_t>(capacity);
    };
    Scratch* current = self.scratch.load();
    if (current != nullptr && current->capacity == capacity && current->substitutes.size() == samples(numIn + 2 * numOut) &&
        current->converted.size() == samples(numIn + numOut))
        return;
    std::unique_ptr<Scratch> fresh;
    try {
        fresh = std::make_unique<Scratch>();
        fresh->substitutes.assign(samples(numIn + 2 * numOut), 0.0f);
        fresh->converted.assign(samples(numIn + numOut), 0.0f);
        fresh->capacity = capacity;
    } catch (const std::bad_alloc&) {
        return;  // the old space stays; blocks longer than it get silence
    }
    std::unique_ptr<Scratch> old(self.scratch.exchange(fresh.release()));
    if (old != nullptr)
        self.retired.push_back(std::move(old));
    releaseRetired(self);
}

using ProcessProc = void (*)(Vst2::AEffect*, float**, float**, int);
using SetParameterProc = void (*)(Vst2::AEffect*, int, float);

// The framework's float entry; its double entry is never called (see
// processDoubleReplacing). Its setParameter, for a processor not handed over.
std::atomic<ProcessProc> frameworkProcess{nullptr};
std::atomic<SetParameterProc> frameworkSetParameter{nullptr};

// Counted before the processor's parts are loaded (see beginClose).
class UsingProcessor {
public:
    explicit UsingProcessor(std::atomic<int>& c) : count(c) { count.fetch_add(1); }
    ~UsingProcessor() { count.fetch_sub(1); }
    UsingProcessor(const UsingProcessor&) = delete;
    UsingProcessor& operator=(const UsingProcessor&) = delete;

private:
    std::atomic<int>& count;
};

// setParameter: nothing on an inert instance (the framework there is as the
// parent's threads left it); a forked child readies itself first. The value
// goes to the processor's own entry, whatever it is: the framework's drops
// a value equal to the one the processor answers (which, while a program
// change loads, is the one from before the change), and its look at that
// value would count as the host's read of it. Of what the framework's path
// does besides, only its listeners' notification is left out: the one
// listener, the wrapper, ignores the host's own set. A processor not handed
// over (a test's) gets the framework's.
void setParameter(Vst2::AEffect* effect, int index, float value) {
    if (inheritedInert.load(std::memory_order_relaxed))
        return;
    makeReadyAfterFork();
    Instance* self = findInstance(effect);
    if (self == nullptr)
        return;  // closing: the processor goes
    const UsingProcessor usingProcessor(self->callsUsingProcessor);
    // Closed (and the entry taken by a new instance) between the look-up and the count.
    if (self->effect.load() != effect)
        return;
    if (index < 0 || index >= effect->numParams)
        return;
    // Counted before the value changes (a report made before it is dropped).
    hostSetsAValue(effect, index);
    if (PluginCore* const processor = self->processor.load())
        processor->setParameter(index, value);
    else if (!self->processorHandedOver)
        frameworkSetParameter.load(std::memory_order_relaxed)(effect, index, value);
}

// The processor hears of the end of each processing call (the display update
// that ends a program change waits for the call of the change's block).
class CallReturns {
public:
    explicit CallReturns(const Instance* self) : processor(self != nullptr ? self->processor.load() : nullptr) {}
    ~CallReturns() {
        if (processor != nullptr)
            processor->processingCallReturned();
    }
    CallReturns(const CallReturns&) = delete;
    CallReturns& operator=(const CallReturns&) = delete;

private:
    PluginCore* const processor;
};

template <typename Sample> void clearOutputs(Sample** outputs, int numOutputs, int frames) {
    if (outputs == nullptr)
        return;
    for (int c = 0; c < numOutputs; ++c)
        if (outputs[c] != nullptr)
            std::fill(outputs[c], outputs[c] + frames, Sample(0));
}

// A block longer than the instance's channels (or before any resume): no
// substitutes that long, so the caller outputs silence. The wrapper still
// gets a block of no frames on channels of its own: the block's MIDI, left
// queued, would merge by offset into the next block's (a note-on after its
// note-off); the core keeps it for the next block instead.
void passOnlyTheMidi(Vst2::AEffect* effect) {
    float none[2 * kMaxChannels] = {};
    float* in[kMaxChannels + 1] = {};
    float* out[kMaxChannels + 1] = {};
    for (int c = 0; c < kMaxChannels; ++c) {
        in[c] = &none[c];
        out[c] = &none[kMaxChannels + c];
    }
    frameworkProcess.load()(effect, in, out, 0);
}

// processReplacing and, adding, the accumulating process. Channels the host
// leaves out (a null array, a null channel, one buffer for several outputs)
// are replaced by the instance's own, silent for inputs and thrown away (or
// copied back in order) for outputs; the framework would read a null input
// and allocate on this thread for the outputs.
void process(Vst2::AEffect* effect, float** inputs, float** outputs, int frames, bool adding) {
    if (frames < 0)
        return;  // nothing to process
    makeReadyAfterFork();
    const BlockUnderWay block(effect);
    Instance* const self = block.instance();
    const CallReturns returns(self);
    // Closing, closed or held off by a fork: silence, the instance untouched.
    if (self == nullptr) {
        if (!adding)
            clearOutputs(outputs, pluginOutputs.load(std::memory_order_relaxed), frames);
        return;
    }
    const int numIn = effect->numInputs, numOut = effect->numOutputs;
    const ProcessProc forward = frameworkProcess.load();
    if (numIn > kMaxChannels || numOut > kMaxChannels) {
        // Not one this guard prepared for: as the framework does.
        if (!adding)
            forward(effect, inputs, outputs, frames);
        return;
    }
    // After effMainsChanged(0) the wrapper has no buffers: silence (its
    // events were dropped on arrival).
    if (self->suspended.load(std::memory_order_acquire)) {
        if (!adding)
            clearOutputs(outputs, numOut, frames);
        return;
    }
    float* in[kMaxChannels + 1] = {};
    float* out[kMaxChannels + 1] = {};
    bool substitute = adding || (inputs == nullptr && numIn > 0) || (outputs == nullptr && numOut > 0);
    for (int c = 0; c < numIn && !substitute; ++c)
        substitute = inputs[c] == nullptr;
    for (int c = 0; c < numOut && !substitute; ++c) {
        substitute = outputs[c] == nullptr;
        for (int d = 0; d < c && !substitute; ++d)
            substitute = outputs[d] == outputs[c];
    }
    if (!substitute) {
        forward(effect, inputs, outputs, frames);
        return;
    }
    Scratch* const space = self->scratch.load();
    if (space == nullptr || frames > space->capacity) {
        passOnlyTheMidi(effect);
        if (!adding)
            clearOutputs(outputs, numOut, frames);
        return;
    }
    for (int c = 0; c < numIn; ++c) {
        in[c] = inputs != nullptr ? inputs[c] : nullptr;
        if (in[c] == nullptr) {
            in[c] = space->substitute(c);
            std::fill(in[c], in[c] + frames, 0.0f);
        }
    }
    for (int c = 0; c < numOut; ++c) {
        float* given = outputs != nullptr ? outputs[c] : nullptr;
        bool shared = false;
        for (int d = 0; d < c && given != nullptr; ++d)
            shared = shared || outputs[d] == given;
        out[c] = adding || given == nullptr || shared ? space->substitute(numIn + (adding ? numOut : 0) + c) : given;
    }
    forward(effect, in, out, frames);
    for (int c = 0; c < numOut; ++c) {
        float* given = outputs != nullptr ? outputs[c] : nullptr;
        if (given == nullptr || given == out[c])
            continue;
        if (adding)
            for (int i = 0; i < frames; ++i)
                given[i] += out[c][i];
        else
            std::copy(out[c], out[c] + frames, given);
    }
}

void processReplacing(Vst2::AEffect* effect, float** inputs, float** outputs, int frames) {
    process(effect, inputs, outputs, frames, false);
}

// The accumulating entry the framework leaves out (a null pointer a host may
// call): processes into the instance's own channels and adds them.
void processAccumulating(Vst2::AEffect* effect, float** inputs, float** outputs, int frames) {
    process(effect, inputs, outputs, frames, true);
}

// A host sample in float: beyond the float range the largest float (which
// the input guard takes for absurd), a NaN stays one.
inline float toFloat(double x) {
    return static_cast<float>(std::clamp(x, -static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX)));
}

// processDoubleReplacing: the framework's would hand back the input
// unprocessed (the processor has only a float path), while
// effSetProcessPrecision(64) answers 1. The block goes through the float
// path in the instance's own channels instead, converted on the way in and
// out: the same sound, the same input guard. Missing channels are silent
// inputs and outputs left alone; suspended or longer than prepared, silence.
void processDoubleReplacing(Vst2::AEffect* effect, double** inputs, double** outputs, int frames) {
    if (frames < 0)
        return;  // nothing to process
    makeReadyAfterFork();
    const BlockUnderWay block(effect);
    Instance* const self = block.instance();
    const CallReturns returns(self);
    // Closing, closed or held off by a fork: silence, the instance untouched.
    if (self == nullptr) {
        clearOutputs(outputs, pluginOutputs.load(std::memory_order_relaxed), frames);
        return;
    }
    const int numIn = effect->numInputs, numOut = effect->numOutputs;
    if (numIn > kMaxChannels || numOut > kMaxChannels || self->suspended.load(std::memory_order_acquire)) {
        clearOutputs(outputs, numOut, frames);
        return;
    }
    Scratch* const space = self->scratch.load();
    if (space == nullptr || frames > space->capacity) {
        passOnlyTheMidi(effect);
        clearOutputs(outputs, numOut, frames);
        return;
    }
    float* in[kMaxChannels + 1] = {};
    float* out[kMaxChannels + 1] = {};
    for (int c = 0; c < numIn; ++c) {
        in[c] = space->conversion(c);
        const double* given = inputs != nullptr ? inputs[c] : nullptr;
        if (given == nullptr)
            std::fill(in[c], in[c] + frames, 0.0f);
        else
            for (int i = 0; i < frames; ++i)
                in[c][i] = toFloat(given[i]);
    }
    for (int c = 0; c < numOut; ++c)
        out[c] = space->conversion(numIn + c);
    frameworkProcess.load()(effect, in, out, frames);
    for (int c = 0; c < numOut; ++c)
        if (double* given = outputs != nullptr ? outputs[c] : nullptr)
            std::copy(out[c], out[c] + frames, given);
}

}  // namespace

// effProcessEvents: the list's MIDI messages go straight into the
// processor's queue, in runs of a batch on the stack; the framework never
// sees them. Any thread, never waiting: a block may be running meanwhile.
Vst2::VstIntPtr processEvents(Vst2::AEffect* effect, int, Vst2::VstIntPtr, void* ptr, float) {
    const auto* events = static_cast<const Vst2::VstEvents*>(ptr);
    Instance* self = findInstance(effect);
    // No list or an instance closing: no block plays them.
    if (events == nullptr || self == nullptr)
        return 0;
    // Suspended: the resume starts clean, but the pedal is as the host last
    // said (the restart takes its last message from the queue: controller 64,
    // or 121, which lifts it).
    const bool suspended = self->suspended.load(std::memory_order_acquire);
    // Counted before the queue is loaded (see beginClose).
    const UsingProcessor usingQueue(self->callsUsingProcessor);
    // Closed (and the entry taken by a new instance) between the look-up and
    // the count: these events are not the new instance's.
    if (self->effect.load() != effect)
        return 0;
    MidiInputQueue* const queue = self->midiQueue.load();
    if (queue == nullptr)
        return 0;
    Vst2::VstEvent* const* list = events->events;
    // A program change that loads something: a display update made before
    // it must not reach the host after it (the one that ends its change
    // follows), nor one be made before a block has taken it.
    if (PluginCore* const processor = self->processor.load(); processor != nullptr && !suspended) {
        for (int i = 0; i < events->numEvents; ++i) {
            const Vst2::VstEvent* e = list[i];
            if (e == nullptr || e->type != Vst2::kVstMidiType)
                continue;
            const auto* bytes = reinterpret_cast<const uint8_t*>(reinterpret_cast<const Vst2::VstMidiEvent*>(e)->midiData);
            if ((bytes[0] & 0xF0) == 0xC0 && processor->linksProgram(bytes[1] & 0x7F)) {
                processor->programChangeQueued();
                if (auto* withheld = displayUpdatesWithheld(effect))
                    withheld->store(true);
                break;
            }
        }
    }
    constexpr int kBatch = 256;
    MidiInputEvent batch[kBatch];
    int n = 0;
    for (int i = 0; i < events->numEvents; ++i) {
        // A null event, SysEx (the processor plays none) or no MIDI message: dropped.
        const Vst2::VstEvent* e = list[i];
        if (e == nullptr || e->type != Vst2::kVstMidiType)
            continue;
        const auto* midi = reinterpret_cast<const Vst2::VstMidiEvent*>(e);
        if (MidiInputEvent::fromBytes(midi->deltaFrames, reinterpret_cast<const uint8_t*>(midi->midiData), batch[n]) &&
            (!suspended || batch[n].isPedal()) && ++n == kBatch) {
            queue->push(batch, n);
            n = 0;
        }
    }
    queue->push(batch, n);
    return 1;
}


Vst2::VstIntPtr setBlockSize(Vst2::AEffect* effect, int index, Vst2::VstIntPtr value, void* ptr, float opt) {
    if (Instance* self = findInstance(effect); self != nullptr && value > 0)
        self->blockSize = static_cast<int>(std::min<Vst2::VstIntPtr>(value, kMaxScratchBlock));
    return callFramework(effect, Vst2::effSetBlockSize, index, value, ptr, opt);
}

Vst2::VstIntPtr mainsChanged(Vst2::AEffect* effect, int index, Vst2::VstIntPtr value, void* ptr, float opt) {
    Instance* self = findInstance(effect);
    if (self == nullptr)
        return callFramework(effect, Vst2::effMainsChanged, index, value, ptr, opt);
    if (value == 0) {
        self->suspended.store(true, std::memory_order_release);
        const auto result = callFramework(effect, Vst2::effMainsChanged, index, value, ptr, opt);
        releaseRetired(*self);
        return result;
    }
    prepareScratch(*self, *effect);
    const auto result = callFramework(effect, Vst2::effMainsChanged, index, value, ptr, opt);
    self->suspended.store(false, std::memory_order_release);
    return result;
}

void handOverProcessor(PluginCore* processor) {
    createdProcessor.store(processor);
}

void guardHostCalls(Vst2::AEffect* effect) {
    frameworkProcess.store(effect->processReplacing);
    frameworkSetParameter.store(effect->setParameter);
    pluginOutputs.store(std::clamp(effect->numOutputs, 0, kMaxChannels));
    auto* processor = createdProcessor.exchange(nullptr);
    attachInstance(effect, processor);
    if (processor != nullptr) {
        processor->withholdDisplayUpdatesWith(displayUpdatesWithheld(effect));
        processor->tellsWhenProcessingCallsReturn();
    }
    effect->processReplacing = &processReplacing;
    effect->processDoubleReplacing = &processDoubleReplacing;
    effect->process = &processAccumulating;
    effect->setParameter = &setParameter;
    // Doubles are processed (through the float path): say so.
    effect->flags |= Vst2::effFlagsCanDoubleReplacing;
}

bool missesItsPointer(int opcode, Vst2::VstIntPtr value, const void* ptr) {
    switch (opcode) {
    case Vst2::effEditGetRect:          // the rectangle's address is written through it
    case Vst2::effGetChunk:             // the chunk's address is written through it
    case Vst2::effGetInputProperties:   // the pin's properties are written into it
    case Vst2::effGetOutputProperties:
    case Vst2::effCanDo:                // the text is read from it
        return ptr == nullptr;
    case Vst2::effGetSpeakerArrangement:  // both arrangements' addresses are written
        return value == 0 || ptr == nullptr;
    default:
        return false;
    }
}

Instance* beginClose(Vst2::AEffect* effect) {
    Instance* self = findInstance(effect);
    if (self != nullptr) {
        self->effect.store(nullptr, std::memory_order_release);
        // The processor goes with the close: a call still putting events
        // into its queue or setting a value (from another thread) ends first.
        // The counter is read after both were let go (all sequentially
        // consistent).
        self->processor.store(nullptr);
        self->midiQueue.store(nullptr);
        while (self->callsUsingProcessor.load() != 0)
            std::this_thread::yield();
        // The same for a block under way on the audio thread: the framework
        // frees the processor and the AEffect during the close. Calls that
        // enter from now on leave the instance alone (BlockUnderWay).
        while (self->blocksUnderWay.load() != 0)
            std::this_thread::yield();
    }
    return self;
}

bool holdBlocksForFork(std::chrono::steady_clock::duration wait) {
    forkHoldsBlocks.store(true);
    const auto end = std::chrono::steady_clock::now() + wait;
    for (auto* i = instances.load(std::memory_order_acquire); i != nullptr; i = i->next)
        while (i->blocksUnderWay.load() != 0) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    return true;
}

void releaseBlocksAfterFork() {
    forkHoldsBlocks.store(false);
}

void makeInheritedInstancesInert() {
    inheritedInert.store(true);
    forkHoldsBlocks.store(true);
}

void letGoOfInertInstance(Vst2::AEffect* effect) {
    // No lock: one held at the fork would stay held here. The entry is not
    // given to a new instance (this process makes none).
    if (Instance* self = findInstance(effect))
        self->effect.store(nullptr);
}

void endClose(Instance* entry) {
    if (entry != nullptr)
        detachInstance(entry);
}

}  // namespace vstplugin
