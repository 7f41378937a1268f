// How the editor's undo and redo buttons reach the plug-in core.
#pragma once

class UndoHandler {
public:
    virtual ~UndoHandler() = default;

    virtual bool canUndo() const = 0;
    virtual bool canRedo() const = 0;
    // Each closes an open editor page first.
    virtual void undo() = 0;
    virtual void redo() = 0;
};
