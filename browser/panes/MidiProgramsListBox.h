// The 128 rows of the MIDI program-change list in the browser's program
// mode: each row links a program number to a preset (name and URL) or is
// empty. Rows show the program number plus one (1 to 128) and the linked
// name; a link that plays nothing now (its preset missing or unreadable) is
// marked "cannot load", with why in its tooltip, until it is linked anew.
// Presets dropped on a row (dragged from the found-preset views) are linked
// from that row on: what gets linked are the presets selected in the found
// view, which are the dragged ones. Delete, or "Remove" in a row's context
// menu, empties the selected rows. Nothing is stored before the page's OK.
#pragma once

#include "toolkit/controls/FlatControls.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

class MidiProgramsListBox : public juce::Component, public juce::ListBoxModel, public juce::DragAndDropTarget {
public:
    static constexpr int kNumPrograms = 128;

    MidiProgramsListBox();
    ~MidiProgramsListBox() override;

    // `problem`: why the link plays nothing now, empty when it plays.
    void setProgramLink(int program, const juce::String& name, const juce::String& url,
                        const juce::String& problem = {});
    void clearProgramLink(int program);
    bool isProgramLinked(int program) const;
    juce::String getProgramName(int program) const;
    juce::String getProgramUrl(int program) const;
    // Empty unless the row is marked.
    juce::String getProgramProblem(int program) const;
    // -1 when none.
    int getSelectedRow() const;
    void selectRow(int row);
    void setRowHeight(int height) { list.setRowHeight(height); }
    juce::ListBox& getListBox() { return list; }

    // Every selected row emptied and repainted.
    void clearSelectedLinks();
    // The row under a drag (-1 none).
    int getDropRow() const { return dropRow; }
    // The context menu of a row: one item "Remove" (1).
    juce::PopupMenu createMenu() const;
    void handleMenuResult(int result);

    void resized() override;
    int getNumRows() override { return kNumPrograms; }
    void paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected) override;
    juce::String getTooltipForRow(int row) override;
    void deleteKeyPressed(int lastRowSelected) override;
    void listBoxItemClicked(int row, const juce::MouseEvent& e) override;

    bool isInterestedInDragSource(const SourceDetails&) override { return true; }
    void itemDragEnter(const SourceDetails& details) override { itemDragMove(details); }
    void itemDragMove(const SourceDetails& details) override;
    void itemDragExit(const SourceDetails& details) override;
    void itemDropped(const SourceDetails& details) override;

private:
    struct Link {
        juce::String name, url, problem;
    };
    static bool valid(int program) { return program >= 0 && program < kNumPrograms; }
    int rowAt(juce::Point<int> position) const;

    std::array<Link, kNumPrograms> links;
    sdf::ListBox list;
    int dropRow = -1;
};
