// ModuleRig: drives one unit generator directly, without chains, so that a
// test chooses every input's samples and flags (silent, constant, changing)
// and whether the block routine (process) or the single-sample routine
// (processOne, as on a feedback cycle) runs.
//
//     ModuleRig rig(std::make_unique<engine::UGSuperOsc>());
//     rig.setInput(0, pitch, ModuleRig::kChanging);
//     rig.run(1000, 256);                  // sub-blocks of 256, process(n)
//     rig.run(1000, 256, true);            // processOne per sample
//     const std::vector<float>& y = rig.output(0);
#pragma once

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "engine/Module.h"
#include "engine/RendererImpl.h"

namespace enginetest {

class ModuleRig {
public:
    enum Flags { kUnflagged = 0, kChanging = 1, kConstant = 2, kSilent = 3 };

    explicit ModuleRig(std::unique_ptr<engine::Module> m, float sampleRate = 48000.0f)
        : mod(std::move(m)) {
        impl.setSampleRate(sampleRate);
        ok = mod->attach(&impl, nullptr, engine::kTargetOutputChain, 1);
        mod->setSampleRate(sampleRate);
        inputs.resize(static_cast<std::size_t>(mod->numInputs));
        outs.resize(static_cast<std::size_t>(mod->numOutputs));
        for (auto& in : inputs) in.flags = kSilent;
    }

    bool attached() const { return ok; }
    engine::RendererImpl& renderer() { return impl; }
    engine::Module& module() { return *mod; }
    template <class M>
    M& as() { return static_cast<M&>(*mod); }

    // Samples from the current position on; runs past the end repeat the last one.
    void setInput(int i, std::vector<float> samples, Flags flags) {
        auto& in = inputs[static_cast<std::size_t>(i)];
        in.samples = std::move(samples);
        in.flags = flags;
        in.offset = 0;
    }
    void setConstant(int i, float v) { setInput(i, {v}, kConstant); }

    // Renders n samples in sub-blocks of `block`; the outputs are appended.
    // Returns false when prepare asked to skip a sub-block.
    bool run(int n, int block, bool singleSample = false) {
        bool all = true;
        while (n > 0) {
            const int len = std::min(block, n);
            mod->inCycle = singleSample;
            mod->resetOutputs();
            for (std::size_t i = 0; i < inputs.size(); ++i) bindInput(i, len);
            const bool ready = mod->prepare();
            all = all && ready;
            if (ready) {
                if (singleSample) {
                    for (int k = 0; k < len; ++k) mod->processOne();
                } else {
                    mod->process(len);
                }
            }
            lastConstant.resize(outs.size());
            lastSilent.resize(outs.size());
            for (std::size_t o = 0; o < outs.size(); ++o) {
                const auto& port = mod->outputs.ports[o];
                lastConstant[o] = port.constant;
                lastSilent[o] = port.silent;
                // A constant output holds its first sample; a silent one reads 0.
                auto& y = outs[o];
                if (port.silent) {
                    y.insert(y.end(), static_cast<std::size_t>(len), 0.0f);
                } else if (port.constant) {
                    y.insert(y.end(), static_cast<std::size_t>(len), port.buffer[0]);
                } else {
                    y.insert(y.end(), port.buffer, port.buffer + len);
                }
            }
            for (auto& in : inputs) in.offset += static_cast<std::size_t>(len);
            n -= len;
        }
        return all;
    }

    const std::vector<float>& output(int o) const { return outs[static_cast<std::size_t>(o)]; }
    bool outputConstant(int o) const { return lastConstant[static_cast<std::size_t>(o)]; }
    bool outputSilent(int o) const { return lastSilent[static_cast<std::size_t>(o)]; }
    void clearOutputs() {
        for (auto& o : outs) o.clear();
    }

private:
    struct Input {
        std::vector<float> samples;
        Flags flags = kSilent;
        std::size_t offset = 0;
    };

    void bindInput(std::size_t i, int len) {
        auto& in = inputs[i];
        auto& port = mod->inputs.ports[i];
        port.silent = in.flags == kSilent;
        port.constant = in.flags == kSilent || in.flags == kConstant;
        port.changing = in.flags == kChanging;
        if (in.flags == kSilent || in.samples.empty()) {
            *port.target = impl.getSilentBuffer();
            return;
        }
        const std::size_t need = in.offset + static_cast<std::size_t>(len);
        if (in.samples.size() < need) in.samples.resize(need, in.samples.back());
        *port.target = in.samples.data() + in.offset;
    }

    engine::RendererImpl impl;
    std::unique_ptr<engine::Module> mod;
    bool ok = false;
    std::vector<Input> inputs;
    std::vector<std::vector<float>> outs;
    std::vector<bool> lastConstant, lastSilent;
};

}  // namespace enginetest
