// The product's 95 automatable parameters: index, identifier, engine and
// display curves, units, defaults, meta flags and link groups, plus the
// tempo-sync table shared by the value texts and the dispatch.
//
// The identifiers are keys of stored data (preset attributes, MIDI mapping
// keys): never rename them. Both configurations share the table except for
// ChorusWidth's engine curve and default.
#pragma once

#include <array>

class ParameterManager;

namespace ensemble {

// Which deliverable the processor is built as.
enum class Configuration { Effect, Instrument };

constexpr int kNumParameters = 95;

enum ParameterIndex : int {
    kL1Voicing = 0, kL1Osc16, kL1Osc8, kL1Osc4, kL1AmpRetrig, kL1AmpAttack, kL1AmpRelease, kL1VelTrack,
    kL1FltrType, kL1FltrCutoff, kL1FltrRes, kL1FltrEnvMod, kL1FltrLFOMod, kL1FltrAftrTch, kL1FltrVelTrack,
    kL1FltrHP, kL1FltrLP, kL1EQ50HzGain, kL1EQ12800HzGain = kL1EQ50HzGain + 8, kL1Filter2Route, kL1Effects,
    kL2Voicing = 28, kL2Osc8, kL2Osc4, kL2Osc2, kL2AmpRetrig, kL2AmpAttack, kL2AmpRelease, kL2VelTrack,
    kL2FltrType, kL2FltrCutoff, kL2FltrRes, kL2FltrEnvMod, kL2FltrLFOMod, kL2FltrAftrTch, kL2FltrVelTrack,
    kL2FltrHP, kL2FltrLP, kL2EQ50HzGain, kL2EQ12800HzGain = kL2EQ50HzGain + 8, kL2Effects,
    kUnused = 55, kLFOSync, kLFOSyncRate, kLFORate, kVibratoScaling, kVibratoDepth,
    kModEnvAttack = 61, kModEnvDecay, kModEnvSustain, kModEnvRelease, kModEnvRetrig,
    kChorusType = 66, kChorusRate, kChorusDepth, kChorusWidth,
    kPhaserSync = 70, kPhaserSyncRate, kPhaserRate, kPhaserColour, kPhaserMix,
    kDelayTempoSync = 75, kDelayLSyncTime, kDelayLTime, kDelayRSyncTime, kDelayRTime, kDelayLFdbk, kDelayRFdbk,
    kDelayMix, kDelayLink,
    kL1SplitHigh = 84, kL2SplitLow, kOutputVolume, kL1Volume, kL2Volume, kMasterTuning,
    kChorusOn = 90, kPhaserOn, kDelayOn, kInputGain, kModEnvLegato,
};
static_assert(kL1Effects == 27 && kL2Effects == 54 && kModEnvLegato == kNumParameters - 1);

// Curve types of the parameter manager.
enum : int { kCurveTypeLinear = 1, kCurveTypeSquared = 2, kCurveTypeCubed = 4, kCurveTypeCubeRoot = 5,
             kCurveTypeEnum = 6 };

struct Curve {
    int type;
    float min;
    float max;
};

struct ParameterDefinition {
    const char* id;
    Curve engine;
    Curve display;
    const char* units;
    float defaultValue;  // normalised
    int textKind;        // 0 number and units, 2 the processor's float text
    int metaFlag;        // 1: applied in the second pass, reported as a meta parameter
};

// The definition of one parameter (index 0..94) in a configuration.
const ParameterDefinition& parameterDefinition(int index, Configuration configuration);

// Writes the 95 records and the three link groups into the manager.
void defineParameters(ParameterManager& manager, Configuration configuration);

// The three link groups, in the order they are added (first member first).
constexpr std::array<std::array<int, 2>, 3> kLinkGroups{{{kDelayLTime, kDelayRTime},
                                                         {kDelayLSyncTime, kDelayRSyncTime},
                                                         {kDelayLFdbk, kDelayRFdbk}}};

// ---- tempo-sync divisions
struct SyncDivision {
    int numerator;
    int denominator;
    float sixteenths;  // length in sixteenth notes
    const char* name;
};

constexpr int kNumSyncDivisions = 19;
extern const std::array<SyncDivision, kNumSyncDivisions> syncDivisions;

// Row `row` of the table, the row clamped to 0..18 first.
const SyncDivision& syncDivision(int row);

}  // namespace ensemble
