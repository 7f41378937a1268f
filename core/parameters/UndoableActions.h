// Undoable actions.
//
// Every undoable edit is an action: performed (or already applied by a
// control) and then recorded in the UndoHistory. Actions that can absorb a
// later action of the same kind derive from MeldableAction; CompoundAction
// groups actions into one all-or-nothing step. Actions are held by
// std::shared_ptr<AbstractAction>.
#pragma once

#include <memory>
#include <vector>

class MeldableAction;
class ParameterChanger;

class AbstractAction {
public:
    AbstractAction() = default;
    virtual ~AbstractAction() = default;
    AbstractAction(const AbstractAction&) = delete;
    AbstractAction& operator=(const AbstractAction&) = delete;

    // True on success.
    virtual bool perform() = 0;
    virtual bool undo() = 0;
    virtual bool marksDocumentModified() const { return true; }
    virtual MeldableAction* asMeldable() { return nullptr; }
    virtual const MeldableAction* asMeldableConst() const { return nullptr; }
};

class MeldableAction : public AbstractAction {
public:
    MeldableAction* asMeldable() override { return this; }
    const MeldableAction* asMeldableConst() const override { return this; }

    // Whether the later action can be merged into this one.
    virtual bool canMeldWith(const MeldableAction* later) const = 0;
    // Merges it; afterwards this action alone stands for both. Called only
    // after canMeldWith returned true for the same pair.
    virtual void meldWith(const MeldableAction* later) = 0;
};

class CompoundAction : public MeldableAction {
public:
    // Children run first to last; when one fails, those before it are undone
    // again (last to first) and the compound fails.
    bool perform() override;
    // Children are undone last to first; when one fails, those after it are
    // performed again and the compound fails.
    bool undo() override;
    // Melds with a compound of as many children when every child pair melds.
    bool canMeldWith(const MeldableAction* later) const override;
    void meldWith(const MeldableAction* later) override;

    void add(std::shared_ptr<AbstractAction> action);
    // Inserts before the position.
    void insert(std::shared_ptr<AbstractAction> action, int position);
    int getNumActions() const { return static_cast<int>(actions.size()); }

private:
    std::vector<std::shared_ptr<AbstractAction>> actions;
};

// A change of one parameter from oldValue to newValue (normalised), applied
// through the changer with a host gesture around it. Changes of the same
// parameter meld: one undo returns to the value before the first of them.
std::unique_ptr<AbstractAction> makeParamChangeAction(ParameterChanger* changer, int index, float oldValue,
                                                      float newValue);
