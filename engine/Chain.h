// Chain: up to 256 modules at slots 0..255, processed as one unit, with its own
// processing order and sample-by-sample runs for feedback cycles. The engine
// has an input chain (-2), one chain per voice (0..) and an output chain (-1).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/Module.h"

namespace engine {

class RendererImpl;

struct OrderEntry {
    int32_t moduleIndex = 0;  // position in `modules`
    bool ready = false;       // result of the module's preparation in this sub-block
    Module* module = nullptr;
};

class Chain {
public:
    struct Entry {
        Module* module;
        int32_t slot;
    };

    Chain(int index, RendererImpl* renderer);
    ~Chain();
    Chain(const Chain&) = delete;
    Chain& operator=(const Chain&) = delete;

    int getIndex() const { return index; }
    // Takes ownership. False when the chain is full, the slot is outside 0..255
    // or already filled (the module is then not taken).
    bool addModule(Module* module, int slot);
    bool hasRoom() const { return modules.size() < static_cast<std::size_t>(kNumSlots); }
    // Null for an empty slot or a slot outside 0..255.
    Module* getModule(int slot) const;
    bool removeModule(int slot);
    void setActive(bool on);
    bool isActive() const { return active; }
    // False when the event names an empty slot (it is then dropped).
    bool handleEvent(const RenderEvent& event);
    bool rebuildOrder();
    void prepare(bool feedbackMode);
    void process(int numSamples);
    // A voice chain outside feedback mode: prepare(false) and, while the chain
    // stays on, process(numSamples), in one call.
    void runVoice(int numSamples);
    bool isFinished() const;
    void addLink(int chain) { links.push_back(chain); }
    const std::vector<int32_t>& getLinks() const { return links; }
    void setIndexInNote(int i) { indexInNote = i; }
    int getIndexInNote() const { return indexInNote; }
    void resetModules();
    void invalidateInputs();
    void clearActiveFlags();
    void applyActivation();
    void disconnectFrom(int chain, int slot);
    void markOrderDirty() { orderDirty = true; }
    // The module at this place of the order is looked at in the next
    // sub-block (input and output chains).
    void markVisit(int orderPosition) {
        if (orderPosition >= 0 && orderPosition < kNumSlots)
            visit[orderPosition >> 6] |= uint64_t{1} << (orderPosition & 63);
    }
    bool isOrderDirty() const { return orderDirty; }
    bool hasCycle() const { return anyInCycle; }
    int getOrderCount() const { return orderCount; }
    const OrderEntry& getOrderEntry(int i) const { return order[i]; }
    const std::vector<Entry>& getModules() const { return modules; }

private:
    bool reaches(Module* from, Module* goal);
    void collectUpstream(Module* m);
    void clearVisited();
    int positionOf(Module* m) const;

    int32_t index;
    RendererImpl* renderer;
    int32_t orderCount = 0;
    OrderEntry order[kNumSlots];
    bool active = false;
    int32_t indexInNote = 0;
    bool orderDirty = false;
    std::vector<Module*> visitStack;
    std::vector<Entry> modules;
    std::vector<Module*> upstream;
    std::vector<int32_t> links;
    std::vector<int32_t> newOrder;
    Module* slotTable[kNumSlots];
    bool anyInCycle = false;
    bool inTurn = false;  // this sub-block prepares each module in its turn
    // Places of the order to look at: awake or unsettled modules.
    uint64_t visit[kNumSlots / 64] = {};
    void markAllVisit() {
        for (auto& w : visit) w = ~uint64_t{0};
    }
    // The first place at or after `from` to look at; kNumSlots when none.
    int nextVisit(int from) const;
    void prepareVoice();
    void processVoice(int numSamples);
};

inline void OutputPorts::stampChanges(uint32_t tick) {
    for (OutputPort *p = ports, *end = ports + count; p != end; ++p) {
        bool same = false;
        if (!p->cleared) {
            if (p->silent) {
                same = p->wasSilent;
            } else if (p->constant && p->wasConstant && !p->wasSilent) {
                same = std::memcmp(&p->buffer[0], &p->wasValue, sizeof(float)) == 0;
            }
        }
        if (!same) {
            p->changed = tick;
            p->flagStamp = tick;
            // A reader that is not settled runs anyway (its place stays marked).
            for (InputPort* r = p->readers; r; r = r->nextReader)
                if (r->owner->settled) r->owner->wake();
        }
        p->cleared = false;
    }
}

inline void Module::ran(uint32_t tick) {
    outputs.stampChanges(tick);
    settled = !inCycle && !wantsBlockCalls && !inputs.alwaysChanged && !inputs.rebindNeeded &&
              outputs.allConstant() && isSettled();
    awake = false;
}

inline int Chain::nextVisit(int from) const {
    int w = from >> 6;
    if (from < 0 || w >= kNumSlots / 64) return kNumSlots;
    uint64_t bits = visit[w] & (~uint64_t{0} << (from & 63));
    while (!bits) {
        if (++w >= kNumSlots / 64) return kNumSlots;
        bits = visit[w];
    }
    return (w << 6) + __builtin_ctzll(bits);
}

inline bool Module::prepareBlock(bool feedbackMode) {
    if (!ownChain || !ownChain->isActive()) return true;
    if (!feedbackMode) {
        outputs.reset();
        inputs.resolve(false, orderIndex, chainIndex);
    } else {
        inputs.resolve(inCycle, orderIndex, chainIndex);
    }
    return prepare();
}

// The voice chains: chain i has index i, each created off.
class ChainPool {
public:
    ChainPool(RendererImpl* renderer, int count);
    Chain* get(int index) const { return chains[static_cast<std::size_t>(index)].get(); }
    int size() const { return count; }

private:
    int32_t count;
    std::vector<std::unique_ptr<Chain>> chains;
};

}  // namespace engine
