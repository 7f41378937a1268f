#include "browser/panes/ShowFolder.h"

#include <juce_events/juce_events.h>

#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

bool startDetachedProcess(const juce::StringArray& args, std::function<void(int)> failed) {
    if (args.isEmpty())
        return false;
    std::vector<std::string> storage;
    for (const auto& a : args)
        storage.push_back(a.toStdString());
    std::vector<char*> argv;
    for (auto& s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    // The new program starts with no signal blocked, whatever the calling
    // program blocks (the standalone program blocks its quit signals).
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    const auto spawned = ::posix_spawnp(&pid, argv[0], nullptr, &attributes, argv.data(), environ);
    ::posix_spawnattr_destroy(&attributes);
    if (spawned != 0)
        return false;
    std::thread([pid, failed = std::move(failed)] {
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid)
            return;
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (code != 0 && failed)
            juce::MessageManager::callAsync([failed, code] { failed(code); });
    }).detach();
    return true;
}

void showFolderInFileManager(const juce::File& folder, const ProcessStarter& start,
                             std::function<void(const juce::String&)> warn) {
    const auto path = folder.getFullPathName();
    auto message = [path](const juce::String& why) {
        return "The folder could not be shown: no file manager could be started (" + why +
               "). The folder is:\n" + path;
    };
    const juce::String notRun = "xdg-open could not be run; it comes with the package xdg-utils";
    // 127: the program could not be run after all (what an emulated start
    // reports when the program is missing).
    auto failed = [warn, message, notRun](int status) {
        if (warn)
            warn(message(status == 127 ? notRun : "xdg-open ended with status " + juce::String(status)));
    };
    // The start's result used to be ignored: without xdg-open, or with no
    // file manager behind it, the menu item did nothing without a word.
    if (!start({"xdg-open", path}, failed) && warn)
        warn(message(notRun));
}
