// Test doubles for the preset and document tests: a small parameter set and
// a stand-in for the plug-in core's parameter, action and undo services.
#pragma once

#include "core/parameters/ActionHandler.h"
#include "core/parameters/Broadcaster.h"
#include "core/parameters/ParameterInterfaces.h"
#include "core/parameters/ParameterManager.h"
#include "core/parameters/UndoHistory.h"

#include "tests/support/TempHome.h"

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

// The parameter store, undo history and the core's narrow interfaces, wired
// as the plug-in core wires them.
class CoreDouble : public ParameterHost, public ParameterChanger, public ParameterReader, public ActionHandler {
public:
    static constexpr int kNever = 1000000;

    AsyncBroadcaster activity{kNever};
    AsyncBroadcaster parameterBroadcaster{kNever};
    // Members are built top to bottom, so the order is binding: modified needs activity, params
    // needs parameterBroadcaster and modified, and history needs modified.
    DocumentModifiedFlag modified{&activity};
    // create receives this while params is still null, so a call back to getNumSteps during
    // creation would go through an empty pointer.
    std::unique_ptr<ParameterManager> params{ParameterManagerImpl::create(&parameterBroadcaster, this, &modified)};
    uint32_t now = 100000;
    // The lambda reads now at each call, so a test moves the history's clock by assigning now. It
    // holds this, which ties the history to this object's address.
    UndoHistory history{&modified, [this] { return now; }};
    // Order in which values reached the store (index per set).
    std::vector<int> setOrder;

    // Parameters "P0".."P<n-1>", linear 0..1, defaults i / 10.
    explicit CoreDouble(int count = 6) {
        // Sized first, because the calls below address parameters by index.
        params->resize(count);
        for (int i = 0; i < count; ++i) {
            params->setId(i, "P", i);
            params->setEngineMapping(i, kCurveLinear, 0.0f, 1.0f);
            params->setDisplayMapping(i, kCurveLinear, 0.0f, 1.0f, 2, "");
            // Six parameters get 0.0, 0.1 and so on up to 0.5. A count above 11 would pass the
            // mapping's upper end: i = 11 gives 1.1.
            params->setDefaultValue(i, static_cast<float>(i) / 10.0f);
        }
    }

    // ParameterHost
    void notifyParameterChanged(int, int, float) override {}
    juce::String getIntValueText(int, int) const override { return {}; }
    juce::String getFloatValueText(int, float) const override { return {}; }
    int getNumSteps(int index) const override { return params->getNumSteps(index); }

    // ParameterChanger
    void setValueNotifyingHost(int index, float v) override { setValue(index, 0, v); }
    void beginGesture(int) override {}
    void endGesture(int) override {}
    // Both ways of setting a value end here, since setValueNotifyingHost calls this with offset 0,
    // so setOrder records both. The store takes offset before index, the reverse of this
    // signature, and as both are ints a swap would still compile.
    void setValue(int index, int offset, float v) override {
        setOrder.push_back(index);
        params->setValue(offset, index, v);
    }

    // ParameterReader
    int getParameterCount() const override { return params->getNumParameters(); }
    juce::String getIdentifier(int index) const override { return params->getId(index); }
    float getValueForText(int index, const juce::String& text) const override {
        return params->textToValue(index, text);
    }
    int findParameterByKey(const std::pair<int, int>& key) const override { return params->findIndex(key); }
    std::pair<int, int> getParameterKey(int index) const override { return params->getKey(index); }
    float getValue(int index) const override { return params->getValue(index); }
    float getDefaultValue(int index) const override { return params->getDefaultValue(index); }
    juce::String getValueText(int index) const override { return params->getValueText(index); }
    juce::String getTextForStep(int, int) const override { return {}; }
    juce::String getTextForValue(int, float) const override { return {}; }
    juce::String getDisplayTextForStep(int, int) const override { return {}; }
    bool isLocked(int index) const override { return params->isLocked(index); }

    // ActionHandler
    bool perform(const std::shared_ptr<AbstractAction>& action, bool allowMeld) override {
        // An action that returns false or throws counts as failed and is not added to the history.
        try {
            if (!action->perform())
                return false;
        } catch (...) {
            return false;
        }
        addToHistory(action, allowMeld);
        return true;
    }
    // Repeats the flag handling of addToHistory, because this path does not go through it.
    bool performWithoutUndo(const std::shared_ptr<AbstractAction>& action) override {
        try {
            if (!action->perform())
                return false;
        } catch (...) {
            return false;
        }
        if (action->marksDocumentModified() && !modified.isModified())
            modified.setModified(true);
        return true;
    }
    // Records an action without running it, so the caller must have performed it already. The flag
    // is set only while it is still clear.
    void addToHistory(const std::shared_ptr<AbstractAction>& action, bool allowMeld) override {
        if (action->marksDocumentModified() && !modified.isModified())
            modified.setModified(true);
        history.add(action, allowMeld);
    }
};

} // namespace testing_support
