/*
 * Renders host audio in sub-blocks of at most kSubBlockMax samples, cut shorter where a pending
 * event falls due. A process call merges new events into the time-sorted pending list, applies
 * each as its time comes, brings module activation and order up to date, then runs the input
 * chain, the voice chains and the output chain. Set-up calls and connection events both re-route
 * inputs through connectInput, which sets dirty flags that the next sub-block acts on. Module
 * buffers come from a pool that counts its users.
 */
#include "engine/RendererImpl.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <new>

#include "engine/Memory.h"
#include "engine/ug/UnitGenerators.h"

namespace engine {

namespace {

// Erases the entries that `drop` accepts and keeps the others in order. A lambda converts to a
// plain function pointer only without captures, so the value to compare with travels through
// `ctx`.
void removeRefs(std::vector<ModuleRef>& refs, bool (*drop)(const ModuleRef&, const void*), const void* ctx) {
    refs.erase(std::remove_if(refs.begin(), refs.end(), [&](const ModuleRef& r) { return drop(r, ctx); }),
               refs.end());
}

}  // namespace

RendererImpl::RendererImpl() {
    inputChain = std::make_unique<Chain>(kTargetInputChain, this);
    outputChain = std::make_unique<Chain>(kTargetOutputChain, this);
    factory = std::make_unique<ModuleFactory>();
    pitchFunction = &pitchToHz;
    // appendEvents never lets the list grow beyond this capacity, so inserting events while
    // rendering does not reallocate. The sort scratch has the same size because a merge may need
    // room for the full list.
    pending.reserve(kPendingCapacity);
    sortScratch.resize(kPendingCapacity);
    assignScratch.resize(kMaxVoicesPerNote);
    findScratch.resize(kMaxVoicesPerNote);
    silentBuffer = static_cast<float*>(allocateAligned(kSubBlockMax * static_cast<int>(sizeof(float))));
    if (!silentBuffer) throw std::bad_alloc();
    fillValue(silentBuffer, 0.0f, kSubBlockMax);
    silentPort.buffer = silentBuffer;
    inputChain->setActive(true);
    outputChain->setActive(true);
    registerUnitGenerators(*factory);
}

RendererImpl::~RendererImpl() {
    // These lists hold bare pointers to modules, so they are emptied before the chains go.
    blockModules.clear();
    rateModules.clear();
    alwaysActiveModules.clear();
    // Modules first: they hand their buffers back to the pool.
    voiceChains.reset();
    outputChain.reset();
    inputChain.reset();
    // Frees what is still in the pool once the chains are gone; buffers whose last user was
    // released have already left it.
    for (auto& b : bufferPool) freeAligned(b.buffer);
    bufferPool.clear();
    freeAligned(silentBuffer);
}

// ------------------------------------------------------------ configuration

bool RendererImpl::validChainIndex(int chain) const {
    // Accepts -2, -1 and the existing voice indices. Special targets such as -999 and -100 fail
    // the test.
    return chain == kTargetInputChain || chain == kTargetOutputChain ||
           (chain >= 0 && chain < getNumVoiceChains());
}

// Turns a chain number into a chain. Other negative numbers, -999 included, and voices beyond the
// pool give null, which callers use as their existence test.
Chain* RendererImpl::getChain(int index) const {
    if (index == kTargetInputChain) return inputChain.get();
    if (index == kTargetOutputChain) return outputChain.get();
    if (voiceChains && index >= 0 && index < voiceChains->size()) return voiceChains->get(index);
    return nullptr;
}

Module* RendererImpl::moduleAt(int chain, int slot) const {
    Chain* c = getChain(chain);
    return c ? c->getModule(slot) : nullptr;
}

void RendererImpl::setVoiceManager(VoiceManager* vm) {
    // The old voice chains' modules go: forget them everywhere first.
    auto isVoice = [](const ModuleRef& r, const void*) { return r.chain >= 0; };
    removeRefs(blockModules, isVoice, nullptr);
    removeRefs(rateModules, isVoice, nullptr);
    removeRefs(alwaysActiveModules, isVoice, nullptr);
    voiceChains.reset();
    // Both values describe the chains just destroyed; process reads them to decide whether voices
    // run and whether feedback mode applies.
    activeVoiceChains = 0;
    voiceCycles = false;
    voiceManager = vm;
    const int n = vm ? std::max(vm->getNumVoices(), 0) : 0;
    if (n > 0) voiceChains = std::make_unique<ChainPool>(this, n);
    // findVoices receives only a pointer and no size, so its array has an entry per voice even
    // when there are more voices than kMaxVoicesPerNote.
    assignScratch.assign(static_cast<std::size_t>(std::max(n, kMaxVoicesPerNote)), VoiceAssignment{0, 0});
    findScratch.assign(static_cast<std::size_t>(std::max(n, kMaxVoicesPerNote)), 0);
    // Inputs resolved to the old voice modules must look again.
    inputChain->invalidateInputs();
    outputChain->invalidateInputs();
    graphDirty = true;
}

// Removes the module from the three lists and makes all chains look up their inputs again, since
// an input may still refer to it. `m` is only compared here, never dereferenced.
void RendererImpl::forgetModule(Module* m) {
    auto isIt = [](const ModuleRef& r, const void* ctx) { return r.module == ctx; };
    removeRefs(blockModules, isIt, m);
    removeRefs(rateModules, isIt, m);
    removeRefs(alwaysActiveModules, isIt, m);
    inputChain->invalidateInputs();
    outputChain->invalidateInputs();
    for (int i = 0; i < getNumVoiceChains(); ++i) voiceChains->get(i)->invalidateInputs();
    graphDirty = true;
}

void RendererImpl::setTempo(float bpm) {
    transport.tempo = (std::isfinite(bpm) && bpm > 0.0f) ? bpm : 120.0f;
}

void RendererImpl::setTimeSignature(int numerator, int denominator) {
    transport.numerator = numerator;
    transport.denominator = denominator;
}

void RendererImpl::setTransportState(bool playing, bool recording) {
    transport.playing = playing;
    transport.recording = recording;
}

void RendererImpl::setPpqPosition(double ppq) { transport.ppqPosition = ppq; }

void RendererImpl::setLoop(bool looping, double startPpq, double endPpq) {
    transport.looping = looping;
    transport.loopStart = startPpq;
    transport.loopEnd = endPpq;
}

void RendererImpl::setInputEnabled(int channel, bool on) {
    // Channels outside the current table are ignored, so a switch set before setNumInputs has no
    // effect.
    if (channel >= 0 && channel < numInputs) inputs[static_cast<std::size_t>(channel)].enabled = on;
}

void RendererImpl::setOutputEnabled(int channel, bool on) {
    if (channel >= 0 && channel < numOutputs) outputs[static_cast<std::size_t>(channel)].enabled = on;
}

Module* RendererImpl::getModule(int chain, int slot) const { return moduleAt(chain, slot); }

const float* RendererImpl::getModuleMonitor(int chain, int slot) const {
    Module* m = moduleAt(chain, slot);
    return m ? m->getMonitor() : nullptr;
}

int RendererImpl::getNumActiveVoices() const { return voiceManager ? voiceManager->getNumActiveVoices() : 0; }

void RendererImpl::setSampleRate(float rate) {
    // Written as a negated comparison so that NaN, which fails every comparison, is rejected too.
    if (!(rate > 0.0f) || !std::isfinite(rate)) return;
    // A difference this small counts as no change, which spares the modules a new rate and a
    // wake-up.
    if (std::fabs(rate - sampleRate) <= kCoefficientThreshold) return;
    sampleRate = rate;
    // Expressed in samples, so it grows with the rate: at 44100 the quotient is 17.64 before
    // conversion to an integer.
    controlInterval = saturatingFloatToInt(rate / 2500.0f);
    for (auto& r : rateModules) {
        r.module->setSampleRate(rate);
        r.module->wake();
    }
}

// Works in two phases. Checks, reservations, creation and attaching come first for all target
// chains; only when they have succeeded everywhere are the modules entered into chains and lists,
// so an early return leaves both unchanged.
int RendererImpl::addModule(int typeId, int chain, int slot) {
    // Automatic slot numbers (slot -1) would lie past the 256 slots of a chain.
    if (slot < 0 || slot >= kNumSlots) return -1;
    if (!validChainIndex(chain) || !factory->isRegistered(typeId)) return -1;

    std::vector<Chain*> targets;
    std::vector<Module*> created;
    try {
        if (chain >= 0) {
            // Collects the linked chains without repeats, then the addressed one: chain 2 with
            // links 3 and 4 gives the targets 3, 4, 2.
            for (int32_t link : getChain(chain)->getLinks()) {
                Chain* c = getChain(link);
                if (c && std::find(targets.begin(), targets.end(), c) == targets.end()) targets.push_back(c);
            }
        }
        Chain* own = getChain(chain);
        if (std::find(targets.begin(), targets.end(), own) == targets.end()) targets.push_back(own);
        for (Chain* c : targets) {
            if (c->getModule(slot) || !c->hasRoom()) return -1;
        }
        // Room is reserved for the case that each new module joins all three lists, so the later
        // push_back calls cannot throw halfway through.
        created.reserve(targets.size());
        blockModules.reserve(blockModules.size() + targets.size());
        rateModules.reserve(rateModules.size() + targets.size());
        alwaysActiveModules.reserve(alwaysActiveModules.size() + targets.size());
    } catch (const std::bad_alloc&) {
        return -1;
    }

    auto discard = [&created]() {
        for (Module* m : created) delete m;
        return -1;
    };
    for (Chain* c : targets) {
        Module* m = factory->create(typeId);
        if (!m) return discard();
        // Recorded before attach, so a module whose attach fails is deleted along with the earlier
        // ones.
        created.push_back(m);
        if (!m->attach(this, c, c->getIndex(), slot)) return discard();
    }

    // Nothing can fail from here on.
    for (std::size_t k = 0; k < targets.size(); ++k) {
        Chain* c = targets[k];
        Module* m = created[k];
        c->addModule(m, slot);
        const ModuleRef ref{c->getIndex(), slot, m};
        if (m->wantsBlockCalls) blockModules.push_back(ref);
        if (m->wantsSampleRate) {
            rateModules.push_back(ref);
            // With no rate known yet, the module gets it later, when setSampleRate walks
            // rateModules.
            if (sampleRate > 0.0f) m->setSampleRate(sampleRate);
        }
        if (m->alwaysActive) {
            alwaysActiveModules.push_back(ref);
            // Always-active modules are starting points of rebuildGraph, so a new one calls for
            // another pass.
            graphDirty = true;
        }
    }
    return slot;
}

// Re-routes one input and then chooses the smallest update that covers the change: none, a new
// order for the chains involved, or a rebuild of the whole graph. Invalid destinations or sources
// are counted as bad events and leave the input as it was.
void RendererImpl::connectInput(int srcChain, int srcSlot, int srcPort, int dstChain, int dstSlot, int dstInput) {
    Chain* dc = getChain(dstChain);
    Module* dm = dc ? dc->getModule(dstSlot) : nullptr;
    if (!dm || dstInput < 0 || dstInput >= dm->inputs.count) {
        badEvent();
        return;
    }
    // Slot and port are set to 0 so that repeating a disconnect compares equal to the stored
    // source and stops at the test below.
    if (srcChain == kUnconnected) {
        srcSlot = 0;
        srcPort = 0;
    } else if (!validChainIndex(srcChain) || srcSlot < 0 || srcSlot >= kNumSlots || srcPort < 0) {
        badEvent();
        return;
    }
    int oc = 0, os = 0, op = 0;
    dm->getInputSource(dstInput, oc, os, op);
    if (oc == srcChain && os == srcSlot && op == srcPort) return;
    dm->setInputSource(dstInput, srcChain, srcSlot, srcPort);
    dm->markInputsForRebind();
    // A rebuild that is already due will cover this change, and a destination that is not active
    // needs no new order now.
    if (graphDirty || !dm->active) return;

    Module* oldSource = (oc != kUnconnected) ? moduleAt(oc, os) : nullptr;
    Module* newSource = (srcChain != kUnconnected) ? moduleAt(srcChain, srcSlot) : nullptr;
    // Connecting a free input to a source that is already active changes no activation, so it gets
    // past this test and only the order is redone. Replacing an active source does not, because
    // that source may have lost its last reader.
    if ((oldSource && oldSource->active) || (newSource && !newSource->active)) {
        graphDirty = true;  // a source may have become unneeded or must be activated
        return;
    }
    // For a disconnect getChain(-999) is null, so just the destination chain is marked.
    if (Chain* sc = getChain(srcChain)) sc->markOrderDirty();
    dc->markOrderDirty();
}

// Makes the connection on the addressed chain and repeats it on each chain linked to it, so that
// linked voices stay wired alike. Links are followed for voice destinations only.
void RendererImpl::connect(int srcChain, int srcSlot, int srcPort, int dstChain, int dstSlot, int dstInput) {
    Chain* dc = getChain(dstChain);
    if (!dc) return;
    connectInput(srcChain, srcSlot, srcPort, dstChain, dstSlot, dstInput);
    if (dstChain < 0) return;
    for (int32_t link : dc->getLinks()) {
        if (link == dstChain) continue;
        // A voice source becomes the linked voice itself: 0 to 0 with link 3 also connects 3 to 3.
        // The input chain, the output chain and -999 stay as given.
        const int src = srcChain >= 0 ? link : srcChain;
        connectInput(src, srcSlot, srcPort, link, dstSlot, dstInput);
    }
}

void RendererImpl::configure(int chain, int slot, const ModuleSetting* setting) {
    Chain* c = getChain(chain);
    if (!c || !setting) return;
    if (chain >= 0) {
        // Linked chains get the setting first, the addressed chain last; a chain with nothing in
        // this slot is passed over.
        for (int32_t link : c->getLinks()) {
            if (Module* m = moduleAt(link, slot)) m->configure(setting);
        }
    }
    if (Module* m = c->getModule(slot)) m->configure(setting);
}

// Affects buffers requested from now on; a buffer already shared in the pool stays shared.
void RendererImpl::addUnsharedBuffer(int slot, int port) { unsharedKeys.push_back({slot, port}); }

bool RendererImpl::setNumInputs(int n) {
    // Swapping with an empty vector gives the memory back, which clear would not promise. The
    // count goes to 0 along with it, so every failure path leaves a consistent empty table.
    std::vector<ChannelMap>().swap(inputs);
    numInputs = 0;
    if (n < 0) return false;
    try {
        inputs.assign(static_cast<std::size_t>(n), ChannelMap{});
    } catch (const std::bad_alloc&) {
        return false;
    }
    numInputs = n;
    return true;
}

bool RendererImpl::setNumOutputs(int n) {
    std::vector<ChannelMap>().swap(outputs);
    numOutputs = 0;
    if (n < 0) return false;
    try {
        outputs.assign(static_cast<std::size_t>(n), ChannelMap{});
    } catch (const std::bad_alloc&) {
        return false;
    }
    numOutputs = n;
    return true;
}

// Slot and port are stored without a check. copyHostInputs looks the module up for each sub-block
// and skips the channel if there is none, so the module may be added later.
void RendererImpl::mapInput(int channel, int slot, int port) {
    if (channel < 0 || channel >= numInputs) return;
    auto& m = inputs[static_cast<std::size_t>(channel)];
    m.slot = slot;
    m.port = port;
}

void RendererImpl::mapOutput(int channel, int slot, int port) {
    if (channel < 0 || channel >= numOutputs) return;
    auto& m = outputs[static_cast<std::size_t>(channel)];
    m.slot = slot;
    m.port = port;
    // Mapped output modules are where rebuildGraph starts its activation, so a new mapping needs
    // another pass.
    graphDirty = true;
}

void RendererImpl::linkChains(int chain, int otherChain) {
    // Links join two different voice chains. A link to itself or a repeated one is refused, which
    // keeps configure from reaching the same chain twice.
    if (chain == otherChain || chain < 0 || otherChain < 0) return;
    Chain* c = getChain(chain);
    if (!c || !getChain(otherChain)) return;
    const auto& links = c->getLinks();
    if (std::find(links.begin(), links.end(), otherChain) != links.end()) return;
    c->addLink(otherChain);
}

// -------------------------------------------------------------- buffer pool

float* RendererImpl::getBuffer(int chainIndex, int slot, int port) {
    // Requests with the same group, slot and port share one buffer and raise its user count. Keys
    // listed as unshared skip the search, so each request adds its own entry under the same key.
    const int group = groupOf(chainIndex);
    bool unshared = false;
    for (const auto& k : unsharedKeys) unshared = unshared || (k.slot == slot && k.port == port);
    if (!unshared) {
        for (auto& b : bufferPool) {
            if (b.group == group && b.slot == slot && b.port == port) {
                ++b.users;
                return b.buffer;
            }
        }
    }
    float* buf = static_cast<float*>(allocateAligned(kSubBlockMax * static_cast<int>(sizeof(float))));
    if (!buf) return nullptr;
    // A reader that comes before the first write finds silence.
    fillValue(buf, 0.0f, kSubBlockMax);
    try {
        bufferPool.push_back({group, slot, port, buf, 1});
    } catch (const std::bad_alloc&) {
        // Without a pool entry nothing would ever free this buffer, so it is released before the
        // failure is reported.
        freeAligned(buf);
        return nullptr;
    }
    return buf;
}

void RendererImpl::releaseBuffer(int chainIndex, int slot, int port, float* buffer) {
    const int group = groupOf(chainIndex);
    for (auto it = bufferPool.begin(); it != bufferPool.end(); ++it) {
        // The pointer is part of the match because several entries can carry the same key when it
        // is unshared.
        if (it->group == group && it->slot == slot && it->port == port && it->buffer == buffer) {
            // With two users the first release only lowers the count to 1; the second frees the
            // buffer and removes the entry. The erase invalidates the iterator, hence the return
            // right after it.
            if (--it->users <= 0) {
                freeAligned(it->buffer);
                bufferPool.erase(it);
            }
            return;
        }
    }
}

void RendererImpl::invalidateOutputChainInputs() {
    // The pointer is null while the constructor is still building the chains and again once the
    // destructor has released the output chain; a call at such a time does nothing.
    if (outputChain) outputChain->invalidateInputs();
}

// --------------------------------------------------------- module services

void RendererImpl::voiceReleased(int chain) {
    // Modules in the input and output chains have negative chain numbers, so their calls end here.
    if (voiceManager && chain >= 0 && chain < getNumVoiceChains()) voiceManager->voiceReleased(chain);
}

void RendererImpl::voiceFinished(int chain) {
    if (!voiceManager || chain < 0 || chain >= getNumVoiceChains()) return;
    Chain* c = voiceChains->get(chain);
    // The voice is given back once: after setActive(false) a further report from the same chain
    // fails this test. A chain that still has unfinished work keeps its voice.
    if (!c->isActive() || !c->isFinished()) return;
    voiceManager->freeVoice(chain);
    c->setActive(false);
}

// ------------------------------------------------------------------ events

void RendererImpl::badEvent() {
    // The count is kept in all builds; a debug build can also stop here when assertOnBadEvents is
    // set.
    ++droppedEvents;
#ifndef NDEBUG
    assert(!assertOnBadEvents && "engine event dropped: it names no existing chain, slot or input");
#endif
}

void RendererImpl::appendEvents(const std::vector<RenderEvent>& events) {
    if (events.empty()) return;
    const std::size_t head = pending.size();
    // The list never exceeds kPendingCapacity, so the subtraction cannot wrap. With room for 10
    // and 12 events handed in, the first 10 in list order are taken, not the 10 earliest, and 2
    // are counted as overflow.
    const std::size_t taken = std::min(events.size(), static_cast<std::size_t>(kPendingCapacity) - head);
    if (taken < events.size())
        pendingOverflow.fetch_add(static_cast<int64_t>(events.size() - taken), std::memory_order_relaxed);
    if (taken == 0) return;
    pending.insert(pending.end(), events.begin(), events.begin() + static_cast<std::ptrdiff_t>(taken));
    // The head is still sorted from earlier calls, so only the new tail needs sorting before the
    // merge.
    mergeAppendedEvents(pending.data(), static_cast<int>(head), static_cast<int>(head + taken), sortScratch.data());
}

void RendererImpl::dropPastEvents(int numSamples) {
    // The list is sorted, so finished events form its front part. Those left are re-timed for the
    // next block: after 512 samples an event at 700 becomes one at 188.
    std::size_t done = 0;
    while (done < pending.size() && pending[done].time < numSamples) ++done;
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(done));
    for (auto& e : pending) e.time -= numSamples;
}

void RendererImpl::deliver(Chain& chain, const RenderEvent& e) {
    if (!chain.handleEvent(e)) badEvent();
}

void RendererImpl::applyConnectEvent(const RenderEvent& e) {
    // Neither target names a chain whose input could be re-routed here.
    if (e.target == kTargetEngine || e.target == kTargetVoicesOfKey) {
        badEvent();
        return;
    }
    // In this event a source of 0 stands for the voice the loop has reached, not for voice chain
    // 0. Any other source with a single target is one plain connection.
    if (e.srcChain != 0 && e.target != kTargetVoices) {
        if (!getChain(e.target)) {
            badEvent();
            return;
        }
        connectInput(e.srcChain, e.srcSlot, e.srcPort, e.target, e.slot, e.dstInput);
        return;
    }
    if (e.target != kTargetVoices && !getChain(e.target)) {
        badEvent();
        return;
    }
    const int n = getNumVoiceChains();
    // The default range end of 9999 is cut down to the voices that exist, so an open range is not
    // an error.
    const int end = std::min(e.end, n);
    for (int i = std::max(e.first, 0); i < end; ++i) {
        const int dst = e.target == kTargetVoices ? i : e.target;
        // For voices 2 to 3 with source 0, voice 2 reads from voice 2 and voice 3 from voice 3;
        // with source -2 both read from the input chain.
        const int src = e.srcChain == 0 ? i : e.srcChain;
        connectInput(src, e.srcSlot, e.srcPort, dst, e.slot, e.dstInput);
    }
}

void RendererImpl::routeEvent(const RenderEvent& e) {
    switch (e.target) {
    case kTargetEngine:
        return;  // an engine command that the renderer does not execute: no effect
    case kTargetVoices: {
        const int end = std::min(e.end, getNumVoiceChains());
        for (int i = std::max(e.first, 0); i < end; ++i) deliver(*voiceChains->get(i), e);
        return;
    }
    case kTargetVoicesOfKey: {
        if (!voiceManager || !voiceChains) {
            badEvent();
            return;
        }
        // Clears what an earlier lookup left, so old voice numbers cannot be mistaken for results
        // of this one.
        std::fill(findScratch.begin(), findScratch.end(), 0);
        int k = voiceManager->findVoices(e.key, findScratch.data());
        // A count outside the agreed range is reported and then clamped; the voices within the
        // limit still get the event.
        if (k < 0 || k > kMaxVoicesPerNote) {
            badEvent();
            k = std::clamp(k, 0, kMaxVoicesPerNote);
        }
        for (int j = 0; j < k; ++j) {
            const int v = findScratch[static_cast<std::size_t>(j)];
            // Voices outside the event's range are skipped without being counted as errors.
            if (v < e.first || v >= e.end) continue;
            if (Chain* c = (v >= 0 && v < getNumVoiceChains()) ? voiceChains->get(v) : nullptr) {
                deliver(*c, e);
            } else {
                badEvent();
            }
        }
        return;
    }
    default:
        if (e.type == kEvChainActive && (e.target == kTargetInputChain || e.target == kTargetOutputChain)) {
            // The input and output chains stay on: switched off, their modules
            // would stop while the host outputs and every reader kept their
            // last buffers, repeating them over and over.
            badEvent();
            return;
        }
        // A positive target is the index of one voice. Voice 0 cannot be named this way, because
        // target 0 means a range; it is reached with the range [0, 1), which is what toVoice
        // builds.
        if (Chain* c = getChain(e.target)) {
            deliver(*c, e);
        } else {
            badEvent();
        }
    }
}

// Serves both the stop event and the request taken at the start of process. Voices that are
// already off are skipped, so the manager is told only about those that were running.
void RendererImpl::stopActiveVoices() {
    for (int i = 0; i < getNumVoiceChains(); ++i) {
        Chain* c = voiceChains->get(i);
        if (!c->isActive()) continue;
        if (voiceManager) voiceManager->freeVoice(i);
        c->setActive(false);
    }
}

// Types that concern the engine as a whole are handled here whatever their target says; the others
// are passed on by target.
void RendererImpl::applyEvent(const RenderEvent& e) {
    switch (e.type) {
    case kEvConnect:
        applyConnectEvent(e);
        return;
    case kEvStopVoices:
        stopActiveVoices();
        return;
    case kEvRebuildOrder:
        inputChain->markOrderDirty();
        for (int i = 0; i < getNumVoiceChains(); ++i) voiceChains->get(i)->markOrderDirty();
        outputChain->markOrderDirty();
        return;
    case kEvVoicesPerNote: {
        if (!voiceManager) {
            badEvent();
            return;
        }
        // Kept for later notes as well: a note-on asks for no more voices than this.
        voicesPerNote = std::clamp(e.intValue, 1, kMaxVoicesPerNote);
        voiceManager->limitVoicesPerNote(voicesPerNote);
        return;
    }
    case kEvNoteOn: {
        if (!voiceManager || !voiceChains) {
            badEvent();
            return;
        }
        // The smaller of the two limits applies, 2 for limits of 4 and 2. A negative limit becomes
        // 0, and the upper bound keeps the request within assignScratch.
        const int maxVoices = std::clamp(std::min(voicesPerNote, voiceManager->getMaxVoicesPerNote()), 0,
                                         kMaxVoicesPerNote);
        const int k = voiceManager->allocateVoices(e.intValue, e.key, maxVoices, assignScratch.data());
        if (k < 0 || k > maxVoices) {
            badEvent();  // the allocator broke its contract: use none of it
            return;
        }
        for (int j = 0; j < k; ++j) {
            const VoiceAssignment& a = assignScratch[static_cast<std::size_t>(j)];
            // One bad assignment is skipped and counted; the note's remaining voices still start.
            if (a.chain < 0 || a.chain >= getNumVoiceChains()) {
                badEvent();
                continue;
            }
            Chain* c = voiceChains->get(a.chain);
            // The chain is switched on at once, so events that follow in the list at the same time
            // already find it active.
            c->setActive(true);
            c->setIndexInNote(a.indexInNote);
        }
        return;
    }
    case kEvMaxVoicesPerNote:
        if (!voiceManager) {
            badEvent();
            return;
        }
        voiceManager->setMaxVoicesPerNote(e.intValue);
        return;
    default:
        routeEvent(e);
    }
}

// --------------------------------------------------------- block rendering

void RendererImpl::rebuildGraph() {
    // Works out afresh which modules are active, starting from the mapped output modules and the
    // always-active ones. All flags are cleared before the first activation, since a later clear
    // could undo activation that had already reached another chain.
    inputChain->clearActiveFlags();
    for (int i = 0; i < getNumVoiceChains(); ++i) voiceChains->get(i)->clearActiveFlags();
    outputChain->clearActiveFlags();
    for (int c = 0; c < numOutputs; ++c) {
        Module* m = outputChain->getModule(outputs[static_cast<std::size_t>(c)].slot);
        // Two channels may map to the same module; the test activates it once.
        if (m && !m->active) m->activate();
    }
    for (auto& r : alwaysActiveModules) {
        if (!r.module->active) r.module->activate();
    }
    inputChain->applyActivation();
    for (int i = 0; i < getNumVoiceChains(); ++i) voiceChains->get(i)->applyActivation();
    outputChain->applyActivation();
}

// Writes the host samples from position p directly into the output buffers of the mapped input
// chain modules, starting at index 0 of each buffer.
void RendererImpl::copyHostInputs(const float** in, int p, int length) {
    for (int c = 0; c < numInputs; ++c) {
        const ChannelMap& map = inputs[static_cast<std::size_t>(c)];
        Module* m = inputChain->getModule(map.slot);
        float* buf = m ? m->getOutputBuffer(map.port) : nullptr;
        if (!buf) continue;
        const float* src = (map.enabled && in) ? in[c] : nullptr;
        if (src) {
            // Non-finite or absurdly large host samples become 0 on the way in
            // (one compare per sample, vectorised; a NaN fails the compare).
            src += p;
            for (int i = 0; i < length; ++i) {
                const float x = src[i];
                buf[i] = std::fabs(x) <= kHostInputLimit ? x : 0.0f;
            }
        } else {
            // Without this a disabled or missing channel would go on repeating the samples of the
            // previous sub-block.
            fillValue(buf, 0.0f, length);
        }
    }
}

void RendererImpl::writeHostOutputs(float** out, int p, int length, bool add) {
    if (!out) return;
    for (int c = 0; c < numOutputs; ++c) {
        const ChannelMap& map = outputs[static_cast<std::size_t>(c)];
        // A disabled channel is left as the host passed it; it is not cleared.
        if (!map.enabled || !out[c]) continue;
        Module* m = outputChain->getModule(map.slot);
        if (!m || map.port < 0 || map.port >= m->outputs.count) continue;
        const OutputPort& o = m->outputs.ports[map.port];
        float* dst = out[c] + p;
        if (o.silent) {
            if (!add) fillValue(dst, 0.0f, length);
        } else if (o.constant) {
            // For a constant port the first sample stands for the whole sub-block, so the rest of
            // the buffer is not read.
            const float v = o.buffer[0];
            if (add) {
                for (int i = 0; i < length; ++i) dst[i] += v;
            } else {
                fillValue(dst, v, length);
            }
        } else if (add) {
            for (int i = 0; i < length; ++i) dst[i] += o.buffer[i];
        } else {
            copyBytes(dst, o.buffer, length * static_cast<int>(sizeof(float)));
        }
    }
}

void RendererImpl::process(const float** in, float** out, int numSamples, const std::vector<RenderEvent>& events,
                           bool addToOutputs) {
    // Done before the enabled test, so events handed over while the engine is off wait with their
    // times unchanged.
    appendEvents(events);
    if (!enabled || numSamples <= 0) return;

    // Taken with exchange so a request made while this block runs is kept for the next one.
    if (resetRequested.exchange(false, std::memory_order_acq_rel)) {
        inputChain->resetModules();
        outputChain->resetModules();
        for (int i = 0; i < getNumVoiceChains(); ++i) voiceChains->get(i)->resetModules();
    }
    for (auto& r : blockModules) r.module->beginBlock();
    // Voices are stopped before any event of this block is applied, so notes that start in it are
    // not cut off by the request.
    if (stopAllRequested.exchange(false, std::memory_order_acq_rel)) stopActiveVoices();

    std::size_t next = 0;
    int p = 0;
    while (p < numSamples) {
        int length = std::min(kSubBlockMax, numSamples - p);
        if (next < pending.size()) {
            const int t = pending[next].time;
            // An event at 10 ends a sub-block that began at 0 after 10 samples, provided it would
            // have been longer; the event is then applied at the start of the next one.
            if (t > p && t < p + length) length = t - p;
        }
        // Late events, even with a negative time, also satisfy this test and take effect at the
        // current position.
        while (next < pending.size() && pending[next].time <= p) {
            applyEvent(pending[next]);
            ++next;
            if (next < pending.size()) {
                const int t = pending[next].time;
                // The event examined first may have been due already, so the length is checked
                // again against each new head of the list.
                if (t > p && t < p + length) length = t - p;
            }
        }
        subBlockSize = length;
        ++tick;

        if (graphDirty) {
            // Cleared before the rebuild, so that a change marked while it runs is kept for the
            // next sub-block.
            graphDirty = false;
            rebuildGraph();
        }
        // Inputs for this stretch are read before writeHostOutputs writes the same stretch, which
        // lets the host pass the same arrays for both.
        copyHostInputs(in, p, length);

        bool feedbackMode = false;
        inputChain->rebuildOrder();
        feedbackMode = feedbackMode || inputChain->hasCycle();
        outputChain->rebuildOrder();
        feedbackMode = feedbackMode || outputChain->hasCycle();
        // Only active voice chains rebuild their order (and any on the first
        // block): with none active the loop over them can be left out.
        if (activeVoiceChains > 0 || firstBlock) {
            // Held in a member because sub-blocks that skip this loop still use the last answer.
            voiceCycles = false;
            for (int i = 0; i < getNumVoiceChains(); ++i) {
                Chain* c = voiceChains->get(i);
                if (c->isOrderDirty()) c->rebuildOrder();
                voiceCycles = voiceCycles || c->hasCycle();
            }
        }
        // A cycle in one chain is enough to put all chains into feedback mode for this sub-block.
        feedbackMode = feedbackMode || voiceCycles;

        if (blockCallback) blockCallback->subBlockStarting(p, length);

        auto run = [&](Chain* c) {
            if (!c->isActive()) return;
            c->prepare(feedbackMode);
            if (c->isActive()) c->process(length);  // a module may have ended its voice in prepare
        };
        // The input chain runs before the voices and the output chain after them, so each stage
        // can read what the earlier ones produced in this sub-block.
        run(inputChain.get());
        if (activeVoiceChains > 0) {
            const int numVoiceChains = getNumVoiceChains();
            if (feedbackMode) {
                for (int i = 0; i < numVoiceChains; ++i) run(voiceChains->get(i));
            } else {
                for (int i = 0; i < numVoiceChains; ++i) {
                    Chain* c = voiceChains->get(i);
                    // Taken only when no chain has a cycle; otherwise voices go through the same
                    // prepare and process steps as the two fixed chains.
                    if (c->isActive()) c->runVoice(length);
                }
            }
        }
        run(outputChain.get());

        writeHostOutputs(out, p, length, addToOutputs);
        firstBlock = false;
        // The length is at least 1, because only an event later than p can shorten it, so the loop
        // always advances.
        p += length;
    }

    // By now exactly the events with a time below numSamples have been applied, the same ones this
    // call removes.
    dropPastEvents(numSamples);
    for (auto& r : blockModules) r.module->endBlock();
}

}  // namespace engine
