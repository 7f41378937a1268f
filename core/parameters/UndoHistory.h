// The history of undoable actions of one document.
//
// Records actions that have already been performed, melds quick successive
// edits of the same thing (within 500 ms of the previous record) into one
// entry, keeps the redo tail until a new action arrives, keeps the document's
// modified flag, parks the cursor for A/B comparison and keeps a snapshot the
// browsers restore on cancel. No lock of its own: one thread at a time.
#pragma once

#include "core/parameters/UndoableActions.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class DocumentModifiedFlag;

class UndoHistory {
public:
    using ActionPtr = std::shared_ptr<AbstractAction>;
    // Monotonic millisecond counter (unsigned, wraps after 49.7 days).
    using Clock = std::function<uint32_t()>;

    static constexpr uint32_t kMeldWindowMs = 500;

    // The clock defaults to the framework's millisecond counter.
    explicit UndoHistory(DocumentModifiedFlag* modifiedFlag, Clock clock = {});
    UndoHistory(const UndoHistory&) = delete;
    UndoHistory& operator=(const UndoHistory&) = delete;

    // Records an action that has already been performed.
    void add(ActionPtr action, bool allowMeld);
    void undo();
    void redo();
    bool canUndo() const { return undoAvailable; }
    bool canRedo() const { return redoAvailable; }

    // 0 parks the cursor at the start (A/B shows the other state), 1 returns
    // it; anything else only recomputes the flags.
    void setCompareMode(int mode);
    // Erases every entry; the snapshot stays. `startsModified`: the document
    // the history starts from already differs from its preset (a restored
    // edited sound), so undoing back to the start keeps the mark.
    void clear(bool startsModified = false);
    void takeSnapshot();
    void restoreSnapshot();
    int getNumStepsSinceSnapshot() const;
    // Runs undo or perform of the action with the modified-flag rule of undo,
    // leaving the entries and the cursor alone.
    void apply(AbstractAction& action, bool undo);

    int getNumEntries() const { return static_cast<int>(entries.size()); }
    int getCursor() const { return static_cast<int>(cursor); }

private:
    void updateFlags();
    void markModifiedFor(const AbstractAction& action);

    DocumentModifiedFlag* const modifiedFlag;
    bool undoAvailable = false;
    bool redoAvailable = false;
    std::vector<ActionPtr> entries;
    size_t cursor = 0;
    int32_t parkedPosition = 0;
    bool startModified = false;
    std::vector<ActionPtr> snapshotEntries;
    int32_t snapshotCursor = 0;
    int32_t snapshotParked = 0;
    bool snapshotStartModified = false;
    uint32_t lastAddTime = 0;
    Clock clock;
};
