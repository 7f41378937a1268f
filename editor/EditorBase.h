// EditorBase: the editor window common to every build. The product panel
// (UIEditor) derives from it, hands it a layout record and its colour
// schemes, and builds its body inside the main component. The frame owns
// everything around the body: the header, the footer, the content area that
// shows the main component or a full-window page, the resize corner, the
// scale of the whole interface, the frame tick that drives the meters and
// the parameter poll, the colour schemes, the shared tooltip window, the
// widget factory and registry and the optional OpenGL rendering.
//
// The content keeps its base size (818 x 420 in the effect configuration,
// 1014 x 796 in the instrument); the window shows it through one uniform
// scale transform.
//
// Message thread only.
#pragma once

#include "core/parameters/Broadcaster.h"
#include "core/commands/UICommandHandler.h"
#include "core/plugin/EditorServices.h"
#include "editor/MidiReticles.h"
#include "editor/ParameterMonitor.h"
#include "browser/panes/PresetManagerComponent.h"
#include "editor/Preferences.h"
#include "toolkit/base/PeerFocus.h"
#include "toolkit/base/PerFrame.h"
#include "toolkit/views/HeaderComponent.h"
#include "toolkit/buttons/PlainButtons.h"
#include "toolkit/layout/RowLayout.h"
#include "toolkit/theme/ColourSchemes.h"
#include "toolkit/widgets/ParameterListenerRegistry.h"
#include "toolkit/widgets/WidgetRegistry.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class CPUMeterWidget;
class DocumentModifiedFlag;
class MidiIndicator;
class PartsetBrowserComponent;
class PolyMeterWidget;
class ProgramNameComponent;
class SvgCommandButton;
class TempoWidget;
class TopMenuButton;
class UndoRedoButton;
namespace cdsp {
class SvgPushButton;
}
class DocumentSections;
class DocumentState;
class PluginCore;
class PresetAttributes;

namespace keyboard {
class Shortcuts;
}
namespace logging {
class Logger;
}

// Told of MIDI activity after the footer's indicator.
class MidiIoIndicatorListener {
public:
    virtual ~MidiIoIndicatorListener() = default;
    virtual void midiInActivity() = 0;
    virtual void midiOutActivity() = 0;
};

class EditorBase : public juce::AudioProcessorEditor,
                   public juce::ChangeListener,
                   public Broadcaster::Listener,
                   public AsyncBroadcaster::Listener,
                   public EditorServices,
                   public UICommandHandler,
                   public juce::Timer,
                   public juce::DragAndDropContainer,
                   public cdsp::PushButton::Listener,
                   public ParameterMonitor::Listener,
                   public theme::UiColourSchemes::Listener,
                   public PresetBrowserHost,
                   public PresetManagerComponent::Listener {
public:
    struct Options {
        bool hasFooter = true;
        int headerHeight = 30;
        int footerHeight = 24;
        bool headerShadow = true;
        juce::Colour headerColour{0xFF1B1B23};
        int browserPanelWidth = 250;
        bool headerAccentLine = false;
        juce::Colour reticleColour{0xFF1976D2};

        Options& setHasFooter(bool b) { hasFooter = b; return *this; }
        Options& setHeaderHeight(int h) { headerHeight = h; return *this; }
        Options& setFooterHeight(int h) { footerHeight = h; return *this; }
        Options& setHeaderShadow(bool b) { headerShadow = b; return *this; }
        Options& setHeaderColour(juce::Colour c) { headerColour = c; return *this; }
        Options& setBrowserPanelWidth(int w) { browserPanelWidth = w; return *this; }
        Options& setHeaderAccentLine(bool b) { headerAccentLine = b; return *this; }
        Options& setReticleColour(juce::Colour c) { reticleColour = c; return *this; }
    };

    // The content area: shows either the main component or a page.
    class Content : public juce::Component {
    public:
        explicit Content(juce::Component* mainComponent);
        ~Content() override;
        void paint(juce::Graphics& g) override;
        void resized() override;

        juce::Component* getMain() const { return main.get(); }
        juce::Component* getCurrent() const { return current; }
        juce::Colour getBackground() const { return background; }
        void setBackground(juce::Colour c);

    private:
        friend class EditorBase;
        std::unique_ptr<juce::Component> main;
        std::shared_ptr<juce::Component> page;
        juce::Component* current = nullptr;
        juce::Colour background{0xFFD8D8D8};
    };

    EditorBase(PluginCore* core, logging::Logger* logger, const Options& options,
               std::vector<std::unique_ptr<theme::UiColourScheme>> schemes);
    ~EditorBase() override;

    // ---- scale
    double getScale() const override { return scale; }
    // Clamped to [0.5, 4.0] (non-finite: 1.0) and to getMaxScale; the
    // window takes that size.
    void setScale(double s);
    // The largest scale at which the window holding the editor (what it adds
    // around the editor and its frame included) fits the work area of its
    // screen, in hundredths (4.0 when no screen is known). The resize corner
    // stops there too.
    double getMaxScale() const;
    // From the scale key of this build and wrapper (1.0 without settings).
    void restoreScale();
    void saveUiScale();
    void applyScaleTransform();
    int getBaseWidth() const { return baseWidth; }
    int getBaseHeight() const { return baseHeight; }
    juce::String getScaleKey() const;

    // ---- rendering engine
    juce::StringArray getRenderingEngines() const;
    int getCurrentRenderingEngine() const;
    void setRenderingEngine(int index);
    // True once an OpenGL context was really created for this editor.
    bool wasOpenGLContextCreated() const { return openGLCreated.load(); }

    // ---- dialogs
    // The preferences pages of this build, in order: Devices (standalone
    // program only), Appearance, Key Bindings, Author, MIDI Learn (when the
    // processor maps MIDI).
    std::vector<PreferencesPage> createPreferencesPages();
    // Opens the preferences on "Devices" (the first page where there is
    // none); refused while any modal component is open.
    void showPreferences() { showPreferences("Devices"); }
    juce::Component* getPreferencesWindow() const { return preferencesWindow.getComponent(); }
    // Deletes the dialogs this editor opened, at once; their pages apply
    // what they hold while the editor and the processor still exist. The
    // product panel calls it first in its destructor, the frame again.
    void closeOpenDialogs();

    // ---- content area
    void setContentComponent(std::shared_ptr<juce::Component> page);
    void restoreMainContent() override;
    Content& getContent() const { return *content; }

    // ---- widgets for the panels
    Widget* createWidgetIn(int parentWidgetId, int typeId, int widgetId, const std::vector<int>& parameterIds, int x,
                           int y, bool visible);
    Widget* createWidget(juce::Component* parent, int typeId, int widgetId, const std::vector<int>& parameterIds,
                         int x, int y, bool visible);
    Widget* createHiddenWidget(juce::Component* parent, int typeId, int widgetId,
                               const std::vector<int>& parameterIds, int x, int y);
    int nextWidgetId();
    // A MIDI-learn reticle over a control (see MidiReticles); only while
    // MIDI mapping is enabled (getMidiReticles() not null).
    MidiReticles::MidiReticle* addMidiReticle(juce::Component* parent, int parameterIndex, juce::Component* linked);
    MidiReticles* getMidiReticles() const { return midiReticles.get(); }

    juce::Component* getMainComponent() const { return mainComponent; }
    PerFrame& getPerFrame() { return *perFrame; }
    theme::UiColourSchemes& getColourSchemes() { return *colourSchemes; }
    keyboard::Shortcuts* getShortcuts() const override { return shortcuts; }
    HeaderComponent* getHeader() const { return header.get(); }
    juce::Component* getFooter() const { return footer.get(); }
    ProgramNameComponent* getProgramName() const { return programName.get(); }
    CPUMeterWidget* getCpuMeter() const { return cpuMeter.get(); }
    PolyMeterWidget* getPolyMeter() const { return polyMeter.get(); }
    MidiIndicator* getMidiIndicator() const { return midiIndicator.get(); }
    TempoWidget* getTempoWidget() const { return tempoWidget.get(); }
    // The header controls in focus order: new, previous, program name,
    // next, undo, redo, A/B, save, save as, options.
    std::vector<juce::Component*> getHeaderControls() const;
    // The UI command of a header text button (0 for New), -1 for any other.
    static int headerButtonCommand(const cdsp::PushButton* button);
    juce::TooltipWindow* getTooltipWindow() const { return tooltipWindow; }
    ParameterListenerRegistry& getParameterListeners() { return *parameterListeners; }
    WidgetRegistry& getWidgetRegistry() { return *widgetRegistry; }
    const Options& getOptions() const { return options; }
    bool isInstrument() const { return instrument; }

    void addMidiIoIndicatorListener(MidiIoIndicatorListener* listener);
    void removeMidiIoIndicatorListener(MidiIoIndicatorListener* listener);

    // ---- framework
    void parentHierarchyChanged() override;
    // Default focus inside the main component goes to the editor itself.
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;
    // Focus that comes into the editor stays where it is when the window's
    // X FocusIn follows (toolkit/base/PeerFocus.h).
    void focusOfChildComponentChanged(FocusChangeType cause) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    // ---- listeners
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;
    void changed(Broadcaster& source) override;
    void asyncChanged(AsyncBroadcaster& source) override;
    void colourSchemeChanged(const theme::UiColourScheme& scheme) override;
    virtual bool handleQuitRequest() { return false; }
    // Commands of the core and the header; those the frame does not carry
    // out go to handleOtherCommand.
    bool handleCommand(int commandId, int argument) override;
    void buttonClicked(cdsp::PushButton* button) override;
    void parameterChanged(int index, float value) override;
    virtual void parametersUpdated() {}
    virtual bool handleOtherCommand(int commandId, int argument);
    virtual void bodyParameterChanged(int index, float value) = 0;
    virtual void documentChanged() = 0;
    virtual void addExtraMenuItems(juce::PopupMenu&) {}

    // ---- commands, keys and the options menu
    bool keyPressed(const juce::KeyPress& key) override;
    void handleCommandMessage(int messageId) override;
    void showOptionsMenu();
    // The options menu; standalone adds "Quit Lyrant".
    static juce::PopupMenu buildOptionsMenu(bool withMidiLearn, bool withProgramList, bool learning,
                                            keyboard::Shortcuts* shortcuts, bool standalone);
    static void optionsMenuItemChosen(int result, EditorBase* editor);
    // The limits and aspect ratio the resize corner drags within.
    juce::ComponentBoundsConstrainer* getResizeConstrainer() const { return constrainer.get(); }
    // Scale s (clamped), content transform, window size s x base size.
    void applyZoom(double s);
    virtual void newPreset();
    // PresetBrowserHost: without addToRecent the browser only tries the
    // preset out (its sound, which the page's Cancel takes back; the MIDI
    // program list stays as it is); with it, a choice (choosePreset).
    void loadPreset(const juce::String& url, bool addToRecent) override;
    // A preset chosen (the arrows, the browser's OK, a double click or
    // Return): its sound, then, once it loaded, the recent presets
    // (addToRecent) and its MIDI program list in place of the one in force.
    void choosePreset(const juce::String& url, bool addToRecent);
    bool allowSetAsDefault() const override;
    void log(const juce::String& message) override;
    void askName(const juce::String& title, const juce::String& initialName,
                 std::function<juce::String(const juce::String&)> check,
                 std::function<void(const juce::String&)> accepted) override;
    void askForNewFolder(const juce::String& parentFolderUrl, juce::Component* owner,
                         std::function<void(const juce::File&)> onCreated) override;
    bool openPresetManager(int mode, PresetManagerComponent::CloseCallback* closeCallback);
    void presetManagerClosed(PresetManagerComponent* page, bool ok) override;
    PresetManagerComponent* getPresetManager() const;
    // Whether a browser whose Cancel brings the document back is open (the
    // preset browser's browsing page, the partset browser): what it loaded
    // is a preview, not yet a choice.
    bool isPreviewing() const;
    void showHoverBox(juce::Component* content, juce::Rectangle<int> area, int flags);
    // The name dialog that saves the part's values as a partset (command
    // 1021; PartsetSaving.h).
    void savePartset(int partsetId);
    // The partset browser of the part in a hover box (command 1020; false
    // for a part the registry does not know); its end comes back here: OK
    // keeps the document and stores the hidden factory partsets, otherwise
    // the document from before the browser returns.
    bool openPartsetBrowser(int partsetId);
    void partsetBrowserClosed(PartsetBrowserComponent* browser, bool ok);
    // The preferences dialog opened on a page; nothing until it is built.
    virtual void showPreferences(const juce::String& initialPage);
    void showAboutBox();
    void openUserManual();
    void openWebPage();
    // Replaced by tests: the menu shown below the gear button.
    std::function<void(const juce::PopupMenu&)> optionsMenuShower;

private:
    // Counts the pages shown; the restore message takes down only the page
    // that was on show when it was posted.
    int pageGeneration = 0;
    int restoreGeneration = -1;
    // The document's load count when the preset page opened: a Cancel tells
    // the host of the program only when a load since told it of another.
    uint64_t loadsWhenPageOpened = 0;
    // The program cache's count of link problem changes that the program
    // list's marks show: a link that stops loading (its file gone, say) or
    // loads again is marked or unmarked while the list is open.
    uint32_t programMarksShown = 0;
    void markProgramLinks(PresetManagerComponent& page);

public:
    void timerCallback() override;
    virtual bool alwaysRefreshAfterPoll() const { return false; }

    // Polls the parameters and passes the changes on.
    void refreshAfterPoll();
    void restoreBackupDocument();
    void updateProgramName();
    void updateTooltips();
    // The text the program-name field shows: the name, with "*" while the
    // document is modified.
    juce::String getProgramNameText() const;

protected:
    PluginCore* const core;
    logging::Logger* const logger;
    const Options options;
    const bool instrument;
    const int baseWidth;
    const int baseHeight;

    std::unique_ptr<theme::UiColourSchemes> colourSchemes;
    std::unique_ptr<ParameterListenerRegistry> parameterListeners;
    WidgetFactory widgetFactory;
    std::unique_ptr<WidgetRegistry> widgetRegistry;
    juce::TooltipWindow* tooltipWindow = nullptr;

    DocumentState* documentState = nullptr;
    PresetAttributes* presetAttributes = nullptr;
    DocumentSections* documentSections = nullptr;
    AsyncBroadcaster* parameterBroadcaster = nullptr;
    AsyncBroadcaster* activityBroadcaster = nullptr;
    DocumentModifiedFlag* modifiedFlag = nullptr;
    keyboard::Shortcuts* shortcuts = nullptr;

    std::unique_ptr<PerFrame> perFrame;
    double scale = 1.0;
    std::unique_ptr<ParameterMonitor> parameterMonitor;
    std::unique_ptr<juce::ComponentBoundsConstrainer> constrainer;
    std::unique_ptr<juce::ResizableCornerComponent> resizer;
    juce::Component* mainComponent = nullptr;
    std::unique_ptr<Content> content;
    std::unique_ptr<HeaderComponent> header;
    std::unique_ptr<ProgramNameComponent> programName;
    std::unique_ptr<TopMenuButton> newButton, abButton, saveButton, saveAsButton;
    std::unique_ptr<cdsp::SvgPushButton> optionsButton;
    std::unique_ptr<SvgCommandButton> previousButton, nextButton;
    std::unique_ptr<UndoRedoButton> undoButton, redoButton;
    std::unique_ptr<juce::Component> footer;
    std::unique_ptr<MidiIndicator> midiIndicator;
    std::unique_ptr<CPUMeterWidget> cpuMeter;
    std::unique_ptr<TempoWidget> tempoWidget;
    std::unique_ptr<PolyMeterWidget> polyMeter;
    std::unique_ptr<RowLayout> headerLayout;
    std::unique_ptr<MidiReticles> midiReticles;

    std::vector<MidiIoIndicatorListener*> midiIoListeners;
    int midiIoDepth = 0;
    bool midiIoNeedsCompaction = false;

    juce::Component::SafePointer<juce::Component> hoverBox;
    juce::Component::SafePointer<juce::Component> preferencesWindow;
    bool renderingEngineChecked = false;

private:
    class GLProbe;
    void applyColourScheme(const theme::UiColourScheme& scheme);
    void buildStandardComponents();
    void layoutFooter();
    void notifyMidiIo(bool input);

    juce::String programNameText;
    std::unique_ptr<juce::MouseListener> focusOnClick;
    std::unique_ptr<GLProbe> glProbe;
    std::atomic<bool> openGLCreated{false};
    // Chosen (attached); the context itself may not exist yet, or ever.
    bool openGLSelected = false;
    juce::OpenGLContext openGLContext;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EditorBase)
};
