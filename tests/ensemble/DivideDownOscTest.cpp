#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "EnsembleTestSupport.h"
#include "ensemble/dsp/DivideDownOsc.h"
#include "ensemble/dsp/EnsembleModules.h"

using namespace engine;
using namespace enginetest;
using namespace ensemble;
using namespace ensembletest;

namespace {

constexpr float kRate = 48000.0f;

// Each table holds the constant note / 1000: the output names the table read.
std::shared_ptr<const DivideDownWavetable> markerTable() {
    return buildWavetable([](int note, double) { return note / 1000.0; });
}
// The marker of a table note as stored (16-bit).
float marker(int note) { return static_cast<float>(std::round(note / 1000.0 * 32768.0) / 32768.0); }

// One oscillator in the output chain at slot 20, fed by the ramp bank (slot 10)
// and by constant level sources at slots 11..13 (unconnected when 0: silent).
// Host output 0 is the oscillator, host output 1 + k ramp k.
struct OscRig {
    RenderHarness h{0, kRate};
    CModule_DivideDownOsc* osc = nullptr;

    OscRig(const DivideDownWavetable* table, std::array<float, 3> levels) {
        registerTestModules(h.renderer());
        h.add(kRampBank, -1, 10);
        h.add(kTypeDivideDownOsc, -1, 20);
        for (int k = 0; k < 12; ++k) h.connect(-1, 10, k, -1, 20, 3 + k);
        for (int f = 0; f < 3; ++f) {
            if (levels[f] == 0.0f) continue;
            h.add(kProbeSource, -1, 11 + f);
            h.connect(-1, 11 + f, 0, -1, 20, f);
            h.post(RenderEvent::value(levels[f]).toOutputChain(11 + f), 0);
        }
        h.mapOutput(0, 20, 0);
        for (int k = 0; k < 6; ++k) h.mapOutput(1 + k, 10, k);
        osc = static_cast<CModule_DivideDownOsc*>(h.renderer().getModule(-1, 20));
        osc->setWavetable(table);
    }
    void note(float n, int64_t at = 0) { h.post(RenderEvent::value(n).toOutputChain(20), at); }
};

}  // namespace

TEST(DivideDownOsc, TableChoiceOctaveAndPitchClass) {
    struct Case {
        int m, table;
    } cases[] = {{-40, 20}, {0, 20}, {19, 20}, {20, 20}, {21, 20}, {48, 48}, {49, 48},
                 {60, 60}, {61, 60}, {126, 126}, {127, 126}, {128, 127}, {500, 127}};
    for (const auto& c : cases) EXPECT_EQ(DivideDownWavetable::tableForNote(c.m), c.table) << c.m;

    // Notes 0..11 lie an octave below 12..23 (floor, not truncation, of (n - 12) / 12).
    struct Oct {
        int n;
        float b;
        int k;
    } octs[] = {{60, 16.0f, 0}, {61, 16.0f, 1}, {71, 16.0f, 11}, {12, 1.0f, 0}, {23, 1.0f, 11},
                {11, 0.5f, 11}, {1, 0.5f, 1},   {0, 0.5f, 0},    {-1, 0.25f, 11}, {127, 512.0f, 7}};
    for (const auto& o : octs) {
        EXPECT_EQ(CModule_DivideDownOsc::octaveMultiplier(o.n), o.b) << o.n;
        EXPECT_EQ(CModule_DivideDownOsc::pitchClass(o.n), o.k) << o.n;
    }
}

TEST(DivideDownOsc, FootagesReadTheirTablesAndAboveNote127IsSilent) {
    const auto table = markerTable();
    ASSERT_TRUE(table);
    struct Case {
        int note;
        int footage;
        int table;  // table read, 0 for silence
    } cases[] = {
        {60, 0, 48}, {60, 1, 60}, {60, 2, 72},   // note 60: tables 48, 60, 72
        {61, 0, 48}, {61, 1, 60}, {61, 2, 72},   // odd: rounded down
        {10, 1, 20}, {31, 0, 20},                // below 20: table 20
        {120, 2, 0}, {127, 1, 126}, {140, 1, 0}, // above 127: silent
    };
    for (const auto& c : cases) {
        std::array<float, 3> levels{0.0f, 0.0f, 0.0f};
        levels[static_cast<std::size_t>(c.footage)] = 1.0f;
        OscRig rig(table.get(), levels);
        rig.note(static_cast<float>(c.note));
        rig.h.render(256, 256);
        EXPECT_EQ(rig.h.output(0)[100], c.table ? marker(c.table) : 0.0f) << "note " << c.note << " footage " << c.footage;
        EXPECT_EQ(rig.osc->outputs.isSilent(0), c.table == 0) << c.note;
    }
}

TEST(DivideDownOsc, ThreeFootagesOfKey69FromTheSharedRamps) {
    const auto table = buildWavetable([](int, double t) { return 0.5 * std::sin(2.0 * M_PI * t); });
    ASSERT_TRUE(table);
    const double expected[3] = {220.0, 440.0, 880.0};
    for (int f = 0; f < 3; ++f) {
        std::array<float, 3> levels{0.0f, 0.0f, 0.0f};
        levels[static_cast<std::size_t>(f)] = 1.0f;
        OscRig rig(table.get(), levels);
        rig.note(69.0f);
        rig.h.render(48000, 512);
        EXPECT_NEAR(measureFrequency(rig.h.output(0), kRate), expected[f], expected[f] * 0.0005) << f;
    }
}

TEST(DivideDownOsc, HermiteReadFollowsTheSeries) {
    const auto table = buildWavetable([](int note, double t) { return sawSeries(note, t); });
    ASSERT_TRUE(table);
    for (int note : {48, 60, 61, 84}) {
        OscRig rig(table.get(), {0.0f, 1.0f, 0.0f});
        rig.note(static_cast<float>(note));
        rig.h.render(4096, 512);
        const int k = CModule_DivideDownOsc::pitchClass(note);
        ASSERT_LT(k, 6);
        const auto& ramp = rig.h.output(1 + k);
        const double b = CModule_DivideDownOsc::octaveMultiplier(note);
        double worst = 0.0;
        for (std::size_t i = 0; i < 4096; ++i) {
            double pL = ramp[i] * b;
            pL -= std::floor(pL);
            double pM = 2.0 * pL;
            if (pM > 1.0) pM -= 1.0;
            worst = std::max(worst, std::fabs(rig.h.output(0)[i] - sawSeries(note & ~1, pM)));
        }
        EXPECT_LT(worst, 1e-3) << note;
    }
}

TEST(DivideDownOsc, VoicesAnOctaveApartArePhaseLocked) {
    // Two voices in voice chains: note 60 with its middle footage, note 72 with
    // its low footage: both play note 60 from the same ramp and table.
    const auto table = buildWavetable([](int note, double t) { return sawSeries(note, t); });
    RenderHarness h(2, kRate);
    registerTestModules(h.renderer());
    h.add(kRampBank, -2, 10);
    h.add(kProbeSource, -2, 11);
    h.post(RenderEvent::value(1.0f).toInputChain(11), 0);
    for (int v = 0; v < 2; ++v) {
        h.add(kTypeDivideDownOsc, v, 86);
        for (int k = 0; k < 12; ++k) h.connect(-2, 10, k, v, 86, 3 + k);
        h.connect(-2, 11, 0, v, 86, v == 0 ? 1 : 0);
        static_cast<CModule_DivideDownOsc*>(h.renderer().getModule(v, 86))->setWavetable(table.get());
    }
    h.add(kProbeMix, -1, 20);
    h.connect(0, 86, 0, -1, 20, 0);
    h.connect(1, 86, 0, -1, 20, 1);
    h.mapOutput(0, 20, 0);
    h.post(RenderEvent::noteOn(60, 60), 0);
    h.post(RenderEvent::value(60.0f).toVoice(0, 86), 0);
    h.render(24000, 512);
    const double alone = rms(h.output(0), 4000, 24000);
    h.post(RenderEvent::noteOn(72, 72), 24000);
    h.post(RenderEvent::value(72.0f).toVoice(1, 86), 24000);
    h.render(24000, 512);
    const double both = rms(h.output(0), 28000, 48000);
    EXPECT_NEAR(20.0 * std::log10(both / alone), 6.0206, 0.01);
    // Sample-exact: the second voice doubles the first.
    auto* v0 = h.renderer().getModule(0, 86);
    auto* v1 = h.renderer().getModule(1, 86);
    EXPECT_EQ(std::vector<float>(v0->outputs.buffer(0), v0->outputs.buffer(0) + 256),
              std::vector<float>(v1->outputs.buffer(0), v1->outputs.buffer(0) + 256));
}

TEST(DivideDownOsc, NoteCrossfadeBlendsOver20Ms) {
    const auto table = markerTable();
    OscRig rig(table.get(), {0.0f, 1.0f, 0.0f});
    rig.h.post(RenderEvent(kMsgOscCrossfade).setIntValue(1).toOutputChain(20), 0);
    rig.note(60.0f, 0);
    rig.note(64.0f, 1000);
    rig.note(64.0f, 1500);  // the same note again: no restart
    rig.h.render(3000, 512);
    const auto& y = rig.h.output(0);
    const int fade = static_cast<int>(kRate * 0.02f);  // 960 samples
    const float m60 = marker(60), m64 = marker(64);
    EXPECT_EQ(y[999], m60);
    EXPECT_EQ(y[1000], m60);  // the first sample is all previous note
    for (int i : {1, 240, 480, 720, 959}) {
        const float pos = static_cast<float>(i) / static_cast<float>(fade);
        EXPECT_NEAR(y[static_cast<std::size_t>(1000 + i)], m60 + pos * (m64 - m60), 1e-6f) << i;
    }
    EXPECT_NEAR(y[1000 + fade + 1], m64, 1e-7f);
    EXPECT_EQ(y[2999], m64);

    // Message 10015 ends a running blend at once.
    rig.note(60.0f, 3000);
    rig.h.post(RenderEvent(kMsgOscCrossfade).setIntValue(1).toOutputChain(20), 3100);
    rig.h.render(400, 512);
    EXPECT_GT(y[3050], m60 + 0.0005f);
    EXPECT_EQ(y[3100], m60);
    EXPECT_EQ(rig.osc->getPreviousNote(), CModule_DivideDownOsc::kNoPrevious);
}

// A level that moves within the sub-block (a drawbar glide) is read sample
// by sample, in the plain kernel and while a note crossfade runs.
TEST(DivideDownOsc, ChangingLevelIsReadPerSample) {
    const auto table = markerTable();
    OscRig rig(table.get(), {0.0f, 1.0f, 0.0f});
    rig.h.post(RenderEvent::waveform(1).toOutputChain(12), 0);  // level = sample index x 1e-4
    rig.h.post(RenderEvent::value(1e-4f).toOutputChain(12), 0);
    rig.note(60.0f, 0);
    rig.h.post(RenderEvent(kMsgOscCrossfade).setIntValue(1).toOutputChain(20), 0);
    rig.note(64.0f, 1000);
    rig.h.render(2000, 512);
    const auto& y = rig.h.output(0);
    const float step = 1.0f / (kRate * 0.02f);
    for (int i : {1, 2, 300, 511, 512, 999, 1000, 1001, 1500, 1959, 1999}) {
        const float level = static_cast<float>(i) * 1e-4f;
        const float pos = i < 1000 ? 1.0f : std::min(1.0f, static_cast<float>(i - 1000) * step);
        const float expected = level * (pos * marker(64) + (1.0f - pos) * marker(60));
        EXPECT_NEAR(y[static_cast<std::size_t>(i)], i < 1000 ? level * marker(60) : expected, 1e-6f) << i;
    }
}

TEST(DivideDownOsc, NoteOffsetShiftsTheNote) {
    const auto table = markerTable();
    OscRig rig(table.get(), {0.0f, 1.0f, 0.0f});
    rig.h.post(RenderEvent(kMsgOscNoteOffset).setIntValue(-12).toOutputChain(20), 0);
    rig.note(60.0f);
    rig.h.render(256, 256);
    EXPECT_EQ(rig.osc->getNote(), 48);
    EXPECT_EQ(rig.h.output(0)[100], marker(48));
}

// A voice keeps its note's tables and octave from sub-block to sub-block; they
// must follow a new note (also one of the same pitch class), a level turning
// silent or back, and a new table, and a new pitch class reads its own ramp.
TEST(DivideDownOsc, SetUpFollowsNoteLevelsTableAndPitchClass) {
    const auto table = markerTable();
    // The second table: other samples, and no table 60 (its period is 0).
    auto bytes = buildWavetableBytes([](int note, double) { return note / 2000.0; });
    const float noPeriod = 0.0f;
    std::memcpy(&bytes[16 * 60 + 4], &noPeriod, 4);
    const auto halfTable = DivideDownWavetable::fromBytes(bytes.data(), bytes.size());
    ASSERT_TRUE(table && halfTable);
    auto half = [](int note) { return static_cast<float>(std::round(note / 2000.0 * 32768.0) / 32768.0); };
    OscRig rig(table.get(), {1.0f, 1.0f, 1.0f});
    struct Step {
        float note;
        int lowMode;      // probe mode of the low footage's level: 0 constant, 2 silent
        bool halfMarkers; // the second table
        int tables[3];    // table read by each footage, 0 for none
    } steps[] = {
        {60.0f, 0, false, {48, 60, 72}},
        {72.0f, 0, false, {60, 72, 84}},  // same pitch class, next octave
        {60.0f, 2, false, {0, 60, 72}},   // low level silent
        {60.0f, 0, false, {48, 60, 72}},  // and back
        {60.0f, 0, true, {48, 0, 72}},    // another table
        {61.0f, 0, true, {48, 0, 72}},
        {73.0f, 0, true, {0, 72, 84}},
    };
    int64_t at = 0;
    for (const Step& st : steps) {
        rig.note(st.note, at);
        rig.h.post(RenderEvent::waveform(st.lowMode).toOutputChain(11), at);
        rig.osc->setWavetable(st.halfMarkers ? halfTable.get() : table.get());
        rig.h.render(512, 128);
        float expected = 0.0f;
        for (int t : st.tables)
            if (t != 0) expected += st.halfMarkers ? half(t) : marker(t);
        EXPECT_NEAR(rig.h.output(0)[static_cast<std::size_t>(at + 300)], expected, 1e-6f) << "note " << st.note;
        at += 512;
    }

    const auto sine = buildWavetable([](int, double t) { return 0.5 * std::sin(2.0 * M_PI * t); });
    ASSERT_TRUE(sine);
    struct Change {
        float from, to;
        double hz;  // of the middle footage after the change
    } changes[] = {{60.0f, 69.0f, 440.0}, {69.0f, 57.0f, 220.0}, {64.0f, 71.0f, 493.883}};
    for (const Change& c : changes) {
        OscRig sr(sine.get(), {0.0f, 1.0f, 0.0f});
        sr.note(c.from, 0);
        sr.note(c.to, 4800);
        sr.h.render(52800, 128);
        const std::vector<float> after(sr.h.output(0).begin() + 4800, sr.h.output(0).end());
        EXPECT_NEAR(measureFrequency(after, kRate), c.hz, c.hz * 0.0005) << c.from << " to " << c.to;
    }
}

TEST(DivideDownOsc, WithoutAValidTableTheOutputIsSilent) {
    auto bytes = buildWavetableBytes([](int, double) { return 0.25; });
    ASSERT_TRUE(DivideDownWavetable::fromBytes(bytes.data(), bytes.size()));

    // Invalid images are refused with a reason.
    auto withRecord = [&](int k, int32_t first, float period) {
        auto b = bytes;
        std::memcpy(&b[16 * static_cast<std::size_t>(k)], &first, 4);
        std::memcpy(&b[16 * static_cast<std::size_t>(k) + 4], &period, 4);
        return b;
    };
    std::string why;
    EXPECT_FALSE(DivideDownWavetable::fromBytes(bytes.data(), bytes.size() - 1, &why));
    EXPECT_NE(why.find("bytes"), std::string::npos);
    const std::vector<unsigned char> bad[] = {
        withRecord(60, 63000, 300.0f),     // past the end of the sample area
        withRecord(60, 0, 100.0f),         // no guard sample before the table
        withRecord(40, 100, -5.0f),        // negative period
        withRecord(126, 100, NAN),         // not a number
        withRecord(20, -7, 10.0f),         // before the sample area
    };
    for (const auto& b : bad) EXPECT_FALSE(DivideDownWavetable::fromBytes(b.data(), b.size(), &why)) << why;
    // Odd records and those below 20 are never read: anything goes there.
    EXPECT_TRUE(DivideDownWavetable::fromBytes(withRecord(61, -5, NAN).data(), bytes.size()));

    // A record with period 0 is no table: its footages are silent.
    auto noTable60 = withRecord(60, 0, 0.0f);
    const auto t60 = DivideDownWavetable::fromBytes(noTable60.data(), noTable60.size());
    ASSERT_TRUE(t60);
    {
        OscRig rig(t60.get(), {1.0f, 1.0f, 0.0f});
        rig.note(60.0f);
        rig.h.render(256, 256);
        EXPECT_NEAR(rig.h.output(0)[10], 0.25f, 1e-6f);  // only the low footage (table 48)
    }
    {
        OscRig rig(nullptr, {1.0f, 1.0f, 1.0f});
        rig.note(60.0f);
        rig.h.render(256, 256);
        EXPECT_TRUE(rig.osc->outputs.isSilent(0));
        EXPECT_EQ(rig.h.output(0)[10], 0.0f);
    }
}

// The shipped table, once it is in the tree: valid, and its tables follow the
// band-limited series closely enough for the oscillator to track pitch.
TEST(DivideDownOsc, ShippedWavetableIsValid) {
    const std::string path = std::string(LYRANT_SOURCE_DIR) + "/resources/plugin/wt.raw";
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) GTEST_SKIP() << "no " << path << " yet";
    std::vector<unsigned char> bytes(DivideDownWavetable::kFileBytes + 1);
    const std::size_t size = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    std::string why;
    const auto table = DivideDownWavetable::fromBytes(bytes.data(), size, &why);
    ASSERT_TRUE(table) << why;
    for (int k = 20; k <= 126; k += 2) {
        EXPECT_TRUE(table->record(k).usable) << k;
        EXPECT_NEAR(table->record(k).period, 44100.0 / noteFrequency(k), 1e-2) << k;
    }
    OscRig rig(table.get(), {0.0f, 1.0f, 0.0f});
    rig.note(69.0f);
    rig.h.render(48000, 512);
    EXPECT_GT(rms(rig.h.output(0), 0, 48000), 0.05);
}

// The vector kernels (eight and four samples at a time) give exactly what one
// sample at a time gives: every footage combination, constant levels and a
// level read per sample, in sub-blocks that leave groups of eight, four and
// single samples.
TEST(DivideDownOsc, KernelsEqualTheOneSampleRead) {
    const auto table = buildWavetable([](int note, double t) { return sawSeries(note, t); });
    ASSERT_TRUE(table);
    const float* samples = table->samples();
    auto read = [samples](int32_t first, float span, float p) {
        const float x = span * p;
        const auto j = static_cast<int32_t>(x);
        const float t = x - static_cast<float>(j);
        const float* s = samples + first + j;
        const float xm1 = s[-1], x0 = s[0], x1 = s[1], x2 = s[2];
        const float c = (x1 - xm1) * 0.5f;
        const float d = 1.5f * (x0 - x1) + 0.5f * (x2 - xm1);
        return x0 + t * (c + t * (c + (xm1 - x0) - d + d * t));
    };
    auto octaveUp = [](float p) {
        const float q = p + p;
        return q > 1.0f ? q - 1.0f : q;
    };
    for (int mask = 1; mask < 8; ++mask) {
        for (bool moving : {false, true}) {
            // (appended, not concatenated: GCC 12 warns falsely on the concatenation in 32-bit builds)
            std::string trace = "footages ";
            trace += std::to_string(mask);
            if (moving) trace += ", moving middle level";
            SCOPED_TRACE(trace);
            const std::array<float, 3> levels{mask & 1 ? 0.25f : 0.0f, mask & 2 ? 0.5f : 0.0f, mask & 4 ? 0.75f : 0.0f};
            if (moving && !(mask & 2)) continue;
            OscRig rig(table.get(), levels);
            if (moving) {
                rig.h.post(RenderEvent::waveform(1).toOutputChain(12), 0);  // level = sample index x 1e-4
                rig.h.post(RenderEvent::value(1e-4f).toOutputChain(12), 0);
            }
            const int note = 65;  // pitch class 5: ramp 5 is host output 6
            rig.note(static_cast<float>(note));
            rig.h.render(1010, 101);
            const auto& ramp = rig.h.output(6);
            const float b = CModule_DivideDownOsc::octaveMultiplier(note);
            for (std::size_t i = 0; i < 1010; ++i) {
                const float x = ramp[i] * b;
                float p[3];
                p[0] = x - static_cast<float>(static_cast<int32_t>(x));
                p[1] = octaveUp(p[0]);
                p[2] = octaveUp(p[1]);
                float y = 0.0f;
                for (int f = 0; f < 3; ++f) {
                    if (!(mask & (1 << f))) continue;
                    const auto& rec = table->record(DivideDownWavetable::tableForNote(note - 12 + 12 * f));
                    const float level = moving && f == 1 ? static_cast<float>(i) * 1e-4f : levels[static_cast<std::size_t>(f)];
                    y += level * read(rec.first, DivideDownWavetable::kOversampling * rec.period, p[f]);
                }
                ASSERT_EQ(rig.h.output(0)[i], y) << "sample " << i;
            }
        }
    }
}
