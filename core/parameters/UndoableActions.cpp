/*
 * Runs and reverses edits so that a failing child leads to the others being rolled back. A
 * compound forwards perform, undo and melding to its children by position, and canMeldWith has to
 * accept a pair before meldWith merges it. The parameter action sends one value through the
 * changer: the new one on perform, the old one on undo.
 */
#include "core/parameters/UndoableActions.h"

#include "core/parameters/ParameterInterfaces.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

bool CompoundAction::perform() {
    for (size_t k = 0; k < actions.size(); ++k) {
        if (actions[k]->perform())
            continue;
        // Child k is left out because it reported failure. Testing j before decrementing it stops
        // the unsigned counter at 0, so k = 0 undoes nothing.
        for (size_t j = k; j-- > 0;)
            actions[j]->undo();
        return false;
    }
    return true;
}

bool CompoundAction::undo() {
    for (size_t k = actions.size(); k-- > 0;) {
        if (actions[k]->undo())
            continue;
        for (size_t j = k + 1; j < actions.size(); ++j)
            actions[j]->perform();
        return false;
    }
    return true;
}

bool CompoundAction::canMeldWith(const MeldableAction* later) const {
    const auto* other = dynamic_cast<const CompoundAction*>(later);
    if (other == nullptr || other->actions.size() != actions.size())
        return false;
    for (size_t i = 0; i < actions.size(); ++i) {
        // One child that cannot meld, on either side, refuses the whole pair, so meldWith never
        // has to merge only some children.
        const MeldableAction* mine = actions[i]->asMeldableConst();
        const MeldableAction* theirs = other->actions[i]->asMeldableConst();
        if (mine == nullptr || theirs == nullptr || !mine->canMeldWith(theirs))
            return false;
    }
    return true;
}

void CompoundAction::meldWith(const MeldableAction* later) {
    // Unchecked cast and indexing: both rely on canMeldWith having confirmed the type, the child
    // count and each pair.
    const auto& other = static_cast<const CompoundAction&>(*later);
    for (size_t i = 0; i < actions.size(); ++i)
        actions[i]->asMeldable()->meldWith(other.actions[i]->asMeldableConst());
}

void CompoundAction::add(std::shared_ptr<AbstractAction> action) { actions.push_back(std::move(action)); }

void CompoundAction::insert(std::shared_ptr<AbstractAction> action, int position) {
    const auto at = static_cast<size_t>(std::clamp(position, 0, getNumActions()));
    actions.insert(actions.begin() + static_cast<std::ptrdiff_t>(at), std::move(action));
}

namespace {

class ParamChangeAction final : public MeldableAction {
public:
    ParamChangeAction(ParameterChanger* changer, int index, float oldValue, float newValue)
        : changer(changer), index(index), oldValue(oldValue), newValue(newValue) {}

    bool perform() override { return apply(newValue); }
    bool undo() override { return apply(oldValue); }

    bool canMeldWith(const MeldableAction* later) const override {
        const auto* other = dynamic_cast<const ParamChangeAction*>(later);
        return other != nullptr && other->index == index;
    }

    void meldWith(const MeldableAction* later) override {
        // 0.2 to 0.5 followed by 0.5 to 0.8 becomes 0.2 to 0.8; oldValue stays, so undo returns to
        // 0.2.
        newValue = static_cast<const ParamChangeAction*>(later)->newValue;
    }

private:
    bool apply(float value) {
        changer->beginGesture(index);
        changer->setValueNotifyingHost(index, value);
        changer->endGesture(index);
        return true;
    }

    // Borrowed: the changer has to outlive the action, which may sit in the history for long.
    ParameterChanger* const changer;
    const int32_t index;
    const float oldValue;
    float newValue;
};

} // namespace

std::unique_ptr<AbstractAction> makeParamChangeAction(ParameterChanger* changer, int index, float oldValue,
                                                      float newValue) {
    return std::make_unique<ParamChangeAction>(changer, index, oldValue, newValue);
}
