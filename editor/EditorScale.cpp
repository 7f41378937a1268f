/*
 * Converts between the editor's scale and its window size in pixels, and finds the screen room and
 * window frame that limit that size. A scale is turned into a size by sizeForScale; scaleForSize
 * goes the other way and tests each candidate by running it through sizeForScale again. The
 * functions keep no state of their own, but those for displays and frames ask JUCE about the
 * windows open at that moment, so their answers can change between calls.
 */
#include "editor/EditorScale.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <cstdlib>
#include <string>

namespace editor {

double clampScale(double scale) {
    // Tested first because a NaN fails both comparisons inside jlimit and would come out
    // unchanged.
    if (!std::isfinite(scale))
        return 1.0;
    return juce::jlimit(kMinScale, kMaxScale, scale);
}

double parseScale(const juce::String& text) {
    const std::string s = text.trim().toStdString();
    if (s.empty())
        return 1.0;
    char* end = nullptr;
    const double value = std::strtod(s.c_str(), &end);
    // The whole text must be a number: "1.5x" stops at the x and gives 1.0. A text strtod reads as
    // "nan" or "inf" gets past this and is caught by clampScale.
    if (end == s.c_str() || *end != '\0')
        return 1.0;
    return clampScale(value);
}

double scaleForWidth(int width, int baseWidth) {
    if (baseWidth <= 0)
        return 1.0;
    const float ratio = static_cast<float>(width) / static_cast<float>(baseWidth);
    return clampScale(static_cast<double>(ratio));
}

juce::Point<int> sizeForScale(double scale, int baseWidth, int baseHeight) {
    const double s = clampScale(scale);
    // For example, 700 / 600 in single precision lies just below 7/6, so times 600 it gives about
    // 699.99998; the margin lifts it over 700 before the floor, where 699 would come out without
    // it.
    auto side = [s](int base) { return static_cast<int>(std::floor(s * base + 1.0e-3)); };
    return {side(baseWidth), side(baseHeight)};
}

double scaleForSize(int width, int height, int baseWidth, int baseHeight, double current) {
    const juce::Point<int> size(width, height);
    auto restores = [&](double s) { return sizeForScale(s, baseWidth, baseHeight) == size; };
    if (restores(current))
        return clampScale(current);
    const double byWidth = scaleForWidth(width, baseWidth);
    if (restores(byWidth))
        return byWidth;
    const double byHeight = scaleForWidth(height, baseHeight);
    if (restores(byHeight))
        return byHeight;
    return byWidth;
}

double fitScale(int baseWidth, int baseHeight, juce::Point<int> extra, juce::Rectangle<int> room) {
    if (room.isEmpty() || baseWidth <= 0 || baseHeight <= 0)
        return kMaxScale;
    // Example: base 900 x 600, extra 16 x 40 and room 1000 x 700 give 984 / 900 = 1.093 and 660 /
    // 600 = 1.1; the smaller is cut to 1.09. In a very small room the lower limit still wins, so
    // the window can be larger than the room.
    const double byWidth = static_cast<double>(room.getWidth() - extra.x) / baseWidth;
    const double byHeight = static_cast<double>(room.getHeight() - extra.y) / baseHeight;
    // Whole hundredths: sizeForScale of the result stays inside the room.
    return juce::jlimit(kMinScale, kMaxScale, std::floor(std::min(byWidth, byHeight) * 100.0 + 1.0e-9) / 100.0);
}

juce::Rectangle<int> workAreaFor(const juce::Component* component) {
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const juce::Displays::Display* display = nullptr;
    // Only a component with a window of its own is on the desktop; an embedded one falls through
    // to the active window.
    if (component != nullptr && component->isOnDesktop())
        display = displays.getDisplayForRect(component->getScreenBounds());
    if (display == nullptr)
        if (auto* active = juce::TopLevelWindow::getActiveTopLevelWindow())
            if (active->isOnDesktop())
                display = displays.getDisplayForRect(active->getScreenBounds());
    if (display == nullptr)
        display = displays.getPrimaryDisplay();
    return display != nullptr ? display->userArea : juce::Rectangle<int>();
}

namespace {
// A frame known for a titled window; nothing for others (an editor embedded
// in a host window knows no frame of the host's).
std::optional<juce::BorderSize<int>> knownFrame(const juce::ComponentPeer* peer) {
    if (peer == nullptr || (peer->getStyleFlags() & juce::ComponentPeer::windowHasTitleBar) == 0)
        return std::nullopt;
    // A frame of all zeros counts as unknown, so the search in expectedFrame goes on.
    if (const auto frame = peer->getFrameSizeIfPresent())
        if (frame->getTopAndBottom() > 0 || frame->getLeftAndRight() > 0)
            return *frame;
    return std::nullopt;
}
} // namespace

juce::BorderSize<int> expectedFrame(const juce::Component* window) {
    if (window != nullptr)
        if (const auto frame = knownFrame(window->getPeer()))
            return *frame;
    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
        if (const auto frame = knownFrame(juce::ComponentPeer::getPeer(i)))
            return *frame;
    // In JUCE's order: top, left, bottom, right.
    return {32, 8, 8, 8};
}

// Unlike expectedFrame, this takes the peer's word as it is, even a frame of zeros, and never
// guesses.
std::optional<juce::BorderSize<int>> reportedFrame(const juce::Component* window) {
    if (window != nullptr)
        if (auto* peer = window->getPeer())
            if (const auto frame = peer->getFrameSizeIfPresent())
                return *frame;
    return std::nullopt;
}

juce::String scaleKey(bool instrument, juce::AudioProcessor::WrapperType wrapper) {
    const bool standalone = wrapper == juce::AudioProcessor::wrapperType_Standalone;
    if (instrument)
        return standalone ? "AppUiScale" : "UiScale";
    return standalone ? "FxAppUiScale" : "FxUiScale";
}

} // namespace editor
