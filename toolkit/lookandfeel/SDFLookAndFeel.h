// The program's look-and-feel: one per process, created on first use under
// its own lock and kept until the framework shuts down. Every instance of the
// plug-in makes it the framework's default when it is not the default yet.
//
// So far it draws as the framework's V2 look; the widget toolkit gives it the
// program's colours, fonts, menus, alerts and tooltips.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class SDFLookAndFeel : public juce::LookAndFeel_V2, private juce::DeletedAtShutdown {
public:
    ~SDFLookAndFeel() override;

    // Makes the instance the framework's default look-and-feel unless it is
    // already; message thread (or under the message-manager lock).
    static void makeDefault();

    // getInstance(): the process-wide instance, created on first use under
    // the holder's lock. Created again if a host starts the framework anew
    // after shutting it down in the same process.
    JUCE_DECLARE_SINGLETON(SDFLookAndFeel, false)

private:
    SDFLookAndFeel() = default;
};
