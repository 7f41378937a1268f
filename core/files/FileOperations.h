// File operations of the preset browser that must never lose what the user
// had: renaming without replacing, moving and copying presets between
// folders, writing a program taken out of a bank to a file of its own, and
// deleting a user folder.
//
// - renameNoReplace never deletes an existing target: the kernel refuses
//   the rename when the target exists (renameat2 with RENAME_NOREPLACE);
//   where the file system does not know the flag, a file is linked to its
//   new name and then unlinked from the old one, and a folder takes the
//   place of an empty folder created exclusively for it.
// - transferFile moves or copies one preset file. The same file under two
//   names (linked folders) is left alone. On one file system a move is one
//   rename; otherwise the data goes to a temporary file in the target
//   folder, which is renamed over the target once complete, and only then is
//   the source removed. On any failure the source and an existing target
//   stay as they were.
// - ProgramExport writes a program's XML into a new file in the target
//   folder, created exclusively under a temporary name; the file is removed
//   when the export object goes, unless it was moved to its final name.
// - removeFolderInside deletes a folder and what the browser listed in it,
//   only when the folder (not a link) lies strictly inside the library root;
//   links inside are removed, never followed, and whatever the browser never
//   listed stays, with the folders that hold it.
// - removeLinkInside removes a link to a folder that lies in the library (a
//   folder of the tree that is a link, perhaps to one outside the library):
//   the link goes, what it leads to is never touched.
//
// Any thread, but the browser calls them on the message thread.
#pragma once

#include "core/files/CheckedWrite.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <set>

namespace filesystem {

// False when to exists (errno EEXIST) or the rename fails otherwise.
bool renameNoReplace(const juce::File& from, const juce::File& to);

enum class TransferResult { done, sameFile, targetExists, failed };
// move: the source goes once the target is complete. overwrite: an existing
// target is replaced (atomically); otherwise it is reported and untouched.
TransferResult transferFile(const juce::File& source, const juce::File& target, bool move, bool overwrite);

// A name from file content made usable as a file name: "/", "\", "," and
// control characters become "_", surrounding blanks and leading dots go, at
// most 120 characters; "Preset" when nothing is left.
juce::String sanitiseFileName(const juce::String& name);

class ProgramExport {
public:
    // Creates a temporary file in folder exclusively and writes the text;
    // isValid() tells whether that worked.
    ProgramExport(const juce::File& folder, const juce::String& name, const juce::String& xmlText);
    ~ProgramExport();
    ProgramExport(const ProgramExport&) = delete;
    ProgramExport& operator=(const ProgramExport&) = delete;

    bool isValid() const { return valid; }
    // The temporary file holding the program.
    juce::File getFile() const { return file; }
    // The file name the program is to take: the sanitised name + ".xml".
    juce::String getFinalName() const { return finalName; }
    // Renames the temporary file to <folder>/<final name>; see transferFile.
    TransferResult moveToFinalName(bool overwrite);

private:
    HeldTemporaryFile held;  // keeps the file from the removal of leftovers
    juce::File file;
    juce::String finalName;
    bool valid = false;
    bool moved = false;
};

// What a folder deletion did. Paths are relative to the folder's parent
// ("Good/Sub\xe9"), their bytes as found (they may not be UTF-8).
struct FolderRemoval {
    bool refused = false;      // not a real folder strictly inside root: nothing touched
    bool removed = false;      // the folder is gone
    juce::StringArray kept;    // never listed, so left in place
    juce::StringArray failed;  // listed, but could not be deleted
    int deleted = 0;           // files, links and folders removed
};

// The names of the files the browser lists in the folder at `relative` below
// the deleted folder ("" for the folder itself, "/A/B" below it).
using ListedFiles = std::function<std::set<juce::String>(const juce::String& relative)>;

// Deletes what the browser lists in folder, when folder is a real folder
// strictly inside root (refused otherwise, nothing deleted): the sub-folders
// whose names are UTF-8 (hidden ones too, the tree shows them) are walked,
// links are removed as links (one to a folder as the tree lists it, one to
// a file when listedFiles names it), a file goes when listedFiles names it.
// Everything else stays and is named in `kept`: a name that is not UTF-8 or
// of dots alone (the tree shows neither),
// hidden and other files that are not listed presets, devices and the like.
// Only emptied folders are removed (never a whole tree at once), so nothing
// that appears meanwhile goes unseen; a folder that still holds something
// stays.
FolderRemoval removeFolderInside(const juce::File& root, const juce::File& folder, const ListedFiles& listedFiles);

// What a link removal did: removed, or why not (with the system's error
// for a failed unlink), and where the link led.
struct LinkRemoval {
    bool removed = false;
    juce::String why;     // empty when removed
    juce::String target;  // the link's text, as read
};

// Removes link itself when it is a symbolic link whose folder lies inside
// root (root itself included, resolved as the library is); never follows
// it. Refused, nothing touched, for anything else.
LinkRemoval removeLinkInside(const juce::File& root, const juce::File& link);

} // namespace filesystem
