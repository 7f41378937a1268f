// Moving and copying presets dropped on a user folder of the preset tree.
// The drag text is the folder URL of the first preset, then per preset its
// URL and "copy" or "move"; Shift at the drop copies everything.
//
// Each entry: a program inside a bank (user bank or fxb, factory bank, host
// bank) is written into the target folder as a file named after its "Name"
// attribute; any other preset file is moved or copied
// (filesystem::transferFile: never replacing without a Yes, the same file
// under two names left alone, both files kept on any failure). A target that
// exists asks "... already exists. Do you want to replace it?"; a failure
// says so; after either answer the next entry follows. After a move the
// entry leaves the found list.
//
// The job lives while an alert of it is open (the alert's callback holds
// it) and watches the page through a safe pointer: when the page goes (a
// host state load closes the browser while a question is open), the job
// stops. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class PresetManagerComponent;

class PresetMoveJob : public std::enable_shared_from_this<PresetMoveJob> {
public:
    static void start(PresetManagerComponent& page, const juce::StringArray& lines,
                      const juce::String& destinationUrl, bool copyEverything);

    PresetMoveJob(PresetManagerComponent& page, const juce::StringArray& lines, const juce::String& destinationUrl,
                  bool copyEverything);

    // Handles the remaining entries until one waits for an answer.
    void resume();
    // The current entry; false when it waits for an alert's answer.
    bool transferCurrent(bool overwrite);

private:
    void warn(const juce::String& text);
    void ask(const juce::String& text);
    void removeFromFoundList(const juce::String& url);

    juce::Component::SafePointer<PresetManagerComponent> page;
    juce::StringArray lines;
    juce::String destination;
    bool copyEverything;
    int next = 1;
    juce::String current;
    bool isMove = false;
};
