#include "core/resources/FallbackTypeface.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace fonts {

namespace {

// A noncharacter: no font maps it, so every font answers it with its box.
constexpr juce::juce_wchar kNeverMapped = 0x10FFFF;
// Glyph numbers of the framework's FreeType typefaces are code points, all
// below 2^21; the bits above carry the font a glyph comes from.
constexpr int kSourceShift = 21;
constexpr int kGlyphMask = (1 << kSourceShift) - 1;
constexpr int kMaxSources = 1000;

// Installed families tried first, in this order; any other installed family
// comes after them.
const char* const kPreferredFamilies[] = {
    "DejaVu Sans",          "Noto Sans CJK JP",    "Droid Sans Fallback", "IPAGothic",      "IPAPGothic",
    "VL Gothic",            "VL PGothic",          "TakaoGothic",         "TakaoPGothic",   "Noto Sans CJK SC",
    "WenQuanYi Micro Hei",  "WenQuanYi Zen Hei",   "Symbola",             "Noto Emoji",     "Noto Sans Symbols2",
    "Noto Sans Symbols",    "DejaVu Sans Mono",    "FreeSans",            "FreeSerif",      "Unifont",
};

// The first glyph the typeface gives the text's first character, with its
// outline and advance.
struct Glyph {
    bool ok = false;
    juce::Path outline;
    float advance = 0.0f;
};

Glyph glyphOf(juce::Typeface& typeface, juce::juce_wchar c) {
    Glyph g;
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    typeface.getGlyphPositions(juce::String::charToString(c), glyphs, offsets);
    if (glyphs.isEmpty() || offsets.size() < 2)
        return g;
    g.ok = typeface.getOutlineForGlyph(glyphs.getFirst(), g.outline);
    g.advance = offsets[1];
    return g;
}

// Whether the typeface draws the character with a glyph of its own: a
// FreeType typeface hands its box out under the missing character's number,
// so the glyph is compared with the one of a code point no font maps.
bool hasGlyph(juce::Typeface& typeface, juce::juce_wchar c) {
    const auto glyph = glyphOf(typeface, c);
    if (!glyph.ok)
        return false;
    const auto missing = glyphOf(typeface, kNeverMapped);
    if (!missing.ok)
        return true;
    return !(glyph.outline == missing.outline && glyph.advance == missing.advance);
}

// Blanks and control characters come from the product font whatever it
// draws (an empty box and a blank cannot be told apart).
bool alwaysPrimary(juce::juce_wchar c) {
    return c < 0x20 || juce::CharacterFunctions::isWhitespace(c) || (c >= 0x7f && c < 0xa0);
}

// The installed families, opened on first use and shared by every fallback
// typeface of the process.
class SystemFonts {
public:
    static SystemFonts& get() {
        static SystemFonts fonts;
        return fonts;
    }

    // The index of the first family that has a glyph for the character, -1
    // when none has.
    int firstWith(juce::juce_wchar c) {
        const std::lock_guard<std::mutex> guard(lock);
        if (const auto it = found.find(c); it != found.end())
            return it->second;
        int index = -1;
        for (int i = 0; i < static_cast<int>(families.size()) && index < 0; ++i)
            if (auto* typeface = open(i))
                if (hasGlyph(*typeface, c))
                    index = i;
        found[c] = index;
        return index;
    }

    juce::Typeface* typeface(int index) {
        const std::lock_guard<std::mutex> guard(lock);
        return index >= 0 && index < static_cast<int>(families.size()) ? faces[static_cast<size_t>(index)].get()
                                                                          : nullptr;
    }

    juce::String name(int index) {
        const std::lock_guard<std::mutex> guard(lock);
        return index >= 0 && index < static_cast<int>(families.size()) ? families[static_cast<size_t>(index)]
                                                                          : juce::String();
    }

private:
    SystemFonts() {
        const auto installed = juce::Font::findAllTypefaceNames();
        for (const char* family : kPreferredFamilies)
            if (installed.contains(family))
                families.push_back(family);
        for (const auto& family : installed)
            if (std::find(families.begin(), families.end(), family) == families.end())
                families.push_back(family);
        if (families.size() > static_cast<size_t>(kMaxSources))
            families.resize(static_cast<size_t>(kMaxSources));
        faces.resize(families.size());
        opened.resize(families.size(), false);
    }

    // The family's regular face (or its first), made once.
    juce::Typeface* open(int index) {
        const auto i = static_cast<size_t>(index);
        if (!opened[i]) {
            opened[i] = true;
            const auto styles = juce::Font::findAllTypefaceStyles(families[i]);
            juce::String style = styles.isEmpty() ? juce::String("Regular") : styles[0];
            for (const char* preferred : {"Regular", "Book", "Medium", "Roman", "Normal"})
                if (styles.contains(preferred)) {
                    style = preferred;
                    break;
                }
            faces[i] = juce::Typeface::createSystemTypefaceFor(juce::Font(families[i], style, 10.0f));
        }
        return faces[i].get();
    }

    std::mutex lock;
    std::vector<juce::String> families;
    std::vector<juce::Typeface::Ptr> faces;
    std::vector<bool> opened;
    std::unordered_map<juce::juce_wchar, int> found;
};

class FallbackTypeface final : public juce::Typeface {
public:
    explicit FallbackTypeface(juce::Typeface::Ptr p)
        : juce::Typeface(p->getName(), p->getStyle()), primary(std::move(p)) {}

    float getAscent() const override { return primary->getAscent(); }
    float getDescent() const override { return primary->getDescent(); }
    float getHeightToPointsFactor() const override { return primary->getHeightToPointsFactor(); }
    bool isHinted() const override { return primary->isHinted(); }

    float getStringWidth(const juce::String& text) override {
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        getGlyphPositions(text, glyphs, offsets);
        return offsets.isEmpty() ? 0.0f : offsets.getLast();
    }

    // Runs of characters from one font are laid out by that font (kerning
    // inside a run kept), one run after the other.
    void getGlyphPositions(const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& offsets) override {
        offsets.add(0.0f);
        float x = 0.0f;
        auto t = text.getCharPointer();
        while (!t.isEmpty()) {
            const int source = sourceFor(*t);
            auto end = t;
            while (!end.isEmpty() && sourceFor(*end) == source)
                ++end;
            const juce::String run(t, end);
            t = end;
            auto* typeface = typefaceOf(source);
            juce::Array<int> runGlyphs;
            juce::Array<float> runOffsets;
            typeface->getGlyphPositions(run, runGlyphs, runOffsets);
            for (int i = 0; i < runGlyphs.size(); ++i) {
                glyphs.add((runGlyphs[i] & kGlyphMask) | (source << kSourceShift));
                offsets.add(x + runOffsets[i + 1]);
            }
            if (!runOffsets.isEmpty())
                x += runOffsets.getLast();
        }
    }

    bool getOutlineForGlyph(int glyph, juce::Path& path) override {
        return typefaceOf(glyph >> kSourceShift)->getOutlineForGlyph(glyph & kGlyphMask, path);
    }

    juce::EdgeTable* getEdgeTableForGlyph(int glyph, const juce::AffineTransform& transform, float height) override {
        return typefaceOf(glyph >> kSourceShift)->getEdgeTableForGlyph(glyph & kGlyphMask, transform, height);
    }

    // 0 for the product font, 1 + the family's index for a system font.
    int sourceFor(juce::juce_wchar c) {
        if (alwaysPrimary(c))
            return 0;
        // Latin text, laid out at every paint, is answered without a lock.
        const bool low = c < kLowCharacters;
        if (low)
            if (const int known = lowSources[c].load(std::memory_order_relaxed); known > 0)
                return known - 1;
        const std::lock_guard<std::mutex> guard(lock);
        if (const auto it = sources.find(c); it != sources.end())
            return it->second;
        int source = 0;
        if (!hasGlyph(*primary, c))
            source = SystemFonts::get().firstWith(c) + 1;
        sources[c] = source;
        if (low)
            lowSources[c].store(source + 1, std::memory_order_relaxed);
        return source;
    }

    juce::Typeface* typefaceOf(int source) {
        if (source > 0)
            if (auto* typeface = SystemFonts::get().typeface(source - 1))
                return typeface;
        return primary.get();
    }

private:
    static constexpr juce::juce_wchar kLowCharacters = 0x250; // Latin and its extensions

    juce::Typeface::Ptr primary;
    std::mutex lock;
    std::unordered_map<juce::juce_wchar, int> sources;
    // 1 + the source of each Latin character; 0 while not known yet.
    std::array<std::atomic<int>, kLowCharacters> lowSources{};
};

} // namespace

juce::Typeface::Ptr withSystemFallback(juce::Typeface::Ptr primary) {
    if (primary == nullptr)
        return primary;
    return new FallbackTypeface(std::move(primary));
}

juce::String fallbackFontFor(juce::Typeface& typeface, juce::juce_wchar character) {
    auto* fallback = dynamic_cast<FallbackTypeface*>(&typeface);
    if (fallback == nullptr)
        return {};
    const int source = fallback->sourceFor(character);
    return source > 0 ? SystemFonts::get().name(source - 1) : juce::String();
}

} // namespace fonts
