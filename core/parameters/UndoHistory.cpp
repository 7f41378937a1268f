/*
 * Keeps a list of performed actions and a cursor that splits it: entries before the cursor can be
 * undone, those from it on can be redone. Undo and redo move the cursor first and then run the
 * action, so the modified-flag rule sees the new position. The two availability flags are cached,
 * so a change of the cursor or the list has to refresh them. Compare mode and snapshots change
 * only these records and run no action.
 */
#include "core/parameters/UndoHistory.h"

#include "core/parameters/Broadcaster.h"

#include <juce_core/juce_core.h>

#include <algorithm>

namespace {

// An action that throws counts as failed; the exception stays here.
bool run(AbstractAction& action, bool undo) {
    try {
        return undo ? action.undo() : action.perform();
    } catch (...) {
        return false;
    }
}

} // namespace

UndoHistory::UndoHistory(DocumentModifiedFlag* modifiedFlag, Clock clock)
    : modifiedFlag(modifiedFlag), clock(clock ? std::move(clock) : Clock([] { return juce::Time::getMillisecondCounter(); })) {}

void UndoHistory::add(ActionPtr action, bool allowMeld) {
    if (action == nullptr)
        return;
    const uint32_t now = clock();
    if (cursor < entries.size()) {
        // An action after an undo drops the redo tail and never melds.
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(cursor), entries.end());
    } else if (allowMeld && !entries.empty() && now - lastAddTime <= kMeldWindowMs) {
        // Unsigned difference: still right when the counter wraps.
        MeldableAction* last = entries.back()->asMeldable();
        const MeldableAction* later = action->asMeldableConst();
        if (last != nullptr && later != nullptr && last->canMeldWith(later)) {
            last->meldWith(later);
            // Each meld restarts the window: meldable edits at 0, 400 and 800 ms end up in one
            // entry, though the last comes 800 ms after the first.
            lastAddTime = now;
            parkedPosition = 0;
            updateFlags();
            return;
        }
    }
    entries.push_back(std::move(action));
    cursor = entries.size();
    lastAddTime = now;
    parkedPosition = 0;
    undoAvailable = true;
    redoAvailable = false;
}

void UndoHistory::markModifiedFor(const AbstractAction& action) {
    if (modifiedFlag == nullptr)
        return;
    // Back at the start the flag takes the starting state, whatever the action says; at other
    // positions it is only raised, never lowered.
    if (cursor == 0)
        modifiedFlag->setModified(startModified);
    else if (action.marksDocumentModified() && !modifiedFlag->isModified())
        modifiedFlag->setModified(true);
}

void UndoHistory::undo() {
    if (cursor == 0)
        return;
    --cursor;
    AbstractAction& action = *entries[cursor];
    // The cursor stays moved when the action fails; only the modified flag is then left alone.
    if (run(action, true))
        markModifiedFor(action);
    updateFlags();
}

void UndoHistory::redo() {
    if (cursor >= entries.size())
        return;
    AbstractAction& action = *entries[cursor];
    ++cursor;
    // The cursor is at least 1 here, so the rule for the start of the history cannot apply.
    if (run(action, false) && modifiedFlag != nullptr && action.marksDocumentModified() && !modifiedFlag->isModified())
        modifiedFlag->setModified(true);
    updateFlags();
}

void UndoHistory::apply(AbstractAction& action, bool undo) {
    if (run(action, undo))
        markModifiedFor(action);
}

void UndoHistory::setCompareMode(int mode) {
    if (mode == 0) {
        // With 5 entries and the cursor at 3, this parks 3 and offers only redo; mode 1 then
        // brings the cursor back to 3.
        parkedPosition = static_cast<int32_t>(cursor);
        cursor = 0;
        undoAvailable = false;
        redoAvailable = !entries.empty();
    } else if (mode == 1) {
        cursor = std::min(static_cast<size_t>(std::max(parkedPosition, 0)), entries.size());
        parkedPosition = 0;
        undoAvailable = cursor != 0;
        redoAvailable = cursor < entries.size();
    } else {
        updateFlags();
    }
}

void UndoHistory::clear(bool startsModified) {
    startModified = startsModified;
    entries.clear();
    cursor = 0;
    parkedPosition = 0;
    undoAvailable = false;
    redoAvailable = false;
}

void UndoHistory::takeSnapshot() {
    // Copies the pointers, so the snapshot shares its actions with the live history.
    snapshotEntries = entries;
    snapshotCursor = static_cast<int32_t>(cursor);
    snapshotParked = parkedPosition;
    snapshotStartModified = startModified;
}

void UndoHistory::restoreSnapshot() {
    // The entries move out, so one snapshot serves one restore; the clear() after it gives the
    // moved-from vector a definite empty state.
    entries = std::move(snapshotEntries);
    snapshotEntries.clear();
    cursor = std::min(static_cast<size_t>(std::max(snapshotCursor, 0)), entries.size());
    parkedPosition = snapshotParked;
    startModified = snapshotStartModified;
    updateFlags();
}

int UndoHistory::getNumStepsSinceSnapshot() const { return static_cast<int>(entries.size()) - snapshotCursor; }

void UndoHistory::updateFlags() {
    undoAvailable = cursor != 0;
    redoAvailable = cursor < entries.size();
}
