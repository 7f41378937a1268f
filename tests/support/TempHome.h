// Test helper: points HOME, XDG_CONFIG_HOME and XDG_DATA_HOME at a fresh
// temporary folder for the life of the object and restores them afterwards.
// Declare it before anything that may write files (logs, settings) so that it
// outlives them.
#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class TempHome
{
public:
    TempHome()
    {
        // mkdtemp: test processes run in parallel, and a "first free name"
        // would let two of them share one home.
        auto pattern = juce::File::getSpecialLocation(juce::File::tempDirectory)
                           .getChildFile("lyrant-home-XXXXXX")
                           .getFullPathName()
                           .toStdString();
        juce::File::getSpecialLocation(juce::File::tempDirectory).createDirectory();
        if (::mkdtemp(pattern.data()) != nullptr)
            root = juce::File(pattern);
        else
            root = juce::File::getSpecialLocation(juce::File::tempDirectory)
                       .getChildFile("lyrant-home-" + juce::Uuid().toString());
        root.createDirectory();
        set("HOME", root.getFullPathName());
        set("XDG_CONFIG_HOME", root.getChildFile(".config").getFullPathName());
        set("XDG_DATA_HOME", root.getChildFile(".local/share").getFullPathName());
    }

    ~TempHome()
    {
        for (auto it = saved.rbegin(); it != saved.rend(); ++it)
        {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
        root.deleteRecursively();
    }

    // Sets an environment variable, remembering its first value for restoring.
    void set(const std::string& name, const juce::String& value)
    {
        remember(name);
        ::setenv(name.c_str(), value.toRawUTF8(), 1);
    }

    void unset(const std::string& name)
    {
        remember(name);
        ::unsetenv(name.c_str());
    }

    const juce::File& folder() const { return root; }

private:
    void remember(const std::string& name)
    {
        for (const auto& s : saved)
            if (s.first == name)
                return;
        const char* old = std::getenv(name.c_str());
        saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    }

    juce::File root;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};
