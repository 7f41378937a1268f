#include "core/files/LogFile.h"

#include "core/resources/ProductInfo.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <locale.h>
#include <unistd.h>

namespace logging {

JUCE_IMPLEMENT_SINGLETON(LogFile)

namespace {

constexpr const char* lineEnd = "\r\n";

locale_t cLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

juce::String shortNumber(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%g", v);
    return buf;
}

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

} // namespace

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

    trim(file);
    if (!file.exists())
        file.create();
    writeRaw(composeHeader());
}

LogFile::~LogFile()
{
    writeRaw(juce::String("Closing log file") + lineEnd);
    clearSingletonInstance();
}

bool LogFile::trim(const juce::File& logFile, juce::int64 limit)
{
    const auto size = logFile.getSize();
    if (size <= limit)
        return false;

    juce::TemporaryFile temp(logFile);
    {
        juce::FileInputStream in(logFile);
        juce::FileOutputStream out(temp.getFile(), 16384);
        if (in.failedToOpen() || out.failedToOpen())
            return false;
        if (!in.setPosition(size - limit))
            return false;
        char c = 0;
        for (;;)
        {
            if (in.read(&c, 1) != 1 || c == 0)
                return false;
            if (c == '\r' || c == '\n')
                break;
        }
        if (!out.write(&c, 1))
            return false;
        const auto remaining = size - in.getPosition();
        if (out.writeFromInputStream(in, -1) != remaining)
            return false;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    return temp.overwriteTargetFileWithTemporary();
}

juce::String LogFile::composeHeader() const
{
    using juce::SystemStats;
    juce::String h;
    h << lineEnd;
    h << juce::String::repeatedString("-", 80) << lineEnd;
    h << product::name << " " << product::version << lineEnd;
    h << "OS " << SystemStats::getOperatingSystemName()
      << (SystemStats::isOperatingSystem64Bit() ? " 64-bit" : " 32-bit") << lineEnd;
    h << "REGION " << SystemStats::getUserRegion() << " language: " << SystemStats::getUserLanguage()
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
    append(currentTimeText() + " - " + message + lineEnd);
}

void LogFile::writeRaw(const juce::String& text)
{
    append(text);
}

void LogFile::append(const juce::String& text)
{
    const std::lock_guard<std::mutex> lock(mutex);
    juce::FileOutputStream out(file, 256);
    if (out.failedToOpen())
        return;
    out.writeText(text, false, false, nullptr);
    out.flush();
}

void LogFile::writeFromCrashHandler(const char* text, std::size_t length) noexcept
{
    // Take the lock when it is free so that the entry does not land inside
    // another thread's line; never wait for it.
    std::unique_lock<std::mutex> lock(mutex, std::try_to_lock);
    const int fd = ::open(nativePath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    writeAll(fd, text, length);
    ::close(fd);
}

Logger::Logger()
    : Logger(static_cast<std::uint32_t>(juce::Time::getHighResolutionTicks() & 0xffffffffu))
{
}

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
    if (auto* logFile = LogFile::getInstance())
        logFile->write(tag + " " + message);
}

void crashCallback(void*)
{
    auto* logFile = LogFile::getInstance();
    if (logFile == nullptr)
        return;
    const auto entry = currentTimeText() + " - " + juce::SystemStats::getStackBacktrace() + lineEnd;
    const auto utf8 = entry.toUTF8();
    logFile->writeFromCrashHandler(utf8.getAddress(), utf8.sizeInBytes() - 1);
}

void installCrashHandler()
{
    static std::once_flag installed;
    std::call_once(installed, [] { juce::SystemStats::setApplicationCrashHandler(crashCallback); });
}

} // namespace logging
