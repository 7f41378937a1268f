/*
 * Appends timestamped, escaped entries to a log file, and adds a final entry when the process
 * receives a fatal signal. Normal messages run from Logger::log through LogFile::write to append,
 * which opens the file afresh under a mutex. The crash path shares none of that: crashCallback
 * formats into a stack buffer and writeCrashEntry uses plain system calls. It depends on the
 * global path and UTC offset, which the LogFile constructor fills in, so a crash before a log has
 * been opened leaves no entry.
 */
#include "core/files/LogFile.h"

#include "core/files/CheckedWrite.h"
#include "core/files/Utf8Bytes.h"
#include "core/resources/ProductInfo.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <locale.h>
#include <unistd.h>

namespace logging {

JUCE_IMPLEMENT_SINGLETON(LogFile)

namespace {

constexpr const char* lineEnd = "\r\n";

// Created on first use and kept. It can be null when newlocale fails, so callers need a fallback.
locale_t cLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// %g keeps six significant digits and drops trailing zeros: 96.0 becomes "96" and 1.25 stays
// "1.25".
juce::String shortNumber(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%g", v);
    return buf;
}

// write() may take only part of the text, so the loop goes on from where it stopped. On an error
// the rest is dropped, since a dying process has nobody to tell.
void writeAll(int fd, const char* text, std::size_t length) noexcept
{
    while (length > 0)
    {
        const auto n = ::write(fd, text, length);
        if (n <= 0)
            return;
        text += n;
        length -= static_cast<std::size_t>(n);
    }
}

// What the fatal-signal handler needs, prepared before any crash: it may
// only use async-signal-safe calls (no allocation, no locks, no locale or
// time-zone look-ups), so it formats digits into a stack buffer.
char crashLogPath[4096];
// Guards crashLogPath: the handler reads the path only while this is true, so it must be false
// whenever the path is being changed.
std::atomic<bool> crashLogReady{false};
std::atomic<long> utcOffsetSeconds{0};
// Non-zero while append() writes: a crash entry then starts on a new line.
std::atomic<int> appending{0};

// tm_gmtoff is the number of seconds east of UTC, for example 7200 for UTC+2. It is looked up here
// because localtime_r may take locks.
void rememberUtcOffset()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) != nullptr)
        utcOffsetSeconds.store(local.tm_gmtoff);
}

// Appends decimal digits (at least `width`, zero-padded).
char* putNumber(char* out, long long value, int width = 1)
{
    char digits[24];
    int n = 0;
    const bool negative = value < 0;
    // Negating in unsigned arithmetic also works for the smallest long long, whose positive value
    // does not fit the signed type.
    unsigned long long v = negative ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    // Digits come out lowest first, so 305 is stored as 5, 0, 3 and copied backwards below. The
    // body runs at least once so that 0 gives "0"; 20 digits hold any 64-bit value.
    do
    {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0 && n < 20);
    // The width counts digits without the sign, and must not exceed the size of the digit buffer.
    while (n < width)
        digits[n++] = '0';
    if (negative)
        *out++ = '-';
    while (n > 0)
        *out++ = digits[--n];
    return out;
}

// Returns the position after the last character and writes no terminator. The caller must provide
// enough room, as nothing here checks it.
char* putText(char* out, const char* text)
{
    while (*text != 0)
        *out++ = *text++;
    return out;
}

// "%d %b %Y %H:%M:%S" of the local time, from the offset taken before the crash.
char* putCrashTime(char* out)
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const long long seconds = static_cast<long long>(now.tv_sec) + utcOffsetSeconds.load();
    long long days = seconds / 86400;
    long long rest = seconds % 86400;
    // Division rounds towards zero, so times before 1970 need a correction: -1 second gives rest
    // 86399 on day -1, which is 23:59:59 on 31 December 1969.
    if (rest < 0)
    {
        rest += 86400;
        --days;
    }
    // Civil date from days since 1970-01-01 (proleptic Gregorian).
    const long long z = days + 719468;
    // An era is 400 years, or 146097 days, counted from 1 March of year 0, so a leap day falls at
    // the end of its year. Day 0 gives z = 719468, era 4 and doe 135080. Subtracting 146096 first
    // makes negative values round down.
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    // Takes the leap days out before dividing by 365. For doe 135080 this is (135080 - 92 + 3 - 0)
    // / 365 = 369, which leaves doy = 306.
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March = 0, and each run of five months from there has 153 days. With doy
    // 306, mp is 10 and day is 1.
    const long long mp = (5 * doy + 2) / 153;
    const long long day = doy - (153 * mp + 2) / 5 + 1;
    // mp 10 and 11 are January and February, which belong to the next calendar year. The example
    // ends as month 1 of 369 + 1600 + 1 = 1970.
    const long long month = mp < 10 ? mp + 3 : mp - 9;
    const long long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    out = putNumber(out, day, 2);
    *out++ = ' ';
    out = putText(out, months[month - 1]);
    *out++ = ' ';
    out = putNumber(out, year, 4);
    *out++ = ' ';
    out = putNumber(out, rest / 3600, 2);
    *out++ = ':';
    out = putNumber(out, rest / 60 % 60, 2);
    *out++ = ':';
    return putNumber(out, rest % 60, 2);
}

// Copies the frames backtrace_symbols_fd wrote into `from` (one per line,
// ending in LF) to `to` with CR LF line ends.
void copyWithCrLf(int from, int to) noexcept
{
    char in[512];
    // Twice the input size, because a block made up of line feeds alone doubles in length.
    char out[1024];
    for (;;)
    {
        const auto n = ::read(from, in, sizeof in);
        if (n <= 0)
            return;
        std::size_t m = 0;
        for (ssize_t i = 0; i < n; ++i)
        {
            if (in[i] == '\n')
                out[m++] = '\r';
            out[m++] = in[i];
        }
        writeAll(to, out, m);
    }
}

} // namespace

juce::String escapeControlCharacters(const juce::String& text)
{
    // Walked as bytes: the framework's own walk would take a stray Latin-1
    // byte together with the bytes after it for one other character.
    const char* raw = text.toRawUTF8();
    // Unsigned, so that a byte such as 0xE9 stays 233 and is not sign-extended when it becomes a
    // 32-bit value.
    const auto* bytes = reinterpret_cast<const unsigned char*>(raw);
    const std::size_t length = std::strlen(raw);
    auto hexByte = [](std::uint32_t c) {
        return "\\x" + juce::String::toHexString(static_cast<int>(c)).paddedLeft('0', 2);
    };
    juce::String out;
    out.preallocateBytes(length);
    for (std::size_t i = 0; i < length;)
    {
        std::uint32_t c = 0;
        const int n = utf8::sequenceAt(bytes + i, length - i, c);
        // A byte that starts no valid sequence is escaped alone and the walk resumes at the next
        // one, so 0xE9 followed by "a" gives "\xe9a" and the "a" survives.
        if (n == 0)
        {
            out << hexByte(bytes[i++]);
            continue;
        }
        i += static_cast<std::size_t>(n);
        // Each continue goes on with the outer loop. Doubling the backslash keeps a literal
        // backslash and "n" in a message distinct from an escaped line feed.
        switch (c)
        {
            case '\\': out << "\\\\"; continue;
            case '\n': out << "\\n"; continue;
            case '\r': out << "\\r"; continue;
            case '\t': out << "\\t"; continue;
            default: break;
        }
        // C0 and C1 controls, DEL and the Unicode line and paragraph separators.
        if (c < 0x20 || (c >= 0x7f && c <= 0x9f))
            out << hexByte(c);
        else if (c == 0x2028 || c == 0x2029)
            out << "\\u" << juce::String::toHexString(static_cast<int>(c));
        else
            out += static_cast<juce::juce_wchar>(c);
    }
    return out;
}

juce::String currentTimeText()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buf[64];
    std::size_t n = 0;
    if (auto locale = cLocale())
        n = strftime_l(buf, sizeof(buf), "%d %b %Y %H:%M:%S", &local, locale);
    else
        n = std::strftime(buf, sizeof(buf), "%d %b %Y %H:%M:%S", &local);
    return juce::String(buf, n);
}

// The constructor builds the same path while creating its folders, so a change to one must be made
// in the other.
juce::File LogFile::defaultLocation()
{
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile(".logs")
        .getChildFile(product::maker)
        .getChildFile(juce::String(product::name) + ".log");
}

LogFile::LogFile()
{
    const auto logs = juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
                          .getChildFile(".logs");
    if (!logs.isDirectory())
        logs.createDirectory();
    const auto folder = logs.getChildFile(product::maker);
    if (!folder.isDirectory())
        folder.createDirectory();
    file = folder.getChildFile(juce::String(product::name) + ".log");
    nativePath = file.getFullPathName().toStdString();

    juce::String trimFailure;
    // Trimming comes before the first append. A failure is held back until the header is out, so
    // that its message appears under this opening's header.
    trim(file, 1048576, &trimFailure);
    if (!file.exists())
        file.create();
    writeRaw(composeHeader());
    if (trimFailure.isNotEmpty())
        write("The log could not be cut back to its last 1 MiB (" + trimFailure + "): it is kept whole");

    // The size must leave room for the terminator. A longer path is never copied, because a
    // truncated one would name another file.
    if (nativePath.size() < sizeof crashLogPath)
    {
        crashLogReady.store(false);
        std::memcpy(crashLogPath, nativePath.c_str(), nativePath.size() + 1);
        rememberUtcOffset();
        crashLogReady.store(true);
    }
}

LogFile::~LogFile()
{
    // Crash entries are switched off first, so none is started once the closing line is being
    // written.
    crashLogReady.store(false);
    writeRaw(juce::String("Closing log file") + lineEnd);
    // Makes the singleton forget this object; otherwise getInstance would hand out a dangling
    // pointer.
    clearSingletonInstance();
}

bool LogFile::trim(const juce::File& logFile, juce::int64 limit, juce::String* failure)
{
    const auto size = logFile.getSize();
    if (size <= limit)
        return false;

    // The inner scope closes the input stream before the file is replaced.
    juce::MemoryBlock kept;
    {
        juce::FileInputStream in(logFile);
        if (in.failedToOpen() || !in.setPosition(size - limit))
            return false;
        char c = 0;
        for (;;)
        {
            // A zero byte before the first line break ends the attempt, as does reaching the end
            // of the file.
            if (in.read(&c, 1) != 1 || c == 0)
                return false;
            if (c == '\r' || c == '\n')
                break;
        }
        // The break itself is kept, so the trimmed file begins with it and the first full entry
        // follows.
        kept.append(&c, 1);
        const auto remaining = size - in.getPosition();
        // Any other count, such as from a short read, would lose entries, so the file is left
        // alone.
        if (in.readIntoMemoryBlock(kept, -1) != static_cast<size_t>(remaining))
            return false;
    }
    // Through the checked write: a full disk leaves the whole log, never a cut one.
    const auto written = filesystem::writeFileAtomically(logFile, kept.getData(), kept.getSize());
    if (!written && failure != nullptr)
        *failure = written.describe();
    return static_cast<bool>(written);
}

juce::String LogFile::composeHeader() const
{
    using juce::SystemStats;
    juce::String h;
    h << lineEnd;
    h << juce::String::repeatedString("-", 80) << lineEnd;
    h << product::name << " " << product::version << lineEnd;
    // The header bypasses write(), so text from the system has to be escaped here.
    h << "OS " << escapeControlCharacters(SystemStats::getOperatingSystemName())
      << (SystemStats::isOperatingSystem64Bit() ? " 64-bit" : " 32-bit") << lineEnd;
    h << "REGION " << escapeControlCharacters(SystemStats::getUserRegion())
      << " language: " << escapeControlCharacters(SystemStats::getUserLanguage())
      << lineEnd;
    h << "SYSTEM speed: " << SystemStats::getCpuSpeedInMegahertz() << "Mhz cores: "
      << SystemStats::getNumCpus() << " memory: " << SystemStats::getMemorySizeInMegabytes() << "MB "
      << lineEnd;
    h << "BUILT " << __DATE__ << " " << __TIME__ << lineEnd;

    juce::StringArray features;
    const std::pair<bool, const char*> cpu[] = {
        {SystemStats::hasMMX(), "MMX"},     {SystemStats::has3DNow(), "3DNOW"},
        {SystemStats::hasSSE(), "SSE"},     {SystemStats::hasSSE2(), "SSE2"},
        {SystemStats::hasSSE3(), "SSE3"},   {SystemStats::hasSSSE3(), "SSSE3"},
        {SystemStats::hasSSE41(), "SSE41"}, {SystemStats::hasSSE42(), "SSE42"},
        {SystemStats::hasAVX(), "AVX"},     {SystemStats::hasAVX2(), "AVX2"}};
    for (const auto& [present, featureName] : cpu)
        if (present)
            features.add(featureName);
    h << features.joinIntoString(" ") << lineEnd;

    const auto& displays = juce::Desktop::getInstance().getDisplays().displays;
    for (int i = 0; i < displays.size(); ++i)
    {
        const auto& d = displays.getReference(i);
        h << "DISPLAY " << (i + 1) << " area: " << d.totalArea.getX() << " " << d.totalArea.getY() << " "
          << d.totalArea.getWidth() << " " << d.totalArea.getHeight() << " DPI: " << shortNumber(d.dpi)
          << " scale: " << shortNumber(d.scale) << (d.isMain ? " main" : "") << lineEnd;
    }
    return h;
}

void LogFile::write(const juce::String& message)
{
    // A line break in a message (a file name, say) would forge a second entry.
    append(currentTimeText() + " - " + escapeControlCharacters(message) + lineEnd);
}

void LogFile::writeRaw(const juce::String& text)
{
    append(text);
}

void LogFile::append(const juce::String& text)
{
    // Serialises threads of this process; other processes writing to the same file are not held
    // back by it.
    const std::lock_guard<std::mutex> lock(mutex);
    juce::FileOutputStream out(file, 256);
    // Logging is best effort: the text is dropped without a report when the file cannot be opened.
    if (out.failedToOpen())
        return;
    // The count covers the flush too, since buffered text may reach the file only then.
    appending.fetch_add(1);
    out.writeText(text, false, false, nullptr);
    out.flush();
    appending.fetch_sub(1);
}

void LogFile::writeCrashEntry(const char* text, std::size_t length, void* const* frames, int numFrames) noexcept
{
    if (!crashLogReady.load())
        return;
    // No lock: the crash may have happened inside an append holding it.
    // O_NONBLOCK: a log path that is a FIFO must not hang the dying process.
    const int fd = ::open(crashLogPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
    if (fd < 0)
        return;
    // Ends a line that the interrupted append may have left half written.
    if (appending.load() != 0)
        writeAll(fd, lineEnd, 2);
    writeAll(fd, text, length);
    if (frames != nullptr && numFrames > 0)
    {
        // backtrace_symbols_fd ends its lines in LF; a pipe turns them into
        // the log's CR LF. It holds 64 KiB, far more than the frames need.
        int pipeFds[2];
        // Nothing reads the pipe until all frames are in it, so a blocking write to a full pipe
        // would hang. Without a pipe the frames go straight to the log with bare LF ends.
        if (::pipe(pipeFds) == 0)
        {
            ::fcntl(pipeFds[1], F_SETFL, O_NONBLOCK);
            ::fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
            ::backtrace_symbols_fd(frames, numFrames, pipeFds[1]);
            ::close(pipeFds[1]);
            // The write end is already closed, so reading stops at end of file once the pipe is
            // drained.
            copyWithCrLf(pipeFds[0], fd);
            ::close(pipeFds[0]);
        }
        else
        {
            ::backtrace_symbols_fd(frames, numFrames, fd);
        }
    }
    writeAll(fd, lineEnd, 2);
    ::close(fd);
}

Logger::Logger()
    : Logger(static_cast<std::uint32_t>(juce::Time::getHighResolutionTicks() & 0xffffffffu))
{
}

// The tag is the value in hexadecimal without padding: 255 gives "[0xff]".
Logger::Logger(std::uint32_t startValue)
    : start(startValue), tag("[0x" + juce::String::toHexString(static_cast<juce::int64>(startValue)) + "]")
{
    log("Instance started");
}

Logger::~Logger()
{
    log("Instance closed");
}

void Logger::log(const juce::String& message) const
{
    // getInstance creates the log when there is none, so the first message also trims the file and
    // writes the header.
    if (auto* logFile = LogFile::getInstance())
        logFile->write(tag + " " + message);
}

void crashCallback(void* signalNumber)
{
    // Runs inside the signal handler: async-signal-safe calls only.
    char entry[256];
    // The entry stays far below 256 bytes, which matters because the put functions do not check
    // bounds. It has no terminator; its length is p - entry.
    char* p = putCrashTime(entry);
    p = putText(p, " - Crash: signal ");
    p = putNumber(p, static_cast<long long>(reinterpret_cast<std::intptr_t>(signalNumber)));
    p = putText(p, ", backtrace follows");
    p = putText(p, lineEnd);
    void* frames[64];
    // Deeper stacks are cut at 64 frames, as the array must have a fixed size here.
    const int numFrames = ::backtrace(frames, 64);
    LogFile::writeCrashEntry(entry, static_cast<std::size_t>(p - entry), frames, numFrames);
}

void installCrashHandler()
{
    static std::once_flag installed;
    std::call_once(installed, [] {
        // The first backtrace() loads the unwinder (it allocates): do it now,
        // not inside the handler.
        void* frames[4];
        ::backtrace(frames, 4);
        // Taken here as well as when a log opens, so the order of the two does not matter.
        rememberUtcOffset();
        juce::SystemStats::setApplicationCrashHandler(crashCallback);
    });
}

} // namespace logging
