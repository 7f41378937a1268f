#include "core/midi/MidiPrograms.h"

#include "core/presets/PresetFileParser.h"
#include "core/presets/PresetXml.h"

#include <optional>
#include <set>

namespace presets {

namespace {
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

void MidiPrograms::set(int program, const juce::String& name, const juce::String& url) {
    if (!inRange(program))
        return;
    const juce::ScopedLock sl(lock);
    items[program] = {name, url, {}};
}

void MidiPrograms::remove(int program) {
    const juce::ScopedLock sl(lock);
    items.erase(program);
}

void MidiPrograms::clearItems() {
    const juce::ScopedLock sl(lock);
    items.clear();
}

void MidiPrograms::clear() {
    clearItems();
    broadcast();
}

void MidiPrograms::writeXml(juce::XmlElement& program) const {
    const juce::ScopedLock sl(lock);
    if (items.empty())
        return;
    auto* list = program.createNewChildElement("MIDIProgramChangeList");
    list->setAttribute("Version", 2);
    for (const auto& [index, item] : items) {
        auto* link = list->createNewChildElement("Link");
        link->setAttribute("Index", index);
        link->setAttribute("Name", item.name);
        link->setAttribute("Url", item.url);
    }
}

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
    if (digits.isEmpty() || !digits.containsOnly("0123456789"))
        return std::nullopt;
    // Longer numbers are out of range all the same.
    const auto value = digits.length() > 12 ? juce::int64{1} << 40 : digits.getLargeIntValue();
    return t.startsWithChar('-') ? -value : value;
}
} // namespace

juce::StringArray MidiPrograms::readXml(const juce::XmlElement& program, const LinkCheck& check) {
    juce::StringArray problems;
    std::map<int, Item> read;
    // A link's preset is checked once it is known to be a link, each URL
    // once; one that does not load is kept and named.
    std::map<juce::String, juce::String> checked;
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
        bool indexed = false;
        for (auto* link = list->getFirstChildElement(); link != nullptr && !indexed; link = link->getNextElement())
            indexed = presetxml::hasTag(*link, "Link") && link->hasAttribute("Index");
        const bool byPosition = links != nullptr && (version == 1 || (version != 2 && !indexed));
        const bool byIndex = !byPosition && (version == 2 || indexed);
        juce::String versionProblem;
        if (!list->hasAttribute("Version"))
            versionProblem = "it has no Version";
        else if (version != 1 && version != 2)
            versionProblem = "Version \"" + versionText + "\" is not known";
        else if (version == 1 && links == nullptr)
            versionProblem = "Version 1 has no Links";
        if (!byPosition && !byIndex)
            problems.add("it cannot be read: " + versionProblem + ", and it holds neither Links nor a Link with an Index");
        else if (versionProblem.isNotEmpty())
            problems.add(versionProblem + (byIndex ? "; each Link is read by its Index" : "; Links is read by position"));

        if (byPosition) {
            int i = 0;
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
                const juce::String what = "Link " + juce::String(++n);
                const auto indexText = link->getStringAttribute("Index");
                const auto index = wholeNumber(indexText);
                if (!link->hasAttribute("Index")) {
                    problems.add(what + " is skipped: it has no Index");
                    continue;
                }
                if (!index) {
                    problems.add(what + " is skipped: its Index \"" + indexText + "\" is not a whole number");
                    continue;
                }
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
    broadcast();
    return problems;
}

// ---- MidiProgramCache ----------------------------------------------------

MidiProgramCache::MidiProgramCache(MidiPrograms* programs, filesystem::PresetFileParser* parser,
                                   std::function<void()> startLoader, std::function<void()> rebuilt,
                                   MidiPrograms::LinkCheck explain)
    : programs(programs), parser(parser), startLoader(std::move(startLoader)), rebuilt(std::move(rebuilt)),
      explain(std::move(explain)) {
    programs->addListener(this);
}

MidiProgramCache::~MidiProgramCache() {
    programs->removeListener(this);
}

void MidiProgramCache::rebuild() {
    fill();
    if (rebuilt)
        rebuilt();
}

MidiProgramCache::Entry MidiProgramCache::read(const juce::String& url, bool explainFailure) const {
    Entry entry;
    if (parser == nullptr)
        return entry;
    // Stamped first: a write after it shows as a change next time.
    entry.stamp = filesystem::stampOf(parser->getFileOf(url));
    try {
        entry.element = std::shared_ptr<const juce::XmlElement>(parser->loadProgram(url));
    } catch (const std::exception& e) {
        entry.problem = e.what();
    } catch (...) {
        entry.problem = "it could not be read";
    }
    if (entry.element == nullptr && explainFailure && entry.problem.isEmpty())
        entry.problem = explain ? explain(url) : juce::String("it names no preset");
    return entry;
}

void MidiProgramCache::fill() {
    const juce::ScopedLock sl(lock);
    for (int p = 0; p < MidiPrograms::kNumPrograms; ++p) {
        if (programs->has(p))
            urls[p] = programs->getUrl(p);
        else
            urls.erase(p);
    }
    std::set<juce::String> used;
    for (const auto& [program, url] : urls) {
        if (!used.insert(url).second)
            continue;
        // Kept: a preset read whose file has not changed (a factory preset
        // never does). A host bank's program comes from the bank set last.
        const auto kept = entries.find(url);
        if (kept != entries.end() && kept->second.element != nullptr && !filesystem::isHostBankUrl(url) &&
            (parser == nullptr || filesystem::stampOf(parser->getFileOf(url)) == kept->second.stamp))
            continue;
        entries[url] = read(url, true);
    }
    for (auto it = entries.begin(); it != entries.end();)
        it = used.count(it->first) == 0 ? entries.erase(it) : std::next(it);
}

void MidiProgramCache::changed(Broadcaster&) {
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
    return it != urls.end() ? getElementOf(it->second) : nullptr;
}

std::shared_ptr<const juce::XmlElement> MidiProgramCache::getElementOf(const juce::String& url) const {
    const juce::ScopedLock sl(lock);
    const auto e = entries.find(url);
    return e != entries.end() ? e->second.element : nullptr;
}

std::shared_ptr<const juce::XmlElement> MidiProgramCache::getCurrentElement(int program) {
    return getCurrentElementOf(getUrl(program));
}

std::shared_ptr<const juce::XmlElement> MidiProgramCache::getCurrentElementOf(const juce::String& url) {
    Entry cached;
    {
        const juce::ScopedLock sl(lock);
        const auto e = entries.find(url);
        if (e == entries.end())
            return nullptr;
        cached = e->second;
    }
    if (cached.element == nullptr || parser == nullptr)
        return cached.element;
    const auto file = parser->getFileOf(url);
    if (file == juce::File() || filesystem::stampOf(file) == cached.stamp)
        return cached.element;
    // Read outside the lock: a rebuild or another reader goes on meanwhile.
    auto now = read(url, false);
    if (now.element == nullptr)
        return cached.element;
    const juce::ScopedLock sl(lock);
    if (const auto e = entries.find(url); e != entries.end())
        e->second = now;
    return now.element;
}

juce::String MidiProgramCache::getProblem(int program) const {
    const juce::ScopedLock sl(lock);
    const auto it = urls.find(program);
    if (it == urls.end())
        return {};
    const auto e = entries.find(it->second);
    return e != entries.end() ? e->second.problem : juce::String();
}

int MidiProgramCache::getNumCachedUrls() const {
    const juce::ScopedLock sl(lock);
    int n = 0;
    for (const auto& [url, entry] : entries)
        n += entry.element != nullptr ? 1 : 0;
    return n;
}

} // namespace presets
