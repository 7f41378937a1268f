// One standalone program at a time per settings folder: two would each keep
// their sound in the same file at quit, and the last to quit would silently
// replace the other's.
//
// The first start holds an exclusive flock on "Lyrant-standalone.lock"
// beside the settings file for its whole life (the kernel drops it when the
// process ends, however it ends: a crashed program never blocks the next
// start; the file itself stays, holding the owner's process id) and answers
// on a local socket of its own (in the abstract namespace, named after the
// lock file and the user; both sides check that the other is the same user).
// A later start connects: the running program brings its window to the front
// and answers, and the later start ends. A program that is quitting answers
// that it is: the later start then waits for the lock and runs once the first
// has kept its sound. When the lock cannot be taken and nobody answers within
// the wait, the later start says why in an alert and goes on asking: it ends
// by itself once the holder answers (that window then in front of the
// alert), and runs once the lock is free (see AppClass).
//
// The framework's own single-instance support does nothing on Linux (its
// message broadcast is empty there).
//
// claim() and listen() on the message thread; the raise callback runs there.
#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <string>

namespace instanceguard {

struct Claim {
    enum class Kind {
        owner,      // this process holds the lock: it is the one program
        unguarded,  // the lock file cannot be made or locked: runs without the guard (`why`)
        raised,     // another program holds the lock and brought its window to the front
        noAnswer,   // another program holds the lock and did not answer within the wait
        cancelled   // the wait was cancelled (a quit signal)
    };
    Kind kind = Kind::unguarded;
    int otherProcess = 0;  // the lock holder's process id; 0 when unknown
    juce::String why;      // unguarded: why the guard does not work here; owner: why no later
                           // start can reach this one (empty when it can)
};

// "Lyrant-standalone.lock" beside the settings file.
juce::File defaultLockFile();

// One start's way to the lock on `lockFile` (its folder is made when
// missing): takes the lock when it is free, else asks the program that holds
// it to bring its window to the front. A request that program has not
// answered yet stays open and is asked again at the next step: a program
// that hung for a while (stopped, busy) answers it once it runs again.
class Attempt {
public:
    explicit Attempt(const juce::File& lockFile);
    ~Attempt();
    // One try, waiting at most `waitMilliseconds` (0: none) for an answer:
    // owner, raised, unguarded (the file cannot be used; `why`), or noAnswer
    // while the holder has not answered (or answered that it is quitting).
    Claim step(int waitMilliseconds);
    int lockHolder() const { return otherProcess; }

private:
    juce::File file;
    std::string path;
    juce::String why;
    int fd = -1;
    int connection = -1;
    int otherProcess = 0;

    JUCE_DECLARE_NON_COPYABLE(Attempt)
};

// Steps `attempt` until it ends or `waitMilliseconds` have passed (then
// noAnswer, the attempt still open); `cancel` (when given) is asked every
// 100 ms whether to stop waiting. Once owner, the lock is held until the
// process ends.
Claim claim(Attempt& attempt, int waitMilliseconds, std::function<bool()> cancel = {});
// The same with an attempt of its own, closed when it returns.
Claim claim(const juce::File& lockFile, int waitMilliseconds, std::function<bool()> cancel = {});

// The owner answers requests from now on: `raise` brings the window to the
// front and returns true, or returns false when the program is quitting.
// Does nothing unless claim() made this process the owner.
void listen(std::function<bool()> raise);
// Stops answering (the lock stays held until the process ends).
void stopListening();

} // namespace instanceguard
