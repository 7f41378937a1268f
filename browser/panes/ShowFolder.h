// "Show Directory" of the preset browser and the partset browser: a folder
// shown in the desktop's file manager through xdg-open, started with an
// argument vector (never through a shell: the path is the user's), and a
// word to the user when that cannot happen. Message thread only, except
// where said.
#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// Starts a program; false when it could not be started. The second argument,
// when not empty, is called on the message thread if the program later ends
// with a status other than 0 (-1 when a signal ended it). Tests replace the
// starter.
using ProcessStarter = std::function<bool(const juce::StringArray& args, std::function<void(int)> failed)>;

// Starts the program of args[0] (searched in PATH) with the arguments,
// without a shell and with no signal blocked, and reaps it on a thread of its
// own when it ends; false when it could not be started.
bool startDetachedProcess(const juce::StringArray& args, std::function<void(int)> failed = {});

// Opens the folder in the file manager (xdg-open FOLDER). When xdg-open
// cannot be started, or ends with a failure (it found no file manager),
// `warn` gets the message for the user, naming the folder: at once, or later
// on the message thread.
void showFolderInFileManager(const juce::File& folder, const ProcessStarter& start,
                             std::function<void(const juce::String&)> warn);
