// RenderEvent: the engine's timed 52-byte event (thirteen 32-bit words).
//
// Everything that changes the engine while it runs travels as a RenderEvent:
// when (`time`, a sample offset in the host block being rendered), where
// (`target` chain(s) and module `slot`) and what (`type` with a float, an
// integer or a connection as payload).
//
// Building an event: take a typed builder (RenderEvent::gate(true),
// RenderEvent::value(0.5f), RenderEvent::connect(...)), then address and time
// it with the chained setters:
//
//     auto ev = RenderEvent::value(0.25f).toOutputChain(12).atTime(100);
//
// Note on naming: the float payload word is called `floatValue` because
// `RenderEvent::value` is the type-12 builder.
#pragma once

#include <cstdint>
#include <type_traits>

namespace engine {

// Targets.
constexpr int32_t kTargetEngine = -999;   // engine command
constexpr int32_t kTargetInputChain = -2;
constexpr int32_t kTargetOutputChain = -1;
constexpr int32_t kTargetVoices = 0;      // voice chains first..end-1
constexpr int32_t kTargetVoicesOfKey = -100;
constexpr int32_t kDefaultRangeEnd = 9999;
constexpr int32_t kUnconnected = -999;    // srcChain of an unconnected input

// Message types.
enum EventType : int32_t {
    kEvConnect = 1,
    kEvChainActive = 2,
    kEvRebuildOrder = 3,
    kEvVoicesPerNote = 4,
    kEvNoteOn = 5,
    kEvEndsChain = 6,
    kEvGate = 7,
    kEvAttackTime = 8,
    kEvDecayTime = 9,
    kEvSustainLevel = 10,
    kEvReleaseTime = 11,
    kEvValue = 12,
    kEvRiseTime = 13,
    kEvFallTime = 14,
    kEvFilterType = 15,
    kEvSyncNumerator = 16,
    kEvSyncDenominator = 17,
    kEvMaxVoicesPerNote = 18,
    kEvUpperBound = 19,
    kEvLowerBound = 20,
    kEvCompareMode = 21,
    kEvSmoothing = 22,
    kEvGlideMode = 23,
    kEvTempoSyncMode = 24,
    kEvJump = 25,
    kEvClearOutputs = 26,
    kEvSilenceDetection = 27,
    kEvNoiseMode = 28,
    kEvWaveform = 29,
    kEvRetrigger = 30,
    kEvLegato = 31,
    kEvDebugMode = 32,
    kEvStopVoices = 33,  // engine command: every voice stops at once, at the event's time
    kEvSaturationKnee = 34,  // float: magnitude where a module's loop starts to saturate (echo, resonant filter)
};

struct RenderEvent {
    int32_t time;      // sample offset from the start of the host block; sort key
    int32_t slot;      // module slot in the addressed chain(s)
    int32_t target;    // -999 engine, -2 input chain, -1 output chain, 0 voice range, -100 voices of key, else voice index
    int32_t type;      // message type
    int32_t key;       // key of a note (target -100, note-on)
    int32_t first;     // first voice of the range
    int32_t end;       // end of the voice range, exclusive
    float floatValue;  // float payload
    int32_t intValue;  // integer payload (booleans 0/1)
    int32_t srcChain;  // connection source chain (type 1)
    int32_t srcSlot;   // connection source slot (type 1)
    int32_t srcPort;   // connection source output (type 1)
    int32_t dstInput;  // re-routed input of the addressed module (type 1)

    // Every field is set: time 0, slot 0, target -999, the type, range [0, 9999),
    // everything else 0.
    explicit RenderEvent(int type_ = 0)
        : time(0), slot(0), target(kTargetEngine), type(type_), key(0), first(0),
          end(kDefaultRangeEnd), floatValue(0.0f), intValue(0), srcChain(0), srcSlot(0),
          srcPort(0), dstInput(0) {}

    // ---- addressing (in place, chainable)
    RenderEvent& toInputChain(int s) { target = kTargetInputChain; slot = s; return *this; }
    RenderEvent& toOutputChain(int s) { target = kTargetOutputChain; slot = s; return *this; }
    RenderEvent& toVoice(int chain, int s) { target = kTargetVoices; slot = s; first = chain; end = chain + 1; return *this; }
    RenderEvent& toAllVoices(int s) { target = kTargetVoices; slot = s; first = 0; end = kDefaultRangeEnd; return *this; }
    RenderEvent& toVoices(int f, int e, int s) { target = kTargetVoices; slot = s; first = f; end = e; return *this; }
    RenderEvent& toVoicesOfKey(int k, int s) { target = kTargetVoicesOfKey; key = k; slot = s; return *this; }
    RenderEvent& toVoicesOfKeyInRange(int k, int f, int e, int s) {
        target = kTargetVoicesOfKey; key = k; first = f; end = e; slot = s; return *this;
    }

    // ---- field setters (in place, chainable)
    RenderEvent& atTime(int sampleOffset) { time = sampleOffset; return *this; }
    RenderEvent& setSlot(int s) { slot = s; return *this; }
    RenderEvent& setTarget(int t) { target = t; return *this; }
    RenderEvent& setType(int t) { type = t; return *this; }
    RenderEvent& setKey(int k) { key = k; return *this; }
    RenderEvent& setVoiceRange(int f, int e) { first = f; end = e; return *this; }
    RenderEvent& setValue(float v) { floatValue = v; return *this; }
    RenderEvent& setIntValue(int v) { intValue = v; return *this; }
    RenderEvent& setSourceChain(int c) { srcChain = c; return *this; }
    RenderEvent& setSourceSlot(int s) { srcSlot = s; return *this; }
    RenderEvent& setSourcePort(int p) { srcPort = p; return *this; }
    RenderEvent& setDestinationInput(int i) { dstInput = i; return *this; }

    // ---- comparisons on time
    static bool earlierThan(const RenderEvent& a, const RenderEvent& b) { return a.time < b.time; }
    static bool sameTime(const RenderEvent& a, const RenderEvent& b) { return a.time == b.time; }
    struct EarlierThan {
        bool operator()(const RenderEvent& a, const RenderEvent& b) const { return a.time < b.time; }
    };

    // ---- typed builders: time 0, slot 0, target -999, range [0, 9999), payload set
    static RenderEvent connect(int srcChain_, int srcSlot_, int srcPort_, int dstInput_) {
        RenderEvent e(kEvConnect);
        e.srcChain = srcChain_; e.srcSlot = srcSlot_; e.srcPort = srcPort_; e.dstInput = dstInput_;
        return e;
    }
    static RenderEvent chainActive(bool on) { return withInt(kEvChainActive, on ? 1 : 0); }
    static RenderEvent rebuildOrder() { return RenderEvent(kEvRebuildOrder); }
    static RenderEvent voicesPerNote(int n) { return withInt(kEvVoicesPerNote, n); }
    static RenderEvent noteOn(int note, int key_) { RenderEvent e = withInt(kEvNoteOn, note); e.key = key_; return e; }
    static RenderEvent noteOn(int note, int key_, int first_, int end_) {
        RenderEvent e = noteOn(note, key_); e.first = first_; e.end = end_; return e;
    }
    static RenderEvent endsChain(bool on) { return withInt(kEvEndsChain, on ? 1 : 0); }
    static RenderEvent gate(bool on) { return withInt(kEvGate, on ? 1 : 0); }
    static RenderEvent attackTime(float ms) { return withFloat(kEvAttackTime, ms); }
    static RenderEvent decayTime(float ms) { return withFloat(kEvDecayTime, ms); }
    static RenderEvent sustainLevel(float v) { return withFloat(kEvSustainLevel, v); }
    static RenderEvent releaseTime(float ms) { return withFloat(kEvReleaseTime, ms); }
    static RenderEvent value(float v) { return withFloat(kEvValue, v); }
    static RenderEvent value(int v) { return withInt(kEvValue, v); }
    static RenderEvent riseTime(float ms) { return withFloat(kEvRiseTime, ms); }
    static RenderEvent fallTime(float ms) { return withFloat(kEvFallTime, ms); }
    static RenderEvent filterType(int v) { return withInt(kEvFilterType, v); }
    static RenderEvent syncNumerator(int v) { return withInt(kEvSyncNumerator, v); }
    static RenderEvent syncDenominator(int v) { return withInt(kEvSyncDenominator, v); }
    static RenderEvent maxVoicesPerNote(int v) { return withInt(kEvMaxVoicesPerNote, v); }
    static RenderEvent upperBound(float v) { return withFloat(kEvUpperBound, v); }
    static RenderEvent lowerBound(float v) { return withFloat(kEvLowerBound, v); }
    static RenderEvent compareMode(int v) { return withInt(kEvCompareMode, v); }
    static RenderEvent smoothing(float v) { return withFloat(kEvSmoothing, v); }
    static RenderEvent glideMode(int v) { return withInt(kEvGlideMode, v); }
    static RenderEvent tempoSyncMode(int v) { return withInt(kEvTempoSyncMode, v); }
    static RenderEvent jump(bool on) { return withInt(kEvJump, on ? 1 : 0); }
    static RenderEvent clearOutputs() { return RenderEvent(kEvClearOutputs); }
    static RenderEvent silenceDetection(bool on) { return withInt(kEvSilenceDetection, on ? 1 : 0); }
    static RenderEvent noiseMode(bool on) { return withInt(kEvNoiseMode, on ? 1 : 0); }
    static RenderEvent waveform(int v) { return withInt(kEvWaveform, v); }
    static RenderEvent retrigger(bool on) { return withInt(kEvRetrigger, on ? 1 : 0); }
    static RenderEvent legato(bool on) { return withInt(kEvLegato, on ? 1 : 0); }
    static RenderEvent debugMode(int v) { return withInt(kEvDebugMode, v); }
    static RenderEvent stopVoices() { return RenderEvent(kEvStopVoices); }
    static RenderEvent saturationKnee(float v) { return withFloat(kEvSaturationKnee, v); }

    // ---- typed readers (they do not check the type: switch on `type` first)
    // float payload: types 8-14, 19, 20, 22, 34
    float getValue() const { return floatValue; }
    float getAttackTime() const { return floatValue; }
    float getDecayTime() const { return floatValue; }
    float getSustainLevel() const { return floatValue; }
    float getReleaseTime() const { return floatValue; }
    float getRiseTime() const { return floatValue; }
    float getFallTime() const { return floatValue; }
    float getUpperBound() const { return floatValue; }
    float getLowerBound() const { return floatValue; }
    float getSmoothing() const { return floatValue; }
    // integer payload: types 4, 5, 12 (int form), 15-18, 21, 23, 24, 29, 32
    int getIntValue() const { return intValue; }
    int getVoicesPerNote() const { return intValue; }
    int getNote() const { return intValue; }
    int getFilterType() const { return intValue; }
    int getSyncNumerator() const { return intValue; }
    int getSyncDenominator() const { return intValue; }
    int getMaxVoicesPerNote() const { return intValue; }
    int getCompareMode() const { return intValue; }
    int getGlideMode() const { return intValue; }
    int getTempoSyncMode() const { return intValue; }
    int getWaveform() const { return intValue; }
    int getDebugMode() const { return intValue; }
    // boolean payload: types 2, 6, 7, 25, 27, 28, 30, 31
    bool getBool() const { return intValue != 0; }
    bool isChainActive() const { return intValue != 0; }
    bool isEndsChain() const { return intValue != 0; }
    bool isGateOn() const { return intValue != 0; }
    bool isJump() const { return intValue != 0; }
    bool isSilenceDetection() const { return intValue != 0; }
    bool isNoiseMode() const { return intValue != 0; }
    bool isRetrigger() const { return intValue != 0; }
    bool isLegato() const { return intValue != 0; }
    // connection (type 1)
    int getSourceChain() const { return srcChain; }
    int getSourceSlot() const { return srcSlot; }
    int getSourcePort() const { return srcPort; }
    int getDestinationInput() const { return dstInput; }

private:
    static RenderEvent withInt(int t, int v) { RenderEvent e(t); e.intValue = v; return e; }
    static RenderEvent withFloat(int t, float v) { RenderEvent e(t); e.floatValue = v; return e; }
};

static_assert(sizeof(RenderEvent) == 52, "RenderEvent is thirteen 32-bit words");
static_assert(alignof(RenderEvent) == 4, "RenderEvent is 4-byte aligned");
static_assert(std::is_trivially_copyable_v<RenderEvent>, "RenderEvent is copied as bytes");

// Stable sort by `time` that allocates nothing: `scratch` must hold at least
// `count` events. Events with equal times keep their order.
void sortEventsByTime(RenderEvent* events, int count, RenderEvent* scratch);

// Sorts events[headCount..count) stably and merges them behind the already
// sorted events[0..headCount) (events appended to a sorted list stay behind
// the older events of equal time). `scratch` must hold at least `count` events.
void mergeAppendedEvents(RenderEvent* events, int headCount, int count, RenderEvent* scratch);

}  // namespace engine
