// What the plug-in core asks of the user-interface toolkit without depending
// on it: to install the program's look-and-feel as the framework's default,
// and to show a warning box. The toolkit implements it; a deliverable that
// links the toolkit installs that implementation once, before it creates its
// first processor. Without one (the core's own headless tests) the core
// installs no look-and-feel and shows nothing.
//
// Message thread, or a host thread holding the message-manager lock.
#pragma once

#include <juce_core/juce_core.h>

class UserInterfaceHooks {
public:
    virtual ~UserInterfaceHooks() = default;

    // Makes the program's look-and-feel the framework's default unless it is
    // already; called by every processor's constructor.
    virtual void installLookAndFeel() = 0;
    // An asynchronous warning box with the message and one "OK" button, not
    // tied to any component; returns at once.
    virtual void showWarning(const juce::String& message) = 0;

    // The process-wide implementation; null until one is installed. The
    // object is not owned and must outlive every processor.
    static void install(UserInterfaceHooks* hooks);
    static UserInterfaceHooks* get();
};
