// The one way the product writes a file: every file it keeps (the
// settings, the standalone program's last state, presets, partsets, programs
// taken out of banks, copied presets, the log when it is cut back) is written
// here, so that a full disk, a read-only folder or an I/O error never leaves a
// truncated or empty file where a whole one was.
//
// A write goes to a new temporary file "<folder>/.lyrant-XXXXXX" beside its
// target (created exclusively: never an existing name or link), checks every
// write, syncs the file to the disk and checks the close; only then is the
// temporary file renamed over the target (or, without replacing, to a name
// that must not exist yet). On any failure the temporary file is removed and
// the target is left exactly as it was; WriteResult says which step failed and
// why.
//
// A writer holds an exclusive flock on its temporary file from its creation
// until it is renamed or removed (or until the handle it was released into
// goes). A process killed meanwhile leaves the file behind, unlocked:
// removeLeftoverTemporaries takes such leftovers away and never a file that
// a writer in any process (a plug-in in a host, another program) still holds.
//
// Tests inject failures at any step through setWriteFaultForTesting.
//
// Any thread but the audio thread (it allocates and blocks on the disk).
#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <functional>

namespace filesystem {

enum class WriteStep { create, write, sync, close, rename };

struct WriteResult {
    bool ok = true;
    WriteStep step = WriteStep::create;  // the step that failed
    int error = 0;                        // its errno

    explicit operator bool() const { return ok; }
    // Why the write failed, for a person and the log ("the disk is full",
    // "the folder is read-only", ...); empty when it did not.
    juce::String describe() const;
};

// A finished temporary file handed over by its writer: it stays locked
// against the removal of leftovers until the handle goes. The file itself
// stays: the holder renames or removes it (before the handle goes).
class HeldTemporaryFile {
public:
    HeldTemporaryFile() = default;
    HeldTemporaryFile(juce::File file, int lockDescriptor);
    ~HeldTemporaryFile();
    HeldTemporaryFile(HeldTemporaryFile&& other) noexcept;
    HeldTemporaryFile& operator=(HeldTemporaryFile&& other) noexcept;
    HeldTemporaryFile(const HeldTemporaryFile&) = delete;
    HeldTemporaryFile& operator=(const HeldTemporaryFile&) = delete;

    const juce::File& getFile() const { return file; }
    explicit operator bool() const { return file != juce::File(); }

private:
    juce::File file;
    int lock = -1;
};

// One file written under a temporary name beside its target. The temporary
// file goes when the writer does, unless it was renamed (commit) or handed
// over (release).
class CheckedFileWriter {
public:
    // mode: the new file's permissions; by default those of an existing
    // regular target (and its group, where allowed), else 0666 less the umask.
    explicit CheckedFileWriter(const juce::File& target, int mode = -1);
    ~CheckedFileWriter();
    CheckedFileWriter(const CheckedFileWriter&) = delete;
    CheckedFileWriter& operator=(const CheckedFileWriter&) = delete;

    // Appends all the bytes; false once any step has failed.
    bool write(const void* data, size_t size);
    // Syncs and closes the temporary file; false when that or any earlier
    // step failed.
    bool finish();
    // finish(), then renames the temporary file to the target: over it when
    // `replace`, else only when no file has the target's name (EEXIST).
    bool commit(bool replace = true);
    // After finish(): the temporary file is the caller's from now on, still
    // locked while the handle lives; an empty handle when finish() failed.
    HeldTemporaryFile release();

    const WriteResult& result() const { return outcome; }
    juce::File getTemporaryFile() const { return temporary; }

private:
    bool fail(WriteStep step, int error);

    juce::File target;
    juce::File temporary;
    int fd = -1;
    int lock = -1;  // holds the flock once fd is closed, until rename or removal
    bool finished = false;
    bool keep = false;
    WriteResult outcome;
};

// The bytes as the whole new content of the target, replaced only once they
// are safely on disk. A target that is a link to a regular file is written
// through: the file it names is replaced and the link stays.
WriteResult writeFileAtomically(const juce::File& target, const void* data, size_t size);
WriteResult writeFileAtomically(const juce::File& target, const juce::String& utf8Text);

// Leftovers of interrupted writes: regular files named as the writer names
// its temporary files (".lyrant-" and six letters or digits) in `folder`, and
// in the folders inside it when `recursive` (at most 32 levels; links are
// never followed, the folder itself may be one), that no writer holds (the
// flock can be taken at once). Removed as they are found; `stop` (when given)
// ends the walk early. Any thread but the audio thread.
struct LeftoverSweep {
    int removed = 0;         // files removed
    juce::int64 bytes = 0;   // their size
    int inUse = 0;           // files a writer holds, left alone
};
LeftoverSweep removeLeftoverTemporaries(const juce::File& folder, bool recursive,
                                        const std::atomic<bool>* stop = nullptr);

// Test hook: called before each step of every write with the step and the
// target; a non-zero result makes that step fail with that errno. An empty
// function (the default) injects nothing.
using WriteFault = std::function<int(WriteStep step, const juce::File& target)>;
void setWriteFaultForTesting(WriteFault fault);

} // namespace filesystem
