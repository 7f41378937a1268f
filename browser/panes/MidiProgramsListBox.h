// The 128 rows of the MIDI program-change list in the browser's program
// mode: each row links a program number to a preset (name and URL) or is
// empty. Rows show "number  name"; one row is selected at a time.
#pragma once

#include "toolkit/controls/FlatControls.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

class MidiProgramsListBox : public juce::Component, public juce::ListBoxModel {
public:
    static constexpr int kNumPrograms = 128;

    MidiProgramsListBox();
    ~MidiProgramsListBox() override;

    void setProgramLink(int program, const juce::String& name, const juce::String& url);
    void clearProgramLink(int program);
    bool isProgramLinked(int program) const;
    juce::String getProgramName(int program) const;
    juce::String getProgramUrl(int program) const;
    // -1 when none.
    int getSelectedRow() const;
    void selectRow(int row);
    void setRowHeight(int height) { list.setRowHeight(height); }
    juce::ListBox& getListBox() { return list; }

    void resized() override;
    int getNumRows() override { return kNumPrograms; }
    void paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected) override;

private:
    struct Link {
        juce::String name, url;
    };
    static bool valid(int program) { return program >= 0 && program < kNumPrograms; }
    std::array<Link, kNumPrograms> links;
    sdf::ListBox list;
};
