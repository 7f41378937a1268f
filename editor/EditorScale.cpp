#include "editor/EditorScale.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace editor {

double clampScale(double scale) {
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

juce::String scaleKey(bool instrument, juce::AudioProcessor::WrapperType wrapper) {
    const bool standalone = wrapper == juce::AudioProcessor::wrapperType_Standalone;
    if (instrument)
        return standalone ? "AppUiScale" : "UiScale";
    return standalone ? "FxAppUiScale" : "FxUiScale";
}

} // namespace editor
