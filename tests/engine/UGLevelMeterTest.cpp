// UGLevelMeter: peak and clip record, hold time, reader's clear, and a polling
// reader thread (run it in the LYRANT_TSAN build to check the publication).
#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <cmath>
#include <limits>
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
        h.post(RenderEvent::waveform(5).toInputChain(1), 0);  // the probe plays what feed gives it
        h.add(kMeter, -1, 2);
        h.connect(-2, 1, 0, -1, 2, 0);
    }
    const LevelRecord& record() {
        const LevelRecord* r = levelRecordFromMonitor(h.renderer().getModuleMonitor(-1, 2));
        EXPECT_NE(r, nullptr);
        return *r;
    }
    // Samples from the next one rendered on, non-finite ones included.
    void feed(std::vector<float> samples) {
        std::vector<float> all(static_cast<std::size_t>(h.rendered()), 0.0f);
        all.insert(all.end(), samples.begin(), samples.end());
        static_cast<enginetest::ProbeSource*>(h.renderer().getModule(-2, 1))->samples = std::move(all);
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

// The meter, which passes over groups of samples that cannot reach its peak,
// keeps the peak and clip flag of the plain sample-by-sample loop: values near
// the subnormal range, steady noise, a constant input, a hit and its decay, a
// level falling more slowly than the meter (a new peak every third sample),
// samples over 1 inside groups, NaN and infinity, in host blocks of several
// lengths.
TEST(UGLevelMeter, PeakAndClipMatchTheSampleBySampleLoop) {
    uint32_t seed = 7u;
    auto noise = [&] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
    };
    std::vector<float> x;
    for (int i = 0; i < 600; ++i) x.push_back((i < 300 ? 1e-35f : 1e-42f) * noise());
    for (int i = 0; i < 3000; ++i) x.push_back(0.5f * noise());
    const int constantFrom = static_cast<int>(x.size()), constantLength = 1000;
    x.resize(x.size() + constantLength, 0.0f);  // the probe's constant 0.3 (stride 0) here
    for (int i = 0; i < 3000; ++i) x.push_back(0.9f * std::exp(-static_cast<float>(i) / 400.0f) * noise());
    for (int i = 0; i < 1000; ++i) x.push_back((i % 2 ? -0.98f : 0.98f) * std::pow(0.99994f, static_cast<float>(i)));
    for (int i = 0; i < 1000; ++i) x.push_back(i % 97 == 5 ? 1.5f : 0.3f * noise());
    for (int i = 0; i < 200; ++i) x.push_back(i % 9 == 2 ? std::nanf("") : 0.4f * noise());
    for (int i = 0; i < 200; ++i) x.push_back(i == 100 ? std::numeric_limits<float>::infinity() : 0.2f * noise());
    const int total = static_cast<int>(x.size());

    for (int block : {1, 3, 64, 256}) {
        SCOPED_TRACE(block);
        MeterPatch m;
        m.feed(x);
        m.h.post(RenderEvent::waveform(0).toInputChain(1), constantFrom);
        m.h.post(RenderEvent::value(0.3f).toInputChain(1), constantFrom);
        m.h.post(RenderEvent::waveform(5).toInputChain(1), constantFrom + constantLength);
        float peak = 0.0f;
        int clipHold = 0;
        bool clip = false;
        for (int at = 0; at < total;) {
            // Sub-blocks end at the host block and at the probe's switches.
            int end = std::min(total, at + block);
            for (int edge : {constantFrom, constantFrom + constantLength})
                if (at < edge && edge < end) end = edge;
            const int n = end - at;
            m.h.render(n, n);
            if (clipHold > 0) clipHold -= n;
            for (int i = at; i < end; ++i) {
                const bool steady = i >= constantFrom && i < constantFrom + constantLength;
                const float v = std::fabs(steady ? 0.3f : x[static_cast<std::size_t>(i)]);
                peak = v >= peak ? v : peak * 0.9999f;
                if (v > 1.0f) {
                    clipHold = 48000;
                    clip = true;
                }
            }
            if (peak < 1e-20f) peak = 0.0f;
            clip = clipHold > 0 && clip;
            ASSERT_EQ(m.record().readPeak(), peak) << "after sample " << end;
            ASSERT_EQ(m.record().readClip(), clip) << "after sample " << end;
            at = end;
        }
    }
}
