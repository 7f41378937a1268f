// Whether the folders the program writes in (settings, log, kept sound,
// presets) can be written by this user, and why not, in words for the line
// under the editor, stderr and the log. A home folder the user may not write
// (chmod 555) or whose name is not UTF-8 used to leave every write failing
// without a word. Paths are judged on their bytes; nothing is created here.
#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace homefolders {

// The reason given for a folder whose name is not UTF-8.
inline constexpr const char* notUtf8 = "has a name that is not UTF-8";

// Why files cannot be written in a folder: the folder to blame (the folder
// itself, or the nearest existing one above it, where it would be made) and
// what is wrong with it ("is read-only for you"). Empty when it can be written.
struct Problem {
    juce::String folder;
    juce::String reason;
    explicit operator bool() const { return reason.isNotEmpty(); }
    bool operator==(const Problem& other) const { return folder == other.folder && reason == other.reason; }
};

Problem checkFolder(const juce::File& folder);
// The folder that holds `file`; appended: the file is written in place (the
// log), so it must be writable itself when it exists.
Problem checkFileFolder(const juce::File& file, bool appended = false);

// A path as a person reads it: the home folder as "~" (when its name is
// UTF-8), bytes that are not UTF-8 as \xNN (escaped false: left as they are,
// for the log, which escapes what it writes).
juce::String shown(const juce::String& path, bool escaped = true);

// "<folder> <reason>", the folder shown.
juce::String describe(const Problem& problem, bool escaped = true);

// One thing the program keeps ("the settings") and why it cannot.
struct Unwritable {
    juce::String what;
    Problem problem;
};

// The lines that say what cannot be saved, those with the same cause joined:
// "Your settings, log and sound cannot be saved: ~/.config is read-only for you".
juce::StringArray summarise(const std::vector<Unwritable>& list);

} // namespace homefolders
