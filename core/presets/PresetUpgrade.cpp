/*
 * Rewrites a Program element in place, one version step at a time, until it carries the current
 * document version. Each step tests the version afresh instead of using an else branch, so an
 * element at version 1 runs through every step in one call. The version attribute is set last in a
 * step, which keeps a repeated call from converting the same values twice.
 */
#include "core/presets/PresetUpgrade.h"

#include "core/presets/DocumentState.h"
#include "core/presets/PresetXml.h"

namespace presets {

namespace {

float readValue(const juce::XmlElement& parameters, const char* name) {
    return static_cast<float>(parameters.getDoubleAttribute(name, 0.0));
}

// New voicing value for an old one: index / 5 from the layer's table.
double upgradeVoicing(float old, bool layer2) {
    // The index runs from 0 to 3 here, as products below 0 and from 4 up have already returned. An
    // old value of 0.5 gives 2, which is entry 4 and so 0.8 for either layer; 0.25 gives entry 2
    // (0.4) for layer 1 but entry 3 (0.6) for layer 2.
    static const int layer1Index[] = {0, 2, 4, 5};
    static const int layer2Index[] = {0, 3, 4, 5};
    const float product = old * 4.0f;
    // Out-of-range and non-numbers are settled before the truncation.
    if (!(product >= 0.0f))
        return 0.0;
    if (product >= 4.0f)
        return 1.0;
    const int k = static_cast<int>(product);
    const int index = layer2 ? layer2Index[k] : layer1Index[k];
    return index / 5.0;
}

bool stepFrom1(juce::XmlElement& program, juce::XmlElement& p) {
    p.setAttribute("L1AmpRetrig", static_cast<double>(readValue(p, "L1AmpReset")));
    p.setAttribute("L2AmpRetrig", static_cast<double>(readValue(p, "L2AmpReset")));
    p.setAttribute("ModEnvRetrig", static_cast<double>(readValue(p, "ModEnvReset")));
    p.setAttribute("ChorusType", static_cast<double>(readValue(p, "ChorusThick")));
    p.setAttribute("L1Voicing", upgradeVoicing(readValue(p, "L1Voicing"), false));
    p.setAttribute("L2Voicing", upgradeVoicing(readValue(p, "L2Voicing"), true));
    setVersionAttribute(program, 2);
    return true;
}

} // namespace

bool upgradeProgram(juce::XmlElement& program) {
    auto* parameters = presetxml::findChild(program, "Parameters");

    if (getVersionAttribute(program) < 2) {
        if (parameters == nullptr)
            return false;
        stepFrom1(program, *parameters);
    }
    if (getVersionAttribute(program) == 2) {
        if (parameters == nullptr)
            return false;
        const long double d = readValue(*parameters, "ChorusDepth");
        // Apart from rounding this is the cube of the old depth: 0.5 becomes 0.125, while 0 and 1
        // stay put.
        const long double v = ((0.75L * d * d * d + 0.25L) - 0.25L) / 0.75L;
        parameters->setAttribute("ChorusDepth", static_cast<double>(v));
        setVersionAttribute(program, 3);
    }
    if (getVersionAttribute(program) == 3) {
        if (parameters == nullptr)
            return false;
        parameters->setAttribute("L1Volume", 0.5);
        parameters->setAttribute("L2Volume", 0.5);
        setVersionAttribute(program, 4);
    }
    // Only the number changes in this step, so it works without a Parameters child.
    if (getVersionAttribute(program) == 4)
        setVersionAttribute(program, 5);
    if (getVersionAttribute(program) == 5) {
        if (parameters == nullptr)
            return false;
        parameters->setAttribute("ChorusOn", 1.0);
        parameters->setAttribute("PhaserOn", 1.0);
        parameters->setAttribute("DelayOn", 1.0);
        setVersionAttribute(program, 6);
    }
    return getVersionAttribute(program) == kDocumentVersion;
}

} // namespace presets
