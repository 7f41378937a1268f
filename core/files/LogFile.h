// The process-wide diagnostic log and the per-instance logger.
//
// One file per user, ~/.config/.logs/Orvane/Lyrant.log (the framework's
// application-data folder), shared by every build and instance. Each opening
// within a process cuts the file back to its last 1 MiB at a line break and
// appends a header block; each entry is "<local time> - <message>\r\n" with
// the time in the "C" locale and the message's control characters escaped;
// the end of the process appends "Closing log file".
#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <cstdint>
#include <mutex>
#include <string>

namespace logging {

class LogFile : public juce::DeletedAtShutdown
{
public:
    LogFile();
    ~LogFile() override;

    // Appends one entry with the current time; the message's control
    // characters are escaped (escapeControlCharacters), so it stays one line.
    void write(const juce::String& message);
    // Appends the text unchanged.
    void writeRaw(const juce::String& text);

    const juce::File& getFile() const { return file; }

    // ~/.config/.logs/Orvane/Lyrant.log (the folders are not created here).
    static juce::File defaultLocation();

    // Cuts a file larger than limit bytes back to the part that starts with
    // the first line break at or after (size - limit). Leaves the file
    // untouched when there is no such line break or the cut cannot be made.
    // Returns true when the file was cut. The cut file replaces the old one
    // through the checked write; when that fails, the file stays whole and
    // `failure` (when given) says why.
    static bool trim(const juce::File& logFile, juce::int64 limit = 1048576, juce::String* failure = nullptr);

    // For the fatal-signal handler: async-signal-safe (never takes the lock,
    // which a crash inside an append would hold; allocates nothing; writes
    // to the path prepared when the log opened). Appends the text, the
    // frames through backtrace_symbols_fd with CR LF line ends, and an empty
    // line. Does nothing when no log is open.
    static void writeCrashEntry(const char* text, std::size_t length, void* const* frames, int numFrames) noexcept;

    JUCE_DECLARE_SINGLETON(LogFile, false)

private:
    void append(const juce::String& text);
    juce::String composeHeader() const;

    std::mutex mutex;
    juce::File file;
    std::string nativePath;

    JUCE_DECLARE_NON_COPYABLE(LogFile)
};

// The text with backslashes doubled and control characters written as
// escapes: "\n", "\r", "\t", "\xNN" for the other C0 and C1 controls and
// DEL, "\u2028" and "\u2029" for the Unicode line and paragraph separators.
// Bytes that are not part of well-formed UTF-8 (a Latin-1 file name in a
// path) are written "\xNN" each, so the log stays UTF-8 and shows them.
juce::String escapeControlCharacters(const juce::String& text);

// The current local time as "%d %b %Y %H:%M:%S" in the "C" locale.
juce::String currentTimeText();

// A logger puts its instance tag in front of every message, so that the lines
// of several instances in one host can be told apart.
class Logger
{
public:
    // Uses the low 32 bits of the high-resolution tick counter as start value.
    Logger();
    explicit Logger(std::uint32_t startValue);
    ~Logger();

    void log(const juce::String& message) const;

    const juce::String& getTag() const { return tag; }
    std::uint32_t getStartValue() const { return start; }

private:
    std::uint32_t start;
    juce::String tag;

    JUCE_DECLARE_NON_COPYABLE(Logger)
};

// Writes "<time> - Crash: signal N, backtrace follows" and the stack
// backtrace into the log when the process dies of a fatal signal (the
// framework's handler then ends the process). Installing it more than once
// changes nothing. The callback takes the signal number as its pointer
// value and uses only async-signal-safe calls.
void installCrashHandler();
void crashCallback(void* signalNumber);

} // namespace logging
