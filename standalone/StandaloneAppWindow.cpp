#include "standalone/StandaloneAppWindow.h"

#include "core/files/CheckedWrite.h"
#include "core/files/FileOperations.h"
#include "core/files/FileSystem.h"
#include "core/files/LogFile.h"
#include "core/files/SettingsFile.h"
#include "core/files/Utf8Bytes.h"
#include "core/plugin/PluginCore.h"
#include "core/presets/FxpImport.h"
#include "core/presets/PresetFileParser.h"
#include "standalone/JackDevice.h"
#include "standalone/Player.h"
#include "standalone/X11Session.h"

#include "editor/EditorBase.h"
#include "editor/EditorScale.h"
#include "standalone/DevicesPage.h"
#include "standalone/HomeFolders.h"
#include "toolkit/base/Alerts.h"
#include "toolkit/base/WindowManagerEvents.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

StandaloneAppWindow* StandaloneAppWindow::instance = nullptr;

namespace {
constexpr int noticeHeight = 24;
// The stored state is read and written with the presets' bound: a state
// that could not be read back at the next start is never written.
constexpr juce::int64 maxLastStateSize = presetfiles::kMaxFileSize;
// Minimise and close; no maximise button.
constexpr int windowButtons = juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton;

// A JACK server that does not answer is named as the reason when JACK is
// (or may be) the device type, not taken for one that is not running.
juce::String jackTrouble(const juce::AudioDeviceManager& manager) {
    const auto type = manager.getCurrentAudioDeviceType();
    const auto state = jackdevice::serverState();
    if ((type.isEmpty() || type == "JACK") && state == jackdevice::ServerState::notAnswering)
        return jackdevice::describe(state);
    return {};
}
} // namespace

StandaloneAppWindow::StandaloneAppWindow(const juce::String& name, juce::Colour backgroundColour)
    : juce::DocumentWindow(name, backgroundColour, windowButtons, false) {
    player = std::make_unique<Player>();
    Player::instance = player.get();
    TempoPlayer::setCurrent(player.get());

    // The processor's constructor reads the wrapper type.
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Standalone);
    std::unique_ptr<juce::AudioProcessor> made(createPluginFilter());
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    if (auto* core = dynamic_cast<PluginCore*>(made.get())) {
        made.release();
        processor.reset(core);
    }

    instance = this;
    x11session::startQueuedEventPump();
    // Before the window is made: its bounds are read once it is framed and placed.
    wmevents::holdPlacesUntilMapped();
    // Off the desktop until it has its size and place: switching a window on
    // the desktop to the native title bar maps it at once, at 128 x 128, and
    // a window manager that took it over at that size may give it that size
    // back after the editor's size was set.
    setUsingNativeTitleBar(true);
    editor::setDevicesPageMaker([this] { return makeDevicesPreferencesPageFactory(this); });

    noDeviceNotice.setJustificationType(juce::Justification::centredLeft);
    noDeviceNotice.setColour(juce::Label::backgroundColourId, juce::Colour(0xff5a1e1e));
    noDeviceNotice.setColour(juce::Label::textColourId, juce::Colours::white);
    juce::Component::addChildComponent(noDeviceNotice);
    juce::Component::addChildComponent(filesNotice);

    if (processor == nullptr) {
        juce::JUCEApplicationBase::quit();
        return;
    }

    // The presets folder that --help and the README name is there from the
    // first start on, not only after the first save.
    if (auto* files = processor->getFileSystem())
        if (files->getFolder("Presets").isEmpty())
            if (auto* logger = processor->getLogger())
                logger->log("The presets folder could not be made; saving a preset tries again");
    startLeftoverSweep();

    processor->disableNonMainBuses();
    processor->setPlayHead(player.get());
    auto* settings = processor->getSettings();
    if (auto* store = dynamic_cast<GlobalSettings::Store*>(settings))
        store->onSaveFinished([this, window = juce::Component::SafePointer<juce::Component>(this)](
                                  const juce::String& why) {
            if (juce::MessageManager::existsAndIsCurrentThread()) {
                settingsSaveFinished(why);
                return;
            }
            juce::MessageManager::callAsync([window, why] {
                if (auto* w = dynamic_cast<StandaloneAppWindow*>(window.getComponent()))
                    w->settingsSaveFinished(why);
            });
        });
    const int numIns = processor->getTotalNumInputChannels();
    const int numOuts = processor->getTotalNumOutputChannels();
    processor->setPlayConfigDetails(numIns, numOuts, 44100.0, 512);

    deviceManager.addAudioCallback(player.get());
    deviceManager.addMidiInputDeviceCallback({}, player.get());
    player->setProcessor(processor.get());
    deviceManager.addChangeListener(this);

    const auto setup = GlobalSettings::getAudioSetup(settings);
    // A stored setup that cannot be opened falls back to the default device.
    const auto error = deviceManager.initialise(numIns, numOuts, setup.get(), true, {}, nullptr);
    deviceManager.updateJackWatch();
    const auto jack = jackTrouble(deviceManager);
    updateNoDeviceNotice(error.isNotEmpty() ? error
                                            : "no ALSA device was found and " +
                                                  (jack.isNotEmpty() ? jack : juce::String("no JACK server is running")));

    restoreLastState();

    if (auto* editor = processor->createEditorIfNeeded())
        setContentOwned(editor, true);
    // Once the editor gives the window its width, which the line wraps to.
    reportUnwritableFolders();

    // The start places the window: nothing it does is kept as the place.
    placing = juce::Point<int>();
    if (GlobalSettings::hasWindowPosition(settings)) {
        const auto p = GlobalSettings::getWindowPosition(settings);
        userPlace = p;
        setBoundsConstrained({p.x, p.y, getWidth(), getHeight()});
    } else {
        centreWithSize(getWidth(), getHeight());
    }
    placing = getPosition();
    keepInsideWorkArea();
    // Minimised and restored, the window is not where the user put it until
    // the window manager has finished (openbox animates it from the screen's
    // bottom): nothing heard meanwhile is kept as its place.
    wmevents::onMapChange([this](void* handle, bool mapped) {
        if (auto* peer = getPeer(); peer == nullptr || peer->getNativeHandle() != handle)
            return;
        unmapped = !mapped;
        if (mapped)
            settleOwnChange();
    });
    addToDesktop();
    // Without a window manager the window is where it asked to be at once.
    if (!x11session::windowManagerRuns())
        placing.reset();
    frameWatch.startTimer(50);
}

StandaloneAppWindow::~StandaloneAppWindow() {
    closing = true;
    wmevents::onMapChange({});
    stopLeftoverSweep = true;
    if (leftoverSweep.joinable())
        leftoverSweep.join();
    if (!keptAtQuit)
        saveLastState();
    deviceManager.removeChangeListener(this);
    deviceManager.removeMidiInputDeviceCallback({}, player.get());
    deviceManager.removeAudioCallback(player.get());
    player->setProcessor(nullptr);

    if (processor != nullptr) {
        if (auto* content = getContentComponent())
            processor->editorBeingDeleted(dynamic_cast<juce::AudioProcessorEditor*>(content));
        clearContentComponent();
        processor.reset();
    }
    editor::setDevicesPageMaker({});
    if (TempoPlayer::getCurrent() == player.get())
        TempoPlayer::setCurrent(nullptr);
    if (Player::instance == player.get())
        Player::instance = nullptr;
    player.reset();
    if (instance == this) {
        instance = nullptr;
        x11session::stopQueuedEventPump();
    }
}

void StandaloneAppWindow::moved() {
    juce::DocumentWindow::moved();
    if (processor == nullptr)
        return;
    // Only a place the user gives after the start is kept: the start's own
    // (centred, pulled inside the screen, or read while half-framed), one
    // read while the window is minimised or being restored, and one the
    // program caused (a zoom kept inside the screen) never are.
    if (auto* settings = processor->getSettings(); settings != nullptr && mayKeepPlace()) {
        userPlace = framePosition();
        pulledIn = false;
        GlobalSettings::setWindowPosition(settings, *userPlace);
        GlobalSettings::setFullScreen(settings, isFullScreen());
    }
    if (!frameReported)
        frameMayHaveBeenReported();
}

void StandaloneAppWindow::settleOwnChange() {
    // Without a window manager nothing moves the window afterwards.
    if (x11session::windowManagerRuns())
        settlingUntil = juce::Time::getMillisecondCounterHiRes() + 1000.0;
}

bool StandaloneAppWindow::mayKeepPlace() const {
    return !placing && !unmapped && !movingItself && juce::Time::getMillisecondCounterHiRes() >= settlingUntil;
}

void StandaloneAppWindow::frameMayHaveBeenReported() {
    // The frame a window manager put around the window, reported now or
    // earlier: the window was placed counting none.
    if (!editor::reportedFrame(this))
        return;
    frameReported = true;
    keepInsideWorkArea();
}

void StandaloneAppWindow::FrameWatch::timerCallback() {
    // Checked for a second after the frame is first seen: a move asked for
    // while the window manager was still framing the window can be lost, and
    // a window manager may move the window again. The start ends then.
    window.frameMayHaveBeenReported();
    if (window.frameReported ? ++settling >= 20 : ++ticks >= 200) {
        stopTimer();
        window.placing.reset();
        window.pulledIn = window.placingMoved;
    }
}

juce::Point<int> StandaloneAppWindow::framePosition() const {
    // The window's content lies the frame's top and left below and right of
    // the frame's corner; before a window manager reports a frame the window
    // asks to be where the frame's corner goes. Storing the content's place
    // and asking for it as the frame's made the window creep down by the
    // title bar at every start.
    const auto position = getScreenPosition();
    if (const auto frame = editor::reportedFrame(this))
        return position - juce::Point<int>(frame->getLeft(), frame->getTop());
    return position;
}

void StandaloneAppWindow::closeButtonPressed() {
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
    else
        tryToQuit();
}

namespace {
class QuitWithoutKeepingCallback final : public PopupAlertDialogCallback {
public:
    explicit QuitWithoutKeepingCallback(StandaloneAppWindow& w) : window(&w) {}
    void alertClosed(int result) override { window->quitWithoutKeepingAnswered(result == 1); }

private:
    StandaloneAppWindow* window;
};
} // namespace

void StandaloneAppWindow::tryToQuit(QuitRequest request) {
    if (quitting)
        return;  // the quit is on its way: nothing to ask again
    if (request == QuitRequest::signal) {
        // Nobody is there to ask: quit; a state that cannot be kept is
        // logged and said on stderr.
        keepSoundAtUnattendedQuit();
        quit();
        return;
    }
    if (askingToQuitWithoutKeeping)
        return;  // the question is on screen already
    if (processor != nullptr)
        if (auto* editor = dynamic_cast<EditorBase*>(processor->getActiveEditor()))
            if (editor->handleQuitRequest())
                return;
    // The person is told before the sound is lost, and may stay.
    const auto why = saveLastState();
    if (why.isNotEmpty()) {
        askingToQuitWithoutKeeping = true;
        // Staying is the answer of Return and Escape: a key never loses the
        // sound. Saving it as a preset is offered only where it can work
        // (a folder that can be written, on a disk with room for it).
        juce::MemoryBlock sound;
        processor->getStateInformation(sound);
        const auto presets = presetsProblem(static_cast<juce::int64>(sound.getSize()));
        if (auto* logger = processor->getLogger())
            logger->log("Asking before quitting without keeping the sound: " +
                        (presets.isEmpty() ? juce::String("a preset can be saved")
                                           : "it cannot be saved as a preset either (" + presets + ")"));
        showSafeChoiceAlert(juce::MessageBoxIconType::WarningIcon,
                            "Your sound cannot be kept for the next start: " + why + ".\n\n(" +
                                homefolders::shown(lastStateFile().getFullPathName()) + ")\n\n" +
                                (presets.isEmpty() ? juce::String("Stay to save it as a preset, or quit without "
                                                                  "keeping it.")
                                                   : "It cannot be saved as a preset either" +
                                                         (why.contains(presets) ? juce::String(", for the same reason")
                                                                                : ": " + presets) +
                                                         ".\nIf you quit now, this sound is lost."),
                            "Stay", presets.isEmpty() ? "Quit without keeping" : "Quit and lose it",
                            new QuitWithoutKeepingCallback(*this), this);
        return;
    }
    quit();
}

void StandaloneAppWindow::quitWithoutKeepingAnswered(bool quitAnyway) {
    askingToQuitWithoutKeeping = false;
    if (quitting)
        return;  // a signal ended the program meanwhile
    if (auto* logger = processor != nullptr ? processor->getLogger() : nullptr)
        logger->log(quitAnyway ? "Quitting without keeping the sound" : "Quit cancelled: the sound could not be kept");
    if (quitAnyway)
        quit();
}

bool StandaloneAppWindow::bringToFront() {
    if (quitting)
        return false;
    if (isMinimised())
        setMinimised(false);
    setVisible(true);
    toFront(true);
    // A dialog in front of the window (Preferences, a question) stays in front.
    if (auto* modal = juce::ModalComponentManager::getInstanceWithoutCreating())
        modal->bringModalComponentsToFront(true);
    if (auto* logger = processor != nullptr ? processor->getLogger() : nullptr)
        logger->log("Another start of the program brought this window to the front");
    return true;
}

void StandaloneAppWindow::quit() {
    quitting = true;
    // An open dialog is dismissed first: its callback is delivered before the
    // quit message (both are posted messages, handled in order), while the
    // editor and the processor still exist.
    if (auto* modal = juce::ModalComponentManager::getInstanceWithoutCreating())
        modal->cancelAllModalComponents();
    juce::JUCEApplicationBase::quit();
}

void StandaloneAppWindow::changeListenerCallback(juce::ChangeBroadcaster*) {
    if (processor == nullptr)
        return;
    if (auto* settings = processor->getSettings()) {
        const auto state = deviceManager.createStateXml();
        GlobalSettings::setAudioSetup(settings, state.get());
    }

    auto* device = deviceManager.getCurrentAudioDevice();
    if (device == nullptr)
        updateNoDeviceNotice(jackTrouble(deviceManager).isNotEmpty() ? jackTrouble(deviceManager)
                                                                     : juce::String("the device could not be opened"));
    else
        updateNoDeviceNotice(device->getLastError());

    auto* logger = processor->getLogger();
    if (logger == nullptr)
        return;
    const auto setup = deviceManager.getAudioDeviceSetup();
    juce::String line("AUDIO");
    if (device == nullptr || !device->isOpen()) {
        // A device that closed by itself (a JACK server that shut down) is
        // not claimed: its setup still names it, at 0 Hz.
        line << " no device open";
        if (deviceManager.waitsForJackServer()) {
            const auto [output, input] = deviceManager.awaitedJackDevices();
            line << ", waiting for the JACK server";
            if (output.isNotEmpty())
                line << " out: " << output;
            if (input.isNotEmpty())
                line << " in: " << input;
        }
    } else {
        if (setup.outputDeviceName.isNotEmpty())
            line << " out: " << setup.outputDeviceName << " " << setup.outputChannels.countNumberOfSetBits();
        if (setup.inputDeviceName.isNotEmpty())
            line << " in: " << setup.inputDeviceName << " " << setup.inputChannels.countNumberOfSetBits();
        line << " sample-rate: " << juce::String::formatted("%.6g", setup.sampleRate)
             << "Hz buffer-size: " << setup.bufferSize;
    }
    // With nothing open the same line again tells nothing new (a watch
    // whose reopening failed starts again).
    const bool repeated = line == lastAudioLine && (device == nullptr || !device->isOpen());
    lastAudioLine = line;
    if (!repeated)
        logger->log(line);
}

void StandaloneAppWindow::updateNoDeviceNotice(const juce::String& error) {
    // A device that closed by itself (a JACK server that shut down) counts
    // as none.
    auto* device = deviceManager.getCurrentAudioDevice();
    const bool none = device == nullptr || !device->isOpen();
    juce::String text;
    if (none) {
        text = "No audio device is open";
        if (error.isNotEmpty())
            text << ": " << error;
        if (deviceManager.waitsForJackServer())
            text << "; it opens when the server answers";
    }
    if (text == noDeviceNotice.getText() && noDeviceNotice.isVisible() == none)
        return;
    noDeviceNotice.setText(text, juce::dontSendNotification);
    noDeviceNotice.setVisible(none);
    if (none && text != lastLoggedNotice && processor != nullptr)
        if (auto* logger = processor->getLogger())
            logger->log(text);
    lastLoggedNotice = text;
    if (auto* content = getContentComponent())
        setContentComponentSize(content->getWidth(), content->getHeight());
    else
        resized();
}

juce::BorderSize<int> StandaloneAppWindow::getContentComponentBorder() {
    auto border = juce::DocumentWindow::getContentComponentBorder();
    if (noDeviceNotice.isVisible())
        border.setBottom(border.getBottom() + noticeHeight);
    if (filesNotice.isVisible())
        border.setBottom(border.getBottom() + filesNoticeHeight());
    return border;
}

void StandaloneAppWindow::resized() {
    juce::DocumentWindow::resized();
    // The program changed the size (a zoom, the notice line): a window
    // manager may move the window to keep it on screen, which is not a
    // place the user gave.
    settleOwnChange();
    auto bottom = getHeight();
    if (noDeviceNotice.isVisible()) {
        noDeviceNotice.setBounds(0, bottom - noticeHeight, getWidth(), noticeHeight);
        bottom -= noticeHeight;
    }
    if (filesNotice.isVisible())
        filesNotice.setBounds(0, bottom - filesNoticeHeight(), getWidth(), filesNoticeHeight());
}

int StandaloneAppWindow::filesNoticeHeight() const {
    const auto* content = getContentComponent();
    return filesNotice.heightFor(content != nullptr ? content->getWidth() : getWidth());
}

namespace {
constexpr int noticeInset = 5;
}

void StandaloneAppWindow::FilesNotice::setText(const juce::String& newText) {
    text = newText;
    repaint();
}

juce::TextLayout StandaloneAppWindow::FilesNotice::layoutFor(int width) const {
    juce::AttributedString attributed(text);
    attributed.setFont(juce::Font(15.0f));
    attributed.setColour(juce::Colours::white);
    attributed.setWordWrap(juce::AttributedString::byWord);
    juce::TextLayout layout;
    layout.createLayout(attributed, static_cast<float>(std::max(50, width - 2 * noticeInset)));
    return layout;
}

juce::StringArray StandaloneAppWindow::FilesNotice::rows() const {
    juce::StringArray shown;
    const auto layout = layoutFor(getWidth());
    for (int i = 0; i < layout.getNumLines(); ++i)
        shown.add(text.substring(layout.getLine(i).stringRange.getStart(), layout.getLine(i).stringRange.getEnd()));
    return shown;
}

int StandaloneAppWindow::FilesNotice::heightFor(int width) const {
    return std::max(noticeHeight, static_cast<int>(std::ceil(layoutFor(width).getHeight())) + 2 * noticeInset);
}

void StandaloneAppWindow::FilesNotice::paint(juce::Graphics& g) {
    // Amber, unlike the device line: it says something else.
    g.fillAll(juce::Colour(0xff6b4e12));
    const auto layout = layoutFor(getWidth());
    const auto top = (static_cast<float>(getHeight()) - layout.getHeight()) / 2.0f;
    layout.draw(g, {static_cast<float>(noticeInset), top, static_cast<float>(getWidth() - 2 * noticeInset),
                    layout.getHeight()});
}

void StandaloneAppWindow::sayCannotSave(const juce::String& what, const juce::File& where,
                                        const homefolders::Problem& problem) {
    // Bytes that are not UTF-8 as \xNN: stderr gets them escaped here, the
    // log escapes what it is given (escaped twice, "\xe9" became "\\xe9").
    const auto line = [&](bool escaped) {
        const auto path = where.getFullPathName();
        return "Cannot save " + what + " in " + (escaped ? logging::escapeControlCharacters(path) : path) + ": " +
               homefolders::describe(problem, escaped);
    };
    std::fprintf(stderr, "lyrant: %s.\n", line(true).toRawUTF8());
    if (auto* logger = processor->getLogger())
        logger->log(line(false));
}

void StandaloneAppWindow::reportUnwritableFolders() {
    unwritable.clear();
    const std::pair<const char*, juce::File> files[] = {
        {"settings", GlobalSettings::defaultLocations().settingsFile},
        {"log", logging::LogFile::defaultLocation()},
        {"sound", lastStateFile()}};
    for (const auto& [what, file] : files) {
        // Room for the file as it is now (or a small one), written anew.
        const auto problem = homefolders::checkFileFolder(
            file, juce::String(what) == "log", homefolders::roomFor(file.existsAsFile() ? file.getSize() : -1));
        if (!problem)
            continue;
        settingsUnwritableAtStart = settingsUnwritableAtStart || juce::String(what) == "settings";
        unwritable.push_back({what, problem});
        sayCannotSave(juce::String("the ") + (juce::String(what) == "sound" ? "sound kept for the next start" : what),
                      file, problem);
    }
    if (auto* fileSystem = processor->getFileSystem()) {
        const auto folder = filesystem::toFile(fileSystem->folderPath("Presets"));
        if (const auto problem = homefolders::checkFolder(folder, homefolders::roomFor(-1))) {
            unwritable.push_back({"presets", problem});
            sayCannotSave("presets", folder, problem);
        }
    }
    unwritableAtStart = homefolders::summarise(unwritable);
    updateFilesNotice();
}

void StandaloneAppWindow::settingsSaveFinished(const juce::String& why) {
    // Nothing failed before and nothing failed now: nothing to say.
    if (why.isEmpty() && settingsSaveError.isEmpty() && !settingsUnwritableAtStart)
        return;
    // A save that was tried outdates what the start's check guessed for the
    // settings: its entry used to stay (a full disk at the start kept saying
    // so after space was freed, and silenced every later failure).
    if (settingsUnwritableAtStart) {
        settingsUnwritableAtStart = false;
        unwritable.erase(std::remove_if(unwritable.begin(), unwritable.end(),
                                        [](const homefolders::Unwritable& u) { return u.what == "settings"; }),
                         unwritable.end());
        unwritableAtStart = homefolders::summarise(unwritable);
    }
    settingsSaveError = why;
    const auto file = GlobalSettings::defaultLocations().settingsFile;
    const auto path = logging::escapeControlCharacters(file.getFullPathName());
    // Every failed save is said (the log says each through the store's own
    // report); the line under the editor shows the latest.
    if (why.isNotEmpty())
        std::fprintf(stderr, "lyrant: a change to your settings could not be saved in %s (%s); the file is left as it was.\n",
                     path.toRawUTF8(), why.toRawUTF8());
    else
        std::fprintf(stderr, "lyrant: your settings are saved in %s again.\n", path.toRawUTF8());
    if (why.isEmpty())
        if (auto* logger = processor != nullptr ? processor->getLogger() : nullptr)
            logger->log("Preferences saved to " + file.getFullPathName() + " again");
    if (!quitting && !closing)
        updateFilesNotice();
}

void StandaloneAppWindow::updateFilesNotice() {
    auto lines = unwritableAtStart;
    if (settingsSaveError.isNotEmpty())
        lines.add("Changes to your settings (favourites, recent presets) could not be saved: " + settingsSaveError +
                  " (" + homefolders::shown(GlobalSettings::defaultLocations().settingsFile.getFullPathName()) +
                  " is left as it was)");
    const auto text = lines.joinIntoString("\n");
    if (text == filesNotice.getText() && filesNotice.isVisible() == (lines.size() > 0))
        return;
    filesNotice.setText(text);
    filesNotice.setVisible(lines.size() > 0);
    if (auto* content = getContentComponent())
        setContentComponentSize(content->getWidth(), content->getHeight());
    else
        resized();
}

juce::String StandaloneAppWindow::presetsProblem(juce::int64 bytes) const {
    auto* fileSystem = processor != nullptr ? processor->getFileSystem() : nullptr;
    if (fileSystem == nullptr)
        return "there is no presets folder";
    const auto path = fileSystem->getFolder("Presets");
    const auto folder = filesystem::toFile(path.isNotEmpty() ? path : fileSystem->folderPath("Presets"));
    if (const auto problem = homefolders::checkFolder(folder, homefolders::roomFor(bytes)))
        return homefolders::describe(problem);
    return path.isEmpty() ? "the presets folder " + homefolders::shown(folder.getFullPathName()) + " cannot be made"
                          : juce::String();
}

bool StandaloneAppWindow::keepSoundAtUnattendedQuit() {
    if (keptAtQuit)
        return true;
    keptAtQuit = true;
    const auto why = saveLastState();
    if (why.isEmpty())
        return true;
    std::fprintf(stderr, "lyrant: your sound was not kept for the next start: %s (%s).\n", why.toRawUTF8(),
                 logging::escapeControlCharacters(lastStateFile().getFullPathName()).toRawUTF8());
    return false;
}

bool StandaloneAppWindow::keepAfterDisplayLost() {
    quitting = true;
    if (processor != nullptr)
        if (auto* store = dynamic_cast<GlobalSettings::Store*>(processor->getSettings()))
            store->saveIfNeeded();
    return keepSoundAtUnattendedQuit();
}

juce::File StandaloneAppWindow::lastStateFile() {
    // Made on the bytes: the framework cuts a path that is not UTF-8 (a home
    // named in Latin-1) at the wrong place ("Orvane/L/rant.x-standalone.state").
    auto path = GlobalSettings::defaultLocations().settingsFile.getFullPathName().toStdString();
    const auto dot = path.rfind('.');
    const auto slash = path.rfind('/');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        path.resize(dot);
    path += "-standalone.state";
    return juce::File(utf8::fromRawBytes(path.data(), path.size()));
}

namespace {
// Moves an unreadable file to the first free "<name>.damaged",
// "<name>.damaged-2", ...; the new name, or an empty file when it could not
// be moved.
juce::File setAside(const juce::File& file) {
    for (int n = 1; n <= 1000; ++n) {
        const auto copy = file.getSiblingFile(file.getFileName() + ".damaged" +
                                              (n == 1 ? juce::String() : "-" + juce::String(n)));
        if (filesystem::renameNoReplace(file, copy))
            return copy;
        if (errno != EEXIST)
            break;
    }
    return {};
}
} // namespace

void StandaloneAppWindow::restoreLastState() {
    auto* logger = processor->getLogger();
    const auto file = lastStateFile();
    juce::MemoryBlock bytes;
    const auto read = filesystem::readRegularFile(file, maxLastStateSize, bytes);
    // The first start: the default preset stays.
    if (read == filesystem::ReadResult::missing && !filesystem::isPresent(file))
        return;
    juce::String why;
    if (read != filesystem::ReadResult::ok)
        why = read == filesystem::ReadResult::missing ? juce::String("it is a symbolic link to nothing")
                                                      : filesystem::describe(read);
    else
        why = processor->applyCheckedState(bytes.getData(), static_cast<int>(bytes.getSize()));
    if (why.isEmpty()) {
        if (logger != nullptr)
            logger->log("Last state restored from " + file.getFullPathName());
        return;
    }
    // An unreadable state is kept aside, never overwritten; the default
    // preset applies.
    const auto copy = setAside(file);
    if (copy == juce::File())
        mayWriteLastState = false;
    if (logger != nullptr)
        logger->log("Last state " + file.getFullPathName() + " cannot be read (" + why + "): " +
                    (copy == juce::File() ? juce::String("it could not be set aside and is not replaced at quit")
                                          : "set aside as " + copy.getFullPathName()) +
                    ", starting with the default preset");
}

juce::String StandaloneAppWindow::saveLastState() {
    if (processor == nullptr)
        return {};
    const auto file = lastStateFile();
    juce::String why;
    if (!mayWriteLastState) {
        why = "the unreadable state stored there could not be set aside";
    } else {
        juce::MemoryBlock state;
        // A preset or partset the open browser previews is no choice yet:
        // the sound from before the browser opened, which its Cancel brings
        // back, is kept (the preview used to replace an unsaved edit).
        auto* editor = dynamic_cast<EditorBase*>(processor->getActiveEditor());
        if (editor != nullptr && editor->isPreviewing()) {
            if (auto* logger = processor->getLogger(); processor->writeStateBeforePreview(state) && logger != nullptr)
                logger->log("A browser previews a preset: keeping the sound from before it opened "
                            "(what its Cancel brings back)");
        } else {
            processor->getStateInformation(state);
        }
        const auto size = static_cast<juce::int64>(state.getSize());
        if (size == 0)
            why = "the sound could not be captured";
        else if (size > maxLastStateSize)
            why = "it is too large to be read again (" + presets::sizeAgainstLimit(size, maxLastStateSize) + ")";
        else if (state == lastWrittenState && filesystem::isPresent(file))
            return {};  // kept already when the quit was asked
        else if (const auto problem = homefolders::checkFileFolder(file);
                 problem && problem.reason == homefolders::notUtf8)
            // The framework would cut such a path at the wrong place.
            why = homefolders::describe(problem);
        else if (const auto folder = file.getParentDirectory().createDirectory(); folder.failed())
            why = "its folder cannot be made" +
                  (problem ? " (" + homefolders::describe(problem) + ")" : juce::String());
        else if (const auto written = filesystem::writeFileAtomically(file, state.getData(), state.getSize());
                 !written)
            why = written.describe();
        if (why.isEmpty()) {
            lastWrittenState = std::move(state);
            if (auto* logger = processor->getLogger())
                logger->log("Last state saved to " + file.getFullPathName());
            return {};
        }
    }
    // The previous state stays whole: the write replaces it only once complete.
    if (auto* logger = processor->getLogger())
        logger->log("Last state could not be saved to " + file.getFullPathName() + " (" + why +
                    "): the file is left as it was");
    return why;
}

void StandaloneAppWindow::startLeftoverSweep() {
    // Interrupted writes leave their temporary files behind (up to the size
    // of a kept sound each); the plug-ins share the presets folders and the
    // settings folder, and a file a writer still holds is never taken.
    std::vector<std::pair<juce::File, bool>> folders{
        {lastStateFile().getParentDirectory(), false},
        {logging::LogFile::defaultLocation().getParentDirectory(), false}};
    if (auto* files = processor->getFileSystem())
        for (const char* sub : {"Presets", "Partsets"})
            if (const auto path = files->findFolder(sub); path.isNotEmpty())
                folders.emplace_back(filesystem::toFile(path), true);
    const auto* logger = processor->getLogger();
    leftoverSweep = std::thread([this, folders = std::move(folders), logger] {
        filesystem::LeftoverSweep total;
        for (const auto& [folder, recursive] : folders) {
            const auto swept = filesystem::removeLeftoverTemporaries(folder, recursive, &stopLeftoverSweep);
            total.removed += swept.removed;
            total.bytes += swept.bytes;
        }
        if (total.removed > 0 && logger != nullptr)
            logger->log("Removed " + juce::String(total.removed) + " temporary file" +
                        (total.removed == 1 ? "" : "s") + " (" +
                        juce::String(static_cast<double>(total.bytes) / (1024.0 * 1024.0), 1) +
                        " MB) that interrupted writes had left");
    });
}

void StandaloneAppWindow::focusGained(FocusChangeType cause) {
    juce::DocumentWindow::focusGained(cause);
    auto* content = getContentComponent();
    if (content != nullptr && content->isShowing() && !content->isCurrentlyBlockedByAnotherModalComponent())
        content->grabKeyboardFocus();
}

void StandaloneAppWindow::childBoundsChanged(juce::Component* child) {
    juce::DocumentWindow::childBoundsChanged(child);
    keepInsideWorkArea();
}

void StandaloneAppWindow::keepInsideWorkArea() {
    // An editor scale that made the window larger than the work area (one
    // stored on a larger screen, or before the notice line was counted)
    // shrinks to the largest that fits.
    if (auto* editor = dynamic_cast<EditorBase*>(getContentComponent()))
        if (editor->getScale() > editor->getMaxScale())
            editor->setScale(editor->getScale());
    // A window grown by zooming, or put back where a larger screen had it,
    // is moved back inside the work area of the screen it is on, frame
    // included (its top-left corner first when it is larger than the area).
    // Before a window manager reports the frame, the window asks for the
    // frame's corner and only the window itself is counted; once the frame
    // is reported (moved()) the place is checked again with it, so a window
    // restored near the bottom keeps its footer on screen. A typical frame
    // counted in advance (larger than openbox's) moved windows that were
    // wholly inside, frame included, at every start.
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect(getScreenBounds());
    // No work area known (for a moment while the window manager sets it up):
    // a clamp to it would put the window in the screen's corner.
    if (display == nullptr || display->userArea.isEmpty())
        return;
    const auto reported = editor::reportedFrame(this);
    const auto frame = reported ? *reported : juce::BorderSize<int>();
    // While the start places the window, the corner it asked for: what is
    // read back then may be a window manager's half-done work. A window this
    // moved goes back to the user's place once it fits there again (zoomed
    // back to its size).
    const auto corner = placing ? *placing : pulledIn && userPlace ? *userPlace : framePosition();
    const auto bounds = getScreenBounds();
    const juce::Rectangle<int> outer(corner.x, corner.y, bounds.getWidth() + frame.getLeftAndRight(),
                                     bounds.getHeight() + frame.getTopAndBottom());
    const auto area = display->userArea;
    const auto x = std::max(std::min(outer.getX(), area.getRight() - outer.getWidth()), area.getX());
    const auto y = std::max(std::min(outer.getY(), area.getBottom() - outer.getHeight()), area.getY());
    if (placing) {
        // Moved only where the asked corner does not fit; that move is asked
        // again while the start lasts (one asked while a window manager
        // frames the window can be lost).
        if (x != corner.x || y != corner.y) {
            placing = juce::Point<int>(x, y);
            placingMoved = true;
        }
        const auto wanted = reported ? juce::Point<int>(x + frame.getLeft(), y + frame.getTop()) : juce::Point<int>(x, y);
        if (placingMoved && getScreenPosition() != wanted)
            setTopLeftPosition(wanted);
        return;
    }
    if (x != corner.x || y != corner.y)
        pulledIn = userPlace.has_value();
    else if (userPlace && corner == *userPlace)
        pulledIn = false;
    if (juce::Point<int>(x, y) == framePosition())
        return;
    // The program's own move: not a place the user gave.
    settleOwnChange();
    const juce::ScopedValueSetter<bool> own(movingItself, true);
    if (reported)
        setTopLeftPosition(x + frame.getLeft(), y + frame.getTop());
    else
        setTopLeftPosition(x, y);
}
