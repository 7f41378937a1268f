/*
 * Tests the undo history with fake actions and a fake parameter target, so that no real host or
 * clock is needed. Actions are added to the history, undo and redo move a cursor over its entries,
 * and the tests check the resulting parameter values, the logged call order and the document's
 * modified flag. Time comes from a variable the tests set, which makes the melding of quick
 * successive edits exact. Compound actions are also run directly, to show how a failing child is
 * rolled back.
 */
#include "core/parameters/Broadcaster.h"
#include "core/parameters/ParameterInterfaces.h"
#include "core/parameters/UndoHistory.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Stands in for the plug-in's parameters. Calls that reach the host are logged as begin, set and
// end, while the plain setValue changes the value without a log entry.
class FakeChanger : public ParameterChanger {
public:
    std::map<int, float> values;
    std::vector<std::string> calls;

    void setValueNotifyingHost(int index, float v) override {
        values[index] = v;
        calls.push_back("set " + std::to_string(index));
    }
    void beginGesture(int index) override { calls.push_back("begin " + std::to_string(index)); }
    void endGesture(int index) override { calls.push_back("end " + std::to_string(index)); }
    void setValue(int index, int, float v) override { values[index] = v; }
};

// An action that logs its calls and fails or throws on request.
class Step : public AbstractAction {
public:
    // The log is held by reference, so all steps made by one fixture write into a single sequence
    // and their relative order can be checked.
    Step(std::string name, std::vector<std::string>& log, bool marks = true) : name(std::move(name)), log(log), marks(marks) {}
    bool failPerform = false, failUndo = false, throwOnUndo = false;

    bool perform() override {
        log.push_back("do " + name);
        return !failPerform;
    }
    bool undo() override {
        log.push_back("undo " + name);
        if (throwOnUndo)
            throw std::runtime_error("cannot undo");
        return !failUndo;
    }
    bool marksDocumentModified() const override { return marks; }

private:
    std::string name;
    std::vector<std::string>& log;
    bool marks;
};

class Undo : public ::testing::Test {
protected:
    // Declaration order counts: the flag takes the broadcaster's address and the history takes the
    // flag's, so each must be built before its user. The history's clock reads now, which a test
    // changes to let time pass.
    AsyncBroadcaster activity{1000000};
    DocumentModifiedFlag modified{&activity};
    uint32_t now = 10000;
    UndoHistory history{&modified, [this] { return now; }};
    FakeChanger changer;
    std::vector<std::string> log;

    // A control that has already applied a change records it.
    void edit(int index, float from, float to, uint32_t atMs) {
        now = atMs;
        changer.values[index] = to;
        modified.setModified(true);
        // The value is set above, before recording. The true is passed by the adds here that are
        // expected to meld; the plain steps pass false.
        history.add(makeParamChangeAction(&changer, index, from, to), true);
    }
    std::shared_ptr<Step> step(const std::string& name, bool marks = true) {
        return std::make_shared<Step>(name, log, marks);
    }
};

} // namespace

TEST_F(Undo, ParameterChangesMeldWithin500Ms) {
    struct Case {
        const char* what;
        int secondIndex;
        uint32_t gapMs;
        int entries;
    };
    const Case cases[] = {
        {"same parameter 300 ms apart", 5, 300, 1},
        {"same parameter 500 ms apart", 5, 500, 1},
        {"same parameter 600 ms apart", 5, 600, 2},
        {"two parameters 100 ms apart", 6, 100, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Time jumps back to 10000 for each case, so the history is emptied first and the new edit
        // has no earlier entry to meld with.
        history.clear();
        changer.values = {{5, 0.2f}, {6, 0.3f}};
        edit(5, 0.2f, 0.3f, 10000);
        edit(c.secondIndex, 0.3f, 0.4f, 10000 + c.gapMs);
        EXPECT_EQ(history.getNumEntries(), c.entries);
        history.undo();
        if (c.entries == 1)
            EXPECT_FLOAT_EQ(changer.values[5], 0.2f); // back before the first of the melded edits
        else
            EXPECT_FLOAT_EQ(changer.values[c.secondIndex], 0.3f);
    }
}

TEST_F(Undo, ContinuousEditingKeepsMeldingAndSurvivesCounterWrap) {
    // The clock starts 256 ms before the 32-bit counter wraps, so the second edit falls at 144.
    // The unsigned difference is still 400. The edits span 7600 ms in all, which shows that the
    // 500 ms window runs from the latest edit, not the first.
    now = 0xFFFFFF00u;
    changer.values[1] = 0.0f;
    for (int i = 0; i < 20; ++i) // 20 edits 400 ms apart: one entry, across the counter's wrap
        edit(1, i * 0.01f, (i + 1) * 0.01f, static_cast<uint32_t>(0xFFFFFF00u + 400u * static_cast<uint32_t>(i)));
    EXPECT_EQ(history.getNumEntries(), 1);
    history.undo();
    EXPECT_FLOAT_EQ(changer.values[1], 0.0f);
    EXPECT_EQ(changer.calls.back(), "end 1"); // each apply is a complete host gesture
}

TEST_F(Undo, NewActionAfterUndoDropsTheRedoTail) {
    edit(1, 0.0f, 0.1f, 1000);
    edit(2, 0.0f, 0.2f, 2000);
    history.undo();
    EXPECT_TRUE(history.canRedo());
    // The undone entry for parameter 2 is dropped and the new one takes its place, so the count
    // stays at 2 and the next undo restores this edit's own start value, 0.0.
    edit(2, 0.0f, 0.5f, 2100); // within 500 ms of the last add, same parameter: still no meld
    EXPECT_EQ(history.getNumEntries(), 2);
    EXPECT_FALSE(history.canRedo());
    history.undo();
    EXPECT_FLOAT_EQ(changer.values[2], 0.0f);
    history.undo();
    EXPECT_FALSE(history.canUndo());
}

TEST_F(Undo, CompoundWithAFailingChild) {
    auto a = step("a"), b = step("b"), c = step("c");
    b->failPerform = true;
    CompoundAction compound;
    compound.add(a);
    compound.add(c);
    compound.insert(b, 1);
    EXPECT_EQ(compound.getNumActions(), 3);
    // The children run in the order a, b, c. When b fails, the ones already done are undone in
    // reverse; b itself is not undone and c is never reached.
    EXPECT_FALSE(compound.perform());
    EXPECT_EQ(log, (std::vector<std::string>{"do a", "do b", "undo a"}));

    log.clear();
    b->failPerform = false;
    b->failUndo = true;
    // Undo mirrors this: it runs from the last child backwards, and when b fails, c is performed
    // again. The first child is not touched.
    EXPECT_FALSE(compound.undo());
    EXPECT_EQ(log, (std::vector<std::string>{"undo c", "undo b", "do c"}));

    CompoundAction empty;
    EXPECT_TRUE(empty.perform());
    EXPECT_TRUE(empty.undo());
}

TEST_F(Undo, CompoundsMeldChildByChild) {
    auto compoundOf = [&](float to5, float to6) {
        auto c = std::make_shared<CompoundAction>();
        c->add(makeParamChangeAction(&changer, 5, 0.0f, to5));
        c->add(makeParamChangeAction(&changer, 6, 0.0f, to6));
        return c;
    };
    // The clock stands still here, so both compounds fall within the window. The melded entry
    // keeps the first start values and takes the last end values, 0.3 and 0.4.
    history.add(compoundOf(0.1f, 0.2f), true);
    history.add(compoundOf(0.3f, 0.4f), true);
    EXPECT_EQ(history.getNumEntries(), 1);
    history.undo();
    history.redo();
    EXPECT_FLOAT_EQ(changer.values[5], 0.3f);
    EXPECT_FLOAT_EQ(changer.values[6], 0.4f);

    // The second child could meld on its own, but one child that cannot is enough to keep the
    // whole compound apart.
    auto mixed = std::make_shared<CompoundAction>();
    mixed->add(step("x"));
    mixed->add(makeParamChangeAction(&changer, 6, 0.0f, 0.5f));
    history.add(mixed, true); // a child that cannot meld: a new entry
    EXPECT_EQ(history.getNumEntries(), 2);
}

TEST_F(Undo, ModifiedFlagFollowsTheCursor) {
    auto unmarked = step("mapping", false);
    history.add(step("a"), false);
    history.add(unmarked, false);
    modified.setModified(true);

    // This undoes the unmarked step and leaves the cursor at 1, short of the start, so the flag
    // stays set.
    history.undo();
    EXPECT_TRUE(modified.isModified());
    history.undo(); // back at the start: the saved state
    EXPECT_FALSE(modified.isModified());

    history.redo();
    EXPECT_TRUE(modified.isModified());
    modified.setModified(false);
    history.redo(); // an action that does not mark the document leaves the flag
    EXPECT_FALSE(modified.isModified());

    // Undoing back to the start clears it even when the undone action does not mark.
    UndoHistory other(&modified, [] { return 0u; });
    other.add(step("m", false), false);
    modified.setModified(true);
    other.undo();
    EXPECT_FALSE(modified.isModified());
}

TEST_F(Undo, FailingAndThrowingActionsMoveTheCursor) {
    auto a = step("a"), b = step("b");
    history.add(a, false);
    history.add(b, false);
    b->throwOnUndo = true;
    modified.setModified(true);
    // The exception is caught inside the history. The cursor has moved all the same, so b now
    // counts as undone and can be redone.
    EXPECT_NO_THROW(history.undo());
    EXPECT_EQ(history.getCursor(), 1); // stays moved back
    EXPECT_TRUE(history.canUndo());
    EXPECT_TRUE(history.canRedo());
    EXPECT_TRUE(modified.isModified());

    a->failUndo = true;
    history.undo();
    EXPECT_EQ(history.getCursor(), 0);
    EXPECT_TRUE(modified.isModified()); // failure: the flag is not cleared
    history.undo();                     // at the start: nothing happens
    EXPECT_EQ(log.back(), "undo a");
}

TEST_F(Undo, CompareModeParksTheCursor) {
    history.add(step("a"), false);
    history.add(step("b"), false);
    // One undo puts the cursor between the two entries, where both undo and redo are possible. A
    // cursor brought back to either end after compare mode would therefore be noticed.
    history.undo();
    history.setCompareMode(0);
    EXPECT_FALSE(history.canUndo());
    EXPECT_TRUE(history.canRedo());
    history.setCompareMode(1);
    EXPECT_EQ(history.getCursor(), 1);
    EXPECT_TRUE(history.canUndo());
    EXPECT_TRUE(history.canRedo());
}

TEST_F(Undo, SnapshotRestore) {
    auto a = step("a");
    history.add(a, false);
    history.takeSnapshot();
    history.add(step("b"), false);
    history.add(step("c"), false);
    EXPECT_EQ(history.getNumStepsSinceSnapshot(), 2);
    // Restoring brings back the entry list and the cursor together: b and c are gone, also from
    // the redo side, and a is the next to undo.
    history.restoreSnapshot();
    EXPECT_EQ(history.getNumEntries(), 1);
    EXPECT_EQ(history.getCursor(), 1);
    EXPECT_TRUE(history.canUndo());
    EXPECT_FALSE(history.canRedo());
    log.clear();
    history.undo();
    EXPECT_EQ(log, std::vector<std::string>{"undo a"});

    history.clear(); // the snapshot survives a clear
    history.takeSnapshot();
    history.add(step("d"), false);
    history.clear();
    history.restoreSnapshot();
    EXPECT_EQ(history.getNumEntries(), 0);
}

TEST_F(Undo, ApplyLeavesTheEntriesAlone) {
    history.add(step("a"), false);
    auto b = step("b");
    modified.setModified(false);
    // The action is performed and the flag set, but nothing is recorded, so this change cannot be
    // undone through the history.
    history.apply(*b, false);
    EXPECT_TRUE(modified.isModified());
    EXPECT_EQ(history.getNumEntries(), 1);
    EXPECT_EQ(history.getCursor(), 1);
    EXPECT_EQ(log.back(), "do b");
}
