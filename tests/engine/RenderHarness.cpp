/*
 * Drives a real Renderer for tests and records what comes out. Calls or script lines build the
 * patch and queue events; render then cuts the requested length into host blocks, hands each block
 * its inputs and due events, and appends the result to the recorded outputs. During a block the
 * engine reports sub-blocks through subBlockStarting, which keeps the absolute sample position
 * that ProbeRecorder stamps on messages. Probes find that position through the static current, so
 * the harness being rendered must be the current one. The probes at the end are small modules with
 * predictable output and call counters.
 */
#include "RenderHarness.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>

namespace enginetest {

using namespace engine;

// Set by the constructor and again by render, so with several harnesses alive it names the one
// built or rendered last.
RenderHarness* RenderHarness::current = nullptr;

// ------------------------------------------------------------ voice manager

int TestVoiceManager::allocateVoices(int note, int key, int maxVoices, VoiceAssignment* out) {
    // Chooses up to min(maxVoices, numVoices) distinct voices and returns how many were written to
    // out. With two voices playing, stamped 0 and 1, a request for three steals voice 0, then
    // voice 1, and returns 2.
    int n = 0;
    for (int k = 0; k < maxVoices && k < numVoices; ++k) {
        int pick = -1;
        // A voice chosen in an earlier turn is already marked playing, so this search cannot
        // return it twice.
        for (int v = 0; v < numVoices && pick < 0; ++v) {
            if (slots[static_cast<std::size_t>(v)].state == kVoiceFree) pick = v;
        }
        if (pick < 0) {  // steal the oldest not chosen for this note
            int32_t oldest = INT32_MAX;
            for (int v = 0; v < numVoices; ++v) {
                const auto& s = slots[static_cast<std::size_t>(v)];
                const bool taken = std::any_of(out, out + n, [v](const VoiceAssignment& a) { return a.chain == v; });
                if (!taken && s.startStamp < oldest) {
                    oldest = s.startStamp;
                    pick = v;
                }
            }
        }
        if (pick < 0) break;
        auto& s = slots[static_cast<std::size_t>(pick)];
        s.state = kVoicePlaying;
        s.note = note;
        s.key = key;
        s.indexInNote = k;
        // The growing stamp is the age that stealing compares: the smallest one started first.
        s.startStamp = startCounter++;
        s.releaseStamp = 0;
        out[n++] = {pick, k};
    }
    return n;
}

int TestVoiceManager::findVoices(int key, int* chains) {
    // Matches on the key alone, without looking at the state. The cap means chains needs room for
    // kMaxVoicesPerNote entries.
    int n = 0;
    for (int v = 0; v < numVoices && n < kMaxVoicesPerNote; ++v) {
        if (slots[static_cast<std::size_t>(v)].key == key) chains[n++] = v;
    }
    return n;
}

// ------------------------------------------------------------------ harness

RenderHarness::RenderHarness(int numVoices, float sampleRate) {
    current = this;
    registerProbes(r);
    // The engine gets the full channel count up front because render passes that many pointers in
    // every block; mapInput and mapOutput enable channels one by one.
    r.setNumInputs(kHarnessChannels);
    r.setNumOutputs(kHarnessChannels);
    outputs.resize(kHarnessChannels);
    inputs.resize(kHarnessChannels);
    r.setSampleRate(sampleRate);
    // Without voices no manager is created, and voices() returns null.
    if (numVoices > 0) setVoices(numVoices);
    r.setBlockCallback(this);
    r.enableProcessing();
}

RenderHarness::~RenderHarness() {
    // Another harness may have become current since; its pointer must survive this one's
    // destruction.
    if (current == this) current = nullptr;
}

void RenderHarness::setVoices(int numVoices) {
    // The engine is given the new manager before the move destroys the old one, so it does not
    // hold a pointer to a deleted manager during the switch.
    auto next = std::make_unique<TestVoiceManager>(numVoices);
    r.setVoiceManager(next.get());
    vm = std::move(next);
}

void RenderHarness::linkAll(int first, int end) {
    // Links have a direction, so both orders are made: linkAll(0, 3) links 0-1, 0-2, 1-0, 1-2, 2-0
    // and 2-1. The end is exclusive.
    for (int a = first; a < end; ++a) {
        for (int b = first; b < end; ++b) {
            if (a != b) r.linkChains(a, b);
        }
    }
}

void RenderHarness::mapOutput(int channel, int slot, int port) {
    r.mapOutput(channel, slot, port);
    r.setOutputEnabled(channel, true);
}

void RenderHarness::mapInput(int channel, int slot, int port) {
    r.mapInput(channel, slot, port);
    r.setInputEnabled(channel, true);
}

void RenderHarness::setInput(int channel, std::vector<float> samples) {
    // Replaces the channel's whole signal. Index 0 is absolute sample 0, so a signal set after 100
    // rendered samples is read from index 100 on. A channel outside the range makes at() throw.
    inputs.at(static_cast<std::size_t>(channel)) = std::move(samples);
}

// The time stays absolute here; render converts it once it knows which block holds it.
void RenderHarness::post(const RenderEvent& e, int64_t absoluteTime) { timed.push_back({absoluteTime, e}); }

void RenderHarness::postRaw(const RenderEvent& e) { raw.push_back(e); }

void RenderHarness::clearRecords() {
    // Position and queued events are kept, so after a clear output(c)[0] is the sample at
    // rendered(), not sample 0.
    for (auto& o : outputs) o.clear();
    subBlocks.clear();
}

void RenderHarness::subBlockStarting(int offset, int numSamples) {
    // The offset counts from the host block. With blockStart 128, offset 32 and 16 samples, the
    // trace gets {160, 16} and subBlockEnd becomes 176.
    subBlocks.push_back({blockStart + offset, numSamples});
    subBlockEnd = blockStart + offset + numSamples;
}

void RenderHarness::render(int numSamples, int block) {
    // A block of zero or less would never advance the loop.
    if (block <= 0) block = 1;
    current = this;
    std::vector<std::vector<float>> inBlock(kHarnessChannels), outBlock(kHarnessChannels);
    std::vector<const float*> inPtr(kHarnessChannels);
    std::vector<float*> outPtr(kHarnessChannels);
    std::vector<RenderEvent> events;
    int done = 0;
    while (done < numSamples) {
        // The last block is cut to fit: 1000 samples in blocks of 64 give 15 full blocks and one
        // of 40.
        const int n = std::min(block, numSamples - done);
        blockStart = position;
        // Until the first sub-block is reported, messages are stamped with the start of the host
        // block.
        subBlockEnd = position;
        for (int c = 0; c < kHarnessChannels; ++c) {
            auto& ib = inBlock[static_cast<std::size_t>(c)];
            ib.assign(static_cast<std::size_t>(n), 0.0f);
            const auto& src = inputs[static_cast<std::size_t>(c)];
            for (int i = 0; i < n; ++i) {
                const auto at = static_cast<std::size_t>(position + i);
                if (at < src.size()) ib[static_cast<std::size_t>(i)] = src[at];
            }
            outBlock[static_cast<std::size_t>(c)].assign(static_cast<std::size_t>(n), 0.0f);
            // Pointers are taken after assign, which may reallocate the vectors.
            inPtr[static_cast<std::size_t>(c)] = ib.data();
            outPtr[static_cast<std::size_t>(c)] = outBlock[static_cast<std::size_t>(c)].data();
        }
        events.clear();
        // Raw events go first and are cleared, so one process call sees them. Timed events follow
        // in the order they were posted, without sorting by time.
        events.insert(events.end(), raw.begin(), raw.end());
        raw.clear();
        std::vector<Timed> later;
        for (const auto& t : timed) {
            // At position 128 with n = 64, an event for sample 130 gets time 2, one for sample 100
            // gets -28, and one for sample 192 waits for the next block.
            if (t.time < position + n) {
                RenderEvent e = t.event;
                e.time = static_cast<int32_t>(t.time - position);
                events.push_back(e);
            } else {
                later.push_back(t);
            }
        }
        timed.swap(later);
        r.process(inPtr.data(), outPtr.data(), n, events, false);
        for (int c = 0; c < kHarnessChannels; ++c) {
            auto& o = outputs[static_cast<std::size_t>(c)];
            // Appending makes successive render calls one continuous recording.
            o.insert(o.end(), outBlock[static_cast<std::size_t>(c)].begin(), outBlock[static_cast<std::size_t>(c)].end());
        }
        position += n;
        done += n;
    }
}

// ------------------------------------------------------------------- script

namespace {

int parseTarget(const std::string& s) {
    if (s == "in") return kTargetInputChain;
    if (s == "out") return kTargetOutputChain;
    if (s == "voices") return kTargetVoices;
    if (s == "key") return kTargetVoicesOfKey;
    if (s == "engine") return kTargetEngine;
    // The whole word must be a number: for "12x" stoi reads two of three characters, and the word
    // is refused. A word with no digits makes stoi throw by itself.
    size_t used = 0;
    const int v = std::stoi(s, &used);
    if (used != s.size()) throw std::invalid_argument(s);
    return v;
}

int parseType(const std::string& s) {
    if (s == "source") return kProbeSource;
    if (s == "mix") return kProbeMix;
    if (s == "recorder") return kProbeRecorder;
    if (s == "end") return kProbeEnd;
    return parseTarget(s);
}

std::vector<int> parseInts(const std::string& s) {
    // An empty list or a wrong count is left to the caller's size check; an empty part, as in
    // "1,,2", throws from stoi.
    std::vector<int> v;
    std::stringstream ss(s);
    std::string part;
    while (std::getline(ss, part, ',')) v.push_back(parseTarget(part));
    return v;
}

}  // namespace

// Commands take effect as they are read, so when a line fails the lines before it have already
// changed the engine.
void RenderHarness::run(const std::string& script) {
    std::istringstream lines(script);
    std::string line;
    int lineNo = 0;
    while (std::getline(lines, line)) {
        // Counted before blank and comment lines are skipped, so the number matches the script as
        // written.
        ++lineNo;
        const auto hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        std::istringstream ws(line);
        std::vector<std::string> w;
        for (std::string t; ws >> t;) w.push_back(t);
        if (w.empty()) continue;
        // Throws runtime_error, which neither catch clause below takes, so a message raised inside
        // the try block is not replaced by "bad number".
        auto fail = [&](const std::string& why) {
            throw std::runtime_error("script line " + std::to_string(lineNo) + ": " + why + ": " + line);
        };
        // The count includes the command word: a command with two arguments needs 3.
        auto need = [&](size_t n) {
            if (w.size() < n) fail("too few arguments");
        };
        // Going through parseTarget, numeric arguments also accept its names, such as "in" or
        // "out" for a chain.
        auto num = [&](size_t i) { return parseTarget(w[i]); };
        try {
            const std::string& cmd = w[0];
            if (cmd == "voices") {
                need(2);
                setVoices(num(1));
            } else if (cmd == "linkall") {
                need(3);
                linkAll(num(1), num(2));
            } else if (cmd == "link") {
                need(3);
                r.linkChains(num(1), num(2));
            } else if (cmd == "rate") {
                need(2);
                r.setSampleRate(std::stof(w[1]));
            } else if (cmd == "unshared") {
                need(3);
                r.addUnsharedBuffer(num(1), num(2));
            } else if (cmd == "add") {
                need(4);
                if (add(parseType(w[1]), num(2), num(3)) < 0) fail("the engine refused the module");
            } else if (cmd == "connect") {
                need(7);
                connect(num(1), num(2), num(3), num(4), num(5), num(6));
            } else if (cmd == "out") {
                need(4);
                mapOutput(num(1), num(2), num(3));
            } else if (cmd == "in") {
                need(4);
                mapInput(num(1), num(2), num(3));
            } else if (cmd == "event") {
                need(5);
                RenderEvent e(parseType(w[4]));
                e.target = parseTarget(w[2]);
                e.slot = num(3);
                // Optional fields start at the sixth word and may come in any order; a repeated
                // one overwrites the earlier value.
                for (size_t i = 5; i < w.size(); ++i) {
                    const auto eq = w[i].find('=');
                    if (eq == std::string::npos) fail("expected name=value");
                    const std::string k = w[i].substr(0, eq), v = w[i].substr(eq + 1);
                    if (k == "f") {
                        e.floatValue = std::stof(v);
                    } else if (k == "i") {
                        e.intValue = parseTarget(v);
                    } else if (k == "key") {
                        e.key = parseTarget(v);
                    } else if (k == "range") {
                        auto r2 = parseInts(v);
                        if (r2.size() != 2) fail("range=A,B");
                        e.first = r2[0];
                        e.end = r2[1];
                    } else if (k == "src") {
                        auto s = parseInts(v);
                        if (s.size() != 3) fail("src=C,S,P");
                        e.srcChain = s[0];
                        e.srcSlot = s[1];
                        e.srcPort = s[2];
                    } else if (k == "dst") {
                        e.dstInput = parseTarget(v);
                    } else {
                        fail("unknown field " + k);
                    }
                }
                // Only queues the event. It must stand before the render that covers its time, or
                // it arrives late with a negative time.
                post(e, std::stoll(w[1]));
            } else if (cmd == "block") {
                need(2);
                hostBlock = num(1);
                if (hostBlock <= 0) fail("block size must be positive");
            } else if (cmd == "render") {
                need(2);
                render(num(1), hostBlock);
            } else {
                fail("unknown command");
            }
        } catch (const std::invalid_argument&) {
            // stoi, stof and stoll throw these two types; they are rethrown with the script line
            // attached.
            fail("bad number");
        } catch (const std::out_of_range&) {
            fail("number out of range");
        }
    }
}

// ------------------------------------------------------------------- probes

bool ProbeSource::prepare() {
    // Mode 4 sets no flag and returns false, because process would overwrite the host input with
    // value. The default branch covers modes 1, 3 and 5, whose samples process writes one by one.
    switch (mode) {
    case 0:
        outputs.setConstant(0);
        return true;
    case 2:
        outputs.setSilent(0);
        return false;
    case 4:
        return false;
    default:
        return true;
    }
}

void ProbeSource::process(int n) {
    if (mode == 0) {
        outputs.put(0, value);
        // One value stands for the block, but the counter still moves by n, so a switch to the
        // ramp after 64 constant samples continues at 64.
        counter += n;
        return;
    }
    if (mode == 5) {
        for (int i = 0; i < n; ++i, ++counter)
            outputs.put(0, counter < static_cast<int64_t>(samples.size()) ? samples[static_cast<std::size_t>(counter)]
                                                                          : 0.0f);
        return;
    }
    for (int i = 0; i < n; ++i) {
        const float c = static_cast<float>(counter++);
        // A value of 0 leaves the ramp unscaled; with value 0.5 the samples run 0, 0.5, 1.0. The
        // counter also advances in mode 3.
        outputs.put(0, mode == 1 ? (value != 0.0f ? c * value : c) : value);
    }
}

void ProbeSource::handleMessage(const RenderEvent& e) {
    if (e.type == kEvValue && std::isfinite(e.getValue())) value = e.getValue();
    // The mode is stored as it comes; a number not listed behaves like mode 3.
    if (e.type == kEvWaveform) mode = e.getWaveform();
}

namespace {
inline float bounded(float y) {
    // NaN is caught first because both range comparisons are false for it and would let it
    // through.
    if (!(y == y)) return 0.0f;
    return y > 1e6f ? 1e6f : (y < -1e6f ? -1e6f : y);
}
}  // namespace

bool ProbeMix::prepare() {
    // The strides are kept for process and processOne, so prepare has to run before either. A
    // stride of 0 rereads the same input sample.
    s0 = inputs.stride(0);
    s1 = inputs.stride(1);
    if (inputs.isSilent(0) && inputs.isSilent(1)) {
        outputs.setSilent(0);
        return false;
    }
    // One varying input makes the sum vary, so the output is flagged constant only when both
    // inputs are.
    if (inputs.isConstant(0) && inputs.isConstant(1)) outputs.setConstant(0);
    if (inputs.isChanging(0) || inputs.isChanging(1)) outputs.setChanging(0);
    return true;
}

void ProbeMix::process(int n) {
    ++processCalls;
    if (outputs.isConstant(0)) {
        outputs.put(0, bounded(in0[0] + gain * in1[0]));
        return;
    }
    for (int i = 0; i < n; ++i) {
        outputs.put(0, bounded(*in0 + gain * *in1));
        in0 += s0;
        in1 += s1;
    }
}

void ProbeMix::processOne() {
    ++processOneCalls;
    // Handles a single sample; the input pointers keep their place between calls, so successive
    // calls walk through the block.
    outputs.put(0, bounded(*in0 + gain * *in1));
    in0 += s0;
    in1 += s1;
}

void ProbeMix::handleMessage(const RenderEvent& e) {
    if (e.type == kEvValue && std::isfinite(e.getValue())) gain = e.getValue();
}

bool ProbeRecorder::prepare() {
    // Returns true even for silent input, unlike ProbeMix, so that process can count those blocks
    // too.
    ++prepareCalls;
    lastInputSilent = inputs.isSilent(0);
    lastInputConstant = inputs.isConstant(0);
    if (inputs.isSilent(0)) {
        outputs.setSilent(0);
    } else if (inputs.isConstant(0)) {
        outputs.setConstant(0);
    }
    if (inputs.isChanging(0)) outputs.setChanging(0);
    return true;
}

void ProbeRecorder::process(int n) {
    ++processCalls;
    samplesProcessed += n;
    if (outputs.isSilent(0)) {
        outputs.advance(0);
        return;
    }
    if (outputs.isConstant(0)) {
        outputs.put(0, in[0]);
        return;
    }
    for (int i = 0; i < n; ++i) outputs.put(0, in[i]);
}

void ProbeRecorder::handleMessage(const RenderEvent& e) {
    // The stamp is -1 when no harness exists, as when a test drives a bare Renderer.
    const int64_t at = RenderHarness::current ? RenderHarness::current->nextSubBlockStart() : -1;
    received.push_back({at, e});
}

void ProbeEnd::finish() {
    // The flags change before the engine is told, so the probe is already in its finished state
    // whatever voiceFinished does.
    releasing = false;
    sounding = false;
    finished = true;
    renderer->voiceFinished(chainIndex);  // may switch this chain off: nothing after it
}

bool ProbeEnd::prepare() {
    // This path ends the voice before any sample of the block is written, so the output is flagged
    // silent first.
    if (releasing && finishInPrepare && tail <= 0) {
        outputs.setSilent(0);
        finish();
        return false;
    }
    if (!sounding && !releasing) {
        outputs.setSilent(0);
        return false;
    }
    outputs.setConstant(0);
    return true;
}

void ProbeEnd::process(int n) {
    ++processCalls;
    outputs.put(0, 1.0f);
    // With a tail of 100 and blocks of 64 the count goes 100, 36, -28. It finishes here in the
    // second block, whose output is still 1; with finishInPrepare the next prepare finishes
    // instead.
    if (releasing && !finishInPrepare) {
        tail -= n;
        if (tail <= 0) finish();
    } else if (releasing) {
        tail -= n;
    }
}

void ProbeEnd::handleMessage(const RenderEvent& e) {
    switch (e.type) {
    case kEvGate:
        // A new gate during a release cancels it but leaves tail at its remaining count. A gate
        // off while not sounding is ignored.
        if (e.isGateOn()) {
            sounding = true;
            releasing = false;
            finished = false;
        } else if (sounding) {
            releasing = true;
            renderer->voiceReleased(chainIndex);
        }
        break;
    case kEvEndsChain:
        endsChain = e.isEndsChain();
        break;
    case kEvReleaseTime:
        tail = static_cast<int64_t>(e.getReleaseTime());
        break;
    case kEvSilenceDetection:
        finishInPrepare = e.getBool();
        break;
    default:
        break;
    }
}

namespace {
// Creators return a bare new object; whoever calls them owns it.
Module* makeSource() { return new ProbeSource; }
Module* makeMix() { return new ProbeMix; }
Module* makeRecorder() { return new ProbeRecorder; }
Module* makeEnd() { return new ProbeEnd; }
}  // namespace

// Registration belongs to one Renderer, so tests that build their own must call this before adding
// probes.
void registerProbes(Renderer& r) {
    r.registerModuleType(kProbeSource, &makeSource);
    r.registerModuleType(kProbeMix, &makeMix);
    r.registerModuleType(kProbeRecorder, &makeRecorder);
    r.registerModuleType(kProbeEnd, &makeEnd);
}

}  // namespace enginetest
