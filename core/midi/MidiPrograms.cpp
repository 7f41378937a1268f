/*
 * Keeps which preset each MIDI program number links to, and beside it a cache of those presets
 * already parsed. A change to the list ends in a broadcast; the cache listens, rebuilds its own
 * copy of the links, reads what it lacks and then has the loader started. Between broadcasts,
 * readers ask the cache for a preset as it was last seen or as its file is now, and the second
 * kind of look stores what it finds. List and cache each have a lock, and the cache takes the
 * list's while holding its own, so the list must broadcast only after releasing its lock.
 */
#include "core/midi/MidiPrograms.h"

#include "core/presets/FxpImport.h"
#include "core/presets/PresetFileParser.h"
#include "core/presets/PresetXml.h"

#include <optional>
#include <set>
#include <vector>

namespace presets {

namespace {
// Keeps numbers outside 0..127, such as -1 or 128, out of the map. The cache's fill walks just
// that range, so an item beyond it would be written to XML but never cached.
bool inRange(int program) {
    return program >= 0 && program < MidiPrograms::kNumPrograms;
}
} // namespace

bool MidiPrograms::isEmpty() const {
    const juce::ScopedLock sl(lock);
    return items.empty();
}

bool MidiPrograms::has(int program) const {
    const juce::ScopedLock sl(lock);
    return items.count(program) != 0;
}

// The string is returned by value, so it stays valid when another thread changes the list after
// the lock is released.
juce::String MidiPrograms::getName(int program) const {
    const juce::ScopedLock sl(lock);
    const auto it = items.find(program);
    return it != items.end() ? it->second.name : juce::String();
}

juce::String MidiPrograms::getUrl(int program) const {
    const juce::ScopedLock sl(lock);
    const auto it = items.find(program);
    return it != items.end() ? it->second.url : juce::String();
}

juce::String MidiPrograms::getProblem(int program) const {
    const juce::ScopedLock sl(lock);
    const auto it = items.find(program);
    return it != items.end() ? it->second.problem : juce::String();
}

// A number out of range is ignored without a word. The whole item is replaced, so a problem left
// by readXml goes too, and the cache names the link afresh if its URL is new there and does not
// load.
void MidiPrograms::set(int program, const juce::String& name, const juce::String& url) {
    if (!inRange(program))
        return;
    const juce::ScopedLock sl(lock);
    items[program] = {name, url, {}};
}

// Erasing a number that is unassigned or out of range does nothing.
void MidiPrograms::remove(int program) {
    const juce::ScopedLock sl(lock);
    items.erase(program);
}

// Separate from clear so that the lock is released on return, before clear broadcasts.
void MidiPrograms::clearItems() {
    const juce::ScopedLock sl(lock);
    items.clear();
}

void MidiPrograms::clear() {
    clearItems();
    broadcast();
}

// The problem texts are not written; readXml works them out again through its check. The map is
// ordered, so the Links come out by rising Index.
void MidiPrograms::writeXml(juce::XmlElement& program) const {
    const juce::ScopedLock sl(lock);
    if (items.empty())
        return;
    // Created only past the empty test, so an empty list leaves no element, which readXml takes as
    // no links.
    auto* list = program.createNewChildElement("MIDIProgramChangeList");
    list->setAttribute("Version", 2);
    for (const auto& [index, item] : items) {
        auto* link = list->createNewChildElement("Link");
        link->setAttribute("Index", index);
        link->setAttribute("Name", item.name);
        link->setAttribute("Url", item.url);
    }
}

// Copies under the other list's lock and stores under this one's, never holding both: two lists
// assigned to each other on two threads would otherwise be able to block each other for good. The
// problems travel with the items.
void MidiPrograms::assign(const MidiPrograms& other) {
    std::map<int, Item> copy;
    {
        const juce::ScopedLock sl(other.lock);
        copy = other.items;
    }
    {
        const juce::ScopedLock sl(lock);
        items = std::move(copy);
    }
    broadcast();
}

namespace {
// The program an Index names: a whole number in decimal digits (a sign
// allowed), else nothing; "abc" or "5.5" is no program 0 or 5.
std::optional<juce::int64> wholeNumber(const juce::String& text) {
    const auto t = text.trim();
    const auto digits = t.startsWithChar('-') || t.startsWithChar('+') ? t.substring(1) : t;
    // An empty text or a lone sign has no digits left and names nothing, and so does a second
    // sign, as in "+-5".
    if (digits.isEmpty() || !digits.containsOnly("0123456789"))
        return std::nullopt;
    // Longer numbers are out of range all the same.
    const auto value = digits.length() > 12 ? juce::int64{1} << 40 : digits.getLargeIntValue();
    // " -12 " is trimmed, read as 12 and returned as -12, which the caller then reports as out of
    // range rather than as no number; "+7" gives 7.
    return t.startsWithChar('-') ? -value : value;
}
} // namespace

// Builds the new items in a local map and swaps them in at the end, so the check can read files
// without the lock held, and other threads see either the old list or the new one, never a part.
// Without a list element the local map stays empty and the swap clears the items.
juce::StringArray MidiPrograms::readXml(const juce::XmlElement& program, const LinkCheck& check) {
    juce::StringArray problems;
    std::map<int, Item> read;
    // A link's preset is checked once it is known to be a link, each URL
    // once; one that does not load is kept and named.
    std::map<juce::String, juce::String> checked;
    // The answer is remembered per URL, but the line is added per link: two links to one missing
    // file cost one check and give two lines.
    const auto problemOf = [&](const juce::String& what, const juce::String& url) {
        auto found = checked.find(url);
        if (found == checked.end())
            found = checked.emplace(url, check ? check(url) : juce::String()).first;
        const auto why = found->second;
        if (why.isNotEmpty())
            problems.add(what + " is kept but plays nothing: " + why);
        return why;
    };
    if (const auto* list = presetxml::findChild(program, "MIDIProgramChangeList")) {
        const auto versionText = list->getStringAttribute("Version").trim();
        const auto version = wholeNumber(versionText);
        const auto* links = presetxml::findChild(*list, "Links");
        // One Link with an Index is enough to settle how a list of doubtful version is read, so
        // the search stops at the first.
        bool indexed = false;
        for (auto* link = list->getFirstChildElement(); link != nullptr && !indexed; link = link->getNextElement())
            indexed = presetxml::hasTag(*link, "Link") && link->hasAttribute("Index");
        // A version that is missing or no number compares unequal to both 1 and 2. So Version 3
        // with Links is read by position, unless a Link with an Index stands beside it; Version 1
        // with Links goes by position even then, and Version 2 never does.
        const bool byPosition = links != nullptr && (version == 1 || (version != 2 && !indexed));
        const bool byIndex = !byPosition && (version == 2 || indexed);
        juce::String versionProblem;
        if (!list->hasAttribute("Version"))
            versionProblem = "it has no Version";
        else if (version != 1 && version != 2)
            versionProblem = "Version \"" + versionText + "\" is not known";
        else if (version == 1 && links == nullptr)
            versionProblem = "Version 1 has no Links";
        // Neither way applies only when the version is not 2, Links is absent and no Link has an
        // Index. Each such case has set versionProblem above, so the line always has a reason to
        // give.
        if (!byPosition && !byIndex)
            problems.add("it cannot be read: " + versionProblem + ", and it holds neither Links nor a Link with an Index");
        else if (versionProblem.isNotEmpty())
            problems.add(versionProblem + (byIndex ? "; each Link is read by its Index" : "; Links is read by position"));

        if (byPosition) {
            int i = 0;
            // The position advances for every child, assigned or not: if the third has an empty
            // Url, program 2 stays unassigned and the fourth child is still program 3.
            for (auto* link = links->getFirstChildElement(); link != nullptr; link = link->getNextElement(), ++i) {
                if (i == kNumPrograms) {
                    problems.add("Links holds " + juce::String(links->getNumChildElements()) +
                                 " entries; those after the 128th are skipped");
                    break;
                }
                const auto name = link->getStringAttribute("Name");
                const auto url = link->getStringAttribute("Url");
                if (name.isNotEmpty() && url.isNotEmpty())
                    read[i] = {name, url, problemOf("program " + juce::String(i) + " (" + url + ")", url)};
            }
        } else if (byIndex) {
            int n = 0;
            std::map<int, int> linkOf;  // program -> the Link that holds it
            for (auto* link = list->getFirstChildElement(); link != nullptr; link = link->getNextElement()) {
                if (!presetxml::hasTag(*link, "Link"))
                    continue;
                // Counted before any test, so the number in a message is the Link's place among
                // all Links, from 1, skipped ones included.
                const juce::String what = "Link " + juce::String(++n);
                const auto indexText = link->getStringAttribute("Index");
                const auto index = wholeNumber(indexText);
                // A missing Index also reads as an empty text; asking for the attribute first
                // gives it its own message.
                if (!link->hasAttribute("Index")) {
                    problems.add(what + " is skipped: it has no Index");
                    continue;
                }
                if (!index) {
                    problems.add(what + " is skipped: its Index \"" + indexText + "\" is not a whole number");
                    continue;
                }
                // Compared while still 64 bits wide: 4294967296 cast to int first would turn into
                // program 0.
                if (*index < 0 || *index >= kNumPrograms) {
                    problems.add(what + " is skipped: its Index " + indexText.trim() + " lies outside 0..127");
                    continue;
                }
                const int p = static_cast<int>(*index);
                const auto url = link->getStringAttribute("Url");
                if (url.isEmpty()) {
                    problems.add(what + " (program " + juce::String(p) + ") is skipped: it has no Url");
                    continue;
                }
                const auto problem = problemOf(what + " (program " + juce::String(p) + ", " + url + ")", url);
                // Only a Link that passed the tests above gets here, so a skipped one never
                // displaces an earlier link. If Links 2 and 5 both name program 7, the line says
                // that Link 5 replaces Link 2, and linkOf then holds 5.
                if (const auto earlier = linkOf.find(p); earlier != linkOf.end())
                    problems.add(what + " (program " + juce::String(p) + ") replaces Link " +
                                 juce::String(earlier->second) + ", which links the same program");
                linkOf[p] = n;
                read[p] = {link->getStringAttribute("Name"), url, problem};
            }
        }
    }
    {
        const juce::ScopedLock sl(lock);
        items = std::move(read);
    }
    // Sent after the lock is released, since the cache's listener takes its own lock and then this
    // one.
    broadcast();
    return problems;
}

// ---- MidiProgramCache ----------------------------------------------------

MidiProgramCache::MidiProgramCache(MidiPrograms* programs, filesystem::PresetFileParser* parser,
                                   std::function<void()> startLoader, std::function<void()> rebuilt,
                                   MidiPrograms::LinkCheck explain, Log log)
    : programs(programs), parser(parser), startLoader(std::move(startLoader)), rebuilt(std::move(rebuilt)),
      explain(std::move(explain)), log(std::move(log)) {
    // The list must not be null and must outlive the cache, whose destructor uses it again.
    // Nothing is read here: the cache stays empty until the first broadcast or rebuild.
    programs->addListener(this);
}

MidiProgramCache::~MidiProgramCache() {
    programs->removeListener(this);
}

// fill releases the lock when it returns, before tell runs the callbacks. The flag is true
// whatever was found, so `rebuilt` follows every rebuild.
void MidiProgramCache::rebuild() {
    tell(fill(), true);
}

MidiProgramCache::Entry MidiProgramCache::read(const juce::String& url) {
    Entry entry;
    // Numbered before the file is touched, so of two overlapping reads the one begun later wins in
    // replace. The counter is atomic because reads also run outside the lock.
    entry.read = ++reads;
    if (parser == nullptr)
        return entry;
    const auto file = parser->getFileOf(url);
    // Stamped first, then the bytes digested, then parsed (the file read
    // again): a write after any of these shows as a change next time.
    entry.stamp = filesystem::stampOf(file);
    if (file != juce::File()) {
        juce::MemoryBlock bytes;
        if (filesystem::readRegularFile(file, presetfiles::kMaxFileSize, bytes) == filesystem::ReadResult::ok) {
            entry.digest = filesystem::digestOf(bytes.getData(), bytes.getSize());
            entry.digested = true;
        }
    }
    // A throw becomes this entry's problem, so one damaged preset does not stop fill from reading
    // the others.
    try {
        entry.element = std::shared_ptr<const juce::XmlElement>(parser->loadProgram(url));
    } catch (const std::exception& e) {
        entry.problem = e.what();
    } catch (...) {
        entry.problem = "it could not be read";
    }
    if (entry.element == nullptr && entry.problem.isEmpty())
        entry.problem = explain ? explain(url) : juce::String("it names no preset");
    // Loaded once explained (written meanwhile): a problem all the same until read again.
    if (entry.element == nullptr && entry.problem.isEmpty())
        entry.problem = "it did not load";
    return entry;
}

std::optional<MidiProgramCache::Entry> MidiProgramCache::check(const juce::String& url, const Entry& cached) {
    // No file (a factory preset, a host bank's program): it stays as read.
    if (parser == nullptr || !filesystem::isPresetLibraryUrl(url))
        return std::nullopt;
    // None while the presets folder is away (nothing is made anew here).
    const auto file = parser->getFileOf(url);
    const auto now = filesystem::stampOf(file);
    // Equal stamps settle it only when the cached one was not taken too soon after a write;
    // otherwise the content is compared below.
    if (now == cached.stamp && !cached.stamp.tooCloseToTell())
        return std::nullopt;
    if (!now.present) {
        // Gone: named without a read, which would make its folder anew.
        Entry gone;
        gone.read = ++reads;
        gone.stamp = now;
        gone.problem = explain ? explain(url) : juce::String();
        if (gone.problem.isEmpty())
            gone.problem = "it did not load";
        return gone;
    }
    // Changed, or too close to tell: the same bytes are the same preset.
    if (cached.digested) {
        juce::MemoryBlock bytes;
        if (filesystem::readRegularFile(file, presetfiles::kMaxFileSize, bytes) == filesystem::ReadResult::ok &&
            filesystem::digestOf(bytes.getData(), bytes.getSize()) == cached.digest) {
            // The copy keeps its old read number and any problem it had; only the stamp is
            // renewed, so that later looks can go by it.
            auto same = cached;
            same.stamp = now;
            return same;
        }
    }
    return read(url);
}

void MidiProgramCache::name(const juce::String& url, const juce::String& before, const Entry& after,
                            juce::StringArray& lines) {
    // Compares the texts, so a link that fails for a new reason is counted and named again, while
    // one that fails as before stays quiet.
    if (after.problem == before)
        return;
    ++problemChanges;
    juce::StringArray numbers;
    // One URL may serve several programs, and the line lists them all, as in "programs 3, 7".
    for (const auto& [program, linked] : urls)
        if (linked == url)
            numbers.add(juce::String(program));
    const auto what = "MIDI program list: program" + juce::String(numbers.size() > 1 ? "s " : " ") +
                      numbers.joinIntoString(", ") + " (" + url + ")";
    if (after.problem.isNotEmpty())
        lines.add(what + " plays nothing now: " + after.problem);
    else
        lines.add(what + " plays again");
}

bool MidiProgramCache::replace(const juce::String& url, Entry now, juce::StringArray& lines) {
    const auto e = entries.find(url);
    // The URL may have left the list while its file was looked at outside the lock, or another
    // thread may have stored a newer read: a look that started from read 5 is dropped once read 6
    // is there. An equal number passes, which lets a renewed stamp in.
    if (e == entries.end() || e->second.read > now.read)
        return false;
    const bool loaded = e->second.element != nullptr;
    const auto before = e->second.problem;
    e->second = std::move(now);
    name(url, before, e->second, lines);
    // True only when loading turns into not loading or back; a preset saved with new content
    // replaces the old one and returns false.
    return loaded != (e->second.element != nullptr);
}

void MidiProgramCache::tell(const juce::StringArray& lines, bool loadsChanged) {
    // Published before it is named: a change sent once the log says so is
    // taken as the line says.
    if (loadsChanged && rebuilt)
        rebuilt();
    if (log)
        for (const auto& line : lines)
            log(line);
}

// Holds the lock throughout, file reads included, so readers wait and never see new URLs with old
// entries.
juce::StringArray MidiProgramCache::fill() {
    juce::StringArray lines;
    const juce::ScopedLock sl(lock);
    // All URLs are brought up to date before any entry is read, because name looks up the program
    // numbers in them.
    for (int p = 0; p < MidiPrograms::kNumPrograms; ++p) {
        if (programs->has(p))
            urls[p] = programs->getUrl(p);
        else
            urls.erase(p);
    }
    std::set<juce::String> used;
    for (const auto& [program, url] : urls) {
        // Each URL is handled once, under its lowest program number.
        if (!used.insert(url).second)
            continue;
        const auto kept = entries.find(url);
        if (kept == entries.end()) {
            // New to the cache: the list named it when it was read if it did
            // not load then.
            auto& entry = entries[url] = read(url);
            name(url, programs->getProblem(program), entry, lines);
            continue;
        }
        // Kept: a preset read whose file has not changed (a factory preset
        // never does). A host bank's program comes from the bank set last;
        // a preset that did not load is read again.
        auto& entry = kept->second;
        const auto before = entry.problem;
        if (entry.element == nullptr || filesystem::isHostBankUrl(url))
            entry = read(url);
        else if (auto now = check(url, entry))
            entry = std::move(*now);
        name(url, before, entry, lines);
    }
    // Drops presets that no program links any more. A reader still holding such an element keeps
    // it alive through its shared pointer.
    for (auto it = entries.begin(); it != entries.end();)
        it = used.count(it->first) == 0 ? entries.erase(it) : std::next(it);
    return lines;
}

void MidiProgramCache::changed(Broadcaster&) {
    // Rebuilt first, so that a loader started here finds the presets already in the cache.
    rebuild();
    if (!programs->isEmpty() && startLoader)
        startLoader();
}

juce::String MidiProgramCache::getUrl(int program) const {
    const juce::ScopedLock sl(lock);
    const auto it = urls.find(program);
    return it != urls.end() ? it->second : juce::String();
}

std::shared_ptr<const juce::XmlElement> MidiProgramCache::getElement(int program) const {
    const juce::ScopedLock sl(lock);
    const auto it = urls.find(program);
    // getElementOf takes the lock a second time, which JUCE's re-entrant CriticalSection allows.
    // Holding it across both lookups keeps a rebuild from coming between them.
    return it != urls.end() ? getElementOf(it->second) : nullptr;
}

std::shared_ptr<const juce::XmlElement> MidiProgramCache::getElementOf(const juce::String& url) const {
    const juce::ScopedLock sl(lock);
    const auto e = entries.find(url);
    return e != entries.end() ? e->second.element : nullptr;
}

std::shared_ptr<const juce::XmlElement> MidiProgramCache::getCurrentElement(int program) {
    std::shared_ptr<const juce::XmlElement> element;
    // The result can be ignored: for an unknown URL the element is set to null as well.
    getCurrentElementOf(getUrl(program), element);
    return element;
}

// True means that the cache knows the URL, not that it loads: a known preset that fails gives true
// with a null element.
bool MidiProgramCache::getCurrentElementOf(const juce::String& url, std::shared_ptr<const juce::XmlElement>& element) {
    Entry cached;
    {
        const juce::ScopedLock sl(lock);
        const auto e = entries.find(url);
        if (e == entries.end()) {
            element = nullptr;
            return false;
        }
        cached = e->second;
    }
    // Looked at outside the lock: a rebuild or another reader goes on
    // meanwhile. What this look found is what it answers.
    auto now = check(url, cached);
    if (!now) {
        element = cached.element;
        return true;
    }
    // Taken before the entry is moved into replace, which may also drop it in favour of a later
    // read.
    element = now->element;
    juce::StringArray lines;
    bool loadsChanged = false;
    {
        const juce::ScopedLock sl(lock);
        loadsChanged = replace(url, std::move(*now), lines);
    }
    tell(lines, loadsChanged);
    return true;
}

void MidiProgramCache::checkFiles() {
    // Works on a copy of the entries, so the lock is not held during file access and a rebuild
    // meanwhile cannot invalidate the loop. The copies share the parsed elements.
    std::vector<std::pair<juce::String, Entry>> looked;
    {
        const juce::ScopedLock sl(lock);
        for (const auto& [url, entry] : entries)
            looked.emplace_back(url, entry);
    }
    juce::StringArray lines;
    bool loadsChanged = false;
    for (const auto& [url, cached] : looked)
        if (auto now = check(url, cached)) {
            const juce::ScopedLock sl(lock);
            // replace stands first on purpose: the other way round, the first true would
            // short-circuit the rest and their entries would not be stored.
            loadsChanged = replace(url, std::move(*now), lines) || loadsChanged;
        }
    // Told once after the loop, so several files changing together run `rebuilt` a single time.
    tell(lines, loadsChanged);
}

juce::String MidiProgramCache::getProblem(int program) const {
    const juce::ScopedLock sl(lock);
    const auto it = urls.find(program);
    if (it == urls.end())
        return {};
    const auto e = entries.find(it->second);
    return e != entries.end() ? e->second.problem : juce::String();
}

// Counts URLs, not programs: two programs linked to one loaded preset count as one.
int MidiProgramCache::getNumCachedUrls() const {
    const juce::ScopedLock sl(lock);
    int n = 0;
    for (const auto& [url, entry] : entries)
        n += entry.element != nullptr ? 1 : 0;
    return n;
}

} // namespace presets
