/*
 * Tests a registry that creates widgets by type number, hands them the core's services, binds them
 * to parameters, places them under a parent and finds them by id. A fixture wires a fake core, a
 * factory and a listener registry into it, and the tests follow widgets from creation to deletion,
 * when they have to leave both the registry and the parameter listeners. Some destroy the registry
 * before its widgets, or a parent before its children, and look for pointers left behind. The
 * pointer tracker tested at the end has no link to the rest.
 */
#include "core/commands/UICommandHandler.h"
#include "core/parameters/ActionHandler.h"
#include "core/parameters/ParameterInterfaces.h"
#include "core/parameters/UndoHandler.h"
#include "core/plugin/ProcessCoreCallback.h"
#include "toolkit/widgets/ParameterListenerRegistry.h"
#include "toolkit/widgets/WidgetRegistry.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

// Stand-ins for the core's services; the registry only hands them on.
struct FakeCore : ParameterReader, ParameterChanger, ActionHandler, UndoHandler, UICommandHandler,
                  ProcessCoreCallback {
    int getParameterCount() const override { return 10; }
    juce::String getIdentifier(int) const override { return {}; }
    float getValueForText(int, const juce::String&) const override { return 0; }
    int findParameterByKey(const std::pair<int, int>&) const override { return -1; }
    std::pair<int, int> getParameterKey(int) const override { return {}; }
    // Makes the value tell which index was read: 5 gives 0.5.
    float getValue(int index) const override { return static_cast<float>(index) / 10.0f; }
    float getDefaultValue(int) const override { return 0; }
    juce::String getValueText(int) const override { return {}; }
    int getNumSteps(int) const override { return 0; }
    juce::String getTextForStep(int, int) const override { return {}; }
    juce::String getTextForValue(int, float) const override { return {}; }
    juce::String getDisplayTextForStep(int, int) const override { return {}; }
    bool isLocked(int) const override { return false; }
    void setValueNotifyingHost(int, float) override {}
    void beginGesture(int) override {}
    void endGesture(int) override {}
    void setValue(int, int, float) override {}
    bool perform(const std::shared_ptr<AbstractAction>&, bool) override { return true; }
    bool performWithoutUndo(const std::shared_ptr<AbstractAction>&) override { return true; }
    void addToHistory(const std::shared_ptr<AbstractAction>&, bool) override {}
    bool canUndo() const override { return false; }
    bool canRedo() const override { return false; }
    void undo() override {}
    void redo() override {}
    bool handleCommand(int, int) override { return false; }
    juce::String getEngineVersion() const override { return {}; }
    UndoHistory* getUndoHistory() override { return nullptr; }
    juce::PropertySet* getSettings() override { return nullptr; }
    int getNumActiveVoices() const override { return 0; }
    DocumentModifiedFlag* getDocumentModifiedFlag() override { return nullptr; }
};

// A control with every mix-in; refresh reads its parameter, as controls do.
struct FullControl : Widget, UsesUICommandHandler, ActionInvoker, UsesProcessCoreCallback, UsesParameters {
    FullControl() { setSize(40, 20); }
    void refresh() override {
        ++refreshes;
        // Three outcomes can be told apart: -2 means refresh never ran, -1 that it ran before the
        // reader was set, and otherwise it is the value of the first index, such as 0.5 for 5.
        refreshedValue = parameterReader != nullptr ? parameterReader->getValue(firstIndex) : -1.0f;
    }
    void parameterChanged(int index, float value) override { changes.emplace_back(index, value); }
    int refreshes = 0;
    float refreshedValue = -2.0f;
    std::vector<std::pair<int, float>> changes;
};

// The caller owns what these return. makeOther gives null so that a test notices if it ever
// replaces an earlier creator.
Widget* makePlain() { return new Widget(); }
Widget* makeFull() { return new FullControl(); }
Widget* makeOther() { return nullptr; }

struct WidgetRegistryTest : ::testing::Test {
    WidgetRegistryTest() {
        factory.registerCreator(1, makePlain);
        factory.registerCreator(2, makeFull);
        // The one core is passed six times, once for each of its bases, so the tests can compare a
        // widget's service with the matching base pointer.
        registry.initialise(&editor, &factory, &listeners, &core, &core, &core, &core, &core, &core);
    }
    // A juce::Component does not delete its children by itself. Doing it here, before the members
    // are destroyed, lets the widgets sign off while the registry and the listeners still exist.
    ~WidgetRegistryTest() override { root.deleteAllChildren(); }

    FakeCore core;
    juce::Component editor;
    WidgetFactory factory;
    ParameterListenerRegistry listeners;
    // Declared after the objects it is given pointers to, so it is destroyed before them.
    WidgetRegistry registry;
    juce::Component root;
};

} // namespace

TEST_F(WidgetRegistryTest, CreatesInjectsBindsPlacesAndRefreshes) {
    // Ids from the counter start at 30001. It moves only when asked: the widgets 9029 and 100
    // bring their own ids, and the next call below gives 30004.
    EXPECT_EQ(registry.nextWidgetId(), 30001);
    EXPECT_EQ(registry.nextWidgetId(), 30002);
    EXPECT_EQ(registry.nextWidgetId(), 30003);

    auto* panel = registry.addWidget(&root, new Widget(), 9029, {}, 0, 0, true);
    // 7 twice: bound once, so the one removal in the destructor leaves no
    // dangling entry.
    auto* w = registry.createWidgetIn(9029, 2, 100, {5, 7, 9, 7}, 12, 34, false);
    auto* full = dynamic_cast<FullControl*>(w);
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(w->getWidgetId(), 100);
    EXPECT_EQ(w->getRegistry(), &registry);
    EXPECT_EQ(w->getEditor(), &editor);
    EXPECT_EQ(full->getUICommandHandler(), static_cast<UICommandHandler*>(&core));
    EXPECT_EQ(full->getActionHandler(), static_cast<ActionHandler*>(&core));
    EXPECT_EQ(full->getProcessCoreCallback(), static_cast<ProcessCoreCallback*>(&core));
    // The first index of {5, 7, 9, 7} becomes the main one; the others follow without the repeat.
    EXPECT_EQ(full->getParameterIndex(), 5);
    EXPECT_EQ(full->getFurtherParameterIndices(), (std::vector<int>{7, 9}));
    EXPECT_EQ(full->refreshes, 1);
    EXPECT_FLOAT_EQ(full->refreshedValue, 0.5f); // services were in place before refresh
    EXPECT_EQ(w->getBounds(), juce::Rectangle<int>(12, 34, 40, 20));
    EXPECT_EQ(w->getParentComponent(), panel);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(registry.findWidget(100), w);

    for (int index : {5, 7, 9})
        EXPECT_EQ(listeners.getListeners(index), std::vector<UsesParameters*>{full}) << index;
    listeners.notify(7, 0.25f);
    listeners.notify(8, 0.5f);
    EXPECT_EQ(full->changes, (std::vector<std::pair<int, float>>{{7, 0.25f}}));

    // A plain widget gets its id and registry and nothing else.
    auto* plain = registry.createWidget(nullptr, 1, registry.nextWidgetId(), {3}, 0, 0, true);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->getWidgetId(), 30004);
    EXPECT_FALSE(plain->isVisible()); // no parent: visibility left alone
    // A plain Widget has no UsesParameters part, so index 3 gets no listener.
    EXPECT_EQ(listeners.getListeners(3).size(), 0u);

    // An empty index list binds nothing.
    auto* unbound = dynamic_cast<FullControl*>(registry.createWidgetIn(9029, 2, 101, {}, 0, 0, true));
    EXPECT_EQ(unbound->getParameterIndex(), -1);
    EXPECT_TRUE(unbound->isVisible());

    // It has no parent to delete it, so the test must. The other widgets go with the root's
    // children.
    delete plain;
    root.deleteAllChildren(); // the panel deletes its children
    EXPECT_EQ(registry.getNumWidgets(), 0);
    EXPECT_TRUE(listeners.isEmpty());
}

TEST_F(WidgetRegistryTest, FactoryKeepsTheFirstCreatorAndPrefersPlainFunctions) {
    factory.registerCreator(1, makeOther); // ignored: 1 stays a plain Widget
    // Number 2 already has a plain function from the fixture, which wins over this one. For 3 the
    // first registered function stays.
    factory.registerFunction(2, [] { return static_cast<Widget*>(nullptr); });
    factory.registerFunction(3, [] { return static_cast<Widget*>(new FullControl()); });
    factory.registerFunction(3, [] { return static_cast<Widget*>(nullptr); });
    factory.registerFunction(4, {});

    std::unique_ptr<Widget> one(factory.create(1));
    EXPECT_NE(one, nullptr);
    std::unique_ptr<Widget> two(factory.create(2));
    EXPECT_NE(dynamic_cast<FullControl*>(two.get()), nullptr);
    std::unique_ptr<Widget> three(factory.create(3));
    EXPECT_NE(dynamic_cast<FullControl*>(three.get()), nullptr);
    EXPECT_THROW(factory.create(4), std::bad_function_call);

    // No creator is registered for 99, so the result is null and the call leaves no trace: nothing
    // is listed and index 1 is not bound.
    EXPECT_EQ(registry.createWidgetIn(0, 99, 5, {1}, 0, 0, true), nullptr);
    EXPECT_EQ(registry.getNumWidgets(), 0);
    EXPECT_TRUE(listeners.isEmpty());
}

TEST_F(WidgetRegistryTest, DuplicateIdsAndAnUnknownParent) {
    auto* panel = registry.addWidget(&root, new Widget(), 1, {}, 0, 0, true);
    auto* first = registry.createWidgetIn(1, 2, 50, {2}, 0, 0, true);
    auto* second = registry.createWidgetIn(1, 2, 50, {2}, 5, 5, true);
    EXPECT_EQ(registry.findWidget(50), first);
    // The second is still set up and added.
    EXPECT_EQ(second->getParentComponent(), panel);
    EXPECT_EQ(dynamic_cast<FullControl*>(second)->refreshes, 1);
    EXPECT_EQ(listeners.getListeners(2).size(), 2u);
    // Not listed, it holds no registry: deleting it leaves the first one's entry.
    EXPECT_EQ(second->getRegistry(), nullptr);
    EXPECT_EQ(second->getEditor(), &editor);
    // Deleted while still a child of the panel. A JUCE component takes itself out of its parent
    // when destroyed, so the panel won't delete it a second time.
    delete second;
    EXPECT_EQ(registry.findWidget(50), first);
    EXPECT_EQ(listeners.getListeners(2), std::vector<UsesParameters*>{dynamic_cast<UsesParameters*>(first)});
    delete first; // its own entry goes
    EXPECT_EQ(registry.findWidget(50), nullptr);

    // A parent id nobody has: created and registered, but without a parent.
    auto* orphan = registry.createWidgetIn(777, 2, 60, {}, 0, 0, true);
    ASSERT_NE(orphan, nullptr);
    EXPECT_EQ(orphan->getParentComponent(), nullptr);
    EXPECT_FALSE(orphan->isVisible());
    EXPECT_EQ(registry.findWidget(60), orphan);
    delete orphan;
}

namespace {
// Appends its name to the shared log when destroyed, so the log spells the order of deletion. It
// holds only a reference, so the log has to outlive it.
struct Recorded : juce::Component {
    Recorded(std::string n, std::string& l) : name(std::move(n)), log(l) {}
    ~Recorded() override { log += name; }
    std::string name;
    std::string& log;
};
} // namespace

TEST_F(WidgetRegistryTest, AWidgetLeavesItsRegistryThenDeletesItsChildrenLastFirst) {
    // Declared before keep, which still writes its "k" here when the test ends.
    std::string log;
    auto* panel = registry.addWidget(&root, new Widget(), 1, {}, 0, 0, true);
    panel->addAndMakeVisible(new Recorded("a", log));
    panel->addAndMakeVisible(new Recorded("b", log));
    auto keep = std::make_unique<Recorded>("k", log);
    panel->addAndMakeVisible(keep.get());
    // A registered child among the recorded ones. It writes nothing to the log, but has to leave
    // the registry and the listeners when the panel is deleted.
    auto* child = registry.createWidgetIn(1, 2, 2, {4}, 0, 0, true);
    panel->addAndMakeVisible(new Recorded("c", log));
    // The unique_ptr owns keep, so it must be out before the panel deletes its children, or it
    // would be deleted twice.
    panel->removeChildComponent(keep.get()); // removed beforehand: survives

    root.removeChildComponent(panel);
    delete panel;
    EXPECT_EQ(log, "cba");
    EXPECT_EQ(registry.getNumWidgets(), 0);
    EXPECT_EQ(registry.findWidget(2), nullptr);
    EXPECT_TRUE(listeners.isEmpty());
    (void)child;
}

TEST(WidgetRegistry, ADestroyedRegistryListsAndDetachesItsWidgets) {
    // Held by pointer so that it can be destroyed while the widgets live on.
    auto registry = std::make_unique<WidgetRegistry>();
    juce::Component editor;
    WidgetFactory factory;
    ParameterListenerRegistry listeners;
    registry->initialise(&editor, &factory, &listeners, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    auto b = std::make_unique<Widget>();
    auto a = std::make_unique<Widget>();
    // Added as 20 and then 10, but the listing is expected with 10 first: the order follows the
    // ids, not the additions.
    registry->addWidget(nullptr, b.get(), 20, {}, 0, 0, true);
    registry->addWidget(nullptr, a.get(), 10, {}, 0, 0, true);
    ::testing::internal::CaptureStdout();
    // The destructor prints the address of each widget still listed, one per line, so the capture
    // has to start before it.
    registry.reset();
    const std::string out = ::testing::internal::GetCapturedStdout();
    std::ostringstream expected;
    expected << static_cast<const void*>(a.get()) << '\n' << static_cast<const void*>(b.get()) << '\n';
    EXPECT_EQ(out, expected.str());
    EXPECT_EQ(a->getRegistry(), nullptr); // their destructors no longer reach it
}

// A second widget under a used id outlives the registry without a pointer
// into it.
TEST(WidgetRegistry, ASecondWidgetUnderAUsedIdKeepsNoRegistry) {
    auto registry = std::make_unique<WidgetRegistry>();
    juce::Component editor;
    WidgetFactory factory;
    ParameterListenerRegistry listeners;
    registry->initialise(&editor, &factory, &listeners, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    auto first = std::make_unique<Widget>();
    auto second = std::make_unique<Widget>();
    registry->addWidget(nullptr, first.get(), 7, {}, 0, 0, true);
    registry->addWidget(nullptr, second.get(), 7, {}, 0, 0, true);
    ::testing::internal::CaptureStdout();
    // The destructor's listing is captured and thrown away, which keeps it out of the test output.
    registry.reset();
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(first->getRegistry(), nullptr);
    EXPECT_EQ(second->getRegistry(), nullptr);
}

TEST(MouseSourceTracker, FollowsOnePointer) {
    MouseSourceTracker t;
    // The first source holds the tracker until it releases it itself. In between, source 1 can
    // neither capture nor release it, and a release with nothing held gives false.
    EXPECT_TRUE(t.capture(0));
    EXPECT_FALSE(t.capture(1));
    EXPECT_FALSE(t.release(1));
    EXPECT_TRUE(t.release(0));
    EXPECT_FALSE(t.release(0));
    EXPECT_TRUE(t.capture(1));
    // Source 1 still holds the tracker here. reset() drops it without a release, so 2 can capture.
    t.reset();
    EXPECT_TRUE(t.capture(2));
}
