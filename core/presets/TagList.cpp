/*
 * Holds category names in an order ignoring case, sorting again after each addition or rename.
 */
#include "core/presets/TagList.h"

TagList::TagList(const juce::String& commaSeparated)
{
    tags.addTokens(commaSeparated, ",", "");
    tags.removeDuplicates(false);
    for (int i = tags.size(); --i >= 0;)
        if (tags[i].trim().isEmpty())
            tags.remove(i);
    sort();
}

void TagList::add(const juce::String& name)
{
    tags.add(name);
    sort();
}

void TagList::remove(const juce::String& name)
{
    tags.removeString(name, true);
}

bool TagList::rename(const juce::String& oldName, const juce::String& newName)
{
    if (oldName == newName)
        return true;
    // Case counts here, so "bass" can become "Bass".
    if (tags.contains(newName, false))
        return false;
    const int index = tags.indexOf(oldName, false);
    if (index < 0)
        return false;
    tags.set(index, newName);
    sort();
    return true;
}

bool TagList::contains(const juce::String& name) const
{
    return !tags.isEmpty() && tags.contains(name, true);
}
