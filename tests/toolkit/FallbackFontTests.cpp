// Characters the product's fonts lack (preset names in Japanese, with emoji)
// are drawn from an installed system font that has them, not as the font's
// empty box; Latin text stays the product font's. Cases whose fonts are not
// installed are skipped (scripts/deps.sh installs fonts-droid-fallback and
// fonts-symbola).
#include "core/resources/FallbackTypeface.h"
#include "core/resources/SharedResources.h"
#include "tests/support/RenderFile.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace {

// The outline the font draws for the text's first character.
juce::Path outlineOf(const juce::Font& font, juce::juce_wchar c) {
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(font, juce::String::charToString(c), 0.0f, 0.0f);
    juce::Path path;
    if (glyphs.getNumGlyphs() > 0)
        glyphs.getGlyph(0).createPath(path);
    return path;
}

bool anyInstalled(const std::vector<const char*>& families) {
    const auto installed = juce::Font::findAllTypefaceNames();
    for (const char* family : families)
        if (installed.contains(family))
            return true;
    return false;
}

} // namespace

TEST(FallbackFont, JapaneseAndEmojiComeFromASystemFontLatinFromTheProductFont) {
    struct Case {
        const char* what;
        juce::juce_wchar character;
        std::vector<const char*> families; // installed fonts known to have it
    };
    const Case cases[] = {
        {"hiragana a", 0x3042, {"Droid Sans Fallback", "Noto Sans CJK JP", "IPAGothic", "VL Gothic", "TakaoGothic"}},
        {"kanji nichi", 0x65e5, {"Droid Sans Fallback", "Noto Sans CJK JP", "IPAGothic", "VL Gothic", "TakaoGothic"}},
        {"emoji grinning face", 0x1f600, {"Symbola", "Noto Emoji"}},
        {"emoji musical keyboard", 0x1f3b9, {"Symbola", "Noto Emoji"}},
    };
    for (auto font : {FontHolder::getInstance()->getRegular(), FontHolder::getInstance()->getBold()}) {
        font = font.withHeight(24.0f);
        auto& typeface = *font.getTypefacePtr();
        // Latin text: the product font, laid out as before.
        EXPECT_EQ(fonts::fallbackFontFor(typeface, 'A'), "");
        EXPECT_EQ(fonts::fallbackFontFor(typeface, ' '), "");
        EXPECT_FALSE(outlineOf(font, 'A').isEmpty());

        const auto box = outlineOf(font, 0x10ffff); // no font maps it: the product font's box
        int tested = 0;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            if (!anyInstalled(c.families))
                continue;
            ++tested;
            EXPECT_NE(fonts::fallbackFontFor(typeface, c.character), "");
            const auto drawn = outlineOf(font, c.character);
            EXPECT_FALSE(drawn.isEmpty());
            EXPECT_NE(drawn, box) << "drawn as the product font's box";
            EXPECT_GT(font.getStringWidthFloat(juce::String::charToString(c.character)), 4.0f);
        }
        if (tested == 0)
            GTEST_SKIP() << "no font with Japanese glyphs or emoji outlines is installed";
    }

    // A picture: a name in Latin, Japanese and emoji, as the header draws it.
    juce::Image image(juce::Image::RGB, 420, 40, true);
    {
        juce::Graphics g(image);
        g.fillAll(juce::Colour(0xff2a2d35));
        g.setColour(juce::Colours::white);
        g.setFont(FontHolder::getInstance()->getRegular().withHeight(20.0f));
        g.drawText(juce::CharPointer_UTF8("My Bass \xe3\x83\x99\xe3\x83\xbc\xe3\x82\xb9 \xe6\x97\xa5\xe6\x9c\xac "
                                          "\xf0\x9f\x98\x80\xf0\x9f\x8e\xb9"),
                   image.getBounds().reduced(8, 0), juce::Justification::centredLeft, false);
    }
    test_support::savePng(image, juce::File(LYRANT_TOOLKIT_RENDER_DIR), "fallback-font-names");
}
