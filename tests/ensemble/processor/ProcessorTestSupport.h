// Doubles for the processor tests: a parameter host that answers with the
// product's texts and records every engine-curve value, and a dispatch host
// that records events (batches marked) or hands them to a render harness.
#pragma once

#include "RenderHarness.h"
#include "core/parameters/ParameterManager.h"
#include "ensemble/ParameterDefinitions.h"
#include "ensemble/ParameterDispatch.h"
#include "ensemble/ParameterTexts.h"

#include <memory>
#include <vector>

namespace processortest {

using engine::RenderEvent;

// A parameter manager with the product's 95 parameters, as the processor
// defines them, and the processor's text hooks.
class ParameterRig : public ParameterHost {
public:
    explicit ParameterRig(ensemble::Configuration c = ensemble::Configuration::Effect)
        : manager(ParameterManagerImpl::create(nullptr, this, nullptr)) {
        ensemble::defineParameters(*manager, c);
    }
    void notifyParameterChanged(int index, int, float plainValue) override {
        lastIndex = index;
        lastPlain = plainValue;
        ++notifications;
    }
    juce::String getIntValueText(int index, int step) const override { return ensemble::getIntValueText(index, step); }
    juce::String getFloatValueText(int index, float plain) const override {
        return ensemble::getFloatValueText(index, plain);
    }
    int getNumSteps(int index) const override { return manager->getNumSteps(index); }

    // The editor's text: the value text through the processor's last change.
    juce::String editorText(int index) const {
        return ensemble::formatValueText(index, manager->getValueText(index));
    }
    // Typed text as the core reads it: the processor first, then the manager.
    float valueForText(int index, const juce::String& typed) const {
        float v = 0.0f;
        if (ensemble::textToValue(index, typed.toLowerCase().trimStart(), manager->getValue(index), v))
            return v;
        return manager->textToValue(index, typed);
    }

    std::unique_ptr<ParameterManagerImpl> manager;
    int lastIndex = -1;
    float lastPlain = 0.0f;
    int notifications = 0;
};

// Records what the dispatch posts. Batches are flattened into `events`, and
// each batch's size is kept in `batches`.
class RecordingHost : public ensemble::DispatchHost {
public:
    void post(const RenderEvent& e) override {
        events.push_back(e);
        stops += e.type == engine::kEvStopVoices ? 1 : 0;
    }
    void postBatch(const EventsCollection& batch) override {
        for (int i = 0; i < batch.size(); ++i)
            events.push_back(batch.event(i));
        batches.push_back(batch.size());
    }
    void enableLinkGroup(int g) override { linkCalls.push_back(g); }
    void disableLinkGroup(int g) override { linkCalls.push_back(-1 - g); }
    void clear() {
        events.clear();
        batches.clear();
        linkCalls.clear();
        stops = 0;
    }

    std::vector<RenderEvent> events;
    std::vector<int> batches;
    std::vector<int> linkCalls;  // g for enable, -1 - g for disable
    int stops = 0;  // voice stops posted
};

// Hands every event to a render harness with the next block.
class HarnessHost : public ensemble::DispatchHost {
public:
    explicit HarnessHost(enginetest::RenderHarness& h) : h(h) {}
    void post(const RenderEvent& e) override { h.postRaw(e); }
    void postBatch(const EventsCollection& batch) override {
        for (int i = 0; i < batch.size(); ++i)
            h.postRaw(batch.event(i));
    }
    void enableLinkGroup(int) override {}
    void disableLinkGroup(int) override {}

private:
    enginetest::RenderHarness& h;
};

}  // namespace processortest
