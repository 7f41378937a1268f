#include "core/presets/URLs.h"

#include "core/files/FileSystem.h"

URLs::URLs(const juce::String& commaSeparated)
{
    if (commaSeparated.isEmpty())
        return;
    urls.addTokens(commaSeparated, ",", "");
    urls.removeDuplicates(true);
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
    return urls.joinIntoString(",");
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
    const int i = urls.indexOf(url, true) + 1;
    return i < urls.size() ? urls[i] : urls[0];
}

juce::String URLs::getPrevious(const juce::String& url) const
{
    const juce::ScopedLock sl(lock);
    if (urls.isEmpty())
        return {};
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
        if (!moved.contains(next, true))
            moved.add(next);
    }
    if (moved == urls)
        return false;
    urls = moved;
    return true;
}
