// Hosts that call the product's plug-ins carelessly: malformed events,
// missing buffers, processing while suspended, null pointers, double
// precision, chunks asked for from several threads at once. Each call is
// answered where it enters the plug-in (the bad event dropped, the call
// ignored, or silence out), and the plug-in plays on normally afterwards.
#include "EnsemblePluginSupport.h"

#include <pluginterfaces/fst/fst.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <thread>

#include <malloc.h>
#include <pthread.h>
#include <string>
#include <vector>

#if defined(LYRANT_FX_VST) && defined(LYRANT_INSTRUMENT_VST)

using namespace ensemble_plugin;

namespace {

// A VstEvents list owned by the test: its events may be anything.
class EventList {
public:
    void midi(int32_t offset, uint8_t status, uint8_t data1, uint8_t data2) {
        auto e = std::make_unique<VstMidiEvent>();
        std::memset(e.get(), 0, sizeof(VstMidiEvent));
        e->type = kVstMidiType;
        e->byteSize = sizeof(VstMidiEvent);
        e->deltaFrames = offset;
        e->midiData[0] = status;
        e->midiData[1] = data1;
        e->midiData[2] = data2;
        pointers.push_back(reinterpret_cast<VstEvent*>(e.get()));
        midiEvents.push_back(std::move(e));
    }
    void sysex(int32_t offset, char* dump, t_fstPtrInt dumpBytes) {
        auto e = std::make_unique<VstMidiSysexEvent>();
        std::memset(e.get(), 0, sizeof(VstMidiSysexEvent));
        e->type = kVstSysExType;
        e->byteSize = sizeof(VstMidiSysexEvent);
        e->deltaFrames = offset;
        e->dumpBytes = dumpBytes;
        e->sysexDump = dump;
        pointers.push_back(reinterpret_cast<VstEvent*>(e.get()));
        sysexEvents.push_back(std::move(e));
    }
    void null() { pointers.push_back(nullptr); }

    // The list as the plug-in reads it; valid while this object lives.
    VstEvents* get() {
        storage.assign(sizeof(VstEvents) + pointers.size() * sizeof(VstEvent*), 0);
        auto* events = reinterpret_cast<VstEvents*>(storage.data());
        events->numEvents = static_cast<int>(pointers.size());
        std::memcpy(storage.data() + offsetof(VstEvents, events), pointers.data(), pointers.size() * sizeof(VstEvent*));
        return events;
    }

private:
    std::vector<std::unique_ptr<VstMidiEvent>> midiEvents;
    std::vector<std::unique_ptr<VstMidiSysexEvent>> sysexEvents;
    std::vector<VstEvent*> pointers;
    std::vector<unsigned char> storage;
};

using plugin_tests::Block;

bool allFiniteAndBounded(const AudioChannels& y) {
    for (const auto& c : y)
        for (float v : c)
            if (!std::isfinite(v) || std::fabs(v) > 8.0f)
                return false;
    return true;
}

class CarelessHost : public EnsemblePlugin {
protected:
    // Still plays normally: the instrument sounds a note, the effect passes a tone.
    void expectPlaysOn(VstPlugin& p) {
        if (p.isSynth()) {
            p.noteOn(0, 60, 110);
            const auto y = p.render(8192);
            p.noteOff(0, 60);
            p.render(static_cast<int64_t>(kRate));
            EXPECT_GT(peak(y[0], 0, y[0].size()), 0.01);
        } else {
            p.setInput(sine(8192, 441.0, 0.25));
            const auto y = p.render(8192);
            EXPECT_GT(peak(y[0], 4096, 8192), 0.05);
        }
    }
};

}  // namespace

// Malformed event lists: each is dropped or read without its bad entries, and
// the good events in the same list still arrive (the note of the list sounds).
TEST_F(CarelessHost, MalformedEventsAreDroppedAndTheRestPlays) {
    const struct {
        const char* name;
        std::function<void(EventList&)> bad;
    } cases[] = {
        {"SysEx without data (no size)", [](EventList& l) { l.sysex(0, nullptr, 0); }},
        {"SysEx without data (a size)", [](EventList& l) { l.sysex(0, nullptr, 64); }},
        {"a null event", [](EventList& l) { l.null(); }},
    };
    for (const char* path : {LYRANT_INSTRUMENT_VST, LYRANT_FX_VST}) {
        auto p = load(path);
        setAll(*p);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(path) + ": " + c.name);
            EventList list;
            c.bad(list);
            list.midi(0, 0x90, 60, 110);
            c.bad(list);
            p->dispatch(effProcessEvents, 0, 0, list.get());
            const auto y = p->render(8192);
            if (p->isSynth()) {
                EXPECT_GT(peak(y[0], 0, y[0].size()), 0.01) << "the list's note-on was lost";
            }
            p->noteOff(0, 60);
            p->render(static_cast<int64_t>(kRate));
        }
        // No list at all.
        EXPECT_EQ(p->dispatch(effProcessEvents, 0, 0, nullptr), 0);
        expectPlaysOn(*p);
    }
}

// Processing calls with missing buffers or while suspended: what can be
// written is silence or the plug-in's normal output, never garbage, and the
// plug-in plays on.
TEST_F(CarelessHost, ProcessingWithoutBuffersOrWhileSuspended) {
    constexpr float kMarker = 123.0f;
    for (const char* path : {LYRANT_INSTRUMENT_VST, LYRANT_FX_VST}) {
        SCOPED_TRACE(path);
        auto p = load(path);
        setAll(*p);
        p->render(512);

        // No arrays at all, with and without frames.
        p->processBlock(nullptr, nullptr, 0);
        p->processBlock(nullptr, nullptr, 256);

        // Null channels inside the arrays: the first input, the second
        // output; and a null output in a block four times the size the host
        // set.
        for (const int frames : {256, 2048}) {
            SCOPED_TRACE(frames);
            Block b(*p, frames, 0.25f, kMarker);
            if (!b.inPtr.empty() && frames == 256)
                b.inPtr[0] = nullptr;
            b.outPtr[1] = nullptr;
            p->noteOn(0, 60, 110);
            p->processBlock(b.inPtr.data(), b.outPtr.data(), frames);
            EXPECT_TRUE(allFiniteAndBounded({b.out[0]}));
            p->noteOff(0, 60);
            p->render(static_cast<int64_t>(kRate));
        }

        // The accumulating entry adds to what is there, null channels too;
        // a fresh instance fed silence adds nothing.
        {
            auto fresh = load(path);
            setAll(*fresh);
            Block silent(*fresh, 256, 0.0f, 0.5f);
            ASSERT_TRUE(fresh->processAccumulating(silent.inPtr.data(), silent.outPtr.data(), 256));
            for (const auto& c : silent.out)
                EXPECT_NEAR(peak(c, 0, c.size()), 0.5, 1e-6);
            Block b(*fresh, 256, 0.25f, 0.5f);
            if (!b.inPtr.empty())
                b.inPtr[1] = nullptr;
            b.outPtr[0] = nullptr;
            ASSERT_TRUE(fresh->processAccumulating(b.inPtr.data(), b.outPtr.data(), 256));
            EXPECT_TRUE(allFiniteAndBounded({b.out[1]}));
        }

        // After effMainsChanged(0): silence, in both entries; the events sent
        // meanwhile may be dropped but never crash anything.
        p->suspend();
        {
            Block b(*p, 256, 0.25f, kMarker);
            p->noteOn(0, 60, 110);
            p->processBlock(b.inPtr.data(), b.outPtr.data(), 256);
            for (const auto& c : b.out)
                EXPECT_EQ(c, std::vector<float>(256, 0.0f));
            p->noteOff(0, 60);
            Block a(*p, 256, 0.25f, 0.5f);
            ASSERT_TRUE(p->processAccumulating(a.inPtr.data(), a.outPtr.data(), 256));
            for (const auto& c : a.out)
                EXPECT_EQ(c, std::vector<float>(256, 0.5f));
        }
        p->processBlock(nullptr, nullptr, 0);
        p->resume();
        expectPlaysOn(*p);
    }
}

// Events a host sends while the plug-in is suspended are dropped where they
// enter: the framework would keep them in a list that grows, allocating on
// the audio thread, until the next resume clears it. 200,000 events of
// about 10 bytes each leave the heap as it was.
TEST_F(CarelessHost, EventsWhileSuspendedAreNotKept) {
    auto p = load(LYRANT_INSTRUMENT_VST);
    EventList list;
    for (int i = 0; i < 1000; ++i)
        list.midi(i % 256, 0x90, static_cast<uint8_t>(i % 128), 100);
    VstEvents* events = list.get();
    Block b(*p, 256, 0.0f, 0.0f);
    p->suspend();
    const auto heapInUse = [] {
        const struct mallinfo2 m = mallinfo2();
        return m.uordblks + m.hblkhd;
    };
    const std::size_t before = heapInUse();
    for (int i = 0; i < 200; ++i) {
        p->dispatch(effProcessEvents, 0, 0, events);
        p->processBlock(b.inPtr.data(), b.outPtr.data(), 256);
    }
    const std::size_t after = heapInUse();
    EXPECT_LT(after, before + 256 * 1024) << "the heap grew by " << (after - before) << " bytes";
    p->resume();
    expectPlaysOn(*p);
}

// A host resumes again, without a suspend, while a block that needs the
// guard's substitute channels runs (here at the block's request for the
// time, so that the moment is known): the new block size gets new
// channels, and the running block finishes on the old ones. Space of this
// size goes back to the system as soon as it is freed, so a block still
// writing into freed channels faults.
TEST_F(CarelessHost, AResumeWithoutSuspendLeavesARunningBlocksChannelsAlone) {
    mallopt(M_MMAP_THRESHOLD, 64 * 1024);
    auto p = load(LYRANT_INSTRUMENT_VST);
    p->setBlockSize(4096);  // channels of 8,192 samples: 192 KiB of floats
    Block b(*p, 512, 0.0f, 7.0f);
    b.outPtr[1] = b.outPtr[0];  // one buffer for both outputs
    p->callInsideNextTimeRequest([&] {
        p->dispatch(effSetBlockSize, 0, 8192);
        p->dispatch(effMainsChanged, 0, 1);
    });
    p->processBlock(b.inPtr.data(), b.outPtr.data(), 512);
    EXPECT_LT(peak(b.out[0], 0, 512), 1e-4);
    expectPlaysOn(*p);
}

// A host closes an instance from its main thread while the audio thread is
// inside a 16,384-frame block (held here at the block's request for the time
// until the test lets it go): the close waits for the block to end, as the
// framework frees the processor and the AEffect during it. Processing calls
// that arrive once the close has begun, through any of the three entries,
// output silence (the accumulating one adds nothing) and leave the instance
// alone; so do calls on the AEffect left dangling after the close returned.
TEST_F(CarelessHost, AClosePendingWhileABlockRunsWaitsForItAndLaterCallsAreSilent) {
    for (const char* path : {LYRANT_INSTRUMENT_VST, LYRANT_FX_VST}) {
        SCOPED_TRACE(path);
        auto p = load(path);
        setAll(*p);
        constexpr int kFrames = 16384, kLate = 256;
        Block b(*p, kFrames, 0.25f, 7.0f);
        Block late(*p, kLate, 0.25f, 7.0f);
        const int numIn = p->numInputs(), numOut = p->numOutputs();
        AEffect* const fx = p->effect();
        const auto replacing = fx->processReplacing;
        const auto doubles = fx->processDoubleReplacing;
        const auto adding = fx->process;
        // Every late call, from this thread: what it left in outputs that held 7.
        const auto lateCalls = [&]() -> std::string {
            for (auto& c : late.out)
                std::fill(c.begin(), c.end(), 7.0f);
            replacing(fx, late.inPtr.data(), late.outPtr.data(), kLate);
            for (const auto& c : late.out)
                if (peak(c, 0, c.size()) != 0.0)
                    return "processReplacing did not output silence";
            for (auto& c : late.out)
                std::fill(c.begin(), c.end(), 7.0f);
            adding(fx, late.inPtr.data(), late.outPtr.data(), kLate);
            for (const auto& c : late.out)
                if (std::any_of(c.begin(), c.end(), [](float v) { return v != 7.0f; }))
                    return "the accumulating entry added something";
            std::vector<std::vector<double>> in(static_cast<std::size_t>(numIn), std::vector<double>(kLate, 0.25)),
                out(static_cast<std::size_t>(numOut), std::vector<double>(kLate, 7.0));
            std::vector<double*> inPtr, outPtr;
            for (auto& c : in)
                inPtr.push_back(c.data());
            for (auto& c : out)
                outPtr.push_back(c.data());
            doubles(fx, inPtr.data(), outPtr.data(), kLate);
            for (const auto& c : out)
                if (std::any_of(c.begin(), c.end(), [](double v) { return v != 0.0; }))
                    return "processDoubleReplacing did not output silence";
            return "";
        };

        std::atomic<bool> inBlock{false}, letGo{false}, closed{false};
        p->callInsideNextTimeRequest([&] {
            inBlock = true;
            // Until the test lets it go; a close that returns meanwhile did
            // not wait, and the block goes on as such a host's would.
            const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!letGo.load() && !closed.load() && std::chrono::steady_clock::now() < bound)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        if (p->isSynth())
            p->noteOn(0, 60, 110);
        std::thread audio([&] { p->processBlock(b.inPtr.data(), b.outPtr.data(), kFrames); });
        const bool entered = plugin_tests::waitFor([&] { return inBlock.load(); }, std::chrono::seconds(10));
        std::thread closer([&] {
            if (entered)
                p->close();
            closed = true;
        });
        // The close has begun by then.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_FALSE(closed.load()) << "the close returned while a block was under way";
        EXPECT_EQ(lateCalls(), "") << "a call while the close waits";
        letGo = true;
        audio.join();
        closer.join();
        ASSERT_TRUE(entered);
        EXPECT_TRUE(allFiniteAndBounded(b.out));
        EXPECT_EQ(lateCalls(), "") << "a call after the close";
    }
}

// Python ends every thread that calls into the interpreter while it shuts
// down (pthread_exit): a script that sets a state and ends with the instance
// open meets the display update that the plug-in's message thread sends about
// 1 ms later. The framework's thread entry swallowed the forced unwind and the
// C library aborted the process ("exception not rethrown"). Such a thread
// comes back from the call, makes no more calls to the host, and goes on
// serving the instance: a state set afterwards applies (that thread applies
// it), blocks play, and the close, which waits for that thread, returns. Each
// plug-in in a process of its own (the host's end of a thread holds for the
// rest of the process).
TEST_F(CarelessHost, AHostThatEndsThePluginsThreadInsideACallLeavesTheInstanceServed) {
    constexpr int32_t kUpdateDisplay = 42;
    const auto host = [this](const char* path) {
        const auto fail = [](const char* why) {
            std::fprintf(stderr, "%s\n", why);
            std::_Exit(1);
        };
        const auto hostThread = std::this_thread::get_id();
        auto p = load(path);
        setAll(*p);
        const float rate = p->getParameter(kChorusRate);
        std::atomic<bool> ended{false};
        std::atomic<int> callsAfter{0};
        p->setCallbackHook([&](int32_t opcode) {
            if (std::this_thread::get_id() == hostThread)
                return;
            if (ended.load()) {
                ++callsAfter;
            } else if (opcode == kUpdateDisplay) {
                ended = true;
                pthread_exit(nullptr);
            }
        });
        p->setChunk(p->getChunk());
        if (!plugin_tests::waitFor([&] { return ended.load(); }))
            fail("no display update came from the plug-in's thread");
        // A state that differs: the message thread applies it.
        p->setParameter(kChorusRate, rate > 0.5f ? 0.25f : 0.75f);
        const auto changed = p->getChunk();
        p->setParameter(kChorusRate, rate);
        p->setChunk(changed);
        if (!plugin_tests::waitFor([&] { return p->getParameter(kChorusRate) != rate; }))
            fail("the state set afterwards never applied");
        expectPlaysOn(*p);
        if (HasFailure())
            fail("the instance no longer plays");
        p.reset();
        if (callsAfter.load() != 0)
            fail("the plug-in's threads called the host after it ended one of them");
        std::fprintf(stderr, "served on and closed\n");
        std::exit(0);
    };
    for (const char* path : {LYRANT_INSTRUMENT_VST, LYRANT_FX_VST}) {
        SCOPED_TRACE(path);
        EXPECT_EXIT(host(path), ::testing::ExitedWithCode(0), "served on and closed");
    }
}

// Hosts ask one instance for its state from several threads at once (an
// autosave thread beside the GUI's snapshot) while another thread sets
// states and the audio thread plays. Every copy a thread gets is whole (the
// bank or program chunk of one of the states set) and stays so until that
// thread's next call, whatever the others do meanwhile.
TEST_F(CarelessHost, ChunksAskedForFromSeveralThreadsAreWholeCopies) {
    constexpr auto kRun = std::chrono::milliseconds(1500);
    for (const char* path : {LYRANT_INSTRUMENT_VST, LYRANT_FX_VST}) {
        SCOPED_TRACE(path);
        auto p = load(path);
        setAll(*p);
        p->setParameter(kOutputVolume, volume(-6.0));
        const auto first = p->getChunk();
        p->setParameter(kOutputVolume, volume(-12.0));
        const auto second = p->getChunk();
        ASSERT_NE(first, second);
        // What the plug-in gives for each state once it is set, bank and program.
        std::vector<std::vector<uint8_t>> whole;
        for (const auto* state : {&first, &second}) {
            p->setChunk(*state);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            whole.push_back(p->getChunk());
            whole.push_back(p->getChunk(true));
        }
        const auto isWhole = [&](const std::vector<uint8_t>& copy) {
            return std::find(whole.begin(), whole.end(), copy) != whole.end();
        };

        std::atomic<bool> stop{false};
        std::atomic<int> copies{0}, torn{0}, changed{0};
        std::vector<std::thread> threads;
        threads.emplace_back([&] {  // the audio thread
            while (!stop)
                p->render(512);
        });
        threads.emplace_back([&] {  // sets the states in turn, as bank and program
            for (int i = 0; !stop; ++i)
                p->setChunk(i % 2 == 0 ? first : second, i % 4 >= 2);
        });
        for (int reader = 0; reader < 2; ++reader)
            threads.emplace_back([&, reader] {
                for (int i = 0; !stop; ++i) {
                    const auto view = p->chunkView((i + reader) % 2 == 1);
                    const std::vector<uint8_t> copy(view.data, view.data + view.size);
                    torn += isWhole(copy) ? 0 : 1;
                    // Others call meanwhile; this thread's copy stays.
                    std::this_thread::yield();
                    changed += std::equal(copy.begin(), copy.end(), view.data) ? 0 : 1;
                    ++copies;
                }
            });
        std::this_thread::sleep_for(kRun);
        // A few copies at least, also where threads crawl (an emulator).
        plugin_tests::waitFor([&] { return copies >= 20; }, std::chrono::seconds(60));
        stop = true;
        for (auto& t : threads)
            t.join();
        EXPECT_GT(copies.load(), 0);
        EXPECT_EQ(torn.load(), 0) << "of " << copies.load() << " copies";
        EXPECT_EQ(changed.load(), 0) << "of " << copies.load() << " copies changed before the thread's next call";
        p->setChunk(first);  // the louder of the two
        expectPlaysOn(*p);
    }
}

// A save thread takes the chunk, hands the pointer to the host's main thread
// and ends; a new thread (the system may give it the ended thread's id) asks
// for the chunk of another state before the main thread copies it. The
// handed pointer still holds the first state's bytes, for a second state of
// the same length (overwritten in place before) and a longer one (freed).
TEST_F(CarelessHost, AChunkHandedOnByAThreadThatEndedStaysAsItWas) {
    const struct {
        const char* name;
        float secondVolume;
    } cases[] = {
        {"a second state of the same length", volume(-12.0)},
        {"a longer second state", 0.123456789f},
    };
    for (const char* path : {LYRANT_INSTRUMENT_VST, LYRANT_FX_VST}) {
        auto p = load(path);
        setAll(*p);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(path) + ": " + c.name);
            for (int round = 0; round < 10; ++round) {
                p->setParameter(kOutputVolume, 0.5f);
                lyrant::vsthost::ChunkView handed;
                std::vector<uint8_t> asHanded;
                std::thread([&] {
                    handed = p->chunkView();
                    asHanded.assign(handed.data, handed.data + handed.size);
                }).join();
                p->setParameter(kOutputVolume, c.secondVolume);
                std::vector<uint8_t> other;
                std::thread([&] { other = p->getChunk(); }).join();
                ASSERT_FALSE(asHanded.empty());
                ASSERT_NE(other, asHanded);
                ASSERT_TRUE(std::equal(asHanded.begin(), asHanded.end(), handed.data)) << "round " << round;
            }
        }
        p->setParameter(kOutputVolume, volume(-6.0));
        expectPlaysOn(*p);
    }
}

// Many short-lived threads ask one instance for its chunk: the copies of
// ended threads do not pile up (the heap grows by far less than one copy per
// thread).
TEST_F(CarelessHost, ChunksOfManyShortLivedThreadsKeepMemoryBounded) {
    constexpr int kThreads = 1000;
    for (const char* path : {LYRANT_INSTRUMENT_VST, LYRANT_FX_VST}) {
        SCOPED_TRACE(path);
        auto p = load(path);
        setAll(*p);
        const std::size_t chunkSize = p->getChunk().size();
        ASSERT_GT(chunkSize, 1000u);
        const auto heapInUse = [] {
            const struct mallinfo2 m = mallinfo2();
            return m.uordblks + m.hblkhd;
        };
        std::thread([&] { p->getChunk(); }).join();  // the first copy of an ended thread
        const std::size_t before = heapInUse();
        for (int i = 0; i < kThreads; ++i)
            std::thread([&] { p->chunkView(); }).join();
        const std::size_t after = heapInUse();
        EXPECT_LT(after, before + 300 * chunkSize)
            << "the heap grew by " << (after - before) << " bytes for " << kThreads << " threads' copies of "
            << chunkSize << " bytes";
        expectPlaysOn(*p);
    }
}

// Double precision: processDoubleReplacing sounds as processReplacing does
// (within float precision), takes the same input guard (NaN, infinities and
// absurd values never reach the output) and answers careless calls as the
// float entry does. The plug-ins say they process doubles and accept
// effSetProcessPrecision(64).
TEST_F(CarelessHost, DoublePrecisionSoundsAsTheFloatPath) {
    for (const char* path : {LYRANT_INSTRUMENT_VST, LYRANT_FX_VST}) {
        SCOPED_TRACE(path);
        auto single = load(path);
        auto twice = load(path);
        EXPECT_NE(twice->flags() & effFlagsCanDoubleReplacing, 0);
        twice->suspend();
        EXPECT_EQ(twice->dispatch(effSetProcessPrecision, 0, kVstProcessPrecision64), 1);
        twice->resume();
        for (auto* p : {single.get(), twice.get()}) {
            setAll(*p, {{kOutputVolume, volume(-6.0)}});
            p->setInput(sine(8192, 441.0, 0.25));
            if (p->isSynth())
                p->noteOn(0, 60, 110);
        }
        const auto expected = single->render(8192);
        const auto got = twice->renderDouble(8192);
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t c = 0; c < got.size(); ++c) {
            SCOPED_TRACE(c);
            EXPECT_GT(peak(expected[c], 0, expected[c].size()), 0.01);
            double worst = 0.0;
            for (std::size_t i = 0; i < got[c].size(); ++i)
                worst = std::max(worst, std::fabs(got[c][i] - static_cast<double>(expected[c][i])));
            EXPECT_LT(worst, 1e-6);
        }

        // Bad input, missing buffers, suspended, longer than prepared: the
        // outputs are finite and bounded (suspended: silence).
        const auto finite = [](const std::vector<double>& y) {
            return std::all_of(y.begin(), y.end(), [](double v) { return std::isfinite(v) && std::fabs(v) <= 8.0; });
        };
        constexpr double kMarker = 123.0;
        const struct {
            const char* name;
            int frames;
            std::function<void(std::vector<double*>&, std::vector<double*>&)> careless;
        } cases[] = {
            {"NaN, infinities and 1e300 in", 512, [](auto&, auto&) {}},
            {"a null input and output", 512, [](auto& in, auto& out) {
                 if (!in.empty())
                     in.front() = nullptr;
                 out.back() = nullptr;
             }},
            {"no arrays", 512, [](auto& in, auto& out) { in.clear(); out.clear(); }},
            {"four times the block size", 2048, [](auto&, auto&) {}},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            std::vector<std::vector<double>> in(static_cast<std::size_t>(twice->numInputs()));
            for (auto& x : in) {
                x.assign(static_cast<std::size_t>(c.frames), 0.25);
                for (std::size_t i = 0; i < x.size(); i += 4) {
                    x[i] = std::numeric_limits<double>::quiet_NaN();
                    x[i + 1] = i % 8 == 0 ? 1e300 : -1e300;
                    x[i + 2] = std::numeric_limits<double>::infinity();
                }
            }
            std::vector<std::vector<double>> out(static_cast<std::size_t>(twice->numOutputs()),
                                                 std::vector<double>(static_cast<std::size_t>(c.frames), kMarker));
            std::vector<double*> inPtr, outPtr;
            for (auto& x : in)
                inPtr.push_back(x.data());
            for (auto& y : out)
                outPtr.push_back(y.data());
            c.careless(inPtr, outPtr);
            twice->processDoubleBlock(inPtr.empty() ? nullptr : inPtr.data(), outPtr.empty() ? nullptr : outPtr.data(),
                                      c.frames);
            for (std::size_t o = 0; o < outPtr.size(); ++o) {
                if (outPtr[o] != nullptr) {
                    EXPECT_TRUE(finite(out[o])) << "output " << o;
                }
            }
        }
        twice->suspend();
        {
            std::vector<std::vector<double>> in(static_cast<std::size_t>(twice->numInputs()), std::vector<double>(256, 0.25));
            std::vector<std::vector<double>> out(static_cast<std::size_t>(twice->numOutputs()), std::vector<double>(256, kMarker));
            std::vector<double*> inPtr, outPtr;
            for (auto& x : in)
                inPtr.push_back(x.data());
            for (auto& y : out)
                outPtr.push_back(y.data());
            twice->processDoubleBlock(inPtr.data(), outPtr.data(), 256);
            for (const auto& y : out)
                EXPECT_EQ(y, std::vector<double>(256, 0.0)) << "suspended";
        }
        twice->resume();
        expectPlaysOn(*twice);
    }
}

// Calls whose answer the framework would write or read through a pointer the
// host left null: answered 0, and the plug-in plays on.
TEST_F(CarelessHost, NullPointersAreAnsweredZero) {
    VstSpeakerArrangement* arrangement = nullptr;
    const auto arrangementSlot = reinterpret_cast<t_fstPtrInt>(&arrangement);
    const struct {
        const char* name;
        int32_t opcode;
        int32_t index;
        t_fstPtrInt value;
        void* ptr;
    } cases[] = {
        {"effEditGetRect", effEditGetRect, 0, 0, nullptr},
        {"effGetChunk, bank", effGetChunk, 0, 0, nullptr},
        {"effGetChunk, program", effGetChunk, 1, 0, nullptr},
        {"effGetInputProperties", effGetInputProperties, 0, 0, nullptr},
        {"effGetOutputProperties", effGetOutputProperties, 0, 0, nullptr},
        {"effCanDo", effCanDo, 0, 0, nullptr},
        {"effGetSpeakerArrangement, no input slot", effGetSpeakerArrangement, 0, 0, &arrangement},
        {"effGetSpeakerArrangement, no output slot", effGetSpeakerArrangement, 0, arrangementSlot, nullptr},
    };
    for (const char* path : {LYRANT_INSTRUMENT_VST, LYRANT_FX_VST}) {
        auto p = load(path);
        setAll(*p);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(path) + ": " + c.name);
            EXPECT_EQ(p->dispatch(c.opcode, c.index, c.value, c.ptr), 0);
        }
        // With their pointers the same calls answer.
        VstPinProperties pin{};
        EXPECT_EQ(p->dispatch(effGetOutputProperties, 0, 0, &pin), 1);
        EXPECT_EQ(p->canDo("receiveVstTimeInfo"), 1);
        EXPECT_FALSE(p->getChunk(true).empty());
        expectPlaysOn(*p);
    }
}

#endif
