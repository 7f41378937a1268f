// The standalone program's main window. It owns the audio device manager,
// the player and the processor (made by createPluginFilter exactly as a
// plug-in host would, with the framework told the instance is a standalone
// one), shows the processor's editor as its content, keeps the device setup
// and its position in the settings, the processor's state from one run to
// the next in a file of its own, and logs every device change ("AUDIO" with
// the open device, or "AUDIO no device open"). When no audio device is open,
// a line under the editor says so, and whether the chosen JACK device opens
// again by itself once its server answers. Message thread only.
#pragma once

#include "standalone/DeviceManager.h"
#include "standalone/HomeFolders.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>
#include <thread>

class Player;
class PluginCore;

class StandaloneAppWindow : public juce::DocumentWindow, public juce::ChangeListener {
public:
    StandaloneAppWindow(const juce::String& name, juce::Colour backgroundColour);
    ~StandaloneAppWindow() override;

    // The program's window; null in the plug-ins and before construction.
    static StandaloneAppWindow* instance;

    void moved() override;
    void closeButtonPressed() override;
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;
    juce::BorderSize<int> getContentComponentBorder() override;
    void resized() override;

    PluginCore* getProcessor() const { return processor.get(); }
    juce::AudioDeviceManager& getDeviceManager() { return deviceManager; }
    Player* getPlayer() const { return player.get(); }

    // A quit asked for by a person (close button, menu) or by a signal.
    enum class QuitRequest { person, signal };
    // Lets the editor take a person's request over; then keeps the sound for
    // the next start, and when it cannot be kept, says so and lets the person
    // stay (an asynchronous question whose keys all answer "Stay"). Otherwise,
    // and always on a signal, closes any open dialog (its callback runs while
    // everything still exists) and quits. Once quitting, it does nothing.
    void tryToQuit(QuitRequest request = QuitRequest::person);
    // The answer to that question (true: quit without keeping the sound).
    void quitWithoutKeepingAnswered(bool quitAnyway);
    // Another start of the program asked for this window: it comes to the
    // front (restored when minimised, with any dialog in front of it) and the
    // log says so; false, doing nothing, once quitting.
    bool bringToFront();

    // The line shown under the editor while no audio device is open; empty
    // while one is.
    juce::String getNoDeviceNotice() const { return noDeviceNotice.getText(); }
    // The line shown under the editor when the settings, the log, the kept
    // sound or the presets cannot be saved (and why), or when a change to the
    // settings could not be written; empty when they can.
    juce::String getFilesNotice() const { return filesNotice.getText(); }
    // That line as it is drawn at the window's width, one entry per row.
    juce::StringArray getFilesNoticeRows() const { return filesNotice.rows(); }

    // The X display ended (its server was killed or crashed): keeps the
    // sound and the settings as a signal's quit would, without touching X,
    // and logs it; false when the sound could not be kept (stderr says why).
    bool keepAfterDisplayLost();

    // Where the processor's state is kept from one run to the next, beside
    // the settings file.
    static juce::File lastStateFile();

    void childBoundsChanged(juce::Component* child) override;
    // The keyboard focus given to the window itself (as it first shows, and
    // when it is active again with nothing inside focused) goes on to the
    // editor, whose keys are the key bindings: they used to do nothing until
    // a click in the editor.
    void focusGained(FocusChangeType cause) override;

private:
    void updateNoDeviceNotice(const juce::String& error);
    // Says on stderr, in the log and in the line under the editor what
    // cannot be saved where, and why (a full disk too).
    void reportUnwritableFolders();
    // After each save of the settings, whatever changed (message thread):
    // every failure is said on stderr and in the line under the editor (a
    // star on a full disk used to be lost without a word), and a later save
    // that works takes the line back, also one the start's check gave for
    // the settings folder (a disk full at the start, freed since).
    void settingsSaveFinished(const juce::String& why);
    void updateFilesNotice();
    // Why a preset of `bytes` cannot be saved in the presets folder (a full
    // disk too); empty when it can.
    juce::String presetsProblem(juce::int64 bytes) const;
    // One such line ("Cannot save WHAT in PATH: WHY") on stderr and in the log.
    void sayCannotSave(const juce::String& what, const juce::File& where, const homefolders::Problem& problem);
    int filesNoticeHeight() const;
    // At a quit that asks nobody: keeps the sound, and says on stderr when
    // it could not be kept.
    bool keepSoundAtUnattendedQuit();
    void restoreLastState();
    // Writes the processor's state (unless the same state is kept already;
    // while a browser previews, the state its Cancel brings back); empty when
    // it is kept, otherwise why not (also logged). The file is replaced only
    // once the new state is wholly on disk.
    juce::String saveLastState();
    void quit();
    void keepInsideWorkArea();
    // Where the corner of the window's frame is (the frame a window manager
    // put around it; without one the window's own corner): what "WindowX"
    // and "WindowY" keep, and where a window not yet framed asks to be.
    juce::Point<int> framePosition() const;
    // Removes the temporary files that writes interrupted in earlier runs (a
    // kill during a quit or a save) left in the folders the program writes,
    // on a thread of its own: the window never waits for it.
    void startLeftoverSweep();

    StandaloneDeviceManager deviceManager;
    std::unique_ptr<Player> player;
    std::unique_ptr<PluginCore> processor;
    juce::Label noDeviceNotice;
    // White text on amber, wrapped to the window's width (a long path is
    // never cut off or squeezed).
    class FilesNotice : public juce::Component {
    public:
        void setText(const juce::String& newText);
        const juce::String& getText() const { return text; }
        int heightFor(int width) const;
        juce::StringArray rows() const;
        void paint(juce::Graphics& g) override;

    private:
        juce::TextLayout layoutFor(int width) const;
        juce::String text;
    };
    FilesNotice filesNotice;
    // What the start's check found (the settings' entry goes at the first
    // save), its lines, and why the last save of the settings failed (empty
    // once one works).
    std::vector<homefolders::Unwritable> unwritable;
    juce::StringArray unwritableAtStart;
    bool settingsUnwritableAtStart = false;
    juce::String settingsSaveError;
    bool closing = false;  // in the destructor: stderr only
    juce::String lastLoggedNotice;
    juce::String lastAudioLine;
    // False when an unreadable stored state could not be set aside: it is
    // then never overwritten.
    bool mayWriteLastState = true;
    // The state last written to the file by this window.
    juce::MemoryBlock lastWrittenState;
    bool askingToQuitWithoutKeeping = false;
    bool quitting = false;
    bool frameReported = false;
    // While the start places the window (until a second after the window
    // manager's frame is seen, at most 10 s; not at all without a window
    // manager), the frame corner it asks for: moves are not kept as the
    // place, and the place is checked against this corner, not read back.
    std::optional<juce::Point<int>> placing;
    // The start moved the window from the corner first asked for (to fit
    // the screen).
    bool placingMoved = false;
    // The frame corner the user last gave (the stored place at the start);
    // none when none was given.
    std::optional<juce::Point<int>> userPlace;
    // The program moved the window away from userPlace to keep it inside the
    // work area; it goes back once it fits there.
    bool pulledIn = false;
    // Minimised (the window manager unmapped the window).
    bool unmapped = false;
    // Until this time (ms counter) moves are not kept: the program changed
    // the window's size or place, or the window was restored, and the window
    // manager may still move it.
    double settlingUntil = 0.0;
    // While keepInsideWorkArea() moves the window (moved() hears it at once).
    bool movingItself = false;
    void settleOwnChange();
    // A move heard now is one the user made: the start is over, the window
    // is mapped, and nothing the program did is settling.
    bool mayKeepPlace() const;
    // Looks for the frame every 50 ms after the window is shown (at most
    // 10 s), and checks the place for a second after it is seen: a window
    // manager may report it after its last move of the window, when moved()
    // does not hear of it. Ends the start's placing.
    class FrameWatch : public juce::Timer {
    public:
        explicit FrameWatch(StandaloneAppWindow& w) : window(w) {}
        void timerCallback() override;

    private:
        StandaloneAppWindow& window;
        int ticks = 0;
        int settling = 0;
    };
    FrameWatch frameWatch{*this};
    void frameMayHaveBeenReported();
    // The sound was kept (or found not keepable, and said so) at an
    // unattended quit: the destructor does not try again.
    bool keptAtQuit = false;
    std::atomic<bool> stopLeftoverSweep{false};
    std::thread leftoverSweep;  // stopped and joined first thing in the destructor

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(StandaloneAppWindow)
};
