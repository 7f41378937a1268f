#include "engine/Chain.h"

#include "engine/RendererImpl.h"

namespace engine {

Chain::Chain(int idx, RendererImpl* r) : index(idx), renderer(r) {
    visitStack.reserve(kNumSlots);
    modules.reserve(kNumSlots);
    upstream.reserve(kNumSlots);
    newOrder.reserve(kNumSlots);
    for (auto& m : slotTable) m = nullptr;
}

Chain::~Chain() {
    for (auto it = modules.rbegin(); it != modules.rend(); ++it) delete it->module;
    modules.clear();
}

bool Chain::addModule(Module* module, int slot) {
    if (!module || slot < 0 || slot >= kNumSlots || slotTable[slot] || !hasRoom()) return false;
    modules.push_back({module, slot});
    slotTable[slot] = module;
    return true;
}

Module* Chain::getModule(int slot) const {
    if (slot < 0 || slot >= kNumSlots) return nullptr;
    return slotTable[slot];
}

bool Chain::removeModule(int slot) {
    Module* m = getModule(slot);
    if (!m) return false;
    slotTable[slot] = nullptr;
    for (auto it = modules.begin(); it != modules.end(); ++it) {
        if (it->module == m) {
            modules.erase(it);
            break;
        }
    }
    orderCount = 0;  // the old order names the module
    orderDirty = true;
    if (renderer) renderer->forgetModule(m);
    delete m;
    return true;
}

void Chain::setActive(bool on) {
    if (on == active) return;
    active = on;
    if (renderer && index >= 0) renderer->voiceChainSwitched(on);
    if (!on) {
        for (auto& e : modules) {
            e.module->reset();
            e.module->deactivate();
            e.module->wake();
        }
    }
    if (renderer) renderer->invalidateOutputChainInputs();
}

bool Chain::handleEvent(const RenderEvent& event) {
    if (event.type == kEvChainActive) {
        setActive(event.intValue != 0);
        return true;
    }
    Module* m = getModule(event.slot);
    if (!m) return false;
    m->wake();
    if (event.type == kEvClearOutputs) {
        m->clearOutputs();
    } else {
        m->handleMessage(event);
    }
    return true;
}

void Chain::clearVisited() {
    for (auto& e : modules) e.module->visited = false;
}

// Depth-first search through inputs that read this chain: is `goal`
// reachable upstream of `from`?
bool Chain::reaches(Module* from, Module* goal) {
    visitStack.clear();
    visitStack.push_back(from);
    bool found = false;
    while (!visitStack.empty() && !found) {
        Module* m = visitStack.back();
        visitStack.pop_back();
        for (int i = 0; i < m->inputs.count; ++i) {
            const auto& p = m->inputs.ports[i];
            if (p.srcChain != index) continue;
            Module* s = getModule(p.srcSlot);
            if (!s) continue;
            if (s == goal) {
                found = true;
                break;
            }
            if (s->visited) continue;
            s->visited = true;
            visitStack.push_back(s);
        }
    }
    visitStack.clear();
    clearVisited();
    return found;
}

// Marks (visited) every module of this chain upstream of m.
void Chain::collectUpstream(Module* m) {
    upstream.clear();
    upstream.push_back(m);
    while (!upstream.empty()) {
        Module* cur = upstream.back();
        upstream.pop_back();
        for (int i = 0; i < cur->inputs.count; ++i) {
            const auto& p = cur->inputs.ports[i];
            if (p.srcChain != index) continue;
            Module* s = getModule(p.srcSlot);
            if (!s || s->visited) continue;
            s->visited = true;
            upstream.push_back(s);
        }
    }
}

bool Chain::rebuildOrder() {
    if (!orderDirty) return false;
    if (!active && !(renderer && renderer->isFirstBlock())) return false;
    newOrder.clear();

    // Linked voice chains hold the same modules: copy a clean one's order.
    bool copied = false;
    for (int32_t link : links) {
        Chain* other = renderer ? renderer->getChain(link) : nullptr;
        if (!other || other == this || other->orderDirty) continue;
        // Only a true twin: same modules, same activity.
        if (other->modules.size() != modules.size()) continue;
        bool fits = true;
        for (std::size_t pos = 0; pos < modules.size() && fits; ++pos) {
            fits = modules[pos].slot == other->modules[pos].slot &&
                   modules[pos].module->active == other->modules[pos].module->active;
        }
        for (int k = 0; k < other->orderCount && fits; ++k) {
            fits = other->order[k].moduleIndex >= 0 &&
                   static_cast<std::size_t>(other->order[k].moduleIndex) < modules.size();
        }
        if (!fits) continue;
        orderCount = other->orderCount;
        for (int k = 0; k < orderCount; ++k) {
            const int idx = other->order[k].moduleIndex;
            Module* m = modules[static_cast<std::size_t>(idx)].module;
            order[k].moduleIndex = idx;
            order[k].ready = false;
            order[k].module = m;
            m->orderIndex = k;
            m->inCycle = other->modules[static_cast<std::size_t>(idx)].module->inCycle;
            m->markInputsForRebind();
        }
        copied = true;
        break;
    }

    if (!copied) {
        for (std::size_t pos = 0; pos < modules.size(); ++pos) {
            Module* m = modules[pos].module;
            if (!m->active) continue;
            m->markInputsForRebind();
            m->inCycle = reaches(m, m);
            const int32_t position = static_cast<int32_t>(pos);
            if (newOrder.empty()) {
                newOrder.push_back(position);
                continue;
            }
            collectUpstream(m);
            int insertAt = 0;
            for (int k = static_cast<int>(newOrder.size()) - 1; k >= 0; --k) {
                if (modules[static_cast<std::size_t>(newOrder[static_cast<std::size_t>(k)])].module->visited) {
                    insertAt = k + 1;
                    break;
                }
            }
            clearVisited();
            newOrder.insert(newOrder.begin() + insertAt, position);
        }
        orderCount = static_cast<int32_t>(newOrder.size());
        for (int k = 0; k < orderCount; ++k) {
            const int idx = newOrder[static_cast<std::size_t>(k)];
            Module* m = modules[static_cast<std::size_t>(idx)].module;
            order[k].moduleIndex = idx;
            order[k].ready = false;
            order[k].module = m;
            m->orderIndex = k;
        }
    }
    orderDirty = false;
    markAllVisit();
    anyInCycle = false;
    for (int k = 0; k < orderCount; ++k) anyInCycle = anyInCycle || order[k].module->inCycle;
    return true;
}

void Chain::prepare(bool feedbackMode) {
    // The input and output chains, outside feedback mode, prepare each module
    // in its turn (see process). Voice chains share their output buffers
    // between voices: they always run.
    inTurn = !feedbackMode && index < 0;
    if (inTurn) return;
    if (!feedbackMode) {
        prepareVoice();
        return;
    }
    markAllVisit();  // everything runs now: look at everything when in turn again
    if (feedbackMode) {
        for (int k = 0; k < orderCount; ++k) order[k].module->resetOutputs();
    }
    for (int k = 0; k < orderCount; ++k) {
        order[k].ready = order[k].module->prepareBlock(feedbackMode);
        order[k].module->prepareKept = false;  // feedback reads: prepare afresh afterwards
    }
}

// A voice chain outside feedback mode. Its modules neither rest nor wake
// anyone, so their outputs keep no history; once a module has ended the voice
// the rest are left (the chain is not processed).
// A module that reuses its preparation keeps it (flags, routine, ready) while
// no source's flags changed and nothing woke it: only its read and write
// positions go back to where the preparation left them.
void Chain::prepareVoice() {
    const uint32_t tick = renderer ? renderer->getTick() : 0;
    for (int k = 0; k < orderCount && active; ++k) {
        Module* m = order[k].module;
        if (m->prepareKept && m->inputs.restoreKept()) {
            m->outputs.rewind();
            continue;
        }
        m->outputs.resetForRun();
        m->inputs.resolve(false, m->orderIndex, index);
        order[k].ready = m->prepare();
        m->outputs.stampFlagChanges(tick);
        if (m->reusesPrepare && m->inputs.canKeep()) {
            m->inputs.keep();
            m->prepareKept = true;
        }
    }
}

void Chain::process(int numSamples) {
    const uint32_t tick = renderer ? renderer->getTick() : 0;
    if (inTurn) {
        // Each module is prepared in its turn, when every source before it has
        // run (and woken it if it changed). Only the places marked are looked
        // at: a module that is settled and was not woken is left out and
        // unmarked until something wakes it.
        for (int k = nextVisit(0); k < orderCount && active; k = nextVisit(k + 1)) {
            Module* m = order[k].module;
            if (!m->canRest()) {
                order[k].ready = m->prepareBlock(false);
                if (order[k].ready) {
                    m->process(numSamples);
                } else {
                    m->skip();
                }
                m->ran(tick);
            }
            if (m->settled) visit[k >> 6] &= ~(uint64_t{1} << (k & 63));
        }
        return;
    }
    if (index >= 0 && !anyInCycle) {
        processVoice(numSamples);
        return;
    }
    int i = 0;
    while (i < orderCount && active) {
        Module* m = order[i].module;
        if (!m->inCycle || !order[i].ready) {
            if (order[i].ready) {
                m->process(numSamples);
            } else {
                m->skip();
            }
            // Voice chains neither rest nor wake anyone (their readers take
            // every sub-block as a change): no bookkeeping for them.
            if (index < 0) m->ran(tick);
            ++i;
            continue;
        }
        // A run of consecutive ready modules on cycles: sample by sample.
        int runEnd = i;
        while (runEnd < orderCount && order[runEnd].module->inCycle && order[runEnd].ready) ++runEnd;
        if (numSamples > 0) {
            for (int k = i; k < runEnd; ++k) order[k].module->processOne();
        }
        for (int k = i; k < runEnd; ++k) order[k].module->refreshFeedback();
        for (int n = 1; n < numSamples; ++n) {
            for (int k = i; k < runEnd; ++k) order[k].module->processOne();
        }
        for (int k = i; k < runEnd; ++k) {
            OutputPorts& outs = order[k].module->outputs;
            for (int o = 0; o < outs.count; ++o) {
                OutputPort& p = outs.ports[o];
                const float* pos = *p.target;
                if (pos != p.buffer && pos > p.buffer && pos <= p.buffer + kSubBlockMax) p.last = pos[-1];
            }
            outs.stampAll(tick);
            order[k].module->settled = false;
            order[k].module->awake = false;
        }
        i = runEnd;
    }
}

void Chain::runVoice(int numSamples) {
    inTurn = false;
    prepareVoice();
    if (!active) return;  // a module ended the voice in its preparation
    if (anyInCycle) {
        process(numSamples);
    } else {
        processVoice(numSamples);
    }
}

// A voice chain without cycles: every module in order (prepared or skipped).
void Chain::processVoice(int numSamples) {
    for (int i = 0; i < orderCount && active; ++i) {
        Module* m = order[i].module;
        if (order[i].ready) {
            m->process(numSamples);
        } else {
            m->skip();
        }
    }
}

bool Chain::isFinished() const {
    for (const auto& e : modules) {
        const Module* m = e.module;
        if (m->active && m->endsChain && !m->finished) return false;
    }
    return true;
}

void Chain::resetModules() {
    for (auto& e : modules) {
        e.module->reset();
        e.module->wake();
    }
}

void Chain::invalidateInputs() {
    for (auto& e : modules) e.module->markInputsForRebind();
}

void Chain::clearActiveFlags() {
    for (auto& e : modules) e.module->clearActive();
}

void Chain::applyActivation() {
    for (auto& e : modules) e.module->applyActivation();
}

void Chain::disconnectFrom(int chain, int slot) {
    for (auto& e : modules) {
        Module* m = e.module;
        for (int i = 0; i < m->inputs.count; ++i) {
            const auto& p = m->inputs.ports[i];
            if (p.srcChain == chain && p.srcSlot == slot) {
                m->inputs.setSource(i, kUnconnected, 0, 0);
                m->markInputsForRebind();
            }
        }
    }
}

ChainPool::ChainPool(RendererImpl* renderer, int n) : count(n > 0 ? n : 0) {
    chains.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) chains.push_back(std::make_unique<Chain>(i, renderer));
}

}  // namespace engine
