// Commands fired by widgets, key bindings and menus of the editor.
#pragma once

namespace commands {
inline constexpr int kPreviousPreset = 1001;
inline constexpr int kNextPreset = 1002;
inline constexpr int kStartMidiLearn = 1005;
inline constexpr int kStopMidiLearn = 1006;
inline constexpr int kPreferences = 1007;
inline constexpr int kAbout = 1010;
inline constexpr int kManual = 1012;
inline constexpr int kMakerWebPage = 1014;
inline constexpr int kCompare = 1015;
inline constexpr int kPresetBrowser = 1016;
inline constexpr int kSave = 1017;
inline constexpr int kSaveAs = 1018;
inline constexpr int kProgramChangeList = 1019;
inline constexpr int kOpenPartset = 1020;
inline constexpr int kSavePartset = 1021;
} // namespace commands

class UICommandHandler {
public:
    virtual ~UICommandHandler() = default;

    // argument: 0 for plain buttons, the part number for partset commands.
    // Returns whether the command was handled.
    virtual bool handleCommand(int commandId, int argument) = 0;
};
