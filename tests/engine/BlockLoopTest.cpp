/*
 * Checks how the renderer cuts host blocks into shorter sub-blocks, and that neither the cuts nor
 * the host's buffer layout show in the samples. Small graphs of probe modules are built by the
 * harness or directly on a Renderer, where chain -2 is the input chain and -1 the output chain.
 * Events then set the modules' values, and the tests compare the traced sub-block lengths or the
 * output buffers with expected ones.
 */
#include <gtest/gtest.h>

#include "RenderHarness.h"

#include <bit>
#include <cstdint>
#include <limits>

using namespace engine;
using namespace enginetest;

namespace {
std::vector<int> lengths(const RenderHarness& h) {
    std::vector<int> v;
    for (const auto& s : h.trace()) v.push_back(s.length);
    return v;
}
}  // namespace

TEST(BlockLoop, CutsHostBlocksIntoSubBlocksAtEventTimes) {
    {
        RenderHarness h;
        h.add(kProbeRecorder, -1, 3);
        h.render(600, 600);
        EXPECT_EQ(lengths(h), (std::vector<int>{256, 256, 88}));
    }
    {
        RenderHarness h;
        h.add(kProbeRecorder, -1, 3);
        h.postRaw(RenderEvent::value(1.0f).toOutputChain(3).atTime(0));
        h.postRaw(RenderEvent::value(2.0f).toOutputChain(3).atTime(100));
        // The event at 0 makes no empty sub-block. The one at 100 ends the first, and the limit of
        // 256 counts from that cut, not from a fixed grid: 100, then 256 up to sample 356, then
        // the remaining 156.
        h.render(512, 512);
        EXPECT_EQ(lengths(h), (std::vector<int>{100, 256, 156}));
    }
}

TEST(BlockLoop, InPlaceHostBuffersAndConstantOutputs) {
    // Input channel 0 -> input-chain recorder -> output-chain recorder -> output 0,
    // rendered in place; output 1 is a constant source added onto the host buffer.
    Renderer r;
    registerProbes(r);
    r.setNumInputs(1);
    r.setNumOutputs(2);
    ASSERT_EQ(r.addModule(kProbeSource, -2, 4), 4);
    ASSERT_EQ(r.addModule(kProbeRecorder, -1, 5), 5);
    ASSERT_EQ(r.addModule(kProbeSource, -1, 6), 6);
    r.connect(-2, 4, 0, -1, 5, 0);
    r.mapInput(0, 4, 0);
    r.mapOutput(0, 5, 0);
    r.mapOutput(1, 6, 0);
    r.setInputEnabled(0, true);
    r.setOutputEnabled(0, true);
    r.setOutputEnabled(1, true);
    r.enableProcessing();
    std::vector<float> io(700), extra(700, 1.0f);
    for (size_t i = 0; i < io.size(); ++i) io[i] = static_cast<float>(i) * 0.01f;
    const std::vector<float> expected = io;
    const float* ins[] = {io.data()};
    float* outs[] = {io.data(), extra.data()};
    // The last argument, true, adds the output to what the buffers hold. Output 0 shares its
    // buffer with the input, so a sample x becomes x + x; output 1 becomes 1.0 + 0.5 = 1.5. The
    // 700 samples span several sub-blocks, so in-place use is checked across their borders.
    r.process(ins, outs, 700, {RenderEvent::value(0.5f).toOutputChain(6), RenderEvent::waveform(4).toInputChain(4)},
              true);
    for (size_t i = 0; i < io.size(); ++i) {
        ASSERT_FLOAT_EQ(io[i], 2.0f * expected[i]) << i;  // added onto the input it replaced
        ASSERT_FLOAT_EQ(extra[i], 1.5f) << i;
    }
    // A disabled host input reads as silence.
    r.setInputEnabled(0, false);
    // Adding silence leaves the samples at the doubled value of the first call; were the input
    // still read, they would double again to four times.
    r.process(ins, outs, 64, {}, true);
    for (size_t i = 0; i < 64; ++i) ASSERT_FLOAT_EQ(io[i], 2.0f * expected[i]) << i;
}

// Host input that is no audio (not finite, or beyond +60 dBFS) enters the
// engine as silence; every other sample enters unchanged.
TEST(BlockLoop, HostInputThatIsNoAudioEntersAsZeros) {
    Renderer r;
    registerProbes(r);
    r.setNumInputs(1);
    r.setNumOutputs(1);
    ASSERT_EQ(r.addModule(kProbeSource, -2, 4), 4);
    ASSERT_EQ(r.addModule(kProbeRecorder, -1, 5), 5);
    r.connect(-2, 4, 0, -1, 5, 0);
    r.mapInput(0, 4, 0);
    r.mapOutput(0, 5, 0);
    r.setInputEnabled(0, true);
    r.setOutputEnabled(0, true);
    r.enableProcessing();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float in, out;
    };
    // +60 dBFS is an amplitude of 10^(60/20) = 1000. The limit itself still passes and 1000.001
    // does not; the subnormal 1e-40 and negative zero must come through unflushed.
    const Case cases[] = {{0.5f, 0.5f},       {-0.25f, -0.25f}, {1e-40f, 1e-40f},   {-0.0f, -0.0f},
                          {1000.0f, 1000.0f}, {-1000.0f, -1000.0f}, {1000.001f, 0.0f}, {-3e38f, 0.0f},
                          {inf, 0.0f},        {-inf, 0.0f},     {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
    // Each case once in a block of noise-free ramp samples, at several places.
    for (int at : {0, 1, 255, 256, 299}) {
        // 0 and 299 are the ends of the host block; 255 and 256 lie on either side of the first
        // sub-block border.
        for (const Case& c : cases) {
            std::vector<float> in(300), out(300, 7.0f);
            for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(i) * 0.001f;
            in[static_cast<std::size_t>(at)] = c.in;
            const float* ins[] = {in.data()};
            float* outs[] = {out.data()};
            r.process(ins, outs, 300, {RenderEvent::waveform(4).toInputChain(4)});
            for (std::size_t i = 0; i < in.size(); ++i) {
                const float expected = static_cast<int>(i) == at ? c.out : in[i];
                // Bits are compared because == treats -0.0 and 0.0 as equal.
                ASSERT_EQ(std::bit_cast<uint32_t>(out[i]), std::bit_cast<uint32_t>(expected))
                    << "input " << c.in << " at " << at << ", sample " << i;
            }
        }
    }
}

// One patch, rendered with many host block sizes, gives the same samples:
// a ramp through a feedback mix, a voice that starts and ends on events, and
// value changes at odd samples.
TEST(BlockLoop, OutputDoesNotDependOnHostBlockSize) {
    const char* script = R"(
        voices 2
        linkall 0 2
        unshared 11 0
        add source in 1
        event 0 in 1 29 i=1
        event 0 in 1 12 f=0.001
        add mix out 2
        connect -2 1 0 -1 2 0
        connect -1 2 0 -1 2 1
        event 0 out 2 12 f=0.5
        event 1001 out 2 12 f=0.25
        event 3333 out 2 12 f=-0.75
        add end 0 10
        add mix 0 11
        connect 0 10 0 0 11 0
        connect -2 1 0 0 11 1
        event 0 voices 10 6 i=1
        event 0 voices 10 27 i=1
        event 100 engine 0 5 i=60 key=60
        event 100 key 10 7 i=1 key=60
        event 517 engine 0 5 i=62 key=62
        event 517 key 10 7 i=1 key=62
        event 2000 key 10 7 i=0 key=60
        event 2999 key 10 7 i=0 key=62
        add mix out 4
        connect 0 11 0 -1 4 0
        connect 1 11 0 -1 4 1
        out 0 2 0
        out 1 4 0
    )";
    std::vector<float> reference0, reference1;
    for (int block : {1, 7, 64, 255, 256, 257, 1000, 4096}) {
        RenderHarness h;
        h.run(script);
        h.render(5000, block);
        // The first size, 1, gives the reference: every sample is a block of its own there, so
        // each event falls on a block start.
        if (reference0.empty()) {
            reference0 = h.output(0);
            reference1 = h.output(1);
            // The voices sound between their events only.
            EXPECT_EQ(reference1[99], 0.0f);
            EXPECT_NE(reference1[100], 0.0f);
            // The last gate-off, at 2999, already silences that very sample.
            EXPECT_EQ(reference1[2999], 0.0f);
            EXPECT_EQ(h.renderer().getNumActiveVoices(), 0);
            continue;
        }
        // The match is exact, with no tolerance. A feedback path delayed by a whole sub-block
        // instead of a fixed number of samples would fail here, as its delay would change with the
        // block size.
        ASSERT_EQ(h.output(0), reference0) << "host block " << block;
        ASSERT_EQ(h.output(1), reference1) << "host block " << block;
    }
}
