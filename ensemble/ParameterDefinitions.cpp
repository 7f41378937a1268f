/*
 * Holds the fixed table of the parameters and copies it into a ParameterManager. Each row pairs
 * the curve that yields the engine value with the curve that yields the displayed one, plus a
 * normalised default, and small constexpr helpers build the common kinds of row. defineParameters
 * fetches the rows through parameterDefinition, the single place where the two configurations
 * differ. The tempo-sync table is separate and is read through syncDivision.
 */
#include "ensemble/ParameterDefinitions.h"

#include "core/parameters/ParameterManager.h"

#include <algorithm>

namespace ensemble {

namespace {

constexpr int L = kCurveTypeLinear;
constexpr int Q = kCurveTypeSquared;
constexpr int C = kCurveTypeCubed;
constexpr int R = kCurveTypeCubeRoot;
constexpr int E = kCurveTypeEnum;

// Pitch ranges in the engine's unit (semitones / 64).
constexpr float k48Semitones = 48.0f / 64.0f;
// 24 / 64 = 0.375 is the engine value of a filter modulation amount at 100 %.
constexpr float k24Semitones = 24.0f / 64.0f;
constexpr float k2Semitones = 2.0f / 64.0f;

constexpr Curve en(int steps) { return {E, 0.0f, static_cast<float>(steps - 1)}; }
constexpr Curve percent{L, 0.0f, 100.0f};
// The oscillator rows use this for the engine and levelText for the display: the same end points,
// but a different curve between them.
constexpr Curve level{L, -60.0f, 0.0f};
constexpr Curve levelText{R, -60.0f, 0.0f};
constexpr Curve envTime{C, 5.0f, 20000.0f};
// Symmetric around zero, so the default 0.5 is 0 dB.
constexpr Curve eqGain{L, -18.0f, 18.0f};
constexpr Curve unit{L, 0.0f, 1.0f};
constexpr Curve cutoff{L, -0.75f, 1.5f};
// Also the range of the delay feedback, where a maximum below 1 makes the repeats die away.
constexpr Curve resonance{L, 0.0f, 0.98f};
constexpr Curve envMod{L, 0.0f, k48Semitones};
constexpr Curve modAmount{L, 0.0f, k24Semitones};
constexpr Curve highPass{L, -0.5f, 1.25f};
constexpr Curve lowPass{L, -1.0f, 1.2f};
// The default 0.7691995 gives -60 + 78 * 0.7691995, just under 0 dB.
constexpr Curve volume{L, -60.0f, 18.0f};
constexpr Curve layerVolume{L, -48.0f, 48.0f};
constexpr Curve delayTime{C, 5.0f, 2000.0f};
// The bottom end, -0.5, is also a switch: the dispatch takes the phaser or delay out of the path
// at -0.499 and below.
constexpr Curve effectMix{L, -0.5f, 0.5f};
// As the chorus depth, the lowest value 0.25 turns the ensemble off, since updateChorus asks for
// more than 0.2501. Changing this minimum means changing that threshold too.
constexpr Curve chorusAmount{L, 0.25f, 1.0f};

constexpr ParameterDefinition sw(const char* id, float def = 0.0f) { return {id, en(2), en(2), "", def, 0, 0}; }
constexpr ParameterDefinition osc(const char* id, float def) { return {id, level, levelText, "dB", def, 0, 0}; }
// The user sees 0..100 % whatever the engine range is: a cutoff of 100 % reaches the engine as
// 1.5.
constexpr ParameterDefinition pct(const char* id, Curve engine, float def) {
    return {id, engine, percent, "%", def, 0, 0};
}
constexpr ParameterDefinition same(const char* id, Curve c, const char* units, float def) {
    return {id, c, c, units, def, 0, 0};
}
// Works on its own copy of the row. The rows wrapped in it are the six members of kLinkGroups.
constexpr ParameterDefinition meta(ParameterDefinition d) { d.metaFlag = 1; return d; }

// The layer-1 rows 0..27; layer 2 mirrors 0..25 at index + 28.
constexpr ParameterDefinition kTable[kNumParameters] = {
    {"L1Voicing", en(6), en(6), "", 0.4f, 0, 0},
    osc("L1Osc16", 1.0f),
    osc("L1Osc8", 1.0f),
    osc("L1Osc4", 0.0f),
    sw("L1AmpRetrig"),
    same("L1AmpAttack", envTime, "ms", 0.0f),
    same("L1AmpRelease", envTime, "ms", 0.0f),
    pct("L1VelTrack", unit, 0.75f),
    {"L1FltrType", en(6), en(6), "", 0.2f, 0, 0},
    pct("L1FltrCutoff", cutoff, 0.50500005f),
    pct("L1FltrRes", resonance, 0.0f),
    pct("L1FltrEnvMod", envMod, 0.0f),
    pct("L1FltrLFOMod", modAmount, 0.0f),
    pct("L1FltrAftrTch", modAmount, 0.0f),
    pct("L1FltrVelTrack", unit, 0.0f),
    pct("L1FltrHP", highPass, 0.0f),
    pct("L1FltrLP", lowPass, 1.0f),
    same("L1EQ50HzGain", eqGain, "dB", 0.5f),
    same("L1EQ100HzGain", eqGain, "dB", 0.5f),
    same("L1EQ200HzGain", eqGain, "dB", 0.5f),
    same("L1EQ400HzGain", eqGain, "dB", 0.5f),
    same("L1EQ800HzGain", eqGain, "dB", 0.5f),
    same("L1EQ1600HzGain", eqGain, "dB", 0.5f),
    same("L1EQ3200HzGain", eqGain, "dB", 0.5f),
    same("L1EQ6400HzGain", eqGain, "dB", 0.5f),
    same("L1EQ12800HzGain", eqGain, "dB", 0.5f),
    sw("L1Filter2Route"),
    sw("L1Effects"),
    // 28..54
    {"L2Voicing", en(6), en(6), "", 1.0f, 0, 0},
    osc("L2Osc8", 0.0f),
    osc("L2Osc4", 1.0f),
    osc("L2Osc2", 0.0f),
    sw("L2AmpRetrig"),
    same("L2AmpAttack", envTime, "ms", 0.3424999f),
    same("L2AmpRelease", envTime, "ms", 0.3424999f),
    pct("L2VelTrack", unit, 0.75f),
    {"L2FltrType", en(6), en(6), "", 0.8f, 0, 0},
    pct("L2FltrCutoff", cutoff, 1.0f),
    pct("L2FltrRes", resonance, 0.0f),
    pct("L2FltrEnvMod", envMod, 0.0f),
    pct("L2FltrLFOMod", modAmount, 0.0f),
    pct("L2FltrAftrTch", modAmount, 0.0f),
    pct("L2FltrVelTrack", unit, 0.0f),
    pct("L2FltrHP", highPass, 0.6f),
    pct("L2FltrLP", lowPass, 0.61f),
    same("L2EQ50HzGain", eqGain, "dB", 0.5f),
    same("L2EQ100HzGain", eqGain, "dB", 0.5f),
    same("L2EQ200HzGain", eqGain, "dB", 0.5f),
    same("L2EQ400HzGain", eqGain, "dB", 0.5f),
    same("L2EQ800HzGain", eqGain, "dB", 0.5f),
    same("L2EQ1600HzGain", eqGain, "dB", 0.5f),
    same("L2EQ3200HzGain", eqGain, "dB", 0.5f),
    same("L2EQ6400HzGain", eqGain, "dB", 0.5f),
    same("L2EQ12800HzGain", eqGain, "dB", 0.5f),
    sw("L2Effects", 1.0f),
    // 55..94
    sw("UNUSED", 1.0f),
    sw("LFOSync"),
    {"LFOSyncRate", en(19), en(19), "", 0.5f, 0, 0},
    same("LFORate", Curve{L, 0.01f, 10.0f}, "Hz", 0.1987001f),
    sw("VibratoScaling"),
    pct("VibratoDepth", Curve{C, 0.0f, k2Semitones}, 0.0f),
    same("ModEnvAttack", envTime, "ms", 0.0f),
    same("ModEnvDecay", envTime, "ms", 0.0f),
    pct("ModEnvSustain", unit, 0.5f),
    same("ModEnvRelease", envTime, "ms", 0.0f),
    sw("ModEnvRetrig"),
    sw("ChorusType"),
    pct("ChorusRate", chorusAmount, 0.85f),
    pct("ChorusDepth", chorusAmount, 0.9f),
    pct("ChorusWidth", Curve{L, 0.0f, 2.0f}, 0.5f),
    sw("PhaserSync"),
    {"PhaserSyncRate", en(13), en(13), "", 0.5f, 0, 0},
    same("PhaserRate", Curve{C, 0.01f, 4.0f}, "Hz", 0.6288997f),
    pct("PhaserColour", unit, 0.75f),
    pct("PhaserMix", effectMix, 0.4f),
    sw("DelayTempoSync"),
    meta({"DelayLSyncTime", en(19), en(19), "", 0.5f, 0, 0}),
    meta(same("DelayLTime", delayTime, "ms", 0.62239885f)),
    meta({"DelayRSyncTime", en(19), en(19), "", 0.5f, 0, 0}),
    meta(same("DelayRTime", delayTime, "ms", 0.62239885f)),
    meta(pct("DelayLFdbk", resonance, 0.5f)),
    meta(pct("DelayRFdbk", resonance, 0.5f)),
    pct("DelayMix", effectMix, 0.4f),
    sw("DelayLink"),
    {"L1SplitHigh", en(128), en(128), "", 59.0f / 127.0f, 0, 0},
    {"L2SplitLow", en(128), en(128), "", 60.0f / 127.0f, 0, 0},
    same("OutputVolume", volume, "dB", 0.7691995f),
    same("L1Volume", layerVolume, "dB", 0.5f),
    same("L2Volume", layerVolume, "dB", 0.5f),
    {"MasterTuning", Curve{L, -0.5f, 0.5f}, Curve{L, -0.5f, 0.5f}, "Hz", 0.5f, 2, 0},
    sw("ChorusOn", 1.0f),
    sw("PhaserOn"),
    sw("DelayOn"),
    same("InputGain", volume, "dB", 0.7691995f),
    sw("ModEnvLegato"),
};

// The instrument's ensemble widens more, on a squared curve.
constexpr ParameterDefinition kInstrumentChorusWidth = pct("ChorusWidth", Curve{Q, 0.0f, 10.0f}, 0.4f);

}  // namespace

// Ordered from shortest to longest, and the order matters: the delay times use a row number
// directly, while the LFO and phaser rates count from the end. The third field is 16 * numerator /
// denominator, so 3/64 gives 0.75.
const std::array<SyncDivision, kNumSyncDivisions> syncDivisions{{
    {1, 64, 0.25f, "1/64"},
    {1, 48, 0.3333333f, "1/32t"},
    {3, 128, 0.375f, "1/64."},
    {1, 32, 0.5f, "1/32"},
    {1, 24, 0.6666666f, "1/16t"},
    {3, 64, 0.75f, "1/32."},
    {1, 16, 1.0f, "1/16"},
    {1, 12, 1.3333333f, "1/8t"},
    {3, 32, 1.5f, "1/16."},
    {1, 8, 2.0f, "1/8"},
    {1, 6, 2.6666666f, "1/4t"},
    {3, 16, 3.0f, "1/8."},
    {1, 4, 4.0f, "1/4"},
    {1, 3, 5.3333333f, "1/2t"},
    {3, 8, 6.0f, "1/4."},
    {1, 2, 8.0f, "1/2"},
    {3, 4, 12.0f, "1/2."},
    {1, 1, 16.0f, "1/1"},
    {2, 1, 32.0f, "2/1"},
}};

// Callers may pass an unchecked row: -1 gives 1/64 and 25 gives 2/1.
const SyncDivision& syncDivision(int row) {
    return syncDivisions[static_cast<std::size_t>(std::clamp(row, 0, kNumSyncDivisions - 1))];
}

// The returned reference points to static data and stays valid. An index out of range yields the
// first or last row, so it must not be used to test whether a parameter exists.
const ParameterDefinition& parameterDefinition(int index, Configuration configuration) {
    if (index == kChorusWidth && configuration == Configuration::Instrument)
        return kInstrumentChorusWidth;
    return kTable[std::clamp(index, 0, kNumParameters - 1)];
}

void defineParameters(ParameterManager& manager, Configuration configuration) {
    // The records have to exist before the loop addresses them by index.
    manager.resize(kNumParameters);
    for (int i = 0; i < kNumParameters; ++i) {
        const ParameterDefinition& d = parameterDefinition(i, configuration);
        manager.setId(i, d.id, -1);
        manager.setEngineMapping(i, d.engine.type, d.engine.min, d.engine.max);
        // Stepped parameters show whole numbers, the others two decimals.
        const int decimals = d.display.type == kCurveTypeEnum ? 0 : 2;
        manager.setDisplayMapping(i, d.display.type, d.display.min, d.display.max, decimals, d.units);
        // Text kind, meta flag and default are written only when they are not zero; the other
        // records keep what resize gave them.
        if (d.textKind != 0)
            manager.setTextKind(i, d.textKind);
        if (d.metaFlag != 0)
            manager.setMetaFlag(i, d.metaFlag);
        if (d.defaultValue != 0.0f)
            manager.setDefaultValue(i, d.defaultValue);
    }
    // The position in kLinkGroups becomes the group number with which the dispatch switches
    // linking on and off, so the order has to match.
    for (const auto& group : kLinkGroups)
        manager.addLinkGroup(true, {group[0], group[1]});
}

}  // namespace ensemble
