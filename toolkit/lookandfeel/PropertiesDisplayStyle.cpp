/*
 * Draws a row's label with one of three fonts loaded once at construction; the row's flags choose
 * colour, font, indent and alignment, and the separator colour is fixed.
 */
#include "toolkit/lookandfeel/PropertiesDisplayStyle.h"

#include "toolkit/lookandfeel/Fonts.h"

#include <algorithm>

namespace {

class PropertiesDisplayStyle : public PropertiesDisplay::Style {
public:
    PropertiesDisplayStyle()
        : normalFont(fonts::regular(0)), smallFont(fonts::regular(-1)), headingFont(fonts::bold(1)) {}

    void drawBackground(juce::Graphics& g, PropertiesDisplay& display, PropertyEditor& row, int,
                        bool inGroup) override {
        const int flags = row.getFlags();
        if ((flags & 1) == 0)
            return;
        if ((flags & 4) != 0) {
            g.setColour(juce::Colours::white);
            g.setFont(headingFont);
        } else if ((flags & 16) != 0) {
            g.setColour(juce::Colour(0xffe0e0e0));
            g.setFont(smallFont);
        } else {
            g.setColour(juce::Colours::white);
            g.setFont(normalFont);
        }

        const auto area = row.getLabelArea();
        int x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
        // A tall row gets its label centred in the height of a normal row, so the text stays at
        // the top beside a large editor.
        if (h > 30)
            h = std::max(0, display.getRowHeight());
        const bool right = (flags & 8) != 0;
        if (!right) {
            // In a group with bit 1 the indent is 28: a label 100 wide starts 28 further right and
            // keeps 100 - 28 - 4 = 68. The cut to w limits the shift in a very narrow label.
            int indent = (inGroup ? 20 : 2) + ((flags & 2) != 0 ? 8 : 0);
            indent = std::min(indent, w);
            x += indent;
            w = std::max(0, w - indent - 4);
        } else {
            w = w > 5 ? std::max(0, w - 10) : 0;
        }
        g.drawText(row.getName(), x + 2, y + 2, w, std::max(0, h - 4),
                   right ? juce::Justification::centredRight : juce::Justification::centredLeft, false);
    }

    void drawOverlay(juce::Graphics& g, const juce::Rectangle<int>& separator) override {
        g.setColour(juce::Colour(0xff242424));
        g.fillRect(separator);
    }

private:
    juce::Font normalFont, smallFont, headingFont;
};

} // namespace

std::unique_ptr<PropertiesDisplay::Style> createPropertiesDisplayStyle() {
    return std::make_unique<PropertiesDisplayStyle>();
}
