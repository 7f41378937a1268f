/*
 * Builds small resource packages in memory, opens them with ResourcePackage and compares lookups,
 * listings, data and dumps with the bytes that went in. One sample package serves both the path
 * test and the damage test, which cuts it short or overwrites an offset in it. Data comes back as
 * a pointer into the caller's buffer, so that buffer has to outlive the package and what it
 * returned. The last test leaves the reader out and walks the linked packages word by word.
 */
#include "core/resources/ResourcePackage.h"
#include "core/resources/SharedResources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the low byte first and grows the buffer with zeros if the word does not fit, so the same
// helper appends new words and patches offsets left as 0.
void put32(Bytes& b, std::size_t at, std::uint32_t v)
{
    if (b.size() < at + 4)
        b.resize(at + 4);
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void append32(Bytes& b, std::uint32_t v)
{
    put32(b, b.size(), v);
}

// A length word, then the characters without a terminator. The name must not be empty, because a
// length of 0 ends a list.
void appendName(Bytes& b, const std::string& name)
{
    append32(b, static_cast<std::uint32_t>(name.size()));
    b.insert(b.end(), name.begin(), name.end());
}

// Reads byte by byte because names of odd length leave the following words unaligned. Each byte is
// widened before the shift, so a top byte of 0x80 or more never lands in a sign bit.
std::uint32_t get32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

// Root: folder "a", files "top.txt" and "empty.bin"; folder a: folder "b",
// files "x.svg" and a duplicate "x.svg" (the first wins); folder b: "deep.txt".
Bytes samplePackage()
{
    Bytes b = {'z', 'R', 'b', 'Q'};
    append32(b, 1);
    // root block at 8
    appendName(b, "a");
    // The place of block a is not known yet: its offset word is remembered here (position 13) and
    // patched once the block starts.
    const auto rootFolderOffsetAt = b.size();
    append32(b, 0);
    // A zero length ends the folder list, and the file list follows directly.
    append32(b, 0);
    appendName(b, "empty.bin");
    // A file entry is its name, then size, then data offset. Both words stay 0 until the data is
    // placed.
    const auto emptyAt = b.size();
    append32(b, 0);
    append32(b, 0);
    appendName(b, "top.txt");
    const auto topAt = b.size();
    append32(b, 0);
    append32(b, 0);
    append32(b, 0);
    // block a
    put32(b, rootFolderOffsetAt, static_cast<std::uint32_t>(b.size()));
    appendName(b, "b");
    const auto bOffsetAt = b.size();
    append32(b, 0);
    append32(b, 0);
    appendName(b, "x.svg");
    const auto xAt = b.size();
    append32(b, 0);
    append32(b, 0);
    appendName(b, "x.svg");
    // The duplicate gets data of its own, so a lookup shows which of the two entries it used.
    const auto x2At = b.size();
    append32(b, 0);
    append32(b, 0);
    append32(b, 0);
    // block b
    put32(b, bOffsetAt, static_cast<std::uint32_t>(b.size()));
    append32(b, 0);
    appendName(b, "deep.txt");
    const auto deepAt = b.size();
    append32(b, 0);
    append32(b, 0);
    append32(b, 0);

    // The order matters: pad to a multiple of 16, record the position, then append. The directory
    // ends at 144, so "top" starts there without padding and ends at 147; "<svg/>" then starts at
    // 160, "second" at 176 and "deep" at 192.
    auto addData = [&b](std::size_t entryAt, const std::string& text) {
        b.resize((b.size() + 15) & ~std::size_t(15), 0);
        put32(b, entryAt, static_cast<std::uint32_t>(text.size()));
        put32(b, entryAt + 4, static_cast<std::uint32_t>(b.size()));
        b.insert(b.end(), text.begin(), text.end());
    };
    // An empty file keeps size 0 but still gets an offset within the package, here the end of the
    // directory.
    put32(b, emptyAt + 4, static_cast<std::uint32_t>(b.size()));
    addData(topAt, "top");
    addData(xAt, "<svg/>");
    addData(x2At, "second");
    addData(deepAt, "deep");
    return b;
}

// Uses the stored size because the data has no terminator.
std::string text(const ResourceData& d)
{
    return std::string(reinterpret_cast<const char*>(d.data), d.size);
}

// Turns a missing exception into a text that no expected message equals. Exceptions of other types
// pass through and fail the test.
std::string errorOf(const std::function<void()>& f)
{
    try
    {
        f();
    }
    catch (const std::runtime_error& e)
    {
        return e.what();
    }
    return "(no error)";
}

TEST(ResourcePackage, PathsListingAndData)
{
    const auto bytes = samplePackage();
    ResourcePackage p;
    p.open(static_cast<std::uint32_t>(bytes.size()), bytes.data());

    struct Case
    {
        const char* path;
        bool found;
    };
    // Names match case-sensitively. A folder part that does not exist is passed over, so
    // "a/nothing/x.svg" is looked up in a, but a file is not searched for in other folders:
    // "a/deep.txt" fails. A folder is not a file.
    const Case cases[] = {
        {"top.txt", true},   {"Top.txt", false},      {"a/x.svg", true},     {"a/nothing/x.svg", true},
        {"a/a/x.svg", true}, {"x.svg", false},        {"a/b/deep.txt", true}, {"a/deep.txt", false},
        {"a", false},        {"empty.bin", true},     {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(p.exists(c.path), c.found) << c.path;

    EXPECT_EQ(text(p.getData("a/x.svg")), "<svg/>"); // the first of two equal names wins
    EXPECT_EQ(text(p.getData("a/b/deep.txt")), "deep");
    const auto empty = p.getData("empty.bin");
    EXPECT_EQ(empty.size, 0u);
    // 38 is the offset word of "empty.bin": 8 header bytes, 5 for the name "a", 4 for its offset,
    // 4 for the list end, 13 for the file name and 4 for the size.
    EXPECT_EQ(empty.data, bytes.data() + get32(bytes.data() + 38));

    EXPECT_EQ(p.listFiles(""), (std::vector<std::string>{"empty.bin", "top.txt"}));
    EXPECT_EQ(p.listFolders(""), (std::vector<std::string>{"a"}));
    // Block a has two entries named x.svg, but the listing shows the name once.
    EXPECT_EQ(p.listFiles("a/"), (std::vector<std::string>{"x.svg"}));
    EXPECT_EQ(p.listFolders("a"), (std::vector<std::string>{"b"}));
    EXPECT_TRUE(p.listFolders("a/b").empty());

    EXPECT_EQ(errorOf([&] { p.getData("a/nope/y.svg"); }), "Could not find file y.svg");

    std::ostringstream dump;
    p.dump(dump);
    EXPECT_NE(dump.str().find("(file) top.txt (0x3 bytes)\n"), std::string::npos) << dump.str();
    EXPECT_NE(dump.str().find("(dir) a = 0x"), std::string::npos);
    EXPECT_NE(dump.str().find("    (file) deep.txt (0x4 bytes)\n"), std::string::npos) << dump.str();
}

TEST(ResourcePackage, HeaderErrors)
{
    const std::uint8_t v2[] = {'z', 'R', 'b', 'Q', 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const std::uint8_t v0[] = {'z', 'R', 'b', 'Q', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const std::uint8_t bad[] = {'z', 'R', 'b', 'X', 1, 0, 0, 0, 0, 0, 0, 0};
    const std::uint8_t ok[] = {'z', 'R', 'b', 'Q', 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    struct Case
    {
        const std::uint8_t* bytes;
        std::uint32_t size;
        const char* error;
    };
    // The passed size, not the array, decides what is there: 3 cuts the magic, 5 and 7 cut the
    // version word. Version 0 gives the same message as version 2.
    const Case cases[] = {
        {ok, 3, "Could not open resource file."},
        {bad, sizeof(bad), "Resource file contains invalid header id."},
        {v2, sizeof(v2), "Resource file contains newer version."},
        {v0, sizeof(v0), "Resource file contains newer version."},
        {ok, 5, "Could not open resource file."}, // magic without a version word
        {ok, 7, "Could not open resource file."},
    };
    for (const auto& c : cases)
    {
        // An exact-size copy, so that a read past the end shows under AddressSanitizer.
        std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[c.size]);
        std::memcpy(copy.get(), c.bytes, c.size);
        ResourcePackage p;
        EXPECT_EQ(errorOf([&] { p.open(c.size, copy.get()); }), c.error) << c.size;
    }
}

TEST(ResourcePackage, TruncatedAndDamagedPackagesStayInBounds)
{
    const auto full = samplePackage();
    const std::string paths[] = {"top.txt", "a/x.svg", "a/b/deep.txt", "empty.bin", "a/", ""};
    // 8 bytes hold the magic and the version, which is enough for open to succeed. The call stands
    // outside the try, so an exception from it fails the test.
    for (std::size_t size = 8; size <= full.size(); ++size)
    {
        std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size]);
        std::memcpy(copy.get(), full.data(), size);
        ResourcePackage p;
        p.open(static_cast<std::uint32_t>(size), copy.get());
        for (const auto& path : paths)
        {
            p.exists(path);
            p.listFiles(path);
            p.listFolders(path);
            // A cut package may either report the file as missing or return data. Returned data
            // has to lie within the copy.
            try
            {
                const auto d = p.getData(path);
                EXPECT_GE(d.data, copy.get());
                EXPECT_LE(d.data + d.size, copy.get() + size) << size << " " << path;
            }
            catch (const std::runtime_error&)
            {
            }
        }
        std::ostringstream sink;
        p.dump(sink);
    }

    // Offsets that point outside the package hide the entry instead of reading past it.
    auto damaged = full;
    put32(damaged, 8 + 4 + 1, 0x7fffffff); // folder "a" block offset
    ResourcePackage p;
    p.open(static_cast<std::uint32_t>(damaged.size()), damaged.data());
    EXPECT_FALSE(p.exists("a/x.svg"));
    EXPECT_TRUE(p.exists("top.txt"));

    // A folder that names itself as its own sub-folder does not loop forever.
    auto cyclic = full;
    // 8 is the root block itself, so each "a" in the path leads back to the root, where top.txt is
    // found. The dump below has to end on its own.
    put32(cyclic, 8 + 4 + 1, 8);
    p.open(static_cast<std::uint32_t>(cyclic.size()), cyclic.data());
    EXPECT_TRUE(p.exists("a/a/a/a/top.txt"));
    std::ostringstream sink;
    p.dump(sink);
}

// The packages linked into the program are the packer's output: check its
// layout rules on them.
TEST(ResourcePackage, PackerOutputLayout)
{
    // Looked up with at(), which throws for a name not listed here: a newly linked package needs a
    // row.
    const std::map<std::string, std::size_t> expectedCounts = {
        {"framework.rsb", 32}, {"plugin.rsb", 16}, {"linux32.rsb", 1}};
    for (const auto& row : linkedPackages())
    {
        SCOPED_TRACE(row.fileName);
        const auto* b = row.start;
        const auto size = static_cast<std::size_t>(row.end - row.start);
        // 16 bytes are the smallest package: magic, version and two empty lists. The reads below
        // depend on this.
        ASSERT_GE(size, 16u);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b) % 16, 0u);
        EXPECT_EQ(std::memcmp(b, "zRbQ", 4), 0);
        EXPECT_EQ(get32(b + 4), 1u);
        EXPECT_EQ(get32(b + 8), 0u); // no sub-folders
        // Skips the magic, the version and the empty folder list.
        std::size_t pos = 12;
        std::vector<std::string> names;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> files; // offset, size
        while (const auto len = get32(b + pos))
        {
            names.emplace_back(reinterpret_cast<const char*>(b + pos + 4), len);
            pos += 4 + len;
            // The entry stores the size first; the pair holds the offset first.
            files.emplace_back(get32(b + pos + 4), get32(b + pos));
            pos += 8;
        }
        // Steps over the zero length that ended the loop, so pos is the end of the directory.
        pos += 4;
        EXPECT_EQ(names.size(), expectedCounts.at(row.fileName));
        auto lower = [](std::string s) {
            std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
            return s;
        };
        EXPECT_TRUE(std::is_sorted(names.begin(), names.end(),
                                   [&](const auto& x, const auto& y) { return lower(x) < lower(y); }));
        // Files follow each other in directory order, each at the first multiple of 16 from the
        // previous end. With an end of 100 the next offset is 112, and bytes 100 to 111 must be
        // zero.
        std::size_t end = pos; // the directory comes first
        for (const auto& [offset, fileSize] : files)
        {
            EXPECT_EQ(offset % 16, 0u);
            EXPECT_EQ(offset, (end + 15) & ~std::size_t(15));
            for (std::size_t i = end; i < offset; ++i)
                EXPECT_EQ(b[i], 0);
            end = offset + std::size_t(fileSize);
        }
        EXPECT_EQ(end, size); // nothing after the last file
    }
}

} // namespace
