// The standalone main window in-process, on an X server of its own: the
// editor as content, the notice while no audio device is open, the window
// position kept in the settings, and quitting with a dialog open.
#include "tests/support/TempHome.h"
#include "core/files/CheckedWrite.h"
#include "core/files/LogFile.h"
#include "core/files/SettingsFile.h"
#include "core/midi/MidiPrograms.h"
#include "core/plugin/PluginCore.h"
#include "core/presets/DocumentState.h"
#include "ensemble/PluginProcess.h"
#include "core/commands/UICommandHandler.h"
#include "editor/EditorBase.h"
#include "editor/EditorScale.h"
#include "editor/ModalDialogs.h"
#include "editor/Preferences.h"
#include "standalone/AudioDeviceSelector.h"
#include "standalone/HomeFolders.h"
#include "browser/panes/BrowserPage.h"
#include "standalone/Player.h"
#include "standalone/StandaloneAppWindow.h"
#include "standalone/StandaloneApp.h"
#include "toolkit/base/Alerts.h"
#include "toolkit/buttons/PlainButtons.h"

#include <gtest/gtest.h>
#include "tests/editor/DialogTestSupport.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/RenderFile.h"
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <vector>
#include <memory>
#include <string>
#include <thread>

#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

// Last: Xlib's macros would clash with the headers above.
#include "tests/support/GuiTestMain.h"
#include <X11/Xatom.h>
#include <X11/Xutil.h>
// Xlib's event name would hide the framework's key class.
#undef KeyPress

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() {
    return new ensemble::PluginProcess(ensemble::Configuration::Effect);
}

namespace {

bool pumpUntil(const std::function<bool()>& done, int timeoutMs) {
    return test_support::pumpMessagesUntil(done, timeoutMs);
}

void pumpFor(int ms) {
    pumpUntil([] { return false; }, ms);
}

juce::String logText() {
    return logging::LogFile::defaultLocation().loadFileAsString();
}

std::unique_ptr<StandaloneAppWindow> openWindow() {
    auto window = std::make_unique<StandaloneAppWindow>("Lyrant", juce::Colour(0xffc0c0c0));
    window->setVisible(true);
    pumpFor(200);
    return window;
}

TEST(OnScreenWindow, ShowsTheEditorAndSaysWhenNoAudioDeviceIsOpen) {
    auto window = openWindow();
    EXPECT_EQ(StandaloneAppWindow::instance, window.get());
    ASSERT_NE(window->getProcessor(), nullptr);
    EXPECT_EQ(window->getProcessor()->wrapperType, juce::AudioProcessor::wrapperType_Standalone);
    EXPECT_EQ(Player::instance, window->getPlayer());
    EXPECT_EQ(TempoPlayer::getCurrent(), window->getPlayer());

    auto* editor = dynamic_cast<juce::AudioProcessorEditor*>(window->getContentComponent());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(window->getProcessor()->getActiveEditor(), editor);
    EXPECT_TRUE(editor->isShowing());
    EXPECT_EQ(window->getWidth(), editor->getWidth());

    if (window->getDeviceManager().getCurrentAudioDevice() == nullptr) {
        EXPECT_TRUE(window->getNoDeviceNotice().startsWith("No audio device is open"));
        EXPECT_GT(window->getHeight(), editor->getHeight()) << "the notice sits under the editor";
        EXPECT_TRUE(logText().contains("No audio device is open"));
    } else {
        EXPECT_TRUE(window->getNoDeviceNotice().isEmpty());
        EXPECT_EQ(window->getHeight(), editor->getHeight());
    }

    window.reset();
    EXPECT_EQ(StandaloneAppWindow::instance, nullptr);
    EXPECT_EQ(Player::instance, nullptr);
    EXPECT_EQ(TempoPlayer::getCurrent(), nullptr);
}

// The presets folder that --help and the README name exists from the first
// start on.
TEST(OnScreenWindow, MakesThePresetsFolderAtStart) {
    const auto folder = juce::File(juce::SystemStats::getEnvironmentVariable("XDG_DATA_HOME", {}))
                            .getChildFile("Orvane/Lyrant/Presets");
    folder.deleteRecursively();
    auto window = openWindow();
    EXPECT_TRUE(folder.isDirectory()) << folder.getFullPathName();
}

// The key bindings work from the start: the editor gets the keyboard focus
// once the window is on screen (no window manager runs here), and again when
// a window manager gives the focus to the window itself (it used to keep it,
// and the shortcuts did nothing until a click in the editor).
TEST(OnScreenWindow, TheEditorHasTheKeyboardFocusFromTheStart) {
    auto window = openWindow();
    auto* editor = window->getContentComponent();
    ASSERT_NE(editor, nullptr);
    // The editor itself: a header button focused instead would answer Return.
    EXPECT_TRUE(pumpUntil([editor] { return juce::Component::getCurrentlyFocusedComponent() == editor; }, 5000));
    window->grabKeyboardFocus();
    EXPECT_EQ(juce::Component::getCurrentlyFocusedComponent(), editor);
}

TEST(OnScreenWindow, KeepsItsPositionAcrossARestart) {
    {
        auto window = openWindow();
        window->setTopLeftPosition(150, 90);
        pumpFor(200);
        auto* settings = window->getProcessor()->getSettings();
        ASSERT_NE(settings, nullptr);
        EXPECT_EQ(GlobalSettings::getWindowPosition(settings), juce::Point<int>(150, 90));
        EXPECT_FALSE(GlobalSettings::getFullScreen(settings));
    }
    auto window = openWindow();
    EXPECT_EQ(window->getScreenPosition(), juce::Point<int>(150, 90));
}

// Pixels of one colour that the X server shows inside a rectangle of the
// screen (read back through a connection of its own).
int countScreenPixels(juce::Rectangle<int> area, juce::Colour colour);

// Without a window manager: a popup closed over the window (a menu, the About
// box) leaves nothing behind; the window repaints without waiting for the
// mouse to move over it. (Declared before the quitting tests: after a quit
// request, measured, this process no longer shows a new popup.)
TEST(OnScreenWindow, RepaintsWhereAClosedPopupWas) {
    auto window = openWindow();
    pumpFor(300);
    const auto colour = juce::Colour(0xffff00ff);
    const auto area = window->getScreenBounds().withSizeKeepingCentre(200, 150);
    {
        juce::Component popup;
        popup.setOpaque(true);
        popup.setAlwaysOnTop(true);
        popup.setBounds(area);
        popup.addToDesktop(juce::ComponentPeer::windowIsTemporary);
        popup.setVisible(true);
        struct Paint : juce::Component {
            juce::Colour c;
            void paint(juce::Graphics& g) override { g.fillAll(c); }
        } paint;
        paint.c = colour;
        paint.setBounds(popup.getLocalBounds());
        popup.addAndMakeVisible(paint);
        ASSERT_TRUE(pumpUntil([&] { return countScreenPixels(area, colour) > 1000; }, 3000));
    }
    pumpUntil([&] { return countScreenPixels(area, colour) == 0; }, 1500);
    EXPECT_EQ(countScreenPixels(area, colour), 0) << "the closed popup is still on screen";
}

// The sound cannot be kept: the close button's question advises saving it
// as a preset only where a preset can be saved; with no usable presets folder
// (here a file has its name) or one on a full disk it says that quitting
// loses the sound (it used to advise a save that then failed). Stay keeps
// the program running.
TEST(OnScreenWindow, TheCloseQuestionAdvisesOnlyWhatCanWork) {
    const auto state = StandaloneAppWindow::lastStateFile();
    filesystem::setWriteFaultForTesting([state](filesystem::WriteStep step, const juce::File& target) {
        return step == filesystem::WriteStep::create && target == state ? EROFS : 0;
    });
    const auto presets = juce::File(juce::SystemStats::getEnvironmentVariable("XDG_DATA_HOME", {}))
                             .getChildFile("Orvane/Lyrant/Presets");
    auto* previous = &juce::LookAndFeel::getDefaultLookAndFeel();
    dialog_test::RecordingLookAndFeel lookAndFeel;
    enum class Presets { usable, notAFolder, onAFullDisk };
    for (const auto presetsCase : {Presets::usable, Presets::onAFullDisk, Presets::notAFolder}) {
        const bool presetsUsable = presetsCase == Presets::usable;
        SCOPED_TRACE(static_cast<int>(presetsCase));
        if (presetsCase == Presets::notAFolder) {
            presets.deleteRecursively();
            ASSERT_TRUE(presets.replaceWithText("not a folder"));
        }
        // 3 KB left on the presets' disk: less than a preset takes.
        homefolders::setFreeSpaceForTesting([presets, presetsCase](const juce::File& folder) -> juce::int64 {
            return presetsCase == Presets::onAFullDisk && folder == presets ? 3 * 1024 : -1;
        });
        auto window = openWindow();
        if (presetsCase == Presets::notAFolder) {
            // The line under the editor, in both colour schemes.
            auto* editor = dynamic_cast<EditorBase*>(window->getContentComponent());
            ASSERT_NE(editor, nullptr);
            for (const auto& scheme : {juce::String("Light"), juce::String("Dark")}) {
                editor->getColourSchemes().selectScheme(scheme);
                pumpFor(100);
                test_support::savePng(window->createComponentSnapshot(window->getLocalBounds(), true, 1.0f),
                                      juce::File(LYRANT_STANDALONE_RENDER_DIR), "files-notice-" + scheme);
            }
        }
        // The alerts' messages are recorded.
        juce::LookAndFeel::setDefaultLookAndFeel(&lookAndFeel);
        dialog_test::recorder() = &lookAndFeel;
        // The line under the editor names the presets, and only then.
        EXPECT_EQ(window->getFilesNotice().contains("presets"), !presetsUsable) << window->getFilesNotice();
        window->getProcessor()->setParameter(1, presetsUsable ? 0.2f : 0.3f);
        window->closeButtonPressed();
        auto* alert = dialog_test::openAlert();
        ASSERT_NE(alert, nullptr);
        const auto message = dialog_test::messageOf(alert);
        EXPECT_EQ(message.contains("Stay to save it as a preset"), presetsUsable) << message;
        EXPECT_EQ(message.contains("If you quit now, this sound is lost"), !presetsUsable) << message;
        if (presetsCase == Presets::onAFullDisk) {
            EXPECT_TRUE(message.contains("is on a full disk (3 KB free)")) << message;
            for (const auto& scheme : {juce::String("Light"), juce::String("Dark")}) {
                dynamic_cast<EditorBase*>(window->getContentComponent())->getColourSchemes().selectScheme(scheme);
                pumpFor(100);
                test_support::savePng(alert->createComponentSnapshot(alert->getLocalBounds(), true, 1.0f),
                                      juce::File(LYRANT_STANDALONE_RENDER_DIR), "close-question-full-disk-" + scheme);
            }
        }
        dialog_test::answer(alert, "Stay");
        EXPECT_FALSE(juce::MessageManager::getInstance()->hasStopMessageBeenSent());
        dialog_test::recorder() = nullptr;
        juce::LookAndFeel::setDefaultLookAndFeel(previous);
    }
    filesystem::setWriteFaultForTesting({});
    homefolders::setFreeSpaceForTesting({});
    presets.deleteFile();
    ASSERT_TRUE(presets.createDirectory());
}

// A change to the settings that cannot be written (here the disk is full
// when the store saves) is said under the editor and on stderr, the old file
// staying whole; a later save that works takes the line back. A star made
// on a full disk used to be lost without a word.
TEST(OnScreenWindow, ASettingsChangeThatCannotBeWrittenIsSaid) {
    const auto settingsFile = GlobalSettings::defaultLocations().settingsFile;
    auto window = openWindow();
    auto* store = dynamic_cast<GlobalSettings::Store*>(window->getProcessor()->getSettings());
    ASSERT_NE(store, nullptr);
    ASSERT_TRUE(store->save());
    const auto before = settingsFile.loadFileAsString();
    EXPECT_EQ(window->getFilesNotice(), "");
    const auto height = window->getHeight();
    filesystem::setWriteFaultForTesting([settingsFile](filesystem::WriteStep step, const juce::File& target) {
        return step == filesystem::WriteStep::write && target == settingsFile ? ENOSPC : 0;
    });
    GlobalSettings::setFavourites(store, URLs("[User]/Starred.xml"));
    EXPECT_FALSE(store->saveIfNeeded());
    pumpFor(100);
    const auto notice = window->getFilesNotice();
    EXPECT_TRUE(notice.startsWith("Changes to your settings (favourites, recent presets) could not be saved: "
                                  "the disk is full")) << notice;
    EXPECT_GT(window->getHeight(), height) << "the line is shown under the editor";
    EXPECT_EQ(settingsFile.loadFileAsString(), before);
    if (auto* editor = dynamic_cast<EditorBase*>(window->getContentComponent()))
        for (const auto& scheme : {juce::String("Light"), juce::String("Dark")}) {
            editor->getColourSchemes().selectScheme(scheme);
            pumpFor(100);
            test_support::savePng(window->createComponentSnapshot(window->getLocalBounds(), true, 1.0f),
                                  juce::File(LYRANT_STANDALONE_RENDER_DIR), "settings-not-saved-" + scheme);
        }
    filesystem::setWriteFaultForTesting({});
    GlobalSettings::setFavourites(store, URLs("[User]/Starred.xml,[User]/Other.xml"));
    EXPECT_TRUE(store->saveIfNeeded());
    pumpFor(100);
    EXPECT_EQ(window->getFilesNotice(), "");
    EXPECT_EQ(window->getHeight(), height);
    EXPECT_TRUE(settingsFile.loadFileAsString().contains("Other.xml"));
}

// Every failed save of the settings is said on stderr, the favourites'
// delayed one too, and the first save that works (here of something else)
// clears the line, also when the disk was full at the start already: the
// start's entry for the settings used to silence the failures and stay
// until a restart.
TEST(OnScreenWindow, EachFailedSettingsSaveIsSaidAndALaterSaveClearsTheLine) {
    const auto settingsFile = GlobalSettings::defaultLocations().settingsFile;
    const auto folder = settingsFile.getParentDirectory();
    for (const bool fullAtStart : {false, true}) {
        SCOPED_TRACE(fullAtStart ? "full at the start" : "full later");
        std::atomic<bool> full{fullAtStart};
        filesystem::setWriteFaultForTesting([settingsFile, &full](filesystem::WriteStep step, const juce::File& target) {
            return full && step == filesystem::WriteStep::write && target == settingsFile ? ENOSPC : 0;
        });
        homefolders::setFreeSpaceForTesting([folder, &full](const juce::File& f) -> juce::int64 {
            return full && f == folder ? 0 : -1;
        });
        auto window = openWindow();
        auto* store = dynamic_cast<GlobalSettings::Store*>(window->getProcessor()->getSettings());
        ASSERT_NE(store, nullptr);
        EXPECT_EQ(window->getFilesNotice().contains("settings"), fullAtStart) << window->getFilesNotice();
        full = true;
        // Two stars a while apart, each written by the store's timer.
        for (const auto* favourites : {"[User]/Starred.xml", "[User]/Starred.xml,[User]/Second.xml"}) {
            testing::internal::CaptureStderr();
            GlobalSettings::setFavourites(store, URLs(favourites));
            pumpFor(3500);  // the store's delay is 3 s
            const auto said = testing::internal::GetCapturedStderr();
            EXPECT_NE(said.find("lyrant: a change to your settings could not be saved in " +
                                settingsFile.getFullPathName().toStdString() + " (the disk is full)"),
                      std::string::npos)
                << said;
            EXPECT_TRUE(window->getFilesNotice().contains("could not be saved: the disk is full"))
                << window->getFilesNotice();
        }
        // Space freed: a save of another setting (the window's place) works.
        full = false;
        testing::internal::CaptureStderr();
        GlobalSettings::setWindowPosition(store, {fullAtStart ? 124 : 123, 45});
        pumpUntil([store] { return !store->needsToBeSaved(); }, 6000);
        pumpFor(100);
        const auto said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("lyrant: your settings are saved in"), std::string::npos) << said;
        // (The start's word on the sound, kept in the same folder, stays.)
        EXPECT_FALSE(window->getFilesNotice().contains("settings")) << window->getFilesNotice();
        EXPECT_EQ(window->getFilesNotice().isEmpty(), !fullAtStart) << window->getFilesNotice();
        EXPECT_TRUE(settingsFile.loadFileAsString().contains("Second.xml"));
        window.reset();
    }
    filesystem::setWriteFaultForTesting({});
    homefolders::setFreeSpaceForTesting({});
}

// The line under the editor that says what cannot be saved wraps at words
// (cut anywhere, words and paths were split across its rows): here its path
// has words enough for three rows or more.
TEST(OnScreenWindow, TheLineOfWhatCannotBeSavedWrapsAtWords) {
    const auto before = juce::SystemStats::getEnvironmentVariable("XDG_DATA_HOME", {});
    juce::String words;
    for (int i = 0; i < 12; ++i)
        words << "/a folder named in words " << i;
    const auto data = juce::File(before + words);
    ASSERT_TRUE(data.getChildFile("Orvane/Lyrant").createDirectory());
    ASSERT_TRUE(data.getChildFile("Orvane/Lyrant/Presets").replaceWithText("not a folder"));
    ::setenv("XDG_DATA_HOME", data.getFullPathName().toRawUTF8(), 1);
    juce::StringArray rows;
    juce::String text;
    {
        auto window = openWindow();
        rows = window->getFilesNoticeRows();
        text = window->getFilesNotice();
    }
    ::setenv("XDG_DATA_HOME", before.toRawUTF8(), 1);
    juce::File(before).getChildFile("a folder named in words 0").deleteRecursively();
    EXPECT_EQ(rows.joinIntoString({}), text);
    EXPECT_GE(rows.size(), 3) << text;
    for (int i = 0; i + 1 < rows.size(); ++i)
        EXPECT_TRUE(rows[i].endsWithChar(' ') || rows[i].endsWithChar('\n'))
            << "row " << i << ": \"" << rows[i] << "\" then \"" << rows[i + 1] << "\"";
}

// The sound cannot be kept (here its folder is read-only): closing the
// window says so and lets the person stay, and the kept file stays as it was;
// a signal quits without asking, and the log says what was not kept.
// No key quits: Return and Escape answer "Stay" (Return used to answer
// "Yes" and quit) and "y" answers nothing; only the button quits, and a
// close after that asks nothing more.
// (Run in a process of its own, see CMakeLists.txt: it quits.)
TEST(OnScreenWindow, ClosingWhenTheSoundCannotBeKeptAsksFirst) {
    const auto file = StandaloneAppWindow::lastStateFile();
    file.deleteFile();
    { auto window = openWindow(); }
    juce::MemoryBlock kept;
    ASSERT_TRUE(file.loadFileAsData(kept));
    filesystem::setWriteFaultForTesting([file](filesystem::WriteStep step, const juce::File& target) {
        return step == filesystem::WriteStep::create && target == file ? EROFS : 0;
    });
    const juce::String notKept = "Last state could not be saved to " + file.getFullPathName() +
                                 " (the folder is on a read-only disk): the file is left as it was";
    {
        auto window = openWindow();
        window->getProcessor()->setParameter(1, 0.123f);
        auto* editor = dynamic_cast<EditorBase*>(window->getContentComponent());
        ASSERT_NE(editor, nullptr);
        const auto press = [](juce::AlertWindow* alert, const juce::KeyPress& key) {
            auto* peer = alert->getPeer();
            ASSERT_NE(peer, nullptr);
            peer->handleKeyPress(key);
            pumpFor(100);
        };
        int cancelled = 0;
        for (const auto& scheme : {juce::String("Light"), juce::String("Dark")}) {
            editor->getColourSchemes().selectScheme(scheme);
            window->closeButtonPressed();
            auto* alert = dialog_test::openAlert();
            ASSERT_NE(alert, nullptr);
            pumpFor(100);
            test_support::savePng(alert->createComponentSnapshot(alert->getLocalBounds(), true, 1.0f),
                                  juce::File(LYRANT_STANDALONE_RENDER_DIR), "sound-cannot-be-kept-" + scheme);
            EXPECT_TRUE(logText().contains(notKept));
            // A second close while the question is up asks nothing more.
            window->closeButtonPressed();
            pumpFor(50);
            EXPECT_EQ(dialog_test::modalOnDesktop<juce::AlertWindow>(), alert);
            press(alert, juce::KeyPress('y', juce::ModifierKeys(), 'y'));
            EXPECT_EQ(dialog_test::modalOnDesktop<juce::AlertWindow>(), alert) << "\"y\" answered";
            press(alert, juce::KeyPress(scheme == "Light" ? juce::KeyPress::returnKey : juce::KeyPress::escapeKey));
            EXPECT_TRUE(dialog_test::pumpUntil([] { return dialog_test::modalOnDesktop<juce::AlertWindow>() == nullptr; }));
            EXPECT_FALSE(juce::MessageManager::getInstance()->hasStopMessageBeenSent()) << "the person stays";
            int lines = 0;
            for (const auto& line : juce::StringArray::fromLines(logText()))
                lines += line.contains("Quit cancelled: the sound could not be kept") ? 1 : 0;
            EXPECT_EQ(lines, ++cancelled);
            EXPECT_TRUE(window->isShowing());
        }
        window->closeButtonPressed();
        dialog_test::answer(dialog_test::openAlert(), "Quit without keeping");
        EXPECT_TRUE(juce::MessageManager::getInstance()->hasStopMessageBeenSent());
        EXPECT_TRUE(logText().contains("Quitting without keeping the sound"));
        // The program is quitting: a close meanwhile asks nothing again.
        window->closeButtonPressed();
        EXPECT_EQ(dialog_test::modalOnDesktop<juce::AlertWindow>(), nullptr) << "asked again while quitting";
    }
    // A signal: no question, the failure logged.
    const int before = logText().length();
    {
        auto window = openWindow();
        window->getProcessor()->setParameter(1, 0.321f);
        window->tryToQuit(StandaloneAppWindow::QuitRequest::signal);
        pumpFor(100);
        EXPECT_EQ(dialog_test::modalOnDesktop<juce::AlertWindow>(), nullptr);
    }
    EXPECT_TRUE(logText().substring(before).contains(notKept));
    filesystem::setWriteFaultForTesting({});
    juce::MemoryBlock after;
    ASSERT_TRUE(file.loadFileAsData(after));
    EXPECT_TRUE(after == kept) << "the kept state changed";
}

// The processor's parameter values, the sound a state carries.
std::vector<float> parameterValues(PluginCore& core) {
    std::vector<float> values;
    for (int i = 0; i < core.getNumParameters(); ++i)
        values.push_back(core.getParameter(i));
    return values;
}

// The last state file and any copies set aside, gone: the next window is a
// first start.
void forgetLastState() {
    const auto file = StandaloneAppWindow::lastStateFile();
    file.deleteRecursively();
    for (const auto& copy : file.getParentDirectory().findChildFiles(juce::File::findFilesAndDirectories, false,
                                                                     file.getFileName() + ".damaged*"))
        copy.deleteRecursively();
}

// The parameter the tests turn, and a value for it that no preset starts with.
constexpr int turnedParameter = 1;
constexpr float turnedValue = 0.123f;

// Quitting while the preset browser previews a preset: the sound kept is
// the one its Cancel brings back (the unsaved edit and the MIDI program list
// in force), not the preview, which used to replace them. A preset OK'd just
// before the quit (the page still on show, its removal not yet run) is a
// choice: that one is kept, with its own list.
TEST(OnScreenWindow, QuittingWhileTheBrowserPreviewsKeepsTheSoundFromBefore) {
    const auto presets = juce::File(juce::SystemStats::getEnvironmentVariable("XDG_DATA_HOME", {}))
                             .getChildFile("Orvane/Lyrant/Presets");
    ASSERT_TRUE(presets.getChildFile("Previewed.xml")
                    .replaceWithText("<Program Version=\"6\" Application=\"Lyrant\" Name=\"Previewed\">"
                                     "<Parameters/><MIDIProgramChangeList Version=\"2\">"
                                     "<Link Index=\"5\" Name=\"Five\" Url=\"[Fact]/5\"/>"
                                     "</MIDIProgramChangeList></Program>"));
    const auto linked = [](StandaloneAppWindow& window) {
        juce::StringArray programs;
        if (auto* list = window.getProcessor()->getMidiPrograms())
            for (int p = 0; p < 128; ++p)
                if (list->has(p))
                    programs.add(juce::String(p) + " " + list->getUrl(p));
        return programs.joinIntoString(", ");
    };
    for (const bool okBeforeQuit : {false, true}) {
        SCOPED_TRACE(okBeforeQuit ? "OK'd" : "previewing");
        forgetLastState();
        std::vector<float> edited;
        std::vector<float> chosen;
        juce::String placeBefore;
        {
            auto window = openWindow();
            auto& core = *window->getProcessor();
            core.setParameter(turnedParameter, turnedValue);
            auto* programs = core.getMidiPrograms();
            ASSERT_NE(programs, nullptr);
            programs->set(0, "Three", "[Fact]/3");
            programs->set(6, "Seven", "[Fact]/7");
            programs->broadcast();
            pumpFor(100);
            edited = parameterValues(core);
            placeBefore = core.getDocumentState()->getAttributes().getUrl();
            auto* editor = dynamic_cast<EditorBase*>(window->getContentComponent());
            ASSERT_NE(editor, nullptr);
            ASSERT_TRUE(editor->openPresetManager(BrowserPage::browseMode, nullptr));
            editor->loadPreset("[User]/Previewed.xml", false);
            ASSERT_TRUE(pumpUntil([&] { return core.getProgramName(0) == "Previewed"; }, 5000));
            chosen = parameterValues(core);
            ASSERT_NE(chosen, edited);
            EXPECT_TRUE(editor->isPreviewing());
            // OK chooses the selected preset, then closes the page.
            if (okBeforeQuit) {
                editor->loadPreset("[User]/Previewed.xml", true);
                editor->presetManagerClosed(editor->getPresetManager(), true);
            }
        }
        auto window = openWindow();
        if (okBeforeQuit) {
            EXPECT_EQ(parameterValues(*window->getProcessor()), chosen);
            EXPECT_EQ(window->getProcessor()->getProgramName(0), "Previewed");
            EXPECT_EQ(linked(*window), "5 [Fact]/5");
        } else {
            EXPECT_EQ(linked(*window), "0 [Fact]/3, 6 [Fact]/7");
            EXPECT_EQ(parameterValues(*window->getProcessor()), edited);
            EXPECT_NE(window->getProcessor()->getProgramName(0), "Previewed");
            // Edited before the browser opened: marked so again.
            EXPECT_TRUE(window->getProcessor()->getDocumentModifiedFlag()->isModified());
            // The factory preset it came from keeps its place, as with any kept state.
            EXPECT_EQ(window->getProcessor()->getDocumentState()->getAttributes().getUrl(), placeBefore);
            EXPECT_TRUE(logText().contains("A browser previews a preset: keeping the sound from before it opened"));
        }
    }
    presets.getChildFile("Previewed.xml").deleteFile();
}

// An edit parked by A/B (the saved side on show) comes back with A/B after a
// restart, marked, as it would have before the quit; A/B then goes back to
// the saved side. The parked edit used to be lost at quit: the restarted
// program showed the preset unedited and A/B did nothing. (Before the tests
// that quit: the framework then posts no more messages, the name's mark
// among them.)
TEST(OnScreenWindow, KeepsAnEditParkedByABAcrossARestart) {
    const auto pressAB = [](StandaloneAppWindow& window) {
        auto* editor = dynamic_cast<EditorBase*>(window.getContentComponent());
        ASSERT_NE(editor, nullptr);
        cdsp::PushButton* ab = nullptr;
        for (auto* c : editor->getHeaderControls())
            if (c->getTitle() == "A/B")
                ab = dynamic_cast<cdsp::PushButton*>(c);
        ASSERT_NE(ab, nullptr);
        ab->clicked();
        pumpFor(100);
    };
    const auto nameShown = [](StandaloneAppWindow& window) {
        auto* editor = dynamic_cast<EditorBase*>(window.getContentComponent());
        return editor != nullptr ? editor->getProgramNameText() : juce::String();
    };
    forgetLastState();
    juce::String presetName;
    std::vector<float> saved, edited;
    {
        auto window = openWindow();
        auto& core = *window->getProcessor();
        presetName = core.getProgramName(0);
        saved = parameterValues(core);
        ASSERT_NE(core.getParameter(turnedParameter), turnedValue);
        core.setParameter(turnedParameter, turnedValue);
        pumpFor(100);
        edited = parameterValues(core);
        pressAB(*window);
        ASSERT_EQ(parameterValues(core), saved) << "A/B did not show the saved side";
        ASSERT_TRUE(pumpUntil([&] { return nameShown(*window) == presetName; }, 5000)) << nameShown(*window);
    }
    auto window = openWindow();
    auto& core = *window->getProcessor();
    EXPECT_EQ(parameterValues(core), saved);
    EXPECT_EQ(nameShown(*window), presetName);
    pressAB(*window);
    EXPECT_EQ(parameterValues(core), edited) << "A/B did not bring the parked edit back";
    EXPECT_TRUE(pumpUntil([&] { return nameShown(*window) == presetName + "*"; }, 5000))
        << nameShown(*window) << (core.getDocumentModifiedFlag()->isModified() ? " (marked)" : " (unmarked)");
    test_support::savePng(window->createComponentSnapshot(window->getLocalBounds(), true, 1.0f),
                          juce::File(LYRANT_STANDALONE_RENDER_DIR), "restart-ab-parked-edit");
    pressAB(*window);
    EXPECT_EQ(parameterValues(core), saved);
    EXPECT_TRUE(pumpUntil([&] { return nameShown(*window) == presetName; }, 5000)) << nameShown(*window);
}

// A dialog open when the user quits: its callback runs while the window, the
// editor and the processor still exist, and never after.
TEST(OnScreenWindow, QuittingWithADialogOpenEndsTheDialogFirst) {
    auto window = openWindow();
    int calls = 0;
    bool windowAliveInCallback = false;
    juce::String nameInCallback;

    auto* dialog = new juce::Component();
    dialog->setSize(200, 100);
    dialog->addToDesktop(juce::ComponentPeer::windowIsTemporary);
    dialog->setVisible(true);
    dialog->enterModalState(true, juce::ModalCallbackFunction::create([&](int) {
        ++calls;
        windowAliveInCallback = StandaloneAppWindow::instance != nullptr;
        if (auto* w = StandaloneAppWindow::instance)
            nameInCallback = w->getProcessor()->getName();
    }), true);
    juce::Component::SafePointer<juce::Component> watch(dialog);
    pumpFor(100);
    ASSERT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 1);

    window->closeButtonPressed();
    ASSERT_TRUE(pumpUntil([&] { return calls > 0; }, 5000));
    EXPECT_TRUE(windowAliveInCallback);
    EXPECT_EQ(nameInCallback, "Lyrant");
    EXPECT_EQ(watch.getComponent(), nullptr) << "the dialog was deleted";

    window.reset();
    pumpFor(100);
    EXPECT_EQ(calls, 1);
}

// Turn a knob, quit, start again: the sound (unsaved edits included) is back,
// not the default preset.
// The sound comes back with the header as it was: the preset's name, and "*"
// when the sound was edited (it once came back unmarked, so that New or an
// arrow then replaced the edited sound with nothing to warn).
TEST(OnScreenWindow, KeepsItsSoundAcrossARestart) {
    for (const bool edited : {true, false}) {
        SCOPED_TRACE(edited ? "edited" : "as the preset");
        forgetLastState();
        juce::String presetName;
        std::vector<float> kept;
        {
            auto window = openWindow();
            auto& core = *window->getProcessor();
            presetName = core.getProgramName(0);
            if (edited) {
                ASSERT_NE(core.getParameter(turnedParameter), turnedValue);
                core.setParameter(turnedParameter, turnedValue);
            }
            pumpFor(100);
            kept = parameterValues(core);
        }
        ASSERT_TRUE(StandaloneAppWindow::lastStateFile().existsAsFile());
        auto window = openWindow();
        EXPECT_EQ(parameterValues(*window->getProcessor()), kept);
        EXPECT_EQ(window->getProcessor()->getProgramName(0), presetName);
        EXPECT_TRUE(logText().contains("Last state restored from"));
        auto* editor = dynamic_cast<EditorBase*>(window->getContentComponent());
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->getProgramNameText(), presetName + (edited ? "*" : ""));
        test_support::savePng(window->createComponentSnapshot(window->getLocalBounds(), true, 1.0f),
                              juce::File(LYRANT_STANDALONE_RENDER_DIR), edited ? "restart-edited" : "restart-as-preset");
    }
}

// A stored state that cannot be read: the default preset applies, the log says
// so, and the stored copy is kept aside (never overwritten, earlier copies
// kept); the next quit stores a readable state again.
TEST(OnScreenWindow, AnUnreadableLastStateIsSetAsideAndTheDefaultPresetApplies) {
    forgetLastState();
    std::vector<float> defaults;
    juce::MemoryBlock chunk;
    {
        auto window = openWindow();
        defaults = parameterValues(*window->getProcessor());
        window->getProcessor()->setParameter(turnedParameter, turnedValue);
        window->getProcessor()->getStateInformation(chunk);
    }
    const auto file = StandaloneAppWindow::lastStateFile();
    const auto aside = file.getSiblingFile(file.getFileName() + ".damaged");
    const auto aside2 = file.getSiblingFile(file.getFileName() + ".damaged-2");
    const juce::String earlierCopy("an earlier damaged copy");
    juce::MemoryBlock bareProgram;
    writeStateChunk(*juce::parseXML("<Program Version=\"6\" Application=\"Lyrant\" Name=\"Bare\"/>"), bareProgram);

    struct Case {
        const char* what;
        juce::MemoryBlock bytes;
        bool folder;
    };
    const Case cases[] = {
        {"garbage", juce::MemoryBlock("not a state", 11), false},
        {"an empty file", {}, false},
        {"a truncated state", juce::MemoryBlock(chunk.getData(), chunk.getSize() / 2), false},
        {"a folder", {}, true},
        {"a Program without Parameters", bareProgram, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        forgetLastState();
        aside.replaceWithText(earlierCopy);
        if (c.folder)
            ASSERT_TRUE(file.createDirectory().wasOk());
        else if (c.bytes.isEmpty())
            ASSERT_TRUE(file.create().wasOk());
        else
            ASSERT_TRUE(file.replaceWithData(c.bytes.getData(), c.bytes.getSize()));
        {
            auto window = openWindow();
            EXPECT_EQ(parameterValues(*window->getProcessor()), defaults);
            EXPECT_TRUE(logText().contains("Last state " + file.getFullPathName() + " cannot be read"));
            EXPECT_EQ(aside.loadFileAsString(), earlierCopy);
            if (c.folder) {
                EXPECT_TRUE(aside2.isDirectory());
            } else {
                juce::MemoryBlock kept;
                EXPECT_TRUE(aside2.existsAsFile());
                aside2.loadFileAsData(kept);
                EXPECT_EQ(kept, c.bytes);
            }
        }
        juce::MemoryBlock saved;
        EXPECT_TRUE(file.loadFileAsData(saved));
        EXPECT_GT(saved.getSize(), 0u);
        auto window = openWindow();
        EXPECT_EQ(parameterValues(*window->getProcessor()), defaults) << "the stored state is readable again";
    }
    forgetLastState();
}

// A zoomed window, or one put back where a larger screen had it, stays inside
// the screen's work area.
TEST(OnScreenWindow, StaysInsideTheWorkArea) {
    auto window = openWindow();
    auto* editor = dynamic_cast<EditorBase*>(window->getContentComponent());
    ASSERT_NE(editor, nullptr);
    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    const auto inside = [&] {
        const auto b = window->getScreenBounds();
        // A window larger than the area keeps its top-left corner in it.
        return b.getX() >= area.getX() && b.getY() >= area.getY() &&
               (b.getRight() <= area.getRight() || b.getX() == area.getX()) &&
               (b.getBottom() <= area.getBottom() || b.getY() == area.getY());
    };
    editor->setScale(1.0);
    pumpFor(100);
    window->setTopLeftPosition(area.getRight() - window->getWidth() - 10, area.getBottom() - window->getHeight() - 10);
    pumpFor(100);
    const auto before = window->getScreenPosition();
    editor->setScale(1.5);
    pumpFor(200);
    EXPECT_GT(window->getWidth(), 0);
    EXPECT_TRUE(inside()) << window->getScreenBounds().toString() << " in " << area.toString();
    EXPECT_NE(window->getScreenPosition(), before) << "the grown window moved back";
    editor->setScale(1.0);
    pumpFor(100);

    // 200% and a stored scale far beyond the screen: the largest size that
    // fits, the whole window inside the area.
    const auto whollyInside = [&] { return area.contains(window->getScreenBounds()); };
    EditorBase::optionsMenuItemChosen(22, editor);
    pumpFor(200);
    EXPECT_TRUE(whollyInside()) << window->getScreenBounds().toString() << " in " << area.toString();
    EXPECT_DOUBLE_EQ(editor->getScale(), std::min(2.0, editor->getMaxScale()));
    auto* settings = window->getProcessor()->getSettings();
    settings->setValue("FxAppUiScale", "1e9");
    window.reset();
    window = openWindow();
    editor = dynamic_cast<EditorBase*>(window->getContentComponent());
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(whollyInside()) << window->getScreenBounds().toString() << " in " << area.toString();
    EXPECT_DOUBLE_EQ(editor->getScale(), editor->getMaxScale());
    EXPECT_LT(editor->getScale(), 4.0);
    editor->setScale(1.0);
    pumpFor(100);

    // Put back where a larger screen had it.
    settings = window->getProcessor()->getSettings();
    GlobalSettings::setWindowPosition(settings, {area.getRight() + 200, area.getBottom() + 100});
    if (auto* file = dynamic_cast<GlobalSettings::Store*>(settings))
        file->saveIfNeeded();
    window.reset();
    window = openWindow();
    EXPECT_TRUE(inside()) << window->getScreenBounds().toString() << " in " << area.toString();
}

} // namespace

// The preferences open on the Devices page; quitting with it open (the
// modal state cancelled, the window deleted before the framework's deferred
// deletion could run) closes the dialog while the device manager still
// exists. Run under AddressSanitizer this shows no use after free.
TEST(OnScreenWindow, QuittingOnTheDevicesPage) {
    auto window = openWindow();
    auto* editor = dynamic_cast<EditorBase*>(window->getContentComponent());
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(editor->handleCommand(commands::kPreferences, 0));
    auto* dialogWindow = dynamic_cast<SDFModalDialogWindow*>(editor->getPreferencesWindow());
    ASSERT_NE(dialogWindow, nullptr);
    auto* scaled = dynamic_cast<ScaledContentComponent*>(dialogWindow->getContentComponent());
    auto* dialog = dynamic_cast<PreferencesDialog*>(scaled->getContent());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->getTab(0).getTitle(), "Devices");
    EXPECT_EQ(dialog->getSelectedTab(), 0);
    auto* selector = dynamic_cast<sdf::AudioDeviceSelectorComponent*>(dialog->getCurrentPage());
    ASSERT_NE(selector, nullptr);
    // Also on a machine where nothing could be opened.
    EXPECT_NE(selector->getSettingsPanel(), nullptr);
    EXPECT_NE(selector->getMidiInputsList(), nullptr);
    pumpFor(300);
    {
        test_support::savePng(dialogWindow->createComponentSnapshot(dialogWindow->getLocalBounds(), true, 1.0f),
                              juce::File(LYRANT_STANDALONE_RENDER_DIR), "preferences-devices");
    }
    juce::Component::SafePointer<juce::Component> watch(dialogWindow);
    if (auto* modal = juce::ModalComponentManager::getInstanceWithoutCreating())
        modal->cancelAllModalComponents();
    window.reset();
    EXPECT_EQ(watch.getComponent(), nullptr);
    pumpFor(200);
}

namespace {
int countScreenPixels(juce::Rectangle<int> area, juce::Colour colour) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return -1;
    int count = 0;
    if (XImage* image = XGetImage(display, DefaultRootWindow(display), area.getX(), area.getY(),
                                  static_cast<unsigned>(area.getWidth()), static_cast<unsigned>(area.getHeight()),
                                  AllPlanes, ZPixmap)) {
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
                if ((XGetPixel(image, x, y) & 0xffffff) == (colour.getARGB() & 0xffffff))
                    ++count;
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return count;
}
} // namespace

// ---- under a busy window manager

namespace {

pid_t spawn(std::vector<std::string> words) {
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    return posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

// openbox on this test's display, stopped for 0.3 s each time it has taken
// a window into its frame, as a busy machine deschedules it, with a CPU hog
// on the core this (the message) thread is then held to.
class BusyWindowManager {
public:
    BusyWindowManager() {
        display = XOpenDisplay(nullptr);
        manager = spawn({"openbox", "--sm-disable"});
        if (display == nullptr || manager <= 0 || !test_support::pumpMessagesUntil([this] { return running(); }, 20000))
            return;
        XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
        XSync(display, False);
        watcher = std::thread([this] { stallFramings(); });
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        sched_getaffinity(0, sizeof(before), &before);
        pinned = sched_setaffinity(0, sizeof(one), &one) == 0;
        hog = spawn({"taskset", "-c", std::to_string(sched_getcpu()), "sh", "-c", "while :; do :; done"});
        started = hog > 0;
    }
    ~BusyWindowManager() {
        stop = true;
        if (watcher.joinable())
            watcher.join();
        for (const pid_t pid : {hog, manager})
            if (pid > 0) {
                kill(pid, SIGCONT);
                kill(pid, SIGTERM);
                waitpid(pid, nullptr, 0);
            }
        if (pinned)
            sched_setaffinity(0, sizeof(before), &before);
        if (display != nullptr)
            XCloseDisplay(display);
    }
    bool isBusy() const { return started; }
    int stalls() const { return stalled; }

private:
    bool running() const {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
        const bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW,
                                              &type, &format, &count, &after, &data) == Success &&
                           count == 1;
        if (data != nullptr)
            XFree(data);
        return found;
    }
    void stallFramings() {
        pollfd connection{ConnectionNumber(display), POLLIN, 0};
        while (!stop) {
            if (XPending(display) == 0) {
                poll(&connection, 1, 50);
                continue;
            }
            XEvent e;
            XNextEvent(display, &e);
            if (e.type == ReparentNotify && e.xreparent.parent != DefaultRootWindow(display)) {
                kill(manager, SIGSTOP);
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                kill(manager, SIGCONT);
                ++stalled;
            }
        }
    }

    Display* display = nullptr;
    pid_t manager = -1, hog = -1;
    std::thread watcher;
    std::atomic<bool> stop{false};
    std::atomic<int> stalled{0};
    cpu_set_t before{};
    bool pinned = false, started = false;
};

// A window's bounds as the X server has them, and whether a window manager
// has framed it and mapped it.
juce::Rectangle<int> serverBounds(const juce::Component& window, bool& framed) {
    framed = false;
    auto* peer = window.getPeer();
    Display* display = XOpenDisplay(nullptr);
    if (peer == nullptr || display == nullptr)
        return {};
    const auto handle = reinterpret_cast<Window>(peer->getNativeHandle());
    juce::Rectangle<int> bounds;
    XWindowAttributes attributes;
    Window child;
    int x = 0, y = 0;
    if (XGetWindowAttributes(display, handle, &attributes) &&
        XTranslateCoordinates(display, handle, DefaultRootWindow(display), 0, 0, &x, &y, &child)) {
        bounds = {x, y, attributes.width, attributes.height};
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
        framed = attributes.map_state == IsViewable &&
                 XGetWindowProperty(display, handle, extents, 0, 4, False, XA_CARDINAL, &type, &format, &count,
                                    &after, &data) == Success &&
                 count == 4;
        if (data != nullptr)
            XFree(data);
    }
    XCloseDisplay(display);
    return bounds;
}

// The screen's pixels in an area, read back through a connection of its own.
juce::Image screenImage(juce::Rectangle<int> area) {
    juce::Image image(juce::Image::RGB, area.getWidth(), area.getHeight(), true);
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return image;
    if (XImage* shot = XGetImage(display, DefaultRootWindow(display), area.getX(), area.getY(),
                                 static_cast<unsigned>(area.getWidth()), static_cast<unsigned>(area.getHeight()),
                                 AllPlanes, ZPixmap)) {
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
                image.setPixelAt(x, y, juce::Colour(static_cast<juce::uint32>(XGetPixel(shot, x, y) | 0xff000000)));
        XDestroyImage(shot);
    }
    XCloseDisplay(display);
    return image;
}

} // namespace

// With a CPU hog on the program's core and openbox stopped for a while each
// time it has taken a window into its frame: alerts and dialogs open where
// they were placed and as large as they were laid out, and the framework's
// view of them is the server's. Once in a while an alert opened at 0,0, or
// 85 pixels high without its buttons: the framework read the window's
// bounds while openbox was half-way through framing it (the frame still at
// the screen's corner, or a size asked for before the last) and sent what it
// read back at the window's first paint.
TEST(UnderABusyWindowManager, AlertsAndDialogsOpenWhereAndAsLargeAsPlaced) {
    BusyWindowManager manager;
    ASSERT_TRUE(manager.isBusy()) << "openbox, taskset and a display are needed";
    auto window = openWindow();
    ASSERT_TRUE(pumpUntil([&] { return editor::reportedFrame(window.get()).has_value(); }, 30000));
    pumpFor(1500);
    auto* owner = window->getContentComponent();
    const struct {
        const char* name;
        std::function<void()> show;
    } kinds[] = {
        {"message alert",
         [owner] {
             showMessageAlert(juce::MessageBoxIconType::WarningIcon, "Please specify a name for this preset", nullptr,
                              owner);
         }},
        {"question",
         [owner] {
             showSafeChoiceAlert(juce::MessageBoxIconType::WarningIcon,
                                 "The specified file already exists. Do you want to replace it?", "Cancel",
                                 "Replace", nullptr, owner);
         }},
        {"name dialog",
         [] {
             SDFModalDialogWindow::show("New Folder Name", new GenericNameDialog({}, nullptr, "Name"), 1.0, nullptr,
                                        true, 0);
         }},
    };
    for (const auto& kind : kinds)
        for (int trial = 0; trial < 8; ++trial) {
            SCOPED_TRACE(std::string(kind.name) + ", " + std::to_string(trial + 1) + ". time");
            kind.show();
            juce::Component::SafePointer<juce::Component> shown(juce::Component::getCurrentlyModalComponent());
            ASSERT_NE(shown.getComponent(), nullptr);
            // Laid out and placed; a window not yet framed asks for its
            // frame's corner to be there.
            const auto placed = shown->getScreenBounds();
            bool framed = false;
            ASSERT_TRUE(pumpUntil([&] { return shown != nullptr && (serverBounds(*shown, framed), framed); }, 30000));
            pumpFor(500);
            ASSERT_NE(shown.getComponent(), nullptr);
            const auto onScreen = serverBounds(*shown, framed);
            const auto frame = editor::reportedFrame(shown.getComponent()).value_or(juce::BorderSize<int>());
            EXPECT_EQ(onScreen.toString(), placed.translated(frame.getLeft(), frame.getTop()).toString());
            EXPECT_EQ(shown->getScreenBounds().toString(), onScreen.toString()) << "the framework's view of it";
            if (trial == 0)
                test_support::savePng(screenImage(window->getScreenBounds().expanded(40).getIntersection(
                                          {0, 0, 1600, 1000})),
                                      juce::File(LYRANT_STANDALONE_RENDER_DIR),
                                      juce::String("busy-openbox-") + juce::String(kind.name).replace(" ", "-"));
            shown->exitModalState(0);
            pumpFor(100);
        }
    EXPECT_GE(manager.stalls(), 24) << "openbox was not stopped at each framing";
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    TempHome home;
    installStandaloneHooks();
    return test_support::runGuiTests();
}
