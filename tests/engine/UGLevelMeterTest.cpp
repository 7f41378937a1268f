// UGLevelMeter: peak and clip record, hold time, reader's clear, and a polling
// reader thread (run it in the LYRANT_TSAN build to check the publication).
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "RenderHarness.h"
#include "engine/ug/LevelMeter.h"

using namespace engine;
using enginetest::RenderHarness;

namespace {

constexpr int kMeter = 33;

// Host input 0 -> input-chain probe (slot 1) -> meter (output chain slot 2).
struct MeterPatch {
    RenderHarness h;
    MeterPatch() {
        h.add(enginetest::kProbeSource, -2, 1);
        h.post(RenderEvent::waveform(4).toInputChain(1), 0);  // the probe passes the host input
        h.mapInput(0, 1, 0);
        h.add(kMeter, -1, 2);
        h.connect(-2, 1, 0, -1, 2, 0);
    }
    const LevelRecord& record() {
        const LevelRecord* r = levelRecordFromMonitor(h.renderer().getModuleMonitor(-1, 2));
        EXPECT_NE(r, nullptr);
        return *r;
    }
    void feed(std::vector<float> samples) {
        std::vector<float> all(static_cast<std::size_t>(h.rendered()), 0.0f);
        all.insert(all.end(), samples.begin(), samples.end());
        h.setInput(0, all);
    }
};

}  // namespace

TEST(UGLevelMeter, PeakRisesAtOnceAndDecays) {
    MeterPatch m;
    std::vector<float> x(256, 0.0f);
    x[0] = 0.5f;
    m.feed(x);
    m.h.render(256, 256);
    EXPECT_NEAR(m.record().readPeak(), 0.5f * std::pow(0.9999f, 255.0f), 1e-6f);
    EXPECT_FALSE(m.record().readClip());

    m.feed(std::vector<float>(256, 0.8f));  // a steady level holds
    m.h.render(256, 256);
    EXPECT_FLOAT_EQ(m.record().readPeak(), 0.8f);

    m.feed({1.0f});  // exactly 1 does not clip
    m.h.render(256, 256);
    EXPECT_FALSE(m.record().readClip());

    m.h.renderer().resetAllModules();
    m.h.render(1, 1);
    m.h.impl().getModule(-1, 2)->reset();
    EXPECT_EQ(m.record().readPeak(), 0.0f);
    EXPECT_FALSE(m.record().readClip());
}

TEST(UGLevelMeter, ClipHeldForOneSecondAndReaderClearSticks) {
    MeterPatch m;
    std::vector<float> x(256, 0.0f);
    x[10] = -1.5f;
    m.feed(x);
    m.h.render(256, 256);
    EXPECT_NEAR(m.record().readPeak(), 1.5f * std::pow(0.9999f, 245.0f), 1e-5f);
    EXPECT_TRUE(m.record().readClip());
    // 48000 samples of hold in 256-sample blocks: out at the end of the 188th block.
    m.h.render(187 * 256, 256);
    EXPECT_TRUE(m.record().readClip());
    m.h.render(256, 256);
    EXPECT_FALSE(m.record().readClip());

    // A clear by the reader while the hold runs stays clear.
    m.feed(x);
    m.h.render(256, 256);
    ASSERT_TRUE(m.record().readClip());
    m.record().clearClip();
    m.h.render(10 * 256, 256);
    EXPECT_FALSE(m.record().readClip());
}

TEST(UGLevelMeter, PollingReaderSeesConsistentRecords) {
    // The editor's side: another thread reads and clears while the engine runs.
    // Under ThreadSanitizer this shows that the record is published race-free;
    // in every build the reader must only ever see values the writer produced.
    MeterPatch m;
    std::vector<float> x(48000 * 2, 0.25f);
    for (std::size_t i = 0; i < x.size(); i += 4800) x[i] = 2.0f;  // clips every 0.1 s
    m.feed(x);
    const LevelRecord* rec = &m.record();
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0}, clips{0}, bad{0};
    std::thread reader([&] {
        while (!stop.load()) {
            const float peak = rec->readPeak();
            const bool clip = rec->readClip();
            if (!(peak >= 0.0f && peak <= 2.0f)) bad.fetch_add(1);
            if (clip) {
                clips.fetch_add(1);
                rec->clearClip();
            }
            reads.fetch_add(1);
            std::this_thread::yield();
        }
    });
    // Rendering takes a few milliseconds: let the reader start first, or on a
    // loaded machine it may not read at all.
    while (reads.load() == 0) std::this_thread::yield();
    m.h.render(static_cast<int>(x.size()), 256);
    stop.store(true);
    reader.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_GT(reads.load(), 0);
    EXPECT_GE(m.record().readPeak(), 0.25f);
}
