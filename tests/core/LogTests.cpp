/*
 * Drives the log through its loggers, its shared LogFile instance and its crash callback, then
 * reads the file back and checks the text. The log lies below a temporary home, and the fixture
 * deletes the instance before and after each test, so every test opens the log anew. Deleting the
 * instance also writes the closing line, so tests that expect that line delete it before reading.
 * Trimming is checked on a file of its own and again through an opening. Crashes are covered
 * twice: by a direct call that counts allocations, and by a real signal in a forked child.
 */
#include "core/files/LogFile.h"
#include "core/files/Utf8Bytes.h"
#include "tests/support/TempHome.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <regex>

#include "AllocationCounter.h"

#include <csignal>
#include <cstdint>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr juce::int64 MiB = 1048576;

class LogTest : public ::testing::Test
{
protected:
    // The instance is shared by the whole process, so one left open by other code would keep its
    // state and write no new header here.
    void SetUp() override { logging::LogFile::deleteInstance(); }
    void TearDown() override { logging::LogFile::deleteInstance(); }

    // No test hands this path to the log; the log has to arrive at it by itself from the temporary
    // home.
    juce::File logFile() const { return home.folder().getChildFile(".config/.logs/Orvane/Lyrant.log"); }

    std::string contents() const { return logFile().loadFileAsString().toStdString(); }

    // Splits at CR LF and keeps empty lines. Text after the last CR LF is dropped: "a\r\nb" gives
    // just "a", so callers that care about the end of the file check it separately.
    static std::vector<std::string> lines(const std::string& text)
    {
        std::vector<std::string> out;
        std::size_t start = 0;
        for (std::size_t pos; (pos = text.find("\r\n", start)) != std::string::npos; start = pos + 2)
            out.push_back(text.substr(start, pos - start));
        return out;
    }

    // Declared before the framework's initialiser, so the temporary home is in place when the
    // framework starts and is removed after it has shut down.
    TempHome home;
    juce::ScopedJuceInitialiser_GUI juce;
};

TEST_F(LogTest, HeaderEntriesAndClosingLine)
{
    {
        logging::Logger first(0x5f3a);
        // Destroyed before the first logger, as locals go in reverse order; the expected entries
        // below therefore close 0x1234abcd first.
        logging::Logger second(0x1234abcd);
        EXPECT_EQ(first.getTag(), "[0x5f3a]");
        first.log("Loading preset");
        second.log("Saving preset");
    }
    logging::LogFile::deleteInstance();

    const auto text = contents();
    // Guards the substr below, whose start would wrap around on a shorter text.
    ASSERT_GE(text.size(), 2u);
    // Every line ends in CR LF: no bare line feed, no bare carriage return.
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '\n')
            ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "bare LF at " << i;
        if (text[i] == '\r')
            ASSERT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "bare CR at " << i;
    }

    const auto l = lines(text);
    ASSERT_GE(l.size(), 8u);
    // The header opens with an empty line, even in a new file, which sets it apart from whatever
    // an earlier opening left.
    EXPECT_EQ(l[0], "");
    EXPECT_EQ(l[1], std::string(80, '-'));
    EXPECT_EQ(l[2], "Lyrant 1.15.2");
    EXPECT_TRUE(std::regex_match(l[3], std::regex("OS .* (64|32)-bit"))) << l[3];
    EXPECT_TRUE(std::regex_match(l[4], std::regex("REGION .* language: .*"))) << l[4];
    // The blank after MB is part of the line.
    EXPECT_TRUE(std::regex_match(l[5], std::regex("SYSTEM speed: [0-9]+Mhz cores: [0-9]+ memory: [0-9]+MB "))) << l[5];
    // The date and time have the form of __DATE__ and __TIME__, where a day below 10 is padded
    // with a space.
    EXPECT_TRUE(std::regex_match(l[6], std::regex("BUILT [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4} [0-9:]{8}"))) << l[6];
    // An empty line passes as well, so a processor with none of these features does not fail the
    // test.
    EXPECT_TRUE(std::regex_match(l[7], std::regex("((MMX|3DNOW|SSE|SSE2|SSE3|SSSE3|SSE41|SSE42|AVX|AVX2)( |$))*"))) << l[7];

    const std::string time = "[0-9]{2} (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} - ";
    std::vector<std::string> entries;
    // Header and closing lines carry no time, so the time prefix alone picks out the entries.
    for (const auto& line : l)
        if (std::regex_search(line, std::regex("^" + time)))
            entries.push_back(line);
    const char* expected[] = {
        "\\[0x5f3a\\] Instance started", "\\[0x1234abcd\\] Instance started", "\\[0x5f3a\\] Loading preset",
        "\\[0x1234abcd\\] Saving preset", "\\[0x1234abcd\\] Instance closed", "\\[0x5f3a\\] Instance closed",
    };
    ASSERT_EQ(entries.size(), std::size(expected));
    for (std::size_t i = 0; i < entries.size(); ++i)
        EXPECT_TRUE(std::regex_match(entries[i], std::regex(time + expected[i]))) << entries[i];
    EXPECT_EQ(l.back(), "Closing log file");
}

TEST_F(LogTest, ControlCharactersAreEscapedSoEveryEntryStaysOneLine)
{
    // A valid character is escaped by its code point, so the two bytes c2 85 give \x85, while a
    // byte that is not valid UTF-8 gives its own value. Backslashes are doubled so that a written
    // \n always means a line feed. Some literals are split, as in "\xf1" "al/x", because the hex
    // escape would otherwise take the next letter as a further digit.
    const struct
    {
        const char* name;
        juce::String message;
        std::string written;
    } cases[] = {
        {"plain", "Loading preset from /home/a/Pad.xml", "Loading preset from /home/a/Pad.xml"},
        {"line feed", "a\nb", "a\\nb"},
        {"CR LF", "a\r\nb", "a\\r\\nb"},
        {"tab", "a\tb", "a\\tb"},
        {"backslash", "C:\\n", "C:\\\\n"},
        {"escape and bell", "\x1b[31m\x07", "\\x1b[31m\\x07"},
        {"DEL", "\x7f", "\\x7f"},
        {"next line (C1)", juce::String(juce::CharPointer_UTF8("x\xc2\x85y")), "x\\x85y"},
        {"line separator", juce::String(juce::CharPointer_UTF8("x\xe2\x80\xa8y")), "x\\u2028y"},
        {"other text unchanged", juce::String(juce::CharPointer_UTF8("Pads \xc3\xa9t\xc3\xa9 \xe2\x99\xaa")),
         "Pads \xc3\xa9t\xc3\xa9 \xe2\x99\xaa"},
        // Bytes that are not UTF-8 (a Latin-1 folder name in a path), each as itself.
        {"Latin-1 name", utf8::fromRawBytes("/p/Se\xf1" "al/x", 10), "/p/Se\\xf1al/x"},
        {"lead byte at the end", utf8::fromRawBytes("ma\xdf", 3), "ma\\xdf"},
        {"overlong slash", utf8::fromRawBytes("a\xc0\xaf" "b", 4), "a\\xc0\\xafb"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(logging::escapeControlCharacters(c.message).toStdString(), c.written) << c.name;

    // Through the log: a file name that tries to forge an entry stays on its own line.
    {
        logging::Logger logger(0xabc);
        logger.log("Loading preset from /tmp/a\n01 Jan 2026 00:00:00 - [0x1] Preset loaded OK.xml");
    }
    logging::LogFile::deleteInstance();
    const auto l = lines(contents());
    // The message must land in exactly one line, and the next check shows that this line carries
    // the real logger's tag.
    EXPECT_EQ(std::count_if(l.begin(), l.end(),
                            [](const std::string& line) { return line.find("Preset loaded OK") != std::string::npos; }),
              1);
    EXPECT_EQ(std::count_if(l.begin(), l.end(),
                            [](const std::string& line) {
                                return line.find("[0xabc] Loading preset from /tmp/a\\n01 Jan 2026 00:00:00 - [0x1] "
                                                 "Preset loaded OK.xml") != std::string::npos;
                            }),
              1);
    // Searching backwards from position 0 can only match at the start of the line, where a forged
    // entry would have to begin.
    for (const auto& line : l)
        EXPECT_NE(line.rfind("01 Jan 2026", 0), 0u) << line;
}

// An opening that emptied the file would leave one rule and one closing line instead of two.
TEST_F(LogTest, EachOpeningAppendsItsOwnHeader)
{
    logging::LogFile::getInstance()->write("one");
    logging::LogFile::deleteInstance();
    logging::LogFile::getInstance()->write("two");
    logging::LogFile::deleteInstance();
    const auto l = lines(contents());
    EXPECT_EQ(std::count(l.begin(), l.end(), std::string(80, '-')), 2);
    EXPECT_EQ(std::count(l.begin(), l.end(), "Closing log file"), 2);
}

// A file over 1 MiB is cut at the first line break within its last MiB. With 3 MiB and a break at
// 2 MiB + 100, the last MiB - 100 bytes stay; a break exactly at 2 MiB still counts. Without a
// break in that range the file is left whole, however large.
TEST_F(LogTest, TrimKeepsTheTailFromALineBreak)
{
    struct Case
    {
        const char* name;
        juce::int64 size;
        juce::int64 breakAt; // position of a single '\n', or -1 for none
        bool cut;
    };
    const Case cases[] = {
        {"3 MiB with a break after 2 MiB", 3 * MiB, 2 * MiB + 100, true},
        {"3 MiB with a break exactly at 2 MiB", 3 * MiB, 2 * MiB, true},
        {"exactly 1 MiB", MiB, 10, false},
        {"no break in the last MiB", 3 * MiB, MiB, false},
    };
    const auto file = home.folder().getChildFile("trim.log");
    for (const auto& c : cases)
    {
        juce::MemoryBlock data(static_cast<size_t>(c.size));
        auto* bytes = static_cast<char*>(data.getData());
        // The filler has no line feed, so the one placed below is the only place to cut.
        for (juce::int64 i = 0; i < c.size; ++i)
            bytes[i] = static_cast<char>('a' + i % 26);
        if (c.breakAt >= 0)
            bytes[c.breakAt] = '\n';
        ASSERT_TRUE(file.replaceWithData(data.getData(), data.getSize()));

        EXPECT_EQ(logging::LogFile::trim(file), c.cut) << c.name;
        juce::MemoryBlock after;
        file.loadFileAsData(after);
        if (c.cut)
        {
            // The break itself is kept as the first byte, hence no extra 1 in the size.
            ASSERT_EQ(static_cast<juce::int64>(after.getSize()), c.size - c.breakAt) << c.name;
            EXPECT_EQ(0, memcmp(after.getData(), bytes + c.breakAt, after.getSize())) << c.name;
        }
        else
        {
            EXPECT_TRUE(after == data) << c.name;
        }
    }
}

TEST_F(LogTest, OpeningCutsAnOversizedLogBeforeTheHeader)
{
    // The log has not been opened yet, so the folder must be made before the old content can be
    // written.
    logFile().getParentDirectory().createDirectory();
    std::string old;
    const std::string line = std::string(98, 'x') + "\r\n"; // 100 bytes
    // 30000 lines of 100 bytes make 3,000,000 bytes. The last MiB starts at 1,951,424, inside a
    // line whose CR is at 1,951,498, so 1,048,502 bytes are kept.
    for (int i = 0; i < 30000; ++i)
        old += line;
    ASSERT_TRUE(logFile().replaceWithData(old.data(), old.size()));
    logging::LogFile::getInstance()->write("after trim");
    logging::LogFile::deleteInstance();
    const auto text = contents();
    // The kept tail starts with the line break that ended the first partial line.
    EXPECT_EQ(text.substr(0, 2), "\r\n");
    // The old lines hold no dash, so the first run of dashes is the new header's rule. The 2
    // allows for the empty line before it.
    EXPECT_LE(static_cast<juce::int64>(text.find("----")), MiB + 2);
    EXPECT_NE(text.find("after trim\r\n"), std::string::npos);
}

TEST_F(LogTest, CrashEntryIsWrittenWithoutAllocating)
{
    // The callback runs inside a signal handler, possibly after a crash in
    // the allocator: it must not allocate (nor lock, nor format with the
    // locale).
    logging::LogFile::getInstance();
    // The log is opened and the handler installed before counting starts, so their own allocations
    // are not counted.
    logging::installCrashHandler();
    // Taken on both sides of the crash entry, so a minute that turns over in between does not fail
    // the comparison at the end.
    const auto before = logging::currentTimeText().toStdString();
    alloccount::reset();
    alloccount::resume();
    // The signal number travels as the pointer's value; 11 is SIGSEGV on Linux.
    logging::crashCallback(reinterpret_cast<void*>(std::intptr_t{11}));
    alloccount::pause();
    const auto after = logging::currentTimeText().toStdString();
    // Where allocations cannot be counted, the content checks still run.
    if (alloccount::available())
        EXPECT_EQ(alloccount::count(), 0);
    logging::LogFile::deleteInstance();

    const auto text = contents();
    std::smatch m;
    ASSERT_TRUE(std::regex_search(text, m, std::regex("([0-9]{2} [A-Z][a-z]{2} [0-9]{4} [0-9:]{8}) - Crash: signal 11, "
                                                      "backtrace follows\r\n")));
    // Everything after the crash line: at least one frame, the empty line and the closing line,
    // hence at least 3 line feeds.
    const auto frames = text.substr(static_cast<std::size_t>(m.position(0) + m.length(0)));
    // One line per frame, CR LF ends, an empty line after the last.
    EXPECT_GE(std::count(frames.begin(), frames.end(), '\n'), 3);
    for (std::size_t i = 0; i < frames.size(); ++i)
        if (frames[i] == '\n')
            ASSERT_TRUE(i > 0 && frames[i - 1] == '\r') << "bare LF at " << i;
    EXPECT_NE(frames.find("\r\n\r\nClosing log file\r\n"), std::string::npos);
    // Its time is the local time the other entries use (to the minute).
    const auto minute = m[1].str().substr(0, 17);
    EXPECT_TRUE(minute == before.substr(0, 17) || minute == after.substr(0, 17)) << m[1] << " " << before;
}

TEST_F(LogTest, FatalSignalLogsAndEndsTheProcess)
{
    // Opened before the fork, so the child inherits an open log and its crash entry follows this
    // one in the same file.
    logging::LogFile::getInstance()->write("before the crash");
    // The signal is raised in a child because the handler ends the process; the test itself has to
    // live on to read the log.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        logging::installCrashHandler();
        ::raise(SIGSEGV);
        ::_exit(3); // not reached
    }
    int status = 0;
    // Waiting also makes sure the child has finished writing before the file is read.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL); // the framework's handler ends the process after logging
    // The parent's instance is still open at this point, so no closing line is expected.
    const auto text = contents();
    EXPECT_NE(text.find("before the crash\r\n"), std::string::npos);
    EXPECT_NE(text.find(" - Crash: signal 11, backtrace follows\r\n"), std::string::npos);
}

} // namespace
