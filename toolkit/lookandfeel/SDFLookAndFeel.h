// The program's look-and-feel: one per process, created on first use under
// its own lock and kept until the framework shuts down. Every instance of the
// plug-in makes it the framework's default when it is not the default yet.
//
// A dark look on the framework's V2 look-and-feel: the constructor sets the
// program's colours on the framework's colour identifiers (native alert
// windows off), and the overrides below draw text and toggle buttons, tick
// boxes, text editors and their one-pixel caret, scroll bars, tree views,
// popup menus, combo boxes, alert boxes and tooltips. Everything else is the
// V2 look with those colours. Fonts come from the core's FontHolder (the
// framework's default face when the package fonts cannot be loaded).
//
// Popup menus draw through the V2 "...WithOptions" forms, which forward to
// the plain overrides here; those forms are deliberately not overridden.
//
// Drawing runs on the message thread; only the creation of the instance may
// happen on a host thread holding the message-manager lock.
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

    //==========================================================================
    // Buttons, tick boxes, text editors, scroll bars and tree views
    // (SDFLookAndFeel.cpp)

    // Scroll bars have no buttons, a transparent track and a rounded thumb
    // half as thick as the bar; default width 12.
    bool areScrollbarButtonsVisible() override;
    void drawScrollbarButton(juce::Graphics&, juce::ScrollBar&, int width, int height, int buttonDirection,
                             bool isScrollbarVertical, bool highlighted, bool down) override;
    void drawScrollbar(juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool isScrollbarVertical,
                       int thumbStartPosition, int thumbSize, bool isMouseOver, bool isMouseDown) override;
    int getDefaultScrollbarWidth() override;

    // The program's tick, used by tick boxes' callers and ticked menu items.
    juce::Path getTickShape(float height) override;

    // Text buttons: a body with 5-pixel corners (square where an edge is
    // connected), a lighter rim top and left, a dark outline (the focus
    // colour while enabled and focused); half alpha when disabled.
    void drawButtonBackground(juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour, bool highlighted,
                              bool down) override;
    juce::Font getTextButtonFont(juce::TextButton&, int buttonHeight) override;
    void drawButtonText(juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    int getTextButtonWidthToFitText(juce::TextButton&, int buttonHeight) override;

    void drawToggleButton(juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;
    void drawTickBox(juce::Graphics&, juce::Component&, float x, float y, float w, float h, bool ticked,
                     bool isEnabled, bool highlighted, bool down) override;

    // Tree views: white triangles, no lines, indent 12.
    void drawTreeviewPlusMinusBox(juce::Graphics&, const juce::Rectangle<float>& area,
                                  juce::Colour backgroundColour, bool isOpen, bool isMouseOver) override;
    bool areLinesDrawnForTreeView(juce::TreeView&) override;
    int getTreeViewIndentSize(juce::TreeView&) override;

    // Text editors: rounded background, an outline only while focused and
    // editable. An editor whose properties hold "has-no-highlight" is square
    // and never outlined. The caret is one pixel wide.
    void fillTextEditorBackground(juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline(juce::Graphics&, int width, int height, juce::TextEditor&) override;
    juce::CaretComponent* createCaretComponent(juce::Component* keyFocusOwner) override;

    //==========================================================================
    // Popup menus, combo boxes, alert windows and tooltips
    // (SDFLookAndFeelMenus.cpp)

    // The framework's alert window, unchanged: answers 1/0 for two buttons
    // and 1/2/0 for three (the alert functions rely on them).
    juce::AlertWindow* createAlertWindow(const juce::String& title, const juce::String& message,
                                         const juce::String& button1, const juce::String& button2,
                                         const juce::String& button3, juce::MessageBoxIconType iconType,
                                         int numButtons, juce::Component* associatedComponent) override;
    // A flat box with a thin outline; no icon, whatever the alert type.
    void drawAlertBox(juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea,
                      juce::TextLayout&) override;
    int getAlertWindowButtonHeight() override;
    // Silent. The framework's sound (a click on a window that a modal one
    // blocks) wrote a bell to standard output, which a plug-in shares with its
    // host: that stream is unusable in Audacity 3.2, and the write crashed it.
    void playAlertSound() override;
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;

    void drawPopupMenuBackground(juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem(juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                           bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                           const juce::String& shortcutKeyText, const juce::Drawable* icon,
                           const juce::Colour* textColour) override;
    void drawPopupMenuSectionHeader(juce::Graphics&, const juce::Rectangle<int>& area,
                                    const juce::String& sectionName) override;
    juce::Font getPopupMenuFont() override;
    void getIdealPopupMenuItemSize(const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                   int& idealWidth, int& idealHeight) override;

    // Combo boxes: a fixed grey body, the up/down arrows, a focus outline;
    // an editable box edits in a square, unoutlined styled text editor.
    void drawComboBox(juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                      int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont(juce::ComboBox&) override;
    juce::Label* createComboBoxTextBox(juce::ComboBox&) override;
    void positionComboBoxText(juce::ComboBox&, juce::Label&) override;

    // Tooltips: lines may start with "%BOLD%", "%NORMAL%" or "%SMALL%"
    // (see TooltipMarkup.h); text at most 400 wide, 4-pixel margins.
    juce::Rectangle<int> getTooltipBounds(const juce::String& tipText, juce::Point<int> screenPos,
                                          juce::Rectangle<int> parentArea) override;
    void drawTooltip(juce::Graphics&, const juce::String& text, int width, int height) override;

private:
    SDFLookAndFeel();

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

// Enables or disables the editor and recolours its present text: white, or
// white at half alpha when disabled.
void setTextEditorEnabled(juce::TextEditor& editor, bool enabled);
