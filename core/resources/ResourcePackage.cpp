/*
 * Looks up files and folders in a package held in memory, walking its directory blocks by offset.
 * A path goes through findFolder(), which reads folder lists until it reaches a block, and then
 * the file or folder list of that block is read; these reads end in read32(), which checks bounds.
 * open() has to succeed first: until then read32() fails and lookups come back empty. Results
 * point into the caller's bytes, which must outlive the reader and whatever it handed out.
 */
#include "core/resources/ResourcePackage.h"

#include <cstdio>
#include <iostream>
#include <stdexcept>

namespace {

std::string lastComponent(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string hex(std::uint32_t v)
{
    // Eight digits and the terminator are the most a 32-bit value needs.
    char buf[16];
    std::snprintf(buf, sizeof(buf), "%x", static_cast<unsigned>(v));
    return buf;
}

// Folder blocks nested deeper than this are not followed by dump(); a package
// whose offsets form a cycle would otherwise never end.
constexpr int maxDumpDepth = 64;

} // namespace

// The members are set only after the last check, so a failed open() leaves the reader as it was.
// The version is put together byte by byte, which makes the result independent of the machine's
// byte order: 01 00 00 00 gives 1.
void ResourcePackage::open(std::uint32_t newSize, const void* newBytes)
{
    const auto* p = static_cast<const std::uint8_t*>(newBytes);
    if (newSize < 4 || p == nullptr)
        throw std::runtime_error("Could not open resource file.");
    if (p[0] != 'z' || p[1] != 'R' || p[2] != 'b' || p[3] != 'Q')
        throw std::runtime_error("Resource file contains invalid header id.");
    // A header cut short after the magic has no version word to check.
    if (newSize < 8)
        throw std::runtime_error("Could not open resource file.");
    const std::uint32_t version = std::uint32_t(p[4]) | (std::uint32_t(p[5]) << 8)
                                | (std::uint32_t(p[6]) << 16) | (std::uint32_t(p[7]) << 24);
    if (version != 1)
        throw std::runtime_error("Resource file contains newer version.");
    size = newSize;
    bytes = p;
}

bool ResourcePackage::read32(std::uint64_t offset, std::uint32_t& value) const
{
    // The sum is made in 64 bits; in 32 bits an offset of 0xFFFFFFFE plus 4 would wrap to 2 and
    // pass the check.
    if (bytes == nullptr || offset + 4 > size)
        return false;
    const auto* p = bytes + offset;
    value = std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16)
          | (std::uint32_t(p[3]) << 24);
    return true;
}

// Reads a name length and the name at pos and moves pos past them. False at
// the list's end marker or when the entry runs past the package.
bool ResourcePackage::readName(std::uint64_t& pos, std::string& name) const
{
    std::uint32_t length = 0;
    // pos stays on the length word here, and skipFolders() relies on that to see why the list
    // stopped.
    if (!read32(pos, length) || length == 0)
        return false;
    if (pos + 4 + length > size)
        return false;
    name.assign(reinterpret_cast<const char*>(bytes + pos + 4), length);
    pos += 4 + std::uint64_t(length);
    return true;
}

// The 4 added after a name steps over that folder's block offset. The word where the names stopped
// is then read again: zero is the proper end marker, anything else means an entry ran past the
// package. 0 can stand for failure because a good result is at least 4.
std::uint64_t ResourcePackage::skipFolders(std::uint32_t block) const
{
    std::uint64_t pos = block;
    std::string name;
    while (readName(pos, name))
        pos += 4;
    std::uint32_t end = 1;
    if (!read32(pos, end) || end != 0)
        return 0;
    return pos + 4;
}

std::map<std::string, std::uint32_t> ResourcePackage::readFolders(std::uint32_t block) const
{
    std::map<std::string, std::uint32_t> folders;
    std::uint64_t pos = block;
    std::string name;
    while (readName(pos, name))
    {
        std::uint32_t offset = 0;
        if (!read32(pos, offset))
            break;
        pos += 4;
        // An offset below 8 would point into the header, so such an entry is dropped.
        if (offset >= rootOffset && offset < size)
            folders.emplace(name, offset); // the first entry of a name wins
    }
    return folders;
}

std::map<std::string, ResourceData> ResourcePackage::readFiles(std::uint32_t block) const
{
    std::map<std::string, ResourceData> files;
    std::uint64_t pos = skipFolders(block);
    // Without a proper end to the folder list the start of the file list is unknown, so the block
    // counts as having no files.
    if (pos == 0)
        return files;
    std::string name;
    while (readName(pos, name))
    {
        std::uint32_t fileSize = 0, offset = 0;
        if (!read32(pos, fileSize) || !read32(pos + 4, offset))
            break;
        pos += 8;
        // In a package of 100 bytes, offset 90 with size 10 is kept and size 11 is dropped. An
        // empty file may sit at offset 100, so its pointer must not be read through.
        if (std::uint64_t(offset) + fileSize <= size)
            files.emplace(name, ResourceData{bytes + offset, fileSize});
    }
    return files;
}

// Goes down one component at a time and returns the block reached when a component names no
// folder. For "a/b.png" that is the block of "a", where the caller then looks for "b.png". An
// empty path gives the root, as no entry has an empty name.
std::uint32_t ResourcePackage::findFolder(const std::string& path) const
{
    std::uint32_t block = rootOffset;
    std::string rest = path;
    for (;;)
    {
        const auto slash = rest.find('/');
        const std::string head = slash == std::string::npos ? rest : rest.substr(0, slash);
        const auto folders = readFolders(block);
        const auto it = folders.find(head);
        if (it == folders.end())
            return block;
        block = it->second;
        if (slash == std::string::npos)
            return block;
        rest = rest.substr(slash + 1);
    }
}

bool ResourcePackage::exists(const std::string& path) const
{
    const auto files = readFiles(findFolder(path));
    return files.count(lastComponent(path)) != 0;
}

ResourceData ResourcePackage::getData(const std::string& path) const
{
    const auto name = lastComponent(path);
    const auto files = readFiles(findFolder(path));
    const auto it = files.find(name);
    if (it == files.end())
        throw std::runtime_error("Could not find file " + name);
    return it->second;
}

std::vector<std::string> ResourcePackage::listFiles(const std::string& folderPath) const
{
    std::vector<std::string> names;
    for (const auto& [name, data] : readFiles(findFolder(folderPath)))
        names.push_back(name);
    return names;
}

std::vector<std::string> ResourcePackage::listFolders(const std::string& folderPath) const
{
    std::vector<std::string> names;
    for (const auto& [name, offset] : readFolders(findFolder(folderPath)))
        names.push_back(name);
    return names;
}

void ResourcePackage::dump() const
{
    dump(std::cout);
}

void ResourcePackage::dump(std::ostream& out) const
{
    dumpBlock(out, rootOffset, 0);
}

void ResourcePackage::dumpBlock(std::ostream& out, std::uint32_t block, int depth) const
{
    const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
    for (const auto& [name, data] : readFiles(block))
        out << indent << "(file) " << name << " (0x" << hex(data.size) << " bytes)" << std::endl;
    for (const auto& [name, offset] : readFolders(block))
    {
        out << indent << "(dir) " << name << " = 0x" << hex(offset) << std::endl;
        // Blocks at depths 0 to 63 are printed; a folder listed at depth 63 is named but not
        // opened.
        if (depth + 1 < maxDumpDepth)
            dumpBlock(out, offset, depth + 1);
    }
}
