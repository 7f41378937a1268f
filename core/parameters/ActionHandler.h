// How undoable actions reach the plug-in core: performed under the core's
// state mutex and recorded in the undo history.
#pragma once

#include "core/parameters/UndoableActions.h"

#include <memory>

class ActionHandler {
public:
    virtual ~ActionHandler() = default;

    // Performs the action and records it when it succeeds; false (nothing
    // recorded) when it fails or throws.
    virtual bool perform(const std::shared_ptr<AbstractAction>& action, bool allowMeld) = 0;
    // Performs the action without recording it.
    virtual bool performWithoutUndo(const std::shared_ptr<AbstractAction>& action) = 0;
    // Records an action whose change is already applied.
    virtual void addToHistory(const std::shared_ptr<AbstractAction>& action, bool allowMeld) = 0;
};
