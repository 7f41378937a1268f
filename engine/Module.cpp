/*
 * Wires module inputs to module outputs and tells modules when they must run again. Sources are
 * stored as chain, slot and port numbers; a rebind turns them into pointers, and a fetch then
 * passes the source's flags and read position on, writing the position through the input's target
 * into the module's own member. Readers in the input and output chains also join a list kept at
 * the output they read, so that a change there can wake them. attach comes first: it takes the
 * buffers, builds both port tables and calls bindPorts.
 */
#include "engine/Module.h"

#include <cstring>
#include <new>

#include "engine/Chain.h"
#include "engine/RendererImpl.h"

namespace engine {

// ---------------------------------------------------------------- InputPorts

InputPorts::~InputPorts() { release(); }

// prevLink points either at the output's list head or at the previous reader's nextReader, so one
// store removes the port in both cases. A port in no list has a null prevLink and is left alone.
void InputPorts::unlink(InputPort& p) {
    if (!p.prevLink) return;
    *p.prevLink = p.nextReader;
    if (p.nextReader) p.nextReader->prevLink = p.prevLink;
    p.prevLink = nullptr;
    p.nextReader = nullptr;
}

bool InputPorts::allocate(RendererImpl* r, int n) {
    release();
    renderer = r;
    if (n < 0) return false;
    if (n == 0) return true;
    ports = new (std::nothrow) InputPort[static_cast<std::size_t>(n)];
    if (!ports) return false;
    count = n;
    autoCount = n;
    const float* silent = renderer ? renderer->getSilentBuffer() : nullptr;
    silentBuffer = silent;
    for (int i = 0; i < n; ++i) {
        ports[i].spare = silent;
        // Until bind names a member, target points into the record itself, so a fetch can write
        // through it without a null test.
        ports[i].target = &ports[i].spare;
    }
    rebindNeeded = true;
    return true;
}

void InputPorts::release() {
    // Outputs and neighbouring readers hold pointers into this array, so every port leaves its
    // list before the array is freed.
    for (int i = 0; i < count; ++i) unlink(ports[i]);
    delete[] ports;
    ports = nullptr;
    count = 0;
    autoCount = 0;
}

void InputPorts::bind(int input, const float** member) {
    if (input < 0 || input >= count || !member) return;
    ports[input].target = member;
    *member = renderer ? renderer->getSilentBuffer() : nullptr;
}

// Stores the address only. Fetches keep using the old source until a rebind, which
// markInputsForRebind requests.
void InputPorts::setSource(int input, int chain, int slot, int port) {
    if (input < 0 || input >= count) return;
    auto& p = ports[input];
    p.srcChain = chain;
    p.srcSlot = slot;
    p.srcPort = port;
}

// True means that the index is valid, not that the input is connected: an unconnected input
// returns true with chain kUnconnected.
bool InputPorts::getSource(int input, int& chain, int& slot, int& port) const {
    if (input < 0 || input >= count) return false;
    const auto& p = ports[input];
    chain = p.srcChain;
    slot = p.srcSlot;
    port = p.srcPort;
    return true;
}

// Starts from the unconnected state, so each early return (no such chain or module, inactive
// chain, port out of range) leaves the input reading silence.
void InputPorts::resolveOne(InputPort& p, bool allowFeedback, int orderIndex, int chainIndex) {
    unlink(p);
    p.srcChainPtr = nullptr;
    p.srcModule = nullptr;
    p.fetch = FetchKind::Unconnected;
    p.source = renderer ? renderer->getSilentPort() : nullptr;
    if (p.srcChain == kUnconnected || !renderer) return;
    Chain* c = renderer->getChain(p.srcChain);
    if (!c || !c->isActive()) return;
    Module* m = c->getModule(p.srcSlot);
    if (!m || p.srcPort < 0 || p.srcPort >= m->outputs.count) return;
    p.srcChainPtr = c;
    p.srcModule = m;
    // A source at the same or a later position in this chain has not run yet when this module
    // fetches. With orderIndex 3, sources at 3 (the module itself) and 5 are feedback, while 2 is
    // read directly.
    const bool feedback = allowFeedback && m->orderIndex >= orderIndex && m->chainIndex == chainIndex;
    p.fetch = feedback ? FetchKind::Feedback : FetchKind::Direct;
    p.source = feedback ? nullptr : &m->outputs.ports[p.srcPort];
    // Voice chains share their buffers between voices, and a feedback read
    // sees the last sub-block: both count as changed every sub-block. Other
    // sources wake the readers of the input and output chains on a change.
    if (feedback || m->chainIndex >= 0) {
        alwaysChanged = true;
    } else if (p.owner && p.owner->chainIndex < 0) {
        OutputPort& o = m->outputs.ports[p.srcPort];
        // Inserts at the head of the list; the old first reader's prevLink must move to this
        // port's nextReader, or unlinking it later would write to the wrong link.
        p.nextReader = o.readers;
        if (o.readers) o.readers->prevLink = &p.nextReader;
        o.readers = &p;
        p.prevLink = &o.readers;
    }
}

void InputPorts::fetchOne(InputPort& p) {
    switch (p.fetch) {
    case FetchKind::Unconnected:
        p.silent = true;
        p.constant = true;
        p.changing = false;
        *p.target = renderer ? renderer->getSilentBuffer() : nullptr;
        break;
    case FetchKind::Direct:
        copyFrom(p, p.srcModule->outputs.ports[p.srcPort]);
        break;
    case FetchKind::Feedback:
        p.silent = false;
        p.constant = false;
        p.changing = true;
        *p.target = p.srcModule->getFeedbackPointer(p.srcPort);
        break;
    }
}

void InputPorts::fetchAll() {
    for (int i = 0; i < autoCount; ++i) fetchOne(ports[i]);
}

void InputPorts::rebind(bool allowFeedback, int orderIndex, int chainIndex) {
    // resolveOne only ever sets this flag, so it has to be cleared before the loop.
    alwaysChanged = false;
    bool plain = renderer != nullptr;
    for (int i = 0; i < count; ++i) {
        resolveOne(ports[i], allowFeedback, orderIndex, chainIndex);
        // A feedback input has a null source, so a single one sends the whole module through
        // fetchAll instead of the plain copy.
        plain = plain && ports[i].source != nullptr;
    }
    plainFetch = plain;
    rebindNeeded = false;
}

// Replaces the pointer from getFeedbackPointer, which is good for one sample, with the start of
// the source's buffer.
void InputPorts::refreshFeedback(int orderIndex, int chainIndex) {
    for (int i = 0; i < count; ++i) {
        auto& p = ports[i];
        if (p.fetch != FetchKind::Feedback || !p.srcModule) continue;
        if (p.srcModule->chainIndex != chainIndex || p.srcModule->orderIndex < orderIndex) continue;
        *p.target = p.srcModule->outputs.ports[p.srcPort].buffer;
    }
}

// --------------------------------------------------------------- OutputPorts

// Defined ahead of the output bookkeeping, which wakes readers.
void Module::wake() {
    awake = true;
    // A woken module may have new messages or connections, so its kept preparation no longer
    // holds.
    prepareKept = false;
    if (ownChain) ownChain->markVisit(orderIndex);
}

OutputPorts::~OutputPorts() { release(); }

bool OutputPorts::allocate(int chain, int s, int n, RendererImpl* r) {
    release();
    renderer = r;
    slot = s;
    chainIndex = chain;
    if (n < 0 || !r) return false;
    if (n == 0) return true;
    ports = new (std::nothrow) OutputPort[static_cast<std::size_t>(n)];
    if (!ports) return false;
    for (int i = 0; i < n; ++i) {
        float* b = r->getBuffer(chain, s, i);
        if (!b) {
            // Limits release to the records that already own a buffer.
            count = i;  // release the ones taken so far
            release();
            return false;
        }
        ports[i].buffer = b;
        ports[i].spare = b + kSubBlockMax;
        ports[i].target = &ports[i].spare;
    }
    count = n;
    return true;
}

void OutputPorts::release() {
    // Readers still listed lose their source (they rebind before reading again).
    for (int i = 0; i < count; ++i) {
        // next is read before the links are cleared, since clearing them cuts the list being
        // walked.
        for (InputPort* r = ports[i].readers; r;) {
            InputPort* next = r->nextReader;
            r->prevLink = nullptr;
            r->nextReader = nullptr;
            r = next;
        }
        ports[i].readers = nullptr;
    }
    if (ports && renderer) {
        for (int i = 0; i < count; ++i) {
            // Buffers go back under the same chain, slot and port they were taken with, so
            // chainIndex and slot must not change in between.
            if (ports[i].buffer) renderer->releaseBuffer(chainIndex, slot, i, ports[i].buffer);
        }
    }
    delete[] ports;
    ports = nullptr;
    count = 0;
}

void OutputPorts::bind(int output, float** member) {
    if (output < 0 || output >= count || !member) return;
    auto& p = ports[output];
    p.target = member;
    *member = p.buffer + kSubBlockMax;
    p.last = 0.0f;
}

void OutputPorts::stampAll(uint32_t tick) {
    for (int i = 0; i < count; ++i) {
        ports[i].changed = tick;
        ports[i].flagStamp = tick;
        ports[i].cleared = false;
        for (InputPort* r = ports[i].readers; r; r = r->nextReader) r->owner->wake();
    }
}

void OutputPorts::clear() {
    for (int i = 0; i < count; ++i) {
        auto& p = ports[i];
        p.cleared = true;
        for (int k = 0; k < kSubBlockMax; ++k) p.buffer[k] = 0.0f;
        p.last = 0.0f;
    }
}

// -------------------------------------------------------------------- Module

Module::~Module() = default;

bool Module::attach(RendererImpl* r, Chain* chain, int chainIdx, int s) {
    renderer = r;
    chainIndex = chainIdx;
    slot = s;
    if (numInputs < 0 || numOutputs < 0 || numInputs > 4096 || numOutputs > 4096) return false;
    if (!outputs.allocate(chainIdx, s, numOutputs, r)) return false;
    if (!inputs.allocate(r, numInputs)) {
        outputs.release();
        return false;
    }
    // Needed before any rebind: resolveOne lists only ports with an owner, and stampAll calls wake
    // through it.
    for (int i = 0; i < inputs.count; ++i) inputs.ports[i].owner = this;
    ownChain = chain;
    outputChain = r ? r->getOutputChain() : nullptr;
    inputChain = r ? r->getInputChain() : nullptr;
    // Comes last because both bind methods ignore indices outside the allocated tables.
    bindPorts();
    return true;
}

bool Module::getInputSource(int input, int& chain, int& s, int& port) const {
    return inputs.getSource(input, chain, s, port);
}

void Module::setInputSource(int input, int chain, int s, int port) { inputs.setSource(input, chain, s, port); }

float* Module::getOutputBuffer(int port) const {
    if (port < 0 || port >= outputs.count) return nullptr;
    return outputs.ports[port].buffer;
}

// Puts the previous sub-block's last sample into the final buffer element and returns its address.
// The value is kept apart in last because a shorter sub-block, say 64 samples, ends at index 63
// and not at 255.
float* Module::getFeedbackPointer(int port) {
    if (port < 0 || port >= outputs.count) return renderer ? renderer->getSilentBuffer() : nullptr;
    auto& p = outputs.ports[port];
    p.buffer[kSubBlockMax - 1] = p.last;
    return &p.buffer[kSubBlockMax - 1];
}

void Module::activate() {
    // Set before the recursion below, so a loop ends: if A reads B and B reads A, B finds A
    // already active.
    active = true;
    if (ownChain) ownChain->markOrderDirty();
    if (!renderer) return;
    for (int i = 0; i < inputs.count; ++i) {
        const auto& p = inputs.ports[i];
        if (p.srcChain == kUnconnected || p.srcSlot == 0) continue;
        Chain* c = (p.srcChain == chainIndex) ? ownChain : renderer->getChain(p.srcChain);
        if (!c) continue;
        Module* m = c->getModule(p.srcSlot);
        if (!m || m->active) continue;
        c->markOrderDirty();
        m->activate();
    }
}

// Does not reach upstream: the sources that activate switched on stay active until they are
// cleared themselves.
void Module::clearActive() {
    if (!active) return;
    active = false;
    if (ownChain) ownChain->markOrderDirty();
}

void Module::applyActivation() {
    // Acts only on a difference from the last applied state, so switching off and on again between
    // two calls causes no reset.
    if (active != appliedActive) {
        wake();
        if (active) {
            markInputsForRebind();
        } else {
            reset();
            deactivate();
        }
    }
    appliedActive = active;
}

// Moves each write position on by one sample without writing, keeping step with a processOne call
// that uses put.
void Module::skip() {
    for (int i = 0; i < outputs.count; ++i) outputs.advance(i);
}

int Module::getIndexInNote() const { return ownChain ? ownChain->getIndexInNote() : 0; }

}  // namespace engine
