// The look-and-feel's file browser, table header, document window title bar,
// call-out box and resizer bars.
#include "core/resources/SharedResources.h"
#include "toolkit/graphics/Icons.h"
#include "toolkit/lookandfeel/Fonts.h"
#include "toolkit/lookandfeel/SDFLookAndFeel.h"
#include "toolkit/theme/Palette.h"

#include <algorithm>

namespace {

// Sizes in this file are relative steps around 0: details in wide rows use -1, the file chooser's
// instructions 1 and its title 2.
juce::Font regularFont(int step = 0) {
    return fonts::regular(step);
}

juce::Font boldFont(int step) {
    return fonts::bold(step);
}

} // namespace

// Lends out a drawing the cache keeps, so callers must neither delete nor alter it. On a failed
// load it returns null, and drawFileBrowserRow then paints the row without a picture.
const juce::Drawable* SDFLookAndFeel::getDefaultFolderImage() {
    // A paint must not throw; the drawing ships in the framework package.
    try {
        return SvgResourceHolder::getInstance()->get("framework/folder.svg");
    } catch (const std::exception&) {
        return nullptr;
    }
}

// With null here, a file row shows a picture only when the browser supplies a valid icon of its
// own.
const juce::Drawable* SDFLookAndFeel::getDefaultDocumentFileImage() {
    return nullptr;
}

// Joins title and instructions into one centred text with a blank line between them. Both parts
// take the dialog's title colour and differ only in font.
juce::AttributedString SDFLookAndFeel::createFileChooserHeaderText(const juce::String& title,
                                                                   const juce::String& instructions) {
    juce::AttributedString text;
    text.setJustification(juce::Justification::centred);
    const auto colour = findColour(juce::FileChooserDialogBox::titleTextColourId);
    text.append(title + "\n\n", boldFont(2), colour);
    text.append(instructions, regularFont(1), colour);
    return text;
}

// Paints back to front: selection fill, icon, then text. Text starts at x 32, which is 4 pixels
// past the icon area's right edge at 28.
void SDFLookAndFeel::drawFileBrowserRow(juce::Graphics& g, int width, int height, const juce::File&,
                                        const juce::String& filename, juce::Image* icon,
                                        const juce::String& fileSizeDescription,
                                        const juce::String& fileTimeDescription, bool isDirectory,
                                        bool isItemSelected, int, juce::DirectoryContentsDisplayComponent& display) {
    // The display interface is not itself a component, so the cast is what gives access to a
    // highlight colour set on the list. If it fails, the look-and-feel's colour is used.
    auto* listComponent = dynamic_cast<juce::Component*>(&display);
    if (isItemSelected) {
        const auto id = juce::DirectoryContentsDisplayComponent::highlightColourId;
        g.fillAll(listComponent != nullptr ? listComponent->findColour(id) : findColour(id));
    }

    // The area is 24 wide and 8 pixels shorter than the row, so a 24-pixel row gives 24 by 16. The
    // placement shrinks larger pictures but never enlarges small ones.
    const juce::Rectangle<int> iconArea(4, 4, 24, height - 8);
    const auto placement = juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize;
    if (icon != nullptr && icon->isValid()) {
        g.drawImageWithin(*icon, iconArea.getX(), iconArea.getY(), iconArea.getWidth(), iconArea.getHeight(),
                          placement, false);
    } else if (auto* image = isDirectory ? getDefaultFolderImage() : getDefaultDocumentFileImage()) {
        // The drawing is shared through the cache, so the recolouring below must work on a copy;
        // otherwise it would change the folder for its other users.
        auto copy = image->createCopy();
        gfx::FillGroupAction fill(ColourPalette(isDirectory ? 15 : 9));
        gfx::applyToGroup(copy.get(), "icon", fill);
        copy->drawWithin(g, iconArea.toFloat(), placement, 1.0f);
    }

    g.setColour(ColourPalette(5));
    g.setFont(regularFont());
    // Only files in rows wider than 450 get size and date columns. At width 500, sizeX is 350 and
    // dateX 400: the name spans 32 to 350, the size 350 to 392 and the date 400 to 492.
    if (!isDirectory && width > 450) {
        const int sizeX = juce::roundToInt(width * 0.7f);
        const int dateX = juce::roundToInt(width * 0.8f);
        g.drawFittedText(filename, 32, 0, sizeX - 32, height, juce::Justification::centredLeft, 1);
        g.setColour(juce::Colour(0xffb0b0b0));
        g.setFont(regularFont(-1));
        g.drawFittedText(fileSizeDescription, sizeX, 0, dateX - sizeX - 8, height,
                         juce::Justification::centredRight, 1);
        g.drawFittedText(fileTimeDescription, dateX, 0, width - 8 - dateX, height,
                         juce::Justification::centredRight, 1);
    } else {
        g.drawFittedText(filename, 32, 0, width - 32, height, juce::Justification::centredLeft, 1);
    }
}

// Builds a new button that the caller must own. The arrow runs from y 100 to y 0, so it points up.
juce::Button* SDFLookAndFeel::createFileBrowserGoUpButton() {
    auto* button = new juce::DrawableButton("up", juce::DrawableButton::ImageOnButtonBackground);
    juce::Path arrow;
    arrow.addArrow({50.0f, 100.0f, 50.0f, 0.0f}, 40.0f, 100.0f, 50.0f);
    juce::DrawablePath image;
    image.setPath(arrow);
    image.setFill(juce::Colours::white);
    // The button keeps its own copy of the drawable, so the local image may go out of scope.
    button->setImages(&image);
    return button;
}

// Stacks the path row, the list and the file name row. In a 400 by 300 browser the path box spans
// x 8 to 364 and the button 370 to 392, the list runs from y 30 to 270, and the name box from 274
// to 296.
void SDFLookAndFeel::layoutFileBrowserComponent(juce::FileBrowserComponent& browser,
                                                juce::DirectoryContentsDisplayComponent* fileList,
                                                juce::FilePreviewComponent*, juce::ComboBox* currentPathBox,
                                                juce::TextEditor* filenameBox, juce::Button* goUpButton) {
    const int w = browser.getWidth(), h = browser.getHeight();
    if (currentPathBox != nullptr) {
        currentPathBox->setEditableText(false);
        currentPathBox->setBounds(8, 4, w - 44, 22);
    }
    if (goUpButton != nullptr)
        goUpButton->setBounds(w - 30, 4, 22, 22);
    // Stands in for the list's bottom when there is no list component, so the name box still lands
    // below the path row.
    int listBottom = 30;
    if (auto* list = dynamic_cast<juce::Component*>(fileList)) {
        list->setBounds(8, 30, w - 16, h - 60);
        listBottom = list->getBottom();
    }
    if (filenameBox != nullptr) {
        filenameBox->setBounds(58, listBottom + 4, w - 66, 22);
        filenameBox->setFont(regularFont());
        // setFont affects only text entered later; this call brings the text already present to
        // the same font.
        filenameBox->applyFontToAllText(regularFont());
    }
    // The label is not passed in, so it is looked up among the direct children, and only the first
    // one found is changed. A combo box's inner label is not a direct child and is not matched.
    for (auto* child : browser.getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child)) {
            label->setFont(regularFont());
            label->setSize(label->getWidth(), 22);
            label->setText("File:", juce::dontSendNotification);
            break;
        }
}

void SDFLookAndFeel::drawTableHeaderBackground(juce::Graphics& g, juce::TableHeaderComponent& header) {
    // Darker than the column fill, so the stretch of header that no column covers stands apart.
    g.setColour(ColourPalette(1).darker(0.2f));
    g.fillRect(header.getLocalBounds());
}

void SDFLookAndFeel::drawTableHeaderColumn(juce::Graphics& g, juce::TableHeaderComponent&,
                                           const juce::String& columnName, int, int width, int height,
                                           bool isMouseOver, bool isMouseDown, int columnFlags) {
    auto background = ColourPalette(1);
    if (isMouseDown)
        background = background.brighter(0.08f);
    else if (isMouseOver)
        background = background.brighter(0.04f);
    g.setColour(background);
    g.fillRect(0, 0, width, height);

    // Drawn after the fill so it stays visible. There is no left line, because the preceding
    // column's right line serves as the divider.
    g.setColour(juce::Colour(0xff101010));
    g.drawHorizontalLine(0, 0.0f, static_cast<float>(width));
    g.drawHorizontalLine(height - 1, 0.0f, static_cast<float>(width));
    g.drawVerticalLine(width - 1, 0.0f, static_cast<float>(height));

    g.setColour(ColourPalette(5));
    juce::Rectangle<int> textArea;
    const bool forwards = (columnFlags & juce::TableHeaderComponent::sortedForwards) != 0;
    const bool backwards = (columnFlags & juce::TableHeaderComponent::sortedBackwards) != 0;
    if (forwards || backwards) {
        juce::Path arrow;
        // The apex lies above the base for a forwards sort and below it for a backwards one, so
        // the arrow points up or down respectively.
        arrow.addTriangle(0.0f, 0.0f, 0.5f, forwards ? -0.8f : 0.8f, 1.0f, 0.0f);
        // Above width 17 the arrow is 8 wide and the name starts at 18. Narrower columns shrink
        // it, 15 giving 5 and 10 giving 0, and leave the text area empty.
        const float arrowWidth = width > 17 ? 8.0f : static_cast<float>(std::max(0, width - 10));
        const juce::Rectangle<float> arrowArea(5.0f, 5.0f, arrowWidth, static_cast<float>(std::max(0, height - 10)));
        g.fillPath(arrow, arrow.getTransformToScaleToFit(arrowArea, true, juce::Justification::centred));
        if (width > 17)
            textArea = {18, 0, width - 18, height};
    } else if (width > 5) {
        textArea = {6, 0, width - 6, height};
    }
    g.setFont(regularFont());
    g.drawText(columnName, textArea, juce::Justification::centredLeft, false);
}

void SDFLookAndFeel::drawDocumentWindowTitleBar(juce::DocumentWindow& window, juce::Graphics& g, int width,
                                                int height, int titleSpaceX, int titleSpaceW,
                                                const juce::Image* icon, bool drawTitleTextOnLeft) {
    const bool active = window.isActiveWindow();
    const auto bg = window.getBackgroundColour();
    g.setGradientFill(juce::ColourGradient(bg, 0.0f, 0.0f, bg.contrasting(active ? 0.15f : 0.05f), 0.0f,
                                           static_cast<float>(height), false));
    g.fillAll();

    const juce::Font font(height * 0.65f, juce::Font::bold);
    g.setFont(font);
    int textW = font.getStringWidth(window.getName());
    int iconW = 0, iconH = 0;
    const bool hasIcon = icon != nullptr && icon->isValid() && icon->getHeight() > 0;
    if (hasIcon) {
        iconH = static_cast<int>(font.getHeight());
        // The height check in hasIcon guards this division. A 32 by 32 icon with iconH 16 gives 16
        // + 4 = 20, the extra 4 being spacing around the picture.
        iconW = icon->getWidth() * iconH / icon->getHeight() + 4;
    }
    textW = std::min(titleSpaceW, textW + iconW);
    // Centres on the whole window, then pulls the title back into its space. With width 400, space
    // 10 to 310 and textW 250, x starts at 75, would end at 325, and so becomes 60. As textW never
    // exceeds the space, this cannot pass its left edge.
    int textX = drawTitleTextOnLeft ? titleSpaceX : std::max(titleSpaceX, (width - textW) / 2);
    if (textX + textW > titleSpaceX + titleSpaceW)
        textX = titleSpaceX + titleSpaceW - textW;

    if (hasIcon) {
        g.setOpacity(active ? 1.0f : 0.6f);
        g.drawImageWithin(*icon, textX, (height - iconH) / 2, iconW, iconH, juce::RectanglePlacement::centred,
                          false);
        // Icon and name were placed as one block; taking the icon's share off leaves the rest for
        // the name, which is cut with an ellipsis if too long.
        textX += iconW;
        textW -= iconW;
    }

    const auto textId = juce::DocumentWindow::textColourId;
    // The window's own colour first, then this look-and-feel's (asking only
    // the look-and-feel drew a window's own colour in its default black).
    if (window.isColourSpecified(textId) || isColourSpecified(textId))
        g.setColour(window.findColour(textId));
    else
        g.setColour(bg.contrasting(active ? 0.7f : 0.4f));
    g.drawText(window.getName(), textX, 0, textW, height, juce::Justification::centredLeft, true);
}

void SDFLookAndFeel::drawCallOutBoxBackground(juce::CallOutBox& box, juce::Graphics& g, const juce::Path& path,
                                              juce::Image& cachedImage) {
    // The blurred shadow is rendered only while the caller's image is null and is kept through the
    // reference for later paints. After a change of size or path the image must be null again, or
    // the old shadow is drawn.
    if (cachedImage.isNull()) {
        cachedImage = juce::Image(juce::Image::ARGB, box.getWidth(), box.getHeight(), true);
        juce::Graphics shadow(cachedImage);
        juce::DropShadow(juce::Colours::black.withAlpha(0.7f), 8, {0, 2}).drawForPath(shadow, path);
    }
    // Images are drawn with the current colour's opacity, so an opaque colour is set to show the
    // shadow at full strength.
    g.setColour(juce::Colours::black);
    g.drawImageAt(cachedImage, 0, 0);
    g.setColour(juce::Colour::greyLevel(0.23f).withAlpha(0.9f));
    g.fillPath(path);
}

// The empty body replaces the base look's painting only; dragging a bar does not depend on it.
void SDFLookAndFeel::drawStretchableLayoutResizerBar(juce::Graphics&, int, int, bool, bool, bool) {}
