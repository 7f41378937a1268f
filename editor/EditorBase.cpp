/*
 * Builds the plug-in's editor window, keeps it in step with the core and takes it down again. The
 * header, the footer and the body live in a content component that keeps its base size and is
 * zoomed by a transform, so layout code works in base units. News from the core comes in through
 * broadcasters: a parameter or document change leads to a poll of the parameter monitor, whose
 * changes go to the body and then to the registered widgets. A timer drives the per-frame work.
 * Construction order matters, since widgets keep references to shared helpers, and the destructor
 * releases them after their users.
 */
#include "editor/EditorBase.h"

#include "core/commands/KeyBindings.h"
#include "core/files/LogFile.h"
#include "core/plugin/PluginCore.h"
#include "core/presets/DocumentState.h"
#include "editor/EditorScale.h"
#include "ensemble/PluginProcess.h"
#include "core/resources/SharedResources.h"
#include "toolkit/buttons/PaintedButtons.h"
#include "toolkit/controls/CommandButtons.h"
#include "toolkit/base/WindowManagerEvents.h"
#include "toolkit/controls/ImagePanels.h"
#include "toolkit/graphics/Icons.h"
#include "toolkit/overlay/HoverBox.h"
#include "toolkit/status/FooterStatus.h"
#include "toolkit/status/ProgramNameComponent.h"
#include "toolkit/status/TempoWidget.h"
#include "toolkit/theme/Palette.h"

namespace {

// The three looks of a header arrow: its "icon" group filled per state.
std::shared_ptr<juce::Drawable> headerIcon(const juce::String& path, juce::uint32 colour) {
    try {
        // A drawing that cannot be loaded becomes null here, so a missing icon does not stop the
        // editor from opening.
        return std::shared_ptr<juce::Drawable>(gfx::loadIcon(path, juce::Colour(colour)));
    } catch (const std::exception&) {
        return nullptr;
    }
}

// Serves both as the entry in the engine list and as the value stored under "GfxEngine", so
// changing the text would make stored choices unknown.
const juce::String kOpenGLRenderer = "OpenGL Renderer";

// The tooltip window shared by every editor of the process (several plug-in
// instances may share one process).
juce::SpinLock tooltipLock;
// Counts the living editors and is touched only under tooltipLock. The editor that raises it from
// 0 creates the window, and the one that brings it back to 0 deletes it.
int tooltipUsers = 0;
juce::TooltipWindow* sharedTooltipWindow = nullptr;

bool isInstrumentCore(PluginCore* core) {
    // A core of another class fails the cast and counts as no instrument, which gives the smaller
    // base size and no voice meter.
    auto* process = dynamic_cast<ensemble::PluginProcess*>(core);
    return process != nullptr && process->getConfiguration() == ensemble::Configuration::Instrument;
}

// Holds header and body (the header casts its own shadow over the body).
class MainComponent : public juce::Component {
public:
    // Not owned: the editor's own pointer keeps the header alive. It is set once the standard
    // components are built.
    HeaderComponent* header = nullptr;
};

// Focus handed out by default inside the main component (a click on
// something that takes no focus, the main component shown again after a
// page) goes to the editor itself, whose keys are the key bindings: the
// framework's choice, the first control in focus order, made Return click
// the header's New button. Tab still visits every control; a hover box (the
// partset browser) keeps its own default.
class EditorFocusTraverser : public juce::KeyboardFocusTraverser {
public:
    EditorFocusTraverser(juce::Component& editor, juce::Component* main) : editor(editor), main(main) {}

    juce::Component* getDefaultComponent(juce::Component* parent) override {
        const bool inMain = parent != nullptr && main != nullptr && (parent == main || main->isParentOf(parent));
        // True for a hover box itself and for whatever lies inside one, at any depth.
        const bool inHoverBox = parent != nullptr && (dynamic_cast<HoverBox*>(parent) != nullptr ||
                                                      parent->findParentComponentOfClass<HoverBox>() != nullptr);
        // An editor that is not on screen cannot take the focus, so the framework's choice stands
        // in that case.
        if (inMain && !inHoverBox && editor.isShowing())
            return &editor;
        return juce::KeyboardFocusTraverser::getDefaultComponent(parent);
    }

private:
    juce::Component& editor;
    juce::Component* main;
};

// A click anywhere in the editor brings the keyboard focus into it when it
// is elsewhere: buttons take no focus on a click, yet after clicking one the
// key bindings must work as they did. A click also ends Tab navigation: a
// control that only the keyboard focuses (a header button, a drop-down)
// keeps the focus through clicks on other controls, and Return then clicked
// it (New threw the sound away); the focus goes back to the editor instead.
// Controls that a click focuses (knobs, lists, text fields) keep it as usual.
class FocusOnClick : public juce::MouseListener {
public:
    explicit FocusOnClick(juce::Component& editor) : editor(editor) {}
    void mouseDown(const juce::MouseEvent& e) override {
        // While another component is modal the focus must stay with it, so the click is left
        // alone.
        if (!editor.isShowing() || editor.isCurrentlyBlockedByAnotherModalComponent())
            return;
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        // The listener also hears clicks on nested children, so the component that was really
        // pressed is compared. A click on a child of the focused control counts as a click on that
        // control.
        const bool onFocused = focused != nullptr && (focused == e.originalComponent ||
                                                      focused->isParentOf(e.originalComponent));
        const bool keyboardOnly = focused != nullptr && focused != &editor && editor.isParentOf(focused) &&
                                  !focused->getMouseClickGrabsKeyboardFocus();
        // Example: Tab put the focus on Save and the user clicks A/B. Save is keyboardOnly and the
        // click is not on it, so the editor takes the focus. A click on Save itself leaves the
        // focus there, and so does a click elsewhere while a text field that takes focus on clicks
        // has it.
        if (!editor.hasKeyboardFocus(true) || (keyboardOnly && !onFocused))
            editor.grabKeyboardFocus();
    }

private:
    juce::Component& editor;
};

} // namespace

// Tells the editor that an OpenGL context really came up (GL thread).
class EditorBase::GLProbe : public juce::OpenGLRenderer {
public:
    explicit GLProbe(std::atomic<bool>& flag) : created(flag) {}
    void newOpenGLContextCreated() override { created.store(true); }
    // Nothing to draw here: the context paints the components itself, as component painting is
    // switched on before it is attached.
    void renderOpenGL() override {}
    void openGLContextClosing() override {}

private:
    // Refers to the editor's flag, which is set on the GL thread and read on the message thread
    // when the settings are saved, hence the atomic.
    std::atomic<bool>& created;
};

// A text button of the header.
class TopMenuButton : public cdsp::PushButton {
public:
    // command: the UI command a click sends; 0 for New, which resets the
    // document itself.
    TopMenuButton(const juce::String& t, int command) : text(t), command(command) {
        setTitle(t);
        try {
            // A missing font file throws, and the framework's default font at the same height
            // takes its place, so the button keeps its text.
            font = FontHolder::getInstance()->getRegular().withHeight(FontHolder::heightForStep(1));
        } catch (const std::exception&) {
            font = juce::Font(FontHolder::heightForStep(1));
        }
    }

    void paint(juce::Graphics& g) override {
        const int s = getState();
        g.setColour(ColourPalette(s == 1 || s == 2 ? 6 : 5));
        g.setFont(font);
        g.drawText(text, getLocalBounds(), juce::Justification::centred, false);
        if (isFocusOutlineShown()) {
            // The keyboard focus shows as a line as wide as the text: in a button 40 wide and 22
            // high, a text of 28 gives a line from x 6 to 34 at y 19.
            const int w = juce::roundToInt(font.getStringWidthFloat(text));
            g.setColour(ColourPalette(3));
            g.fillRect((getWidth() - w) / 2, getHeight() - 3, w, 1);
        }
    }

    const juce::String& getText() const { return text; }
    int getCommand() const { return command; }

private:
    juce::String text;
    const int command;
    juce::Font font;
};

// ---- Content -----------------------------------------------------------

EditorBase::Content::Content(juce::Component* mainComponent) : main(mainComponent) {
    setOpaque(true);
    // Points at whichever of main and page is the child on show. The content owns main for its
    // whole life, even while a page hides it.
    current = main.get();
    addAndMakeVisible(main.get());
}

EditorBase::Content::~Content() {
    // The page is shared and may outlive the content, so the children are detached before the
    // pointers are let go.
    removeAllChildren();
    page.reset();
    main.reset();
}

void EditorBase::Content::paint(juce::Graphics& g) { g.fillAll(background); }

void EditorBase::Content::resized() {
    // The hidden one of the two is resized as well, so it has the right size when it comes back.
    if (main != nullptr)
        main->setBounds(getLocalBounds());
    if (page != nullptr)
        page->setBounds(getLocalBounds());
}

void EditorBase::Content::setBackground(juce::Colour c) {
    if (c == background)
        return;
    background = c;
    repaint();
}

// ---- construction and destruction ---------------------------------------

EditorBase::EditorBase(PluginCore* c, logging::Logger* l, const Options& o,
                       std::vector<std::unique_ptr<theme::UiColourScheme>> schemes)
    : juce::AudioProcessorEditor(*c),
      core(c),
      logger(l),
      options(o),
      instrument(isInstrumentCore(c)),
      baseWidth(instrument ? 1014 : 818),
      baseHeight(instrument ? 796 : 420),
      colourSchemes(std::make_unique<theme::UiColourSchemes>()),
      parameterListeners(std::make_unique<ParameterListenerRegistry>()) {
    {
        // Held only for the count and the creation, because other threads would spin while waiting
        // for it.
        const juce::SpinLock::ScopedLockType lock(tooltipLock);
        if (tooltipUsers++ == 0)
            sharedTooltipWindow = new juce::TooltipWindow(nullptr, 700);
        tooltipWindow = sharedTooltipWindow;
    }

    // Made early because the reticles, the undo buttons and the footer meters are given this
    // object; the destructor releases it after them for the same reason.
    perFrame = std::make_unique<PerFrame>();
    parameterMonitor = std::make_unique<ParameterMonitor>(static_cast<ParameterReader&>(*core));
    documentSections = core->getDocumentSections();
    widgetRegistry = std::make_unique<WidgetRegistry>();
    parameterBroadcaster = core->getParameterBroadcaster();
    activityBroadcaster = core->getActivityBroadcaster();
    modifiedFlag = core->getDocumentModifiedFlag();
    headerLayout = std::make_unique<RowLayout>();
    shortcuts = core->getShortcuts();
    // Without MIDI mapping midiReticles stays null, which is why its users test it first.
    if (core->isMidiMappingEnabled() && core->getMidiMappings() != nullptr)
        midiReticles = std::make_unique<MidiReticles>(core->getMidiMappings(), perFrame.get(),
                                                      static_cast<ActionHandler*>(core), shortcuts,
                                                      options.reticleColour);

    if (logger != nullptr)
        logger->log("Creating UI");

    for (auto& scheme : schemes)
        colourSchemes->addScheme(std::move(scheme));
    if (colourSchemes->getNumSchemes() > 0) {
        if (auto* settings = core->getSettings())
            colourSchemes->selectScheme(settings->getValue("Theme"));
        // With no settings, or a stored name that selects no scheme, the first scheme is taken. If
        // no schemes were passed in, there is no current one and later code must allow for null.
        if (colourSchemes->getCurrentScheme() == nullptr)
            colourSchemes->selectScheme(colourSchemes->getScheme(0)->getName());
    }

    // Pop-up menus must survive a window manager's focus notices.
    wmevents::dropRepeatedConfigureEvents();

    setOpaque(true);
    setWantsKeyboardFocus(true);
    scale = 1.0;

    constrainer = std::make_unique<juce::ComponentBoundsConstrainer>();
    // Half to four times the base size: 507 x 398 to 4056 x 3184 for an instrument, 409 x 210 to
    // 3272 x 1680 otherwise. setScale later lowers the upper limit to what the screen can hold.
    constrainer->setSizeLimits(baseWidth / 2, baseHeight / 2, baseWidth * 4, baseHeight * 4);
    // The content is zoomed by one factor for both directions, so the window must keep the
    // proportions of the base size.
    constrainer->setFixedAspectRatio(static_cast<double>(baseWidth) / static_cast<double>(baseHeight));

    // The content made below takes ownership; mainComponent is only a plain pointer to the same
    // object and is cleared when the content goes.
    auto* main = new MainComponent();
    auto* frames = perFrame.get();
    UndoHandler* undo = static_cast<UndoHandler*>(core);
    // Types 10 and 3 must be registered before buildStandardComponents, which asks the registry
    // for the undo, redo and arrow buttons by these numbers. The function captures plain pointers,
    // so it must not be called once perFrame is gone.
    widgetFactory.registerFunction(10, [frames, undo] { return UndoRedoButton::create(*frames, *undo); });
    widgetFactory.registerCreator(3, &SvgCommandButton::create);
    widgetFactory.registerCreator(20, &ScaledImagePanel::create);
    widgetFactory.registerCreator(8, &PartsetOpen::create);
    widgetFactory.registerCreator(9, &PartsetSave::create);

    mainComponent = main;
    content = std::make_unique<Content>(main);
    content->setBounds(0, 0, baseWidth, baseHeight);
    addAndMakeVisible(content.get());

    parameterMonitor->addListener(this);
    documentState = core->getDocumentState();
    presetAttributes = documentState != nullptr ? &documentState->getAttributes() : nullptr;
    // The registry gets the core under each of its interfaces, so widgets can be made without
    // knowing the core's class. This has to come before the first createWidgetIn.
    widgetRegistry->initialise(this, &widgetFactory, parameterListeners.get(), static_cast<ParameterChanger*>(core),
                               static_cast<ParameterReader*>(core), static_cast<UICommandHandler*>(core),
                               static_cast<ProcessCoreCallback*>(core), static_cast<UndoHandler*>(core),
                               static_cast<ActionHandler*>(core));

    buildStandardComponents();
    main->header = header.get();

    if (parameterBroadcaster != nullptr)
        parameterBroadcaster->addListener(this);
    if (activityBroadcaster != nullptr)
        activityBroadcaster->addListener(this);
    // The results are dropped on purpose: MIDI activity from before the editor opened should not
    // light the indicator.
    core->takeMidiInActivity();
    core->takeMidiOutActivity();

    if (documentState != nullptr)
        documentState->addListener(this);
    if (presetAttributes != nullptr)
        presetAttributes->addChangeListener(this);

    // Listeners hear only of later changes, so the name and the colours are brought up to date by
    // hand once.
    updateProgramName();
    if (auto* scheme = colourSchemes->getCurrentScheme())
        applyColourScheme(*scheme);
    colourSchemes->addListener(this);

    // The first tick comes soon, after 10 ms; timerCallback then sets the regular interval.
    startTimer(10);

    focusOnClick = std::make_unique<FocusOnClick>(*this);
    // With true the listener also hears clicks on nested children; otherwise only clicks on the
    // editor's bare surface would count.
    addMouseListener(focusOnClick.get(), true);
    updateTooltips();
    if (shortcuts != nullptr)
        shortcuts->addListener(this);
    if (tooltipWindow != nullptr)
        tooltipWindow->setMillisecondsBeforeTipAppears(1200);
}

void EditorBase::buildStandardComponents() {
    header = std::make_unique<HeaderComponent>(options.headerShadow, options.headerColour, options.headerAccentLine);
    header->setBounds(0, 0, baseWidth, options.headerHeight);
    // Body components added later stay beneath the header, and so beneath its shadow.
    header->setAlwaysOnTop(true);
    mainComponent->addAndMakeVisible(header.get());

    auto makeTopButton = [this](const juce::String& text, int command) {
        auto button = std::make_unique<TopMenuButton>(text, command);
        button->addListener(this);
        header->addAndMakeVisible(button.get());
        return button;
    };
    auto makeArrow = [this](const juce::String& path, int id) {
        // Type 3 is the button registered in the constructor, and the id passed here is the preset
        // command. No parent component is given, because the button is put into the header by hand
        // below.
        auto* widget = widgetRegistry->createWidgetIn(0, 3, id, {}, 0, 0, true);
        auto* button = dynamic_cast<SvgCommandButton*>(widget);
        // The editor takes over the button that the registry made. If none was made the result is
        // null, and the layout and tooltip code leave it out.
        std::unique_ptr<SvgCommandButton> owned(button);
        if (button != nullptr) {
            header->addAndMakeVisible(button);
            button->setPadding(5, 3, 5, 3);
            button->setDrawables(headerIcon(path, 0xFFD8D8D8), headerIcon(path, 0xFFC8C8C8),
                                 headerIcon(path, 0xFFC0C0C0));
        }
        return owned;
    };
    auto makeUndoRedo = [this](int id, bool redo) {
        auto* widget = widgetRegistry->createWidgetIn(0, 10, id, {}, 0, 0, true);
        // Taken over like the arrows. Both buttons are of the same type, and only setRedo makes
        // one of them redo.
        std::unique_ptr<UndoRedoButton> owned(dynamic_cast<UndoRedoButton*>(widget));
        if (owned != nullptr) {
            owned->setPadding(2, 2, 2, 2);
            owned->setRedo(redo);
            header->addAndMakeVisible(owned.get());
        }
        return owned;
    };

    newButton = makeTopButton("New", 0);
    previousButton = makeArrow("framework/prev.svg", commands::kPreviousPreset);
    programName = std::make_unique<ProgramNameComponent>(*static_cast<UICommandHandler*>(core), *colourSchemes);
    header->addAndMakeVisible(programName.get());
    nextButton = makeArrow("framework/next.svg", commands::kNextPreset);
    undoButton = makeUndoRedo(1022, false);
    redoButton = makeUndoRedo(1023, true);
    abButton = makeTopButton("A/B", commands::kCompare);
    saveButton = makeTopButton("Save", commands::kSave);
    saveAsButton = makeTopButton("Save as...", commands::kSaveAs);
    optionsButton = std::make_unique<cdsp::SvgPushButton>();
    optionsButton->setInset(3.0f);
    try {
        // The first icon that fails to load ends this block, leaving the remaining states without
        // a picture; the button still joins the header and works.
        optionsButton->setDrawable(0, gfx::loadIcon("framework/settings.svg", juce::Colour(0xFFD8D8D8)));
        optionsButton->setDrawable(1, gfx::loadIcon("framework/settings.svg", juce::Colour(0xFFC8C8C8)));
        optionsButton->setDrawable(2, gfx::loadIcon("framework/settings.svg", juce::Colour(0xFFC0C0C0)));
    } catch (const std::exception&) {
    }
    header->addAndMakeVisible(optionsButton.get());
    optionsButton->addListener(this);

    if (options.hasFooter) {
        footer = std::make_unique<juce::Component>();
        // Leaves one base pixel free at the left and right. Only the vertical place depends on the
        // configured height.
        footer->setBounds(1, baseHeight - options.footerHeight, baseWidth - 2, options.footerHeight);
        footer->setAlwaysOnTop(true);
        mainComponent->addAndMakeVisible(footer.get());
        cpuMeter = std::make_unique<CPUMeterWidget>(*perFrame, *colourSchemes, *core->getProcessingLoad());
        footer->addAndMakeVisible(cpuMeter.get());
        if (instrument) {
            // Captures the core rather than the editor, so the meter reads the voice count without
            // going through the editor.
            polyMeter = std::make_unique<PolyMeterWidget>(*perFrame, *colourSchemes,
                                                          [c = core] { return c->getNumActiveVoices(); });
            footer->addAndMakeVisible(polyMeter.get());
        }
        // A VST3 gets no MIDI indicator, and the tempo widget exists only in the standalone
        // program. Both pointers are null elsewhere, which layoutFooter and asyncChanged allow
        // for.
        if (core->wrapperType != juce::AudioProcessor::wrapperType_VST3) {
            midiIndicator = std::make_unique<MidiIndicator>(*perFrame, *colourSchemes);
            footer->addAndMakeVisible(midiIndicator.get());
            if (core->wrapperType == juce::AudioProcessor::wrapperType_Standalone) {
                tempoWidget = std::make_unique<TempoWidget>(*perFrame, *colourSchemes);
                footer->addAndMakeVisible(tempoWidget.get());
            }
        }
    }

    headerLayout->setInsets(8);
    auto item = [](int w, int h) { return RowLayout::Item(w, h); };
    headerLayout->add(newButton.get(), item(32, 22).setMargins(8));
    // An arrow that could not be made is left out of the row. The layout holds plain pointers, so
    // it is released before the controls in the destructor.
    if (previousButton != nullptr)
        headerLayout->add(previousButton.get(), item(14, 22).setMargins(4).setMarginBefore(8));
    headerLayout->add(programName.get(), item(240, 28).setMargins(4));
    if (nextButton != nullptr)
        headerLayout->add(nextButton.get(), item(14, 22).setMargins(4));
    if (undoButton != nullptr)
        headerLayout->add(undoButton.get(), item(22, 22).setMargins(3).setMarginBefore(12));
    if (redoButton != nullptr)
        headerLayout->add(redoButton.get(), item(22, 22).setMargins(3).setMarginAfter(12));
    headerLayout->add(abButton.get(), item(26, 22).setMargins(8));
    headerLayout->add(saveButton.get(), item(40, 22).setMargins(8));
    headerLayout->add(saveAsButton.get(), item(52, 22).setMargins(8));
    headerLayout->add(optionsButton.get(), item(22, 22).setMargins(2).setAlignEnd(true));

    int order = 1;
    // Tab goes through the header in the order of getHeaderControls, with the options button last.
    // Missing controls leave no gap: without the previous arrow, New is 1 and the program name 2.
    for (auto* c : getHeaderControls())
        c->setExplicitFocusOrder(c == optionsButton.get() ? 1000 : order++);

    // A child of the editor, not of the content, so it keeps its 12 x 12 size at any zoom. It is
    // added after the content and therefore lies above it, where it can be grabbed.
    resizer = std::make_unique<juce::ResizableCornerComponent>(this, constrainer.get());
    addAndMakeVisible(resizer.get());
}

int EditorBase::headerButtonCommand(const cdsp::PushButton* button) {
    const auto* top = dynamic_cast<const TopMenuButton*>(button);
    // -1 means the button is not one of the header's text buttons. It differs from 0, which is
    // New.
    return top != nullptr ? top->getCommand() : -1;
}

std::vector<juce::Component*> EditorBase::getHeaderControls() const {
    std::vector<juce::Component*> controls;
    // The order of this list is the Tab order, so a new control belongs where the user sees it in
    // the row.
    for (juce::Component* c : std::initializer_list<juce::Component*>{
             newButton.get(), previousButton.get(), programName.get(), nextButton.get(), undoButton.get(),
             redoButton.get(), abButton.get(), saveButton.get(), saveAsButton.get(), optionsButton.get()})
        if (c != nullptr)
            controls.push_back(c);
    return controls;
}

EditorBase::~EditorBase() {
    // The listener object is a member, so it is taken out before it is destroyed and before the
    // children start to go.
    removeMouseListener(focusOnClick.get());
    // The preference pages were made with references to this editor, the shortcuts and the MIDI
    // mappings, so the window must go while these are intact.
    closeOpenDialogs();
    if (auto* process = dynamic_cast<ensemble::PluginProcess*>(core))
        process->editorTearingDown();
    if (auto* box = hoverBox.getComponent())
        delete box;
    if (logger != nullptr)
        logger->log("Closing UI");
    if (shortcuts != nullptr)
        shortcuts->removeListener(this);
    parameterMonitor->removeListener(this);

    saveUiScale();
    if (auto* settings = core->getSettings()) {
        const int engine = getCurrentRenderingEngine();
        // -1 means there is no native window to ask and OpenGL is not selected. Nothing is written
        // then, and the stored choice stays. This must run before the context is detached below,
        // which clears openGLSelected.
        if (engine >= 0) {
            // The name is stored and not the index, since the list of engines can differ from one
            // machine to another.
            const auto name = getRenderingEngines()[engine];
            // OpenGL is remembered only once a context really came up: a
            // machine without GL must not reopen to a blank editor.
            if (name == kOpenGLRenderer && !openGLCreated.load()) {
                if (settings->getValue("GfxEngine") == kOpenGLRenderer)
                    settings->removeValue("GfxEngine");
            } else {
                settings->setValue("GfxEngine", name);
            }
        }
        if (auto* scheme = colourSchemes->getCurrentScheme())
            settings->setValue("Theme", scheme->getName());
    }

    // These sources come from the core, which goes on after the editor. A listener left behind
    // would be called on a destroyed object.
    if (presetAttributes != nullptr)
        presetAttributes->removeChangeListener(this);
    if (documentState != nullptr)
        documentState->removeListener(this);
    if (parameterBroadcaster != nullptr)
        parameterBroadcaster->removeListener(this);
    if (activityBroadcaster != nullptr)
        activityBroadcaster->removeListener(this);

    cancelModalComponents();
    // An open menu may still hold a callback into this editor, so it is closed before the members
    // go.
    juce::PopupMenu::dismissAllActiveMenus();
    // From here on no tick can reach members that are being released.
    stopTimer();

    // Lets go of a page on show while the widgets and helpers it may use still exist.
    restoreMainContent();

    colourSchemes->removeListener(this);
    // Detaching ends the GL thread's painting, so it has to happen before the components it paints
    // are destroyed.
    openGLContext.detach();
    openGLSelected = false;
    midiReticles.reset();
    hoverBox = nullptr;
    midiIoListeners.clear();
    headerLayout.reset();

    // Controls go before the footer, header and content they sit in, and users of perFrame and the
    // colour schemes before those two. Keep this order when adding a control.
    polyMeter.reset();
    tempoWidget.reset();
    cpuMeter.reset();
    midiIndicator.reset();
    footer.reset();
    redoButton.reset();
    undoButton.reset();
    nextButton.reset();
    previousButton.reset();
    optionsButton.reset();
    saveAsButton.reset();
    saveButton.reset();
    abButton.reset();
    newButton.reset();
    programName.reset();
    header.reset();
    // Destroys the main component too, so the plain pointer to it is cleared on the next line.
    content.reset();
    mainComponent = nullptr;
    widgetRegistry.reset();
    // The resizer keeps a plain pointer to the constrainer and therefore goes first.
    resizer.reset();
    constrainer.reset();
    parameterMonitor.reset();
    perFrame.reset();

    {
        const juce::SpinLock::ScopedLockType lock(tooltipLock);
        // Other editors of the process may still use the window, so only the last one deletes it.
        if (--tooltipUsers == 0) {
            delete sharedTooltipWindow;
            sharedTooltipWindow = nullptr;
        }
        tooltipWindow = nullptr;
    }
}

// ---- scale --------------------------------------------------------------

juce::String EditorBase::getScaleKey() const { return editor::scaleKey(instrument, core->wrapperType); }

double EditorBase::getMaxScale() const {
    const auto* window = getTopLevelComponent();
    // What the window adds around the editor (the standalone program's notice line).
    juce::Point<int> extra;
    // Example: an editor of 1014 x 796 in a window of 1014 x 830 gives an extra of 0 x 34. The
    // lower bound of 0 covers a window that is for a moment smaller than its editor. An editor
    // that is itself the top level adds nothing.
    if (window != this)
        extra = {std::max(0, window->getWidth() - getWidth()), std::max(0, window->getHeight() - getHeight())};
    // The expected window frame is taken off the screen's work area first, because title bar and
    // borders need room as well.
    const auto room = editor::expectedFrame(window).subtractedFrom(editor::workAreaFor(window));
    return editor::fitScale(baseWidth, baseHeight, extra, room);
}

void EditorBase::setScale(double s) {
    // A zoom step or a stored scale larger than the screen would put the
    // window's edges (and the header's buttons) off screen: it stops at the
    // largest scale that fits.
    const double largest = getMaxScale();
    scale = std::min(editor::clampScale(s), largest);
    if (constrainer != nullptr) {
        // Dragging the corner must obey the same screen limit as the zoom commands, so the
        // constrainer gets the size of the largest scale that fits.
        const auto most = editor::sizeForScale(largest, baseWidth, baseHeight);
        constrainer->setSizeLimits(baseWidth / 2, baseHeight / 2, most.x, most.y);
    }
    // Applied here as well as in resized(), because setting an unchanged size does not call
    // resized().
    applyScaleTransform();
    const auto size = editor::sizeForScale(scale, baseWidth, baseHeight);
    setSize(size.x, size.y);
}

void EditorBase::restoreScale() {
    double s = 1.0;
    // Without settings the scale is 1. A stored value still passes through setScale, so one saved
    // on a larger screen is cut down to fit this one.
    if (auto* settings = core->getSettings())
        s = editor::parseScale(settings->getValue(getScaleKey()));
    setScale(s);
}

void EditorBase::saveUiScale() {
    if (auto* settings = core->getSettings())
        settings->setValue(getScaleKey(), scale);
}

void EditorBase::applyScaleTransform() {
    // Only the content is transformed. Its children keep base coordinates and need no layout of
    // their own when the zoom changes.
    if (content != nullptr)
        content->setTransform(juce::AffineTransform::scale(static_cast<float>(scale)));
}

void EditorBase::resized() {
    if (resizer != nullptr)
        resizer->setBounds(getWidth() - 12, getHeight() - 12, 12, 12);
    // The content is missing early in construction and late in destruction, and a width of 0 would
    // give no usable scale.
    if (getWidth() <= 0 || content == nullptr)
        return;
    // Here the size decides the scale, not the other way round: a dragged corner or a host that
    // resizes the window changes the zoom.
    scale = editor::scaleForSize(getWidth(), getHeight(), baseWidth, baseHeight, scale);
    applyScaleTransform();

    // The width in base units, before the transform: 1014 for an instrument at any zoom. The
    // editor's own width would stretch the header twice.
    const int w = content->getWidth();
    if (header != nullptr) {
        header->setBounds(0, 0, w, options.headerHeight);
        headerLayout->layout(header->getLocalBounds());
    }
    if (footer != nullptr) {
        footer->setBounds(1, content->getHeight() - options.footerHeight, w - 2, options.footerHeight);
        layoutFooter();
    }
    saveUiScale();
}

void EditorBase::layoutFooter() {
    const int f = footer->getWidth();
    // Works from right to left, with e as the right edge of the CPU meter. For an instrument f is
    // 1012: MIDI starts at 982, e is 981, CPU covers 919 to 981, voices 870 to 918 and tempo 803
    // to 867. Without the MIDI indicator e is 1004 and the others move right by 23.
    int e = f - 8;
    if (midiIndicator != nullptr) {
        midiIndicator->setBounds(f - 30, 0, 22, 22);
        e = f - 31;
    }
    if (cpuMeter != nullptr)
        cpuMeter->setBounds(e - 62, 0, 62, 22);
    if (instrument) {
        if (polyMeter != nullptr)
            polyMeter->setBounds(e - 111, 0, 48, 22);
        if (tempoWidget != nullptr)
            tempoWidget->setBounds(e - 178, 0, 64, 22);
    } else if (tempoWidget != nullptr) {
        // With no voice meter the tempo widget moves up to the CPU meter: f is 816, so CPU starts
        // at 723 and tempo covers 656 to 720.
        tempoWidget->setBounds(e - 129, 0, 64, 22);
    }
}

void EditorBase::paint(juce::Graphics& g) { g.fillAll(juce::Colour(0xFF101010)); }

// ---- rendering engine ---------------------------------------------------

juce::StringArray EditorBase::getRenderingEngines() const {
    juce::StringArray engines;
    if (auto* peer = getPeer())
        engines = peer->getAvailableRenderingEngines();
    // OpenGL must stay last: the entries before it then have the same indices as in the window's
    // own list, and setRenderingEngine passes them on unchanged. Without a native window the list
    // holds OpenGL alone, at index 0.
    engines.add(kOpenGLRenderer);
    return engines;
}

int EditorBase::getCurrentRenderingEngine() const {
    // Asked first, because the native window still reports an engine of its own while OpenGL is in
    // use.
    if (openGLSelected)
        return getRenderingEngines().indexOf(kOpenGLRenderer);
    if (auto* peer = getPeer())
        return peer->getCurrentRenderingEngine();
    return -1;
}

void EditorBase::setRenderingEngine(int index) {
    const auto engines = getRenderingEngines();
    // A stored name that is not in the list arrives as -1 and changes nothing. Choosing the
    // current engine again is ignored too, so a running context is not attached twice.
    if (index < 0 || index >= engines.size() || index == getCurrentRenderingEngine())
        return;
    if (engines[index] == kOpenGLRenderer) {
        if (glProbe == nullptr)
            glProbe = std::make_unique<GLProbe>(openGLCreated);
        // The renderer and the painting mode have to be set before the context is attached.
        openGLContext.setRenderer(glProbe.get());
        openGLContext.setComponentPaintingEnabled(true);
        // Attached to the top-level component, so what the window shows around the editor is drawn
        // by OpenGL as well.
        openGLContext.attachTo(*getTopLevelComponent());
        openGLSelected = true;
    } else {
        // The context is released first, so that the window's own engine takes over the painting.
        openGLContext.detach();
        openGLSelected = false;
        if (auto* peer = getPeer())
            peer->setCurrentRenderingEngine(index);
    }
}

void EditorBase::parentHierarchyChanged() {
    // The stored engine is applied only once. Later moves in the hierarchy must not undo a choice
    // made in the meantime.
    if (renderingEngineChecked)
        return;
    if (auto* settings = core->getSettings()) {
        setRenderingEngine(getRenderingEngines().indexOf(settings->getValue("GfxEngine")));
        renderingEngineChecked = true;
    }
}

std::unique_ptr<juce::ComponentTraverser> EditorBase::createKeyboardFocusTraverser() {
    return std::make_unique<EditorFocusTraverser>(*this, mainComponent);
}

void EditorBase::focusOfChildComponentChanged(FocusChangeType cause) {
    juce::AudioProcessorEditor::focusOfChildComponentChanged(cause);
    // This is also called when the focus leaves a child, so the notice goes out only if the focus
    // is now within the editor.
    if (hasKeyboardFocus(true))
        peerfocus::focusCameIn();
}

// ---- content area -------------------------------------------------------

void EditorBase::restoreMainContent() {
    if (content == nullptr || content->current == content->main.get())
        return;
    // The page is moved out before it is released, because its destructor may call back into this
    // method. Such a call finds no page left and may restore the main component itself; the check
    // after the release then ends the outer call.
    auto page = std::move(content->page);
    page.reset();
    if (content->current == content->main.get())
        return;
    if (content->current != nullptr)
        content->removeChildComponent(content->current);
    content->current = content->main.get();
    content->addAndMakeVisible(content->current);
    content->current->setBounds(content->getLocalBounds());
    // A component that is not on screen cannot take the focus. When the main component asks for
    // it, the focus traverser hands it to the editor, so the key bindings work again after a page.
    if (content->current->isShowing())
        content->current->grabKeyboardFocus();
}

void EditorBase::setContentComponent(std::shared_ptr<juce::Component> page) {
    // A null page, or the one already on show, changes nothing.
    if (content == nullptr || page == nullptr || content->current == page.get())
        return;
    // The old child is removed before the page pointer is replaced, since the assignment may
    // destroy the old page. The main component merely leaves the hierarchy and stays alive for
    // restoreMainContent.
    if (content->current != nullptr)
        content->removeChildComponent(content->current);
    content->page = std::move(page);
    content->current = content->page.get();
    content->addAndMakeVisible(content->current);
    content->current->setBounds(content->getLocalBounds());
    if (content->current->isShowing())
        content->current->grabKeyboardFocus();
}

// ---- widgets ------------------------------------------------------------

Widget* EditorBase::createWidgetIn(int parentWidgetId, int typeId, int widgetId,
                                   const std::vector<int>& parameterIds, int x, int y, bool visible) {
    return widgetRegistry->createWidgetIn(parentWidgetId, typeId, widgetId, parameterIds, x, y, visible);
}

Widget* EditorBase::createWidget(juce::Component* parent, int typeId, int widgetId,
                                 const std::vector<int>& parameterIds, int x, int y, bool visible) {
    // The registry is given no parent, because the widget is attached below. With a null parent
    // the caller gets a widget that is in no component yet.
    auto* widget = widgetRegistry->createWidget(nullptr, typeId, widgetId, parameterIds, x, y, visible);
    if (widget != nullptr && parent != nullptr) {
        if (visible)
            parent->addAndMakeVisible(widget);
        else
            parent->addChildComponent(widget);
    }
    return widget;
}

Widget* EditorBase::createHiddenWidget(juce::Component* parent, int typeId, int widgetId,
                                       const std::vector<int>& parameterIds, int x, int y) {
    return createWidget(parent, typeId, widgetId, parameterIds, x, y, false);
}

int EditorBase::nextWidgetId() { return widgetRegistry->nextWidgetId(); }

MidiReticles::MidiReticle* EditorBase::addMidiReticle(juce::Component* parent, int parameterIndex,
                                                     juce::Component* linked) {
    jassert(midiReticles != nullptr);
    // Null when MIDI mapping is off, so callers should create reticles only if mapping is enabled;
    // debug builds assert it.
    return midiReticles != nullptr ? midiReticles->addReticle(parent, parameterIndex, linked) : nullptr;
}

// ---- MIDI activity --------------------------------------------------------

void EditorBase::addMidiIoIndicatorListener(MidiIoIndicatorListener* listener) {
    // The pointer is not owned: a listener has to remove itself before it is destroyed. One added
    // twice is called twice and must be removed twice.
    midiIoListeners.push_back(listener);
}

void EditorBase::removeMidiIoIndicatorListener(MidiIoIndicatorListener* listener) {
    auto it = std::find(midiIoListeners.begin(), midiIoListeners.end(), listener);
    if (it == midiIoListeners.end())
        return;
    // During a notification the entry is only emptied, since erasing it would shift the list under
    // the running loop. If A in A, B, C removes itself while being called, its slot becomes null
    // and B and C still get their calls.
    if (midiIoDepth > 0) {
        *it = nullptr;
        midiIoNeedsCompaction = true;
    } else {
        midiIoListeners.erase(it);
    }
}

void EditorBase::notifyMidiIo(bool input) {
    ++midiIoDepth;
    // Goes by index and reads the size each round: a listener added by a callback may move the
    // vector's storage, and it is called in this same pass.
    for (size_t i = 0; i < midiIoListeners.size(); ++i)
        if (auto* l = midiIoListeners[i])
            input ? l->midiInActivity() : l->midiOutActivity();
    // A callback may start another notification. Only the outermost one removes the empty entries,
    // when no loop is still walking the list.
    if (--midiIoDepth == 0 && midiIoNeedsCompaction) {
        midiIoListeners.erase(std::remove(midiIoListeners.begin(), midiIoListeners.end(), nullptr),
                              midiIoListeners.end());
        midiIoNeedsCompaction = false;
    }
}

// ---- notifications --------------------------------------------------------

void EditorBase::timerCallback() {
    // The pending parameter notification is delivered now rather than at
    // the broadcaster's own timer.
    if (parameterBroadcaster != nullptr)
        parameterBroadcaster->timerCallback();
    // Runs after the parameters were delivered, so the frame's work already sees the new values.
    if (perFrame != nullptr)
        perFrame->tick();
    if (auto* page = getPresetManager(); page != nullptr && page->getMode() == BrowserPage::midiMode)
        markProgramLinks(*page);
    // Replaces the first interval of 10 ms; from now on there are about 30 ticks a second.
    startTimer(33);
}

void EditorBase::refreshAfterPoll() {
    const bool changedAny = parameterMonitor->poll();
    // A change makes the poll return true. The summary update then follows once per poll, after
    // the single parameters, and not once per parameter; alwaysRefreshAfterPoll can ask for it
    // even when nothing changed.
    if (changedAny || alwaysRefreshAfterPoll()) {
        parametersUpdated();
        if (midiReticles != nullptr)
            midiReticles->updateVisibility();
    }
}

void EditorBase::parameterChanged(int index, float value) {
    // The body hears of the value before the widgets that registered for this parameter.
    bodyParameterChanged(index, value);
    parameterListeners->notify(index, value);
}


void EditorBase::asyncChanged(AsyncBroadcaster& source) {
    // The sender is told apart by its address. A broadcaster the core did not supply is null and
    // matches nothing.
    if (&source == parameterBroadcaster) {
        refreshAfterPoll();
    } else if (&source == activityBroadcaster) {
        if (core->takeMidiInActivity()) {
            // The listeners are told even if there is no indicator in the footer, as in a VST3.
            if (midiIndicator != nullptr)
                midiIndicator->showMidiIn();
            notifyMidiIo(true);
        }
        if (core->takeMidiOutActivity()) {
            if (midiIndicator != nullptr)
                midiIndicator->showMidiOut();
            notifyMidiIo(false);
        }
        // The editor does not listen to the modified flag itself, so the star behind the name is
        // brought up to date here.
        updateProgramName();
    }
}

void EditorBase::changed(Broadcaster& source) {
    if (&source == documentState) {
        // The parameters are fetched first, so documentChanged runs with widgets that already show
        // the new document's values.
        refreshAfterPoll();
        documentChanged();
    } else if (shortcuts != nullptr && &source == static_cast<Broadcaster*>(shortcuts)) {
        updateTooltips();
    }
}

void EditorBase::changeListenerCallback(juce::ChangeBroadcaster* source) {
    if (source == presetAttributes)
        updateProgramName();
}

juce::String EditorBase::getProgramNameText() const { return programNameText; }

void EditorBase::updateProgramName() {
    juce::String text = presetAttributes != nullptr ? presetAttributes->getName() : juce::String();
    if (modifiedFlag != nullptr && modifiedFlag->isModified())
        text << "*";
    programNameText = text;
    if (programName != nullptr)
        programName->setProgramName(text);
}

void EditorBase::updateTooltips() {
    if (shortcuts == nullptr)
        return;
    auto tip = [this](juce::SettableTooltipClient* control, const char* id, const char* description) {
        // Controls that could not be created are null and are passed over. The id names the key
        // binding whose shortcut is appended, so it must match the id used there. This runs again
        // when the shortcuts change.
        if (control != nullptr)
            control->setTooltip(keyboard::appendShortcutText(description, *shortcuts, id));
    };
    tip(newButton.get(), "file--new", "Creates a new preset");
    tip(previousButton.get(), "file--prev", "Loads the previous preset");
    tip(programName.get(), "file--open",
        "The name of the currently loaded preset. Click to open a different preset.");
    tip(nextButton.get(), "file--next", "Loads the next preset");
    tip(abButton.get(), "edit--ab", "Toggles between the current and the saved preset states");
    tip(undoButton.get(), "edit--undo", "Undoes the most recent change");
    tip(redoButton.get(), "edit--redo", "Redoes the most recent undone change");
    tip(saveButton.get(), "file--save", "Saves the current preset with the same details");
    tip(saveAsButton.get(), "file--save-as", "Saves the current preset with different details");
    tip(optionsButton.get(), "menu--options", "Show the options");
}

void EditorBase::colourSchemeChanged(const theme::UiColourScheme& scheme) { applyColourScheme(scheme); }

void EditorBase::applyColourScheme(const theme::UiColourScheme& scheme) {
    // Needs the content, so the destructor stops listening to the schemes before it releases it.
    content->setBackground(scheme.getColour("background"));
}

// ---- commands -------------------------------------------------------------

std::vector<PreferencesPage> EditorBase::createPreferencesPages() {
    std::vector<PreferencesPage> pages;
    if (core->wrapperType == juce::AudioProcessor::wrapperType_Standalone)
        if (const auto& maker = editor::getDevicesPageMaker())
            pages.push_back(maker());
    pages.push_back(makeAppearancePreferencesPageFactory(*this));
    if (shortcuts != nullptr)
        pages.push_back(makeKeybindingsPreferencesPageFactory(*shortcuts));
    pages.push_back(makeLibraryPreferencesPageFactory(core->getSettings()));
    if (core->isMidiMappingEnabled())
        if (auto* mappings = core->getMidiMappings())
            pages.push_back(makeMidiMappingPreferencesPageFactory(*mappings));
    return pages;
}

void EditorBase::showPreferences(const juce::String& initialPage) {
    // With any modal component open, the request is dropped rather than stacking a second dialog
    // on top of it.
    if (juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0)
        return;
    preferencesWindow = showPreferencesDialog(this, createPreferencesPages(), initialPage);
}

void EditorBase::closeOpenDialogs() {
    if (auto* window = preferencesWindow.getComponent()) {
        // Cleared before the delete, so code that runs while the window is being destroyed no
        // longer finds it here.
        preferencesWindow = nullptr;
        delete window;
    }
}

// There are no further commands at this level; false reports the command as not handled.
bool EditorBase::handleOtherCommand(int, int) { return false; }

