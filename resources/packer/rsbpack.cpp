// rsbpack: writes a folder as a resource package.
//
//   rsbpack <folder> <output.rsb>
//
// Package layout (all integers unsigned 32-bit little-endian, offsets from the
// first byte): "zRbQ", version 1, then the directory blocks (root first, then
// each sub-folder's block in the order the folders are listed), then the file
// data in directory order, each file starting at the next multiple of 16 with
// zero bytes in between. Nothing follows the last file. A directory block is a
// list of sub-folders {name length, name, block offset} ended by a zero word,
// then a list of files {name length, name, size, data offset} ended by a zero
// word. Entries are sorted by name ignoring case (byte order breaks ties), so
// the output depends only on the folder's contents. Hidden entries (names
// starting with ".") are skipped.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Folder;

struct FileEntry
{
    std::string name;
    fs::path path;
    std::uint32_t size = 0;
    std::uint32_t offset = 0;
};

struct Folder
{
    std::string name;
    std::vector<std::unique_ptr<Folder>> folders;
    std::vector<FileEntry> files;
    std::uint32_t blockOffset = 0;
};

std::string lowered(std::string s)
{
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool nameLess(const std::string& a, const std::string& b)
{
    const auto la = lowered(a), lb = lowered(b);
    return la != lb ? la < lb : a < b;
}

std::unique_ptr<Folder> scan(const fs::path& dir, const std::string& name)
{
    auto folder = std::make_unique<Folder>();
    folder->name = name;
    for (const auto& entry : fs::directory_iterator(dir))
    {
        const auto entryName = entry.path().filename().string();
        if (entryName.empty() || entryName[0] == '.')
            continue;
        if (entry.is_directory())
            folder->folders.push_back(scan(entry.path(), entryName));
        else if (entry.is_regular_file())
        {
            const auto size = entry.file_size();
            if (size > 0xffffffffu)
                throw std::runtime_error("file too large: " + entry.path().string());
            folder->files.push_back({entryName, entry.path(), static_cast<std::uint32_t>(size), 0});
        }
    }
    std::sort(folder->folders.begin(), folder->folders.end(),
              [](const auto& a, const auto& b) { return nameLess(a->name, b->name); });
    std::sort(folder->files.begin(), folder->files.end(),
              [](const auto& a, const auto& b) { return nameLess(a.name, b.name); });
    return folder;
}

std::uint64_t blockSize(const Folder& f)
{
    std::uint64_t n = 8;
    for (const auto& sub : f.folders)
        n += 8 + sub->name.size();
    for (const auto& file : f.files)
        n += 12 + file.name.size();
    return n;
}

// Pre-order: a folder's block, then its sub-folders' blocks.
void collect(Folder& f, std::vector<Folder*>& out)
{
    out.push_back(&f);
    for (auto& sub : f.folders)
        collect(*sub, out);
}

void put32(std::vector<unsigned char>& out, std::uint64_t v)
{
    if (v > 0xffffffffu)
        throw std::runtime_error("package larger than 4 GiB");
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>((v >> (8 * i)) & 0xff));
}

void putName(std::vector<unsigned char>& out, const std::string& name)
{
    put32(out, name.size());
    out.insert(out.end(), name.begin(), name.end());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: rsbpack <folder> <output.rsb>\n";
        return 2;
    }
    try
    {
        auto root = scan(argv[1], "");
        std::vector<Folder*> blocks;
        collect(*root, blocks);

        std::uint64_t pos = 8;
        for (auto* b : blocks)
        {
            b->blockOffset = static_cast<std::uint32_t>(pos);
            pos += blockSize(*b);
        }
        std::vector<FileEntry*> files;
        for (auto* b : blocks)
            for (auto& file : b->files)
            {
                pos = (pos + 15) & ~std::uint64_t(15);
                if (pos > 0xffffffffu)
                    throw std::runtime_error("package larger than 4 GiB");
                file.offset = static_cast<std::uint32_t>(pos);
                pos += file.size;
                files.push_back(&file);
            }

        std::vector<unsigned char> out;
        out.reserve(static_cast<std::size_t>(pos));
        out.insert(out.end(), {'z', 'R', 'b', 'Q'});
        put32(out, 1);
        for (auto* b : blocks)
        {
            for (const auto& sub : b->folders)
            {
                putName(out, sub->name);
                put32(out, sub->blockOffset);
            }
            put32(out, 0);
            for (const auto& file : b->files)
            {
                putName(out, file.name);
                put32(out, file.size);
                put32(out, file.offset);
            }
            put32(out, 0);
        }
        for (auto* file : files)
        {
            out.resize(file->offset, 0);
            std::ifstream in(file->path, std::ios::binary);
            std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (!in.good() && !in.eof())
                throw std::runtime_error("cannot read " + file->path.string());
            if (data.size() != file->size)
                throw std::runtime_error("file changed while packing: " + file->path.string());
            out.insert(out.end(), data.begin(), data.end());
        }

        const std::string target = argv[2];
        const std::string temp = target + ".tmp";
        {
            std::ofstream o(temp, std::ios::binary | std::ios::trunc);
            o.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
            if (!o)
                throw std::runtime_error("cannot write " + temp);
        }
        fs::rename(temp, target);
    }
    catch (const std::exception& e)
    {
        std::cerr << "rsbpack: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
