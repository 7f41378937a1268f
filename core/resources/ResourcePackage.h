// Reader of one resource package: a directory of named entries behind the
// magic "zRbQ" and the version word 1, read in place from memory.
//
// Layout (unsigned 32-bit little-endian integers, offsets from the first byte):
//   0  "zRbQ"
//   4  version 1
//   8  root directory block
// A directory block lists sub-folders {name length > 0, name, block offset}
// up to a zero word, then files {name length > 0, name, size, data offset} up
// to a zero word. Names are single path components compared byte by byte.
//
// The reader does not own the bytes and builds no index: each lookup reads the
// directory blocks again. Every offset and size is checked against the
// package's length; entries that point outside it are treated as absent and a
// list that runs past the end stops there.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

struct ResourceData
{
    const std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
};

class ResourcePackage
{
public:
    ResourcePackage() = default;

    // Checks the header and keeps the size and the pointer. Throws
    // std::runtime_error when the bytes are not a package of this version.
    void open(std::uint32_t size, const void* bytes);

    bool exists(const std::string& path) const;
    // The file's bytes inside the package; throws std::runtime_error
    // "Could not find file <name>" when the folder the path leads to has no
    // such file.
    ResourceData getData(const std::string& path) const;

    // Names of a folder's files or sub-folders, in byte order.
    std::vector<std::string> listFiles(const std::string& folderPath) const;
    std::vector<std::string> listFolders(const std::string& folderPath) const;

    // Prints the whole tree (debugging aid).
    void dump() const;
    void dump(std::ostream& out) const;

    std::uint32_t getSize() const { return size; }
    const std::uint8_t* getBytes() const { return bytes; }

private:
    static constexpr std::uint32_t rootOffset = 8;

    bool read32(std::uint64_t offset, std::uint32_t& value) const;
    bool readName(std::uint64_t& pos, std::string& name) const;
    // Position just after the folder list of a block, or 0 when the list runs
    // past the end of the package.
    std::uint64_t skipFolders(std::uint32_t block) const;
    std::map<std::string, std::uint32_t> readFolders(std::uint32_t block) const;
    std::map<std::string, ResourceData> readFiles(std::uint32_t block) const;
    std::uint32_t findFolder(const std::string& path) const;
    void dumpBlock(std::ostream& out, std::uint32_t block, int depth) const;

    std::uint32_t size = 0;
    const std::uint8_t* bytes = nullptr;
};
