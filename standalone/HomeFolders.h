// Whether the folders the program writes in (settings, log, kept sound,
// presets) can be written by this user, and why not, in words for the line
// under the editor, stderr and the log. A home folder the user may not write
// (chmod 555) or whose name is not UTF-8 used to leave every write failing
// without a word, and a full disk had the close question advise a preset
// that could not be saved. Paths are judged on their bytes; nothing is
// created here.
#pragma once

#include <juce_core/juce_core.h>

#include <functional>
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

// What a file of `bytes` takes on the disk of `folder` while it is written
// beside the file it replaces: its size in whole blocks, and a block more
// for the folder's entry. `bytes` < 0: a small file (a few KB).
juce::int64 roomFor(juce::int64 bytes);

// `bytesNeeded` > 0: the disk must have that much room left for this user
// (otherwise the folder "is on a full disk (N KB free)").
Problem checkFolder(const juce::File& folder, juce::int64 bytesNeeded = 0);
// The folder that holds `file`; appended: the file is written in place (the
// log), so it must be writable itself when it exists.
Problem checkFileFolder(const juce::File& file, bool appended = false, juce::int64 bytesNeeded = 0);

// Replaces what the disks report as free (tests; null: the disks' own answer).
void setFreeSpaceForTesting(std::function<juce::int64(const juce::File& folder)> freeBytes);

// A path as a person reads it: the home folder as "~" (when its name is
// UTF-8), bytes that are not UTF-8 as \xNN.
juce::String shown(const juce::String& path);

// "<folder> <reason>", the folder shown.
juce::String describe(const Problem& problem);

// One thing the program keeps ("the settings") and why it cannot.
struct Unwritable {
    juce::String what;
    Problem problem;
};

// The lines that say what cannot be saved, those with the same cause joined:
// "Your settings, log and sound cannot be saved: ~/.config is read-only for you".
juce::StringArray summarise(const std::vector<Unwritable>& list);

} // namespace homefolders
