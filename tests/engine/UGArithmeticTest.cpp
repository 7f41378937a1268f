/*
 * Checks the two-operand arithmetic modules, the four-input add, copy, bounds and compare by
 * running them in small patches and comparing flags and samples with expected ones. A table of
 * cases covers how each module treats silent, constant, changing and unconnected inputs. The other
 * two tests build their own rig: one puts the module on a feedback cycle so that it runs sample by
 * sample, the other compares block output with a scalar reference. In both, modules are added and
 * wired and messages sent before rendering, and results are read from the module's own buffer.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "UGTestKit.h"

using namespace engine;
using namespace enginetest;

namespace {

// NaN fails every ordered comparison, so the bounds cases use it to pin which limit wins: the
// lower one, giving -1 by default and 0.5 when the bounds are crossed.
const float kNaN = std::nanf("");

RenderEvent k(float v) { return RenderEvent::value(v); }

}  // namespace

TEST(UGArithmetic, FlagsAndValuesByCase) {
    // Columns are name, module type, messages, inputs, expected flags and expected samples. An
    // unconnected input takes its operand from the value message, so "sub k - b" with 1 and {0.25,
    // 0.5} gives {0.75, 0.5}. In the crossed-bounds case the lower limit is tested first and ends
    // the check: 0.2 becomes 0.5 and stays there, while 1 passes it and drops to -0.5.
    // Out-of-range compare modes, 7 and -1, must behave as equal.
    const std::vector<UGCase> cases = {
        {"add", 11, {}, {changing({1, 2, 3, 4}), constant(0.5f)}, "H", {1.5f, 2.5f, 3.5f, 4.5f}},
        {"add constants", 11, {}, {constant(1), constant(2)}, "C", {3}},
        {"add silent a copies b", 11, {}, {silent(), block({1, 2})}, "", {1, 2, 1, 2}},
        {"add b unconnected", 11, {}, {block({1, 2}), none()}, "", {1, 2}},
        {"add b unconnected, a silent", 11, {}, {silent(), none()}, "SC", {0}},
        {"add tiny constant, a silent", 11, {k(1e-7f)}, {silent(), none()}, "SC", {0}},
        {"add constant operand", 11, {k(2)}, {constant(1), none()}, "C", {3}},
        {"sub k - b", 13, {k(1)}, {none(), block({0.25f, 0.5f})}, "", {0.75f, 0.5f}},
        {"sub k - silent b is constant", 13, {k(1)}, {none(), silent()}, "C", {1}},
        {"sub a - 0 copies a", 13, {}, {changing({1, 2}), none()}, "H", {1, 2}},
        {"sub a - b", 13, {}, {block({1, 2}), constant(0.5f)}, "", {0.5f, 1.5f}},
        {"mul by constant 0 is silent", 7, {k(0)}, {changing({1, 2}), none()}, "SC", {0}},
        {"mul by constant 1 copies", 7, {k(1)}, {changing({1, 2}), none()}, "H", {1, 2}},
        {"mul constant one passes b", 7, {}, {constant(1), changing({3, 4})}, "H", {3, 4}},
        {"mul constant two scales b", 7, {}, {constant(2), block({3, 4})}, "", {6, 8}},
        {"mul silent b", 7, {}, {block({3, 4}), silent()}, "SC", {0}},
        {"mul b constant one passes a", 7, {}, {block({3, 4}), constant(1)}, "", {3, 4}},
        {"div guard", 14, {}, {block({1}), block({2, 1e-6f, 0, -1e-7f})}, "", {0.5f, 0, 0, 0}},
        {"div k / tiny constant", 14, {k(1)}, {none(), constant(5e-7f)}, "C", {0}},
        {"div k / b", 14, {k(2)}, {none(), block({1, 2, 4, 8})}, "", {2, 1, 0.5f, 0.25f}},
        {"div by constant 0 is silent", 14, {}, {block({1}), none()}, "SC", {0}},
        {"div a / k", 14, {k(3)}, {changing({3, 6}), none()}, "H", {1, 2}},
        {"4add one constant", 12, {}, {silent(), none(), constant(0.7f), silent()}, "C", {0.7f}},
        {"4add mixed", 12, {}, {block({1, 2}), constant(10), changing({100, 200}), silent()}, "H", {111, 212}},
        {"4add constants", 12, {}, {constant(1), constant(2), constant(4), constant(8)}, "C", {15}},
        {"4add constant 3 joins the sum", 12, {}, {block({1, 2}), none(), none(), constant(1000)}, "", {1001, 1002}},
        {"4add all silent", 12, {}, {silent(), none(), none(), silent()}, "SC", {0}},
        {"copy changing", 5, {}, {changing({1, 2})}, "H", {1, 2}},
        {"copy constant", 5, {}, {constant(4)}, "C", {4}},
        {"copy silent", 5, {}, {silent()}, "SC", {0}},
        {"bounds default", 26, {}, {block({2, -3, 0.5f, kNaN})}, "", {1, -1, 0.5f, -1}},
        {"bounds silent", 26, {}, {silent()}, "SC", {0}},
        {"bounds above zero, silent input", 26, {RenderEvent::lowerBound(0.2f)}, {silent()}, "C", {0.2f}},
        {"bounds crossed", 26, {RenderEvent::lowerBound(0.5f), RenderEvent::upperBound(-0.5f)},
         {block({1, 0.2f, kNaN, 0.6f})}, "", {-0.5f, 0.5f, 0.5f, -0.5f}},
        {"compare equal within 1e-6", 31, {}, {constant(0.5f), constant(0.5000005f)}, "C", {1}},
        {"compare less, equal values", 31, {RenderEvent::compareMode(2)}, {block({0.5f}), block({0.5f})}, "", {0}},
        {"compare mode 7 is equal", 31, {RenderEvent::compareMode(7)}, {block({1, 2}), block({1, 3})}, "", {1, 0}},
        {"compare mode -1 is equal", 31, {RenderEvent::compareMode(-1)}, {block({1, 2}), block({1, 3})}, "", {1, 0}},
        {"compare unconnected equal", 31, {}, {none(), none()}, "C", {1}},
        {"compare unconnected less", 31, {RenderEvent::compareMode(2)}, {none(), none()}, "C", {0}},
        {"compare greater than constant", 31, {RenderEvent::compareMode(3), k(1)}, {changing({0, 1, 2}), none()},
         "H", {0, 0, 1}},
        {"compare not equal", 31, {RenderEvent::compareMode(1)}, {block({1, 2}), constant(1)}, "", {0, 1}},
        {"compare at most", 31, {RenderEvent::compareMode(4)}, {block({0, 1, 2}), constant(1)}, "", {1, 1, 0}},
        {"compare at least", 31, {RenderEvent::compareMode(5)}, {block({0, 1, 2}), constant(1)}, "", {0, 1, 1}},
    };
    runUGCases(cases);
}

// On a feedback cycle the modules run sample by sample: the single-sample
// routine adds 1e-8, and only a multiply with both inputs connected keeps
// computing while its output is silent.
TEST(UGArithmetic, SingleSampleRoutinesOnAFeedbackCycle) {
    struct Case {
        const char* name;
        int type;
        In a;
        std::string flags;  // the fed-back input is flagged changing
        float expected;     // from the second sample on
    };
    // The fed-back operand is 2, so add gives 1 + 2 = 3 and subtract 5 - 2 = 3; the extra 1e-8
    // vanishes in float rounding at that size. Multiply gives 0 * 2 + 1e-8, which shows that it
    // still computes although its output is flagged silent. Divide stays at exactly 0.
    const std::vector<Case> cases = {
        {"add", 11, constant(1), "H", 3.0f},
        {"multiply, a silent", 7, silent(), "SC", 1e-8f},
        {"divide, a silent", 14, silent(), "SCH", 0.0f},
        {"subtract", 13, block({5}), "H", 3.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UGRig rig;
        rig.add(c.type, 10);
        rig.feed(c.a, 1, 10, 0);
        rig.add(kProbeMix, 11);  // in0 + 0 * in1: passes the constant 2 on, closes the cycle
        rig.feed(constant(2), 2, 11, 0);
        rig.wire(10, 0, 11, 1);
        rig.wire(11, 0, 10, 1);
        // This is the 0 in in0 + 0 * in1. It keeps the tested module's output from altering the
        // value fed back, so the operand stays 2 instead of accumulating around the loop.
        rig.send(RenderEvent::value(0.0f), 11);
        rig.out(0, 10, 0);
        rig.render(16, 16);
        // Without a detected cycle the block routine would run and the checks below would not
        // cover the single-sample one.
        ASSERT_TRUE(rig.module(10)->inCycle);
        EXPECT_EQ(rig.flags(10), c.flags);
        EXPECT_EQ(rig.written(10), 16);
        // Sample 0 is left out because the expected values hold only from the second sample on.
        for (int i = 1; i < 16; ++i) EXPECT_FLOAT_EQ(rig.buffer(10)[i], c.expected) << i;
    }
}

// The block loops (several samples at a time) give what the operation gives
// one sample at a time, for every operand pattern and for sub-block lengths
// around the loop's step, including a divisor that falls under the guard.
TEST(UGArithmetic, BlockLoopsEqualOneSampleAtATime) {
    std::vector<float> a, b;
    // 61 is prime, so the repeating operands never line up with a power-of-two loop step, and 256
    // samples wrap around them four times.
    for (int i = 0; i < 61; ++i) {
        a.push_back(std::sin(0.7f * static_cast<float>(i)) * 3.0f);
        // Indices 5, 18, 31, 44 and 57 hold a divisor under the guard. The 5-sample run ends
        // before the first of them; the longer runs include at least one.
        b.push_back(i % 13 == 5 ? 4e-7f : std::cos(0.3f * static_cast<float>(i)) + 0.01f);
    }
    struct Op {
        int type;
        float (*apply)(float, float);
    };
    const Op ops[] = {
        {11, [](float x, float y) { return x + y; }},
        {13, [](float x, float y) { return x - y; }},
        {7, [](float x, float y) { return x * y; }},
        {14, [](float x, float y) { return std::fabs(y) <= kSilenceThreshold ? 0.0f : x / y; }},
    };
    // Shared by the constant inputs, the message and the reference, so one expected value serves
    // every pattern without a varying operand.
    const float kValue = 0.37f;
    struct Operands {
        const char* name;
        In first, second;
        bool firstVaries, secondVaries, viaMessage;
    };
    const Operands patterns[] = {
        {"both vary", block(a), block(b), true, true, false},
        {"second constant", block(a), constant(kValue), true, false, false},
        {"first constant", constant(kValue), block(b), false, true, false},
        {"second unconnected", block(a), none(), true, false, true},
    };
    for (const Op& op : ops) {
        for (const Operands& p : patterns) {
            // 5 and 37 leave a remainder for any even step, which exercises the leftover samples;
            // 16 and 256 divide evenly by steps of 2, 4, 8 or 16.
            for (int n : {5, 16, 37, 256}) {
                SCOPED_TRACE(std::string(p.name) + ", type " + std::to_string(op.type) + ", " + std::to_string(n) +
                             " samples");
                UGRig rig;
                rig.add(op.type, 10);
                rig.feed(p.first, 1, 10, 0);
                rig.feed(p.second, 2, 10, 1);
                if (p.viaMessage) rig.send(k(kValue), 10);
                rig.out(0, 10, 0);
                rig.render(n, n);
                const float* out = rig.buffer(10);
                for (int i = 0; i < n; ++i) {
                    // Varying operands repeat past their end: sample 61 uses a[0] again.
                    const float x = p.firstVaries ? a[static_cast<std::size_t>(i) % a.size()] : kValue;
                    const float y = p.secondVaries ? b[static_cast<std::size_t>(i) % b.size()] : kValue;
                    // Exact equality is intended: dividing by a constant through its reciprocal
                    // could round differently and fail. It also rules out a 1e-8 offset here,
                    // since a[0] is 0 and its product must be exactly 0.
                    ASSERT_EQ(out[i], op.apply(x, y)) << "sample " << i;
                }
            }
        }
    }
}
