/*
 * Walks the factory bank, the host's bank or a library folder, turns what it finds into
 * PresetDescriptor records and passes those that match a filter to a Callback in batches. Folder
 * listing reads and parses each candidate file in turn; one that cannot be used is logged with a
 * reason and the walk goes on. URLs carry a root tag for the kind of source and, for bank entries,
 * a child number counted from 1. createPresetList reuses the same walk without a filter to get the
 * neighbours of a preset, and PresetListCache keeps that list between next and previous steps.
 */
#include "core/presets/PresetFinder.h"

#include "core/files/FileSystem.h"
#include "core/files/SettingsFile.h"
#include "core/files/Utf8Bytes.h"
#include "core/presets/DocumentState.h"
#include "core/presets/FactoryPresets.h"
#include "core/presets/FxpImport.h"
#include "core/presets/PresetListCache.h"
#include "core/presets/PresetXml.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace presetfinder {

// Stores a copy and hands the batch over as soon as it reaches capacity, so the callback can run
// in the middle of a listing.
void DescriptorBatch::add(const PresetDescriptor& record) {
    records.push_back(record);
    if (records.size() >= capacity)
        flush();
}

void DescriptorBatch::flush() {
    if (records.empty())
        return;
    if (callback != nullptr)
        callback->addPresets(records.data(), records.data() + records.size());
    // Clearing comes after the call because the callback gets pointers into this vector. They are
    // good for the length of that call, so a receiver has to copy what it wants to keep.
    records.clear();
}

// Commas count as blanks and double quotes hold a phrase together: bass, "warm pad" gives the two
// words bass and warm pad.
juce::StringArray splitSearchWords(const juce::String& text) {
    juce::StringArray tokens;
    // The tokens keep their quote characters, which is why the loop strips them. Commas are
    // replaced before the split, so a comma inside a quoted phrase turns into a space as well.
    tokens.addTokens(text.replace(",", " "), " \t\r\n", "\"");
    juce::StringArray words;
    for (auto token : tokens) {
        if (token.startsWithChar('"') || token.startsWithChar('\'')) {
            token = token.substring(1);
            if (token.endsWithChar('"') || token.endsWithChar('\''))
                token = token.dropLastCharacters(1);
        }
        // Trimming follows the unquoting, so a pair of quotes around blanks ends up empty and is
        // dropped, as are the empty tokens between neighbouring separators.
        token = token.trim();
        if (token.isNotEmpty())
            words.add(token);
    }
    return words;
}

// In Words mode each word must occur, whatever its case, in at least one of the four texts, and
// different words may match in different ones. An empty word list therefore matches everything.
// UrlList ignores the words and compares whole URLs.
bool matchesFilter(FilterMode mode, const URLs& urls, const juce::StringArray& words, const juce::String& url,
                   const juce::String& name, const juce::String& tags, const juce::String& author) {
    switch (mode) {
    case FilterMode::None: return true;
    case FilterMode::UrlList: return urls.contains(url);
    case FilterMode::Words: break;
    }
    // Cutting at the last dot keeps a search for "xml" from matching every XML file. For a bank
    // entry the child number goes too: ".../Pads.xml/3" is searched as ".../Pads". A URL without a
    // dot is searched whole.
    const int dot = url.lastIndexOfChar('.');
    const auto urlText = dot < 0 ? url : url.substring(0, dot);
    for (const auto& word : words)
        if (!urlText.containsIgnoreCase(word) && !name.containsIgnoreCase(word) && !tags.containsIgnoreCase(word)
            && !author.containsIgnoreCase(word))
            return false;
    return true;
}

namespace {

// The path of a folder URL: a bare user root tag names the preset folder
// itself; anything else maps as any user URL does.
juce::String folderPathOf(const filesystem::FileSystem& fileSystem, const juce::String& folderUrl) {
    // Six characters is the length of a root tag alone. A tag followed by "/Sub" is longer and
    // goes through urlToPath.
    if (folderUrl.length() == 6
        && (filesystem::isUserUrl(folderUrl) || filesystem::isUserBankUrl(folderUrl)
            || filesystem::isUserFxpUrl(folderUrl) || filesystem::isUserFxbUrl(folderUrl)))
        return fileSystem.getFolder("Presets");
    return fileSystem.urlToPath(folderUrl);
}

// True once the juce::Thread running the search has been asked to exit. On a thread that is not a
// juce::Thread this stays false, so a listing there runs to its end.
bool shouldStop() {
    return juce::Thread::currentThreadShouldExit();
}

// defaultName stands in for a missing Name attribute, not for an empty one. Bank listings pass
// "untitled"; the user file listings pass an empty string and then skip whatever has no name.
void describeProgram(PresetDescriptor& d, const juce::XmlElement& program, const juce::String& defaultName) {
    d.name = program.getStringAttribute("Name", defaultName);
    d.tags = program.getStringAttribute("Tags");
    d.author = program.getStringAttribute("Author");
    d.notes = program.getStringAttribute("Notes");
}

void addIfMatching(DescriptorBatch& batch, const PresetDescriptor& d, FilterMode mode, const URLs& urls,
                   const juce::StringArray& words) {
    if (matchesFilter(mode, urls, words, d.url, d.name, d.tags, d.author))
        batch.add(d);
}

// Shared by the factory and host banks. `deleted` may be null, which hides nothing; `root` serves
// both as the folder URL and as the start of each entry's URL.
void listBank(FilterMode mode, const URLs& urls, const juce::StringArray& words, const juce::XmlElement* bank,
              const URLs* deleted, const char* root, int source, bool inBank, Callback& callback) {
    if (bank == nullptr)
        return;
    DescriptorBatch batch(&callback);
    int n = 0;
    for (auto* child = bank->getFirstChildElement(); child != nullptr; child = child->getNextElement()) {
        // Counted before any child is skipped, so the number is the child's position in the bank,
        // the one getBankProgram takes. With a Program, another element and a Program, the URLs
        // end in /1 and /3. Counting just the listed ones would make URLs and the deleted set
        // point at the wrong programs.
        ++n;
        if (!presetxml::hasTag(*child, "Program"))
            continue;
        PresetDescriptor d;
        d.url = juce::String(root) + "/" + juce::String(n);
        if (deleted != nullptr && deleted->contains(d.url))
            continue;
        describeProgram(d, *child, "untitled");
        d.folderUrl = root;
        d.source = source;
        d.inBank = inBank;
        addIfMatching(batch, d, mode, urls, words);
    }
}

bool isOwnApplication(const juce::XmlElement& root) {
    return root.getStringAttribute("Application").equalsIgnoreCase(presets::kApplication);
}

// The bytes of a preset file of any kind (.xml, .fxp, .fxb), or false with
// why in `why`: the same cause gives the same reason whatever the kind. Only
// a regular file is opened (a FIFO is never waited on).
bool readPresetFile(const juce::File& file, juce::MemoryBlock& bytes, juce::String& why) {
    // The limit goes into the read itself, so an oversized file comes back as tooLarge and gets
    // its own wording ahead of the general description. A file read without error but with no
    // bytes is refused here too, so callers get at least one byte.
    const auto read = filesystem::readRegularFile(file, presetfiles::kMaxFileSize, bytes);
    if (read == filesystem::ReadResult::tooLarge)
        why = "it is larger than 64 MB, the most a preset may hold";
    else if (read != filesystem::ReadResult::ok)
        why = filesystem::describe(read);
    else if (bytes.getSize() == 0)
        why = "it is empty";
    else
        return true;
    return false;
}

// The element of an XML preset file, or null for anything unusable, with
// why in `why`.
std::unique_ptr<juce::XmlElement> readXmlFile(const juce::File& file, juce::String& why) {
    juce::MemoryBlock bytes;
    if (!readPresetFile(file, bytes, why))
        return nullptr;
    // Filled in by the parser and consulted when no element came back, to tell a refused DTD, a
    // file without XML and malformed XML apart in the log.
    presetxml::ParseResult parsed = presetxml::ParseResult::ok;
    auto root = presetxml::parseUntrusted(bytes.getData(), bytes.getSize(), &parsed);
    if (root == nullptr)
        why = parsed == presetxml::ParseResult::refused ? "it declares a DTD or entities, which presets never hold"
              : parsed == presetxml::ParseResult::empty ? "it holds no XML"
                                                       : "it is damaged: not well-formed XML";
    return root;
}

// Whether a VST 2 file in chunk form is another plug-in's: its header
// ("CcnK") is whole, but it holds no chunk, or a chunk that is not a state
// chunk of this program's.
bool isOtherPluginsFile(const juce::MemoryBlock& bytes, size_t chunkOffset) {
    const auto* b = static_cast<const char*>(bytes.getData());
    // The length test stands first so that the comparisons at bytes 0 and 8 stay inside the
    // buffer, given a chunkOffset that lies past the header. A file too short for its header
    // counts as damaged, not foreign.
    if (bytes.getSize() < chunkOffset || std::memcmp(b, "CcnK", 4) != 0)
        return false;
    // Bytes 8 to 11 tell the form: FPCh and FBCh carry an opaque chunk, other values a plain
    // parameter list. A chunk-form file that ends before the chunk's first four bytes gives false,
    // so it is reported as damaged.
    const bool chunkForm = std::memcmp(b + 8, "FPCh", 4) == 0 || std::memcmp(b + 8, "FBCh", 4) == 0;
    return !chunkForm || (bytes.getSize() >= chunkOffset + 4 && std::memcmp(b + chunkOffset, "VC2!", 4) != 0);
}

// The chunk element of an fxp or fxb file, or null with why in `why`.
std::unique_ptr<juce::XmlElement> readChunkFile(const juce::File& file, size_t chunkOffset, juce::String& why) {
    juce::MemoryBlock bytes;
    if (!readPresetFile(file, bytes, why))
        return nullptr;
    std::unique_ptr<juce::XmlElement> root;
    try {
        // An exception and a null result are treated alike: one bad file must not end the listing
        // of its folder. The raw bytes then decide which reason is logged.
        root = presetfiles::readChunkFile(bytes.getData(), bytes.getSize(), chunkOffset);
    } catch (const std::exception&) {
        root = nullptr;
    }
    if (root == nullptr)
        why = isOtherPluginsFile(bytes, chunkOffset) ? "it is not a preset of this program"
                                                     : "it is damaged: no preset could be read from it";
    return root;
}

// The children of a user bank, k counting every child; false when stopped.
bool listBankChildren(const juce::XmlElement& bank, const juce::String& fileUrl, const char* root, int source,
                      PresetDescriptor base, DescriptorBatch& batch, FilterMode mode, const URLs& urls,
                      const juce::StringArray& words) {
    int k = 0;
    for (auto* child = bank.getFirstChildElement(); child != nullptr; child = child->getNextElement()) {
        if (shouldStop())
            return false;
        ++k;
        // Each entry starts from a fresh copy of the file's common fields, so nothing carries over
        // from the child before it.
        PresetDescriptor d = base;
        describeProgram(d, *child, {});
        // k has already been advanced, so a nameless child leaves a gap in the numbers and later
        // children keep their true positions.
        if (d.name.isEmpty())
            continue;
        // fileUrl still bears the tag of the folder being listed. Swapping the root gives the
        // entry the tag of its own kind, whichever tag the search began with.
        d.url = filesystem::replaceUrlRoot(fileUrl + "/" + juce::String(k), root);
        d.source = source;
        d.inBank = true;
        addIfMatching(batch, d, mode, urls, words);
    }
    return true;
}

// Names in the log the file or folder of the library whose URL maps to no
// path, with why.
void reportUnmapped(const filesystem::FileSystem& fileSystem, const juce::String& path, const juce::String& url) {
    const auto why = fileSystem.whyNoPath(url);
    if (why.isNotEmpty())
        fileSystem.reportNotListed(path, why);
}

// The folder's files matching the pattern, hidden ones left out; each one
// mapped through the file system again, so that a link to nothing, a loop of
// links and a link leading out of the library are passed over, each named in
// the log with why.
juce::Array<juce::File> filesOf(const juce::File& folder, const juce::String& pattern,
                                const filesystem::FileSystem& fileSystem, const juce::String& folderUrl) {
    juce::Array<juce::File> result;
    for (const auto& entry : fileSystem.listEntries(folder, filesystem::EntryKind::files, pattern)) {
        if (entry.name.startsWithChar('.'))
            continue;
        const auto url = folderUrl + "/" + entry.name;
        const auto path = fileSystem.urlToPath(url);
        if (path.isNotEmpty())
            result.add(filesystem::toFile(path));
        else
            reportUnmapped(fileSystem, entry.file.getFullPathName(), url);
    }
    return result;
}

} // namespace

// Programs the settings record as deleted are left out, matched by URL. The others keep their
// numbers: with /2 deleted, the list goes from /1 to /3.
void listFactoryPresets(FilterMode mode, const URLs& urls, const juce::StringArray& words,
                        const juce::XmlElement* bank, const juce::PropertySet* settings, Callback& callback) {
    if (bank == nullptr)
        return;
    const URLs deleted = GlobalSettings::getDeletedFactoryPresets(settings);
    listBank(mode, urls, words, bank, &deleted, filesystem::kFactoryRoot, FactoryProgram, false, callback);
}

// Has no deleted set, and marks its entries as lying in a bank. A null bank, as before any has
// been received, lists nothing.
void listHostBankPresets(FilterMode mode, const URLs& urls, const juce::StringArray& words,
                         const juce::XmlElement* bank, Callback& callback) {
    listBank(mode, urls, words, bank, nullptr, filesystem::kHostBankRoot, HostBankProgram, true, callback);
}

// Lists one folder without its sub-folders: XML files sorted by name, then fxb, then fxp files.
// createPresetList takes this order over, so it is also the order of stepping to the next preset.
// A stop request is checked before each file and between the children of a bank.
void listFolderPresets(FilterMode mode, const URLs& urls, const filesystem::FileSystem& fileSystem,
                       const juce::StringArray& words, const juce::String& folderUrl, Callback& callback) {
    const auto path = folderPathOf(fileSystem, folderUrl);
    if (path.isEmpty()) {
        // A sub-folder that is a link to nothing, a loop or a link leading
        // out of the library.
        const auto presets = fileSystem.getFolder("Presets");
        // A bare root tag is not reported here. For a longer URL, substring(6) drops the tag and
        // keeps "/Sub", which gives the log a path under the presets folder.
        if (folderUrl.length() > 6 && presets.isNotEmpty() && filesystem::isUserUrl(folderUrl))
            reportUnmapped(fileSystem, filesystem::toFile(presets + folderUrl.substring(6)).getFullPathName(),
                           folderUrl);
        return;
    }
    const auto folder = filesystem::toFile(path);
    if (!folder.isDirectory())
        return;
    DescriptorBatch batch(&callback);
    auto add = [&](PresetDescriptor& d) {
        d.folderUrl = folderUrl;
        addIfMatching(batch, d, mode, urls, words);
    };

    auto xmlFiles = filesOf(folder, "*.xml", fileSystem, folderUrl);
    // Lower-casing puts "alpha" before "Beta", which a plain comparison would reverse. Names that
    // differ just in case compare as equal, and std::sort leaves their order open.
    std::sort(xmlFiles.begin(), xmlFiles.end(), [](const juce::File& a, const juce::File& b) {
        return a.getFileName().toLowerCase().compare(b.getFileName().toLowerCase()) < 0;
    });
    // One bank or program file: a bank lists its children under bankRoot, a
    // program is one preset. False when the search is to stop.
    auto listBankOrProgram = [&](const juce::File& file, const juce::XmlElement* root, const char* bankRoot,
                                 PresetSource bankSource, const juce::String& programUrl,
                                 PresetSource programSource) {
        // The caller has already logged the reason for a null root. True means go on with the next
        // file.
        if (root == nullptr)
            return true;
        if (!isOwnApplication(*root)
            || (!presetxml::hasTag(*root, "Bank") && !presetxml::hasTag(*root, "Program"))) {
            fileSystem.reportNotListed(file.getFullPathName(), "it is not a preset of this program");
            return true;
        }
        const auto fileUrl = folderUrl + "/" + file.getFileName();
        PresetDescriptor base;
        base.userFile = true;
        base.modified = file.getLastModificationTime();
        base.folderUrl = folderUrl;
        if (presetxml::hasTag(*root, "Bank"))
            return listBankChildren(*root, fileUrl, bankRoot, bankSource, base, batch, mode, urls, words);
        if (presetxml::hasTag(*root, "Program")) {
            describeProgram(base, *root, {});
            if (base.name.isEmpty())
                return true;
            base.url = programUrl;
            base.source = programSource;
            add(base);
        }
        return true;
    };

    for (const auto& file : xmlFiles) {
        if (shouldStop())
            return;
        juce::String why;
        const auto root = readXmlFile(file, why);
        if (root == nullptr)
            fileSystem.reportNotListed(file.getFullPathName(), why);
        // One file can yield either kind of URL: the children of a Bank get the bank root and a
        // number, a lone Program gets the user root and the file name alone.
        if (!listBankOrProgram(file, root.get(), filesystem::kUserBankRoot, UserBankProgram,
                               filesystem::replaceUrlRoot(folderUrl + "/" + file.getFileName(), filesystem::kUserRoot),
                               UserProgramFile))
            return;
    }

    for (const auto& file : filesOf(folder, "*.fxb", fileSystem, folderUrl)) {
        if (shouldStop())
            return;
        juce::String why;
        const auto root = readChunkFile(file, presetfiles::kFxbChunkOffset, why);
        if (root == nullptr)
            fileSystem.reportNotListed(file.getFullPathName(), why);
        // A lone Program inside an fxb gets the number 0, which no bank child has, since those
        // start at 1. The URL thus keeps the file-and-number ending that createPresetList cuts off
        // in two steps.
        if (!listBankOrProgram(file, root.get(), filesystem::kUserFxbRoot, FxbBankProgram,
                               filesystem::replaceUrlRoot(folderUrl + "/" + file.getFileName() + "/0",
                                                          filesystem::kUserFxbRoot),
                               FxpProgram))
            return;
    }

    for (const auto& file : filesOf(folder, "*.fxp", fileSystem, folderUrl)) {
        if (shouldStop())
            return;
        juce::String why;
        const auto root = readChunkFile(file, presetfiles::kFxpChunkOffset, why);
        if (root == nullptr) {
            fileSystem.reportNotListed(file.getFullPathName(), why);
            continue;
        }
        // Unlike the other two kinds, an fxp has to hold a Program; one with a Bank inside is
        // logged and passed over.
        if (!isOwnApplication(*root) || !presetxml::hasTag(*root, "Program")) {
            fileSystem.reportNotListed(file.getFullPathName(), "it is not a preset of this program");
            continue;
        }
        PresetDescriptor d;
        describeProgram(d, *root, {});
        if (d.name.isEmpty())
            continue;
        d.url = filesystem::replaceUrlRoot(folderUrl + "/" + file.getFileName(), filesystem::kUserFxpRoot);
        d.source = FxpProgram;
        d.userFile = true;
        d.modified = file.getLastModificationTime();
        add(d);
    }
}

// Lists a folder, then descends into its sub-folders depth first. `visited` is shared by the whole
// recursion, so a new search should start with an empty set, or folders seen earlier are not
// descended into.
void listFolderTree(FilterMode mode, const URLs& urls, const juce::StringArray& words,
                    const juce::String& folderUrl, const filesystem::FileSystem& fileSystem,
                    std::set<juce::String>& visited, Callback& callback) {
    if (shouldStop())
        return;
    // Skips a branch that holds none of the wanted URLs, before any file in it is read. Both sides
    // get the user root first, since a wanted bank or fxp URL bears another tag than the folder.
    // The prefix test may let a branch through needlessly ("/Pad" also fits "/Pads/x.xml"); that
    // costs time but adds no results, as whole URLs are compared later.
    if (mode == FilterMode::UrlList) {
        const auto asUser = filesystem::replaceUrlRoot(folderUrl, filesystem::kUserRoot);
        bool any = false;
        for (const auto& url : urls.toArray())
            if (filesystem::replaceUrlRoot(url, filesystem::kUserRoot).startsWith(asUser)) {
                any = true;
                break;
            }
        if (!any)
            return;
    }
    listFolderPresets(mode, urls, fileSystem, words, folderUrl, callback);
    // listFolderPresets returns nothing, so a stop during it has to be asked for again here.
    if (shouldStop())
        return;
    const auto path = folderPathOf(fileSystem, folderUrl);
    if (path.isEmpty())
        return;
    const auto folder = filesystem::toFile(path);
    if (!folder.isDirectory())
        return;
    // The real path, every link resolved: a folder reached again through a
    // link is not descended into again.
    char* resolved = ::realpath(folder.getFullPathName().toRawUTF8(), nullptr);
    // realpath fails, for instance, when the folder has vanished in the meantime. Without a real
    // path a loop could not be detected, so there is no descent.
    if (resolved == nullptr)
        return;
    // Copied into a string before the buffer that realpath allocated is freed.
    const auto real = utf8::fromRawBytes(resolved, std::strlen(resolved));
    std::free(resolved);
    // The folder's own files were listed above under this URL; the set limits the descent alone,
    // and so ends a loop of links.
    if (!visited.insert(real).second)
        return;
    for (const auto& sub : fileSystem.listEntries(folder, filesystem::EntryKind::folders)) {
        if (shouldStop())
            return;
        listFolderTree(mode, urls, words, folderUrl + "/" + sub.name, fileSystem, visited, callback);
    }
}

} // namespace presetfinder

namespace {

// Copies each batch into the caller's vector, which must outlive this object because it is held by
// reference.
class AddToVec final : public presetfinder::Callback {
public:
    explicit AddToVec(std::vector<PresetDescriptor>& out) : out(out) {}
    void addPresets(const PresetDescriptor* first, const PresetDescriptor* last) override {
        out.insert(out.end(), first, last);
    }

private:
    std::vector<PresetDescriptor>& out;
};

// Takes off the last URL part; a URL without a slash comes back unchanged.
juce::String cutAtLastSlash(const juce::String& url) {
    const int slash = url.lastIndexOfChar('/');
    return slash < 0 ? url : url.substring(0, slash);
}

} // namespace

// Gives the URLs among which to step from `url`: its folder's presets of all kinds, or the factory
// programs for any URL that is not a user one. A file URL loses one part, a bank entry two:
// ".../Pads.xml/3" becomes ".../Pads.xml" and then the folder. For a file directly in the presets
// folder the bare tag is left, which folderPathOf accepts. Null is returned when the factory bank
// is needed and absent.
std::unique_ptr<URLs> createPresetList(const juce::String& url, const filesystem::FileSystem& fileSystem,
                                       FactoryPresets& factoryPresets, const URLs* excludedFactoryUrls) {
    juce::String folder;
    if (filesystem::isUserUrl(url) || filesystem::isUserFxpUrl(url))
        folder = cutAtLastSlash(url);
    else if (filesystem::isUserBankUrl(url) || filesystem::isUserFxbUrl(url))
        folder = cutAtLastSlash(cutAtLastSlash(url));

    auto list = std::make_unique<URLs>();
    if (folder.isNotEmpty()) {
        std::vector<PresetDescriptor> found;
        AddToVec collect(found);
        presetfinder::listFolderPresets(presetfinder::FilterMode::None, URLs(), fileSystem, {}, folder, collect);
        for (const auto& d : found)
            list->add(d.url);
        return list;
    }
    const auto* bank = factoryPresets.getBank();
    if (bank == nullptr)
        return nullptr;
    // Numbers count the bank's children from 1, as listBank does, so the excluded URLs refer to
    // the same programs. A null exclusion set leaves nothing out.
    for (int n = 1; n <= bank->getNumChildElements(); ++n) {
        const auto factoryUrl = juce::String(filesystem::kFactoryRoot) + "/" + juce::String(n);
        if (excludedFactoryUrls == nullptr || !excludedFactoryUrls->contains(factoryUrl))
            list->add(factoryUrl);
    }
    return list;
}

// Takes a copy of a given list, such as search results. It stays in use for as long as the URLs
// asked about are in it; the first one outside makes listFor replace it.
void PresetListCache::setUrls(const URLs& urls) {
    current = std::make_unique<URLs>(urls);
}

// Replaces the earlier exclusions instead of adding to them. They apply when listFor next builds a
// list; the current one is left as it is.
void PresetListCache::excludeFactoryUrls(const juce::StringArray& urls) {
    excluded = std::make_unique<URLs>();
    for (const auto& url : urls)
        excluded->add(url);
}

// Reuses the current list while it contains `url`, which spares reading the whole folder again on
// each step. The cache owns the result: the pointer holds until a later call replaces the list.
const URLs* PresetListCache::listFor(const juce::String& url) {
    if (current != nullptr && current->contains(url))
        return current.get();
    // Without both sources no list can be built, and the old one, which lacks this URL, is
    // dropped.
    if (fileSystem == nullptr || factoryPresets == nullptr) {
        current.reset();
        return nullptr;
    }
    current = createPresetList(url, *fileSystem, *factoryPresets, excluded.get());
    return current.get();
}

// An empty string means that there was no list to step through.
juce::String PresetListCache::getNextUrl(const juce::String& url) {
    const auto* list = listFor(url);
    return list == nullptr ? juce::String() : list->getNext(url);
}

juce::String PresetListCache::getPreviousUrl(const juce::String& url) {
    const auto* list = listFor(url);
    return list == nullptr ? juce::String() : list->getPrevious(url);
}
