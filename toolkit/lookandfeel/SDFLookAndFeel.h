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

    // ---- File browser, table header, window title bar, call-out box and
    // resizer bars (SDFLookAndFeelFiles.cpp).
public:
    // The package's folder drawing, owned by the drawing cache.
    const juce::Drawable* getDefaultFolderImage() override;
    // None: files have no default image.
    const juce::Drawable* getDefaultDocumentFileImage() override;
    juce::AttributedString createFileChooserHeaderText(const juce::String& title,
                                                       const juce::String& instructions) override;
    void drawFileBrowserRow(juce::Graphics&, int width, int height, const juce::File& file,
                            const juce::String& filename, juce::Image* icon, const juce::String& fileSizeDescription,
                            const juce::String& fileTimeDescription, bool isDirectory, bool isItemSelected,
                            int itemIndex, juce::DirectoryContentsDisplayComponent&) override;
    juce::Button* createFileBrowserGoUpButton() override;
    void layoutFileBrowserComponent(juce::FileBrowserComponent&, juce::DirectoryContentsDisplayComponent*,
                                    juce::FilePreviewComponent*, juce::ComboBox* currentPathBox,
                                    juce::TextEditor* filenameBox, juce::Button* goUpButton) override;
    void drawTableHeaderBackground(juce::Graphics&, juce::TableHeaderComponent&) override;
    void drawTableHeaderColumn(juce::Graphics&, juce::TableHeaderComponent&, const juce::String& columnName,
                               int columnId, int width, int height, bool isMouseOver, bool isMouseDown,
                               int columnFlags) override;
    void drawDocumentWindowTitleBar(juce::DocumentWindow&, juce::Graphics&, int width, int height, int titleSpaceX,
                                    int titleSpaceW, const juce::Image* icon, bool drawTitleTextOnLeft) override;
    void drawCallOutBoxBackground(juce::CallOutBox&, juce::Graphics&, const juce::Path& path,
                                  juce::Image& cachedImage) override;
    // Draws nothing: resizer bars are invisible.
    void drawStretchableLayoutResizerBar(juce::Graphics&, int width, int height, bool isVerticalBar,
                                         bool isMouseOver, bool isMouseDragging) override;
    // ---- end of the file browser and window block.
};
