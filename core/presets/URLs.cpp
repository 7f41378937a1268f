/*
 * Keeps an ordered list of preset URLs without duplicates, ignoring case, and converts it to and
 * from one comma-separated string. Members take the list's lock and hand out copies, so a result
 * stays valid when another thread changes the list. Stepping to a neighbour wraps round at both
 * ends.
 */
#include "core/presets/URLs.h"

#include "core/files/FileSystem.h"

#include <string>

namespace
{

// The items of the stored form. The text is scanned as UTF-8 bytes: '"' and
// "," are single bytes that never occur inside a longer character.
juce::StringArray splitStoredList(const juce::String& text)
{
    const std::string bytes = text.toStdString();
    juce::StringArray items;
    std::size_t i = 0;
    for (;;)
    {
        // A quoted item may hold commas, and a doubled quote in it stands for one: "a,b",c gives
        // a,b and c.
        if (i < bytes.size() && bytes[i] == '"')
        {
            std::string item;
            std::size_t j = i + 1;
            bool closed = false;
            while (j < bytes.size())
            {
                if (bytes[j] == '"')
                {
                    if (j + 1 < bytes.size() && bytes[j + 1] == '"')
                    {
                        item += '"';
                        j += 2;
                        continue;
                    }
                    closed = true;
                    break;
                }
                item += bytes[j++];
            }
            // The closing quote must be followed by a comma or the end. Otherwise nothing is added
            // here, and the code below reads the item again from its first byte as plain text up
            // to the next comma.
            if (closed && (j + 1 == bytes.size() || bytes[j + 1] == ','))
            {
                items.add(juce::String::fromUTF8(item.data(), static_cast<int>(item.size())));
                if (j + 1 == bytes.size())
                    break;
                i = j + 2;
                continue;
            }
        }
        const auto comma = bytes.find(',', i);
        const auto end = comma == std::string::npos ? bytes.size() : comma;
        // A comma at the very end yields one empty item, which the constructor drops.
        items.add(juce::String::fromUTF8(bytes.data() + i, static_cast<int>(end - i)));
        if (comma == std::string::npos)
            break;
        i = comma + 1;
    }
    return items;
}

// A URL as an item of the stored form.
juce::String storedItem(const juce::String& url)
{
    // A "," inside a name ("comma,name.xml", a folder "a,b") would split it.
    if (!url.containsChar(',') && !url.startsWithChar('"'))
        return url;
    // A URL that begins with a quote is wrapped as well, or reading would take it for a quoted
    // item: "x is stored as """x".
    return "\"" + url.replace("\"", "\"\"") + "\"";
}

} // namespace

URLs::URLs(const juce::String& commaSeparated)
{
    if (commaSeparated.isEmpty())
        return;
    urls = splitStoredList(commaSeparated);
    urls.removeDuplicates(true);
    // Runs backwards so that a removal does not shift items still to be tested.
    for (int i = urls.size(); --i >= 0;)
        if (urls[i].trim().isEmpty())
            urls.remove(i);
}

URLs::URLs(const URLs& other)
    : urls(other.toArray())
{
}

URLs& URLs::operator=(const URLs& other)
{
    if (this != &other)
    {
        // The copy is made under the other list's lock, which is released before this one is
        // taken. Two threads assigning two lists to each other therefore cannot block one another.
        const auto copy = other.toArray();
        const juce::ScopedLock sl(lock);
        urls = copy;
    }
    return *this;
}

int URLs::size() const
{
    const juce::ScopedLock sl(lock);
    return urls.size();
}

juce::String URLs::get(int index) const
{
    const juce::ScopedLock sl(lock);
    return urls[index];
}

bool URLs::isEmpty() const
{
    const juce::ScopedLock sl(lock);
    return urls.isEmpty();
}

void URLs::add(const juce::String& url)
{
    const juce::ScopedLock sl(lock);
    if (!urls.contains(url, true))
        urls.add(url);
}

void URLs::remove(const juce::String& url)
{
    const juce::ScopedLock sl(lock);
    urls.removeString(url, true);
}

bool URLs::contains(const juce::String& url) const
{
    const juce::ScopedLock sl(lock);
    return !urls.isEmpty() && urls.contains(url, true);
}

juce::String URLs::toString() const
{
    const juce::ScopedLock sl(lock);
    juce::StringArray items;
    for (const auto& url : urls)
        items.add(storedItem(url));
    return items.joinIntoString(",");
}

void URLs::clear()
{
    const juce::ScopedLock sl(lock);
    urls.clear();
}

juce::String URLs::getNext(const juce::String& url) const
{
    const juce::ScopedLock sl(lock);
    if (urls.isEmpty())
        return {};
    // An unknown URL has index -1 and so leads to the first entry; the last entry leads there too.
    const int i = urls.indexOf(url, true) + 1;
    return i < urls.size() ? urls[i] : urls[0];
}

juce::String URLs::getPrevious(const juce::String& url) const
{
    const juce::ScopedLock sl(lock);
    if (urls.isEmpty())
        return {};
    // For the first entry this is -1 and for an unknown URL -2; both lead to the last entry.
    const int i = urls.indexOf(url, true) - 1;
    return i < 0 ? urls[urls.size() - 1] : urls[i];
}

juce::StringArray URLs::toArray() const
{
    const juce::ScopedLock sl(lock);
    return urls;
}

bool URLs::followMove(const juce::String& from, const juce::String& to)
{
    const juce::ScopedLock sl(lock);
    juce::StringArray moved;
    for (const auto& url : urls) {
        const auto next = filesystem::movedUrl(url, from, to);
        // A move can make two entries equal; the earlier one keeps its place and the later one is
        // dropped.
        if (!moved.contains(next, true))
            moved.add(next);
    }
    if (moved == urls)
        return false;
    urls = moved;
    return true;
}
