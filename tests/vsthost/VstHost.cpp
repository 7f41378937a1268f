/*
 * Plays the host for a VST 2 plug-in inside the process: it opens the library, runs the entry
 * point, brings the effect up and then drives it through its dispatcher and process functions.
 * Calls from the plug-in come back through one static callback, which looks up the owning instance
 * in a global registry and passes the call to answer(). Audio calls first deliver the queued MIDI,
 * then process, then move the transport on. The logs and the transport sit behind hostMutex, the
 * editor window behind windowMutex and the registry behind registryMutex. Hooks set from outside
 * are copied or taken out under a lock and run after it is released, so they may call back into
 * the host.
 */
#include "VstHost.h"

#include <pluginterfaces/fst/fst.h>

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <new>
#include <set>
#include <type_traits>

namespace lyrant::vsthost {

namespace {

// The answer to audioMasterGetTime is built in place in the raw timeStorage member; a struct that
// outgrew the limit stops the build here instead of writing past its buffer.
static_assert(sizeof(VstTimeInfo) <= 128, "time info buffer too small");

using EntryPoint = AEffect* (*)(audioMasterCallback);

// Opcodes fst has no number for: it gives them made-up values (100000 and up).
// The numbers below are the ones every host uses. For a few host opcodes that
// plug-ins built on fst may send with fst's value the host answers both; the
// display update and I/O change are answered only under their real numbers,
// as real hosts do.
namespace op {
constexpr int32_t idle = 3;
constexpr int32_t ioChanged = 13;
constexpr int32_t needIdle = 14;
constexpr int32_t getInputLatency = 18;
constexpr int32_t getOutputLatency = 19;
constexpr int32_t getAutomationState = 24;
constexpr int32_t vendorSpecific = 35;
constexpr int32_t getLanguage = 38;
constexpr int32_t getDirectory = 41;
constexpr int32_t updateDisplay = 42;
// Host to plug-in.
constexpr int32_t setBypass = 44;
constexpr int32_t getTailSize = 52;
}  // namespace op

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
struct OpcodeAlias {
    int32_t fst;
    int32_t real;
};
constexpr OpcodeAlias hostOpcodeAliases[] = {
    {audioMasterIdle, op::idle},
    {audioMasterNeedIdle, op::needIdle},
    {audioMasterGetInputLatency, op::getInputLatency},
    {audioMasterGetOutputLatency, op::getOutputLatency},
    {audioMasterGetAutomationState, op::getAutomationState},
    {audioMasterVendorSpecific, op::vendorSpecific},
    {audioMasterGetLanguage, op::getLanguage},
    {audioMasterGetDirectory, op::getDirectory},
};
#pragma GCC diagnostic pop

// An opcode without an entry comes back unchanged, so fst's audioMasterIdle and a plain 3 both end
// as op::idle. The switch in answer() and the overlap counts rely on this one number per kind.
int32_t canonicalHostOpcode(int32_t opcode) {
    for (const auto& alias : hostOpcodeAliases)
        if (alias.fst == opcode)
            return alias.real;
    return opcode;
}

// Cuts the text to fit: strncpy writes no terminator when the text fills the room, so the last
// byte is set by hand. With a capacity of 64 at most 63 characters arrive.
void copyString(void* destination, const char* text, size_t capacity) {
    if (destination == nullptr || capacity == 0)
        return;
    auto* out = static_cast<char*>(destination);
    std::strncpy(out, text, capacity - 1);
    out[capacity - 1] = '\0';
}

// Which instance a callback belongs to. During the entry point the effect is
// not known yet (JUCE passes nullptr, others their new effect), so callbacks
// then go to the instance being loaded; loads are serialised for that.
std::mutex registryMutex;
// Guarded by registryMutex. load() adds an effect once its magic number has been checked, and
// close() or the destructor removes it after effClose has returned.
std::map<AEffect*, VstPlugin*> registry;
// Instances whose effClose returned (until a new instance gets the same
// address), and the calls the plug-in made for them afterwards.
std::set<AEffect*> closedEffects;  // guarded by registryMutex
std::atomic<int> lateCalls{0};
VstPlugin* loading = nullptr;
// Taken before registryMutex and held through dlopen and the entry point. registryMutex is held
// only for moments, because the callback needs it while the entry point runs.
std::mutex loadMutex;
// Kept globally and not per instance, since audioMasterVersion is answered before any instance is
// looked up.
std::function<void()> insideVersionRequest;  // guarded by registryMutex

// A fork from one thread while another loads or answers a callback (or
// from inside a load: JUCE starts programs there): the child's locks are
// made anew, as a host that forks workers must (it has no such thread).
[[maybe_unused]] const int forkSafe = pthread_atfork(nullptr, nullptr, [] {
    // Placement new writes a fresh, unlocked mutex over the old bytes without running the old
    // one's destructor, which must not run on a locked mutex.
    new (&registryMutex) std::mutex();
    new (&loadMutex) std::mutex();
});

// Linux hosts prepare Xlib before any plug-in may touch it: threads on (the
// plug-in opens its own connection on its message thread) and an error
// handler that reports instead of ending the process. Ours counts them.
std::atomic<int> xErrors{0};
std::mutex xErrorMutex;
std::deque<std::string> recentXErrors;  // guarded by xErrorMutex
int tolerateXError(Display* d, XErrorEvent* e) {
    ++xErrors;
    char text[80] = {};
    XGetErrorText(d, e->error_code, text, sizeof text);
    const std::lock_guard lock(xErrorMutex);
    recentXErrors.push_back(std::string(text) + " from request " + std::to_string(e->request_code));
    // Only the newest eight texts are kept, so a ninth error drops the first; xErrors still counts
    // them all.
    if (recentXErrors.size() > 8)
        recentXErrors.pop_front();
    return 0;
}

// Has to run before other Xlib use, so load() calls it ahead of dlopen and destroyedWindowId()
// ahead of its connection. The once flag also keeps a later load from replacing an error handler
// that was installed in the meantime.
void prepareX11() {
    static std::once_flag prepared;
    std::call_once(prepared, [] {
        XInitThreads();
        XSetErrorHandler(tolerateXError);
    });
}

// dlerror() forgets its text once read and returns null when nothing failed since the last call.
// So callers clear it before they try something and read it straight after the failure.
std::string dlErrorText() {
    const char* e = dlerror();
    return e != nullptr ? e : "unknown error";
}

}  // namespace

// Holds the C callback the plug-in is given and the two lookups it needs. Each lookup takes
// registryMutex for itself and drops it again, so no registry lock is held while answer() runs and
// callbacks may nest.
struct HostCallbackAccess {
    // A registered effect is judged by its own closed flag, one no longer registered by
    // closedEffects. A call made from inside effClose is not late, because the flag is set only
    // after the dispatcher returns; null and unknown addresses are not late either.
    static bool closedAfterItsEffClose(AEffect* effect) {
        std::lock_guard lock(registryMutex);
        if (effect == nullptr)
            return false;
        const auto it = registry.find(effect);
        return it != registry.end() ? it->second->closed.load() : closedEffects.count(effect) != 0;
    }

    // An effect that is not registered falls back to the instance being loaded. Outside an entry
    // point that is nullptr, and callback() then answers 0.
    static VstPlugin* find(AEffect* effect) {
        std::lock_guard lock(registryMutex);
        if (effect != nullptr) {
            auto it = registry.find(effect);
            if (it != registry.end())
                return it->second;
        }
        return loading;
    }

    static t_fstPtrInt callback(AEffect* effect, int opcode, int index, t_fstPtrInt value, void* const ptr,
                                float opt) {
        // Answered ahead of the lookups, so it works while the entry point runs and is not counted
        // as a late call for a closed effect.
        if (opcode == audioMasterVersion) {
            std::function<void()> call;
            {
                std::lock_guard lock(registryMutex);
                // Swapping with an empty function takes the hook out, so it runs once. It is
                // called after the lock is gone and may itself use functions that take
                // registryMutex.
                call.swap(insideVersionRequest);
            }
            if (call)
                call();
            return kVstVersion;
        }
        // A call for an instance the host has closed: a host would use
        // freed state here. Counted, and answered 0.
        if (closedAfterItsEffClose(effect)) {
            ++lateCalls;
            return 0;
        }
        if (VstPlugin* plugin = find(effect))
            return plugin->answer(effect, opcode, index, value, ptr, opt);
        return 0;
    }
};

// ---- loading ---------------------------------------------------------------

std::unique_ptr<VstPlugin> VstPlugin::load(const std::string& path, double sampleRate, int32_t blockSize) {
    // Owned from the start, so a throw below runs the destructor; it sends no effClose while fx is
    // still null.
    std::unique_ptr<VstPlugin> plugin(new VstPlugin());
    plugin->libraryPath = path;
    plugin->rate = sampleRate;
    plugin->maxBlock = blockSize;
    // Kept as the answer to the directory request: "/plugins/a.so" gives "/plugins", and a bare
    // "a.so" gives ".".
    const auto slash = path.find_last_of('/');
    plugin->directory = slash == std::string::npos ? std::string(".") : path.substr(0, slash);

    AEffect* effect = nullptr;
    {
        std::lock_guard serial(loadMutex);
        prepareX11();
        dlerror();
        // RTLD_NOW resolves every function at once, so a missing one fails here with a message and
        // not at its first call. RTLD_LOCAL keeps the plug-in's symbols from being picked up by
        // libraries loaded later.
        void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            throw VstLoadError("cannot load " + path + ": " + dlErrorText());
        // From here the destructor closes the library, also on failure.
        plugin->library = library;

        auto entry = reinterpret_cast<EntryPoint>(dlsym(library, "VSTPluginMain"));
        // Older plug-ins export their entry point as main. The search covers this library and its
        // dependencies, so the host program's own main is not found by it.
        if (entry == nullptr)
            entry = reinterpret_cast<EntryPoint>(dlsym(library, "main"));
        if (entry == nullptr)
            throw VstLoadError(path + " has no VSTPluginMain or main entry point");

        {
            // This lock must be released before the entry point runs, because the plug-in calls
            // back from there and the callback takes it.
            std::lock_guard lock(registryMutex);
            loading = plugin.get();
        }
        effect = entry(&HostCallbackAccess::callback);
        // loading is cleared and the effect registered under one lock, so a callback from another
        // thread finds the instance by one way or the other. With a bad effect only loading is
        // cleared.
        std::lock_guard lock(registryMutex);
        loading = nullptr;
        if (effect != nullptr && effect->magic == kEffectMagic) {
            registry[effect] = plugin.get();
            closedEffects.erase(effect);
        }
    }
    // An effect with a bad magic number is not ours to close.
    if (effect == nullptr || effect->magic != kEffectMagic)
        throw VstLoadError(path + (effect == nullptr ? ": the entry point returned no effect"
                                                     : ": the entry point returned no VST 2 effect"));
    // Set only after the checks above, since the destructor sends effClose to whatever fx points
    // at.
    plugin->fx = effect;

    // effOpen comes first. Rate, block size and precision follow while the effect is still
    // switched off, because plug-ins usually prepare for them when effMainsChanged turns them on
    // in resume().
    plugin->dispatch(effOpen);
    plugin->dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRate));
    plugin->dispatch(effSetBlockSize, 0, blockSize);
    plugin->dispatch(effSetProcessPrecision, 0, kVstProcessPrecision32);
    plugin->resume();
    return plugin;
}

// Looks for the symbol without running an entry point, though the library's static initialisers do
// run. It throws when the library cannot be opened, so false means only that the symbol is absent.
// If an instance has the same library loaded, dlclose merely drops one reference.
bool VstPlugin::exportsSymbol(const std::string& path, const std::string& symbol) {
    dlerror();
    void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr)
        throw VstLoadError("cannot load " + path + ": " + dlErrorText());
    const bool found = dlsym(handle, symbol.c_str()) != nullptr;
    dlclose(handle);
    return found;
}

// Undoes load() backwards: editor, processing, effect, library. After close() the first part is
// skipped and after unload() the library pointer is null, so neither effClose nor dlclose is
// repeated. When load() failed early, fx is null and only the library is left to close.
VstPlugin::~VstPlugin() {
    if (fx != nullptr && !closed.load()) {
        closeEditor();
        if (resumed)
            suspend();
        dispatch(effClose);
        // Set after effClose returns, so callbacks made during it are still answered, and before
        // the registry entry goes, so a call arriving in between is already seen as late.
        closed.store(true);
        std::lock_guard lock(registryMutex);
        registry.erase(fx);
        closedEffects.insert(fx);
    }
    // As Ardour does: the library goes at once after its effClose. Nothing of
    // the plug-in may run after its last effClose returns.
    if (library != nullptr)
        dlclose(library);
}

// Sends effClose alone: closing the editor and suspending are up to the caller. The library stays
// mapped, so calls the plug-in still makes can be counted. The effect may be freed now, so nothing
// that goes through fx may be called afterwards.
intptr_t VstPlugin::close() {
    const intptr_t result = dispatch(effClose);
    closed.store(true);
    {
        std::lock_guard lock(registryMutex);
        registry.erase(fx);
        closedEffects.insert(fx);
    }
    return result;
}

// Sends no effClose, so close() belongs before it; otherwise the destructor would call through fx
// into code that is no longer mapped. The pointer is cleared to keep the destructor from closing
// the library twice.
void VstPlugin::unload() {
    if (library != nullptr)
        dlclose(library);
    library = nullptr;
}

intptr_t VstPlugin::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    return fx->dispatcher(fx, opcode, index, value, ptr, opt);
}

// Lays out the whole block when the list is made, so sendEventsNow() only passes a pointer on.
// Messages keep their order and offsets as given. The pointers inside lead into storage itself and
// hold only while that buffer stays where it is.
MidiEventList::MidiEventList(const std::vector<MidiMessage>& messages) : count(static_cast<int32_t>(messages.size())) {
    // The VstEvents header with its pointer array, then the events.
    const size_t header = sizeof(VstEvents) + messages.size() * sizeof(VstEvent*);
    // Rounds the header up to the next multiple of the event's alignment; with an alignment of 8,
    // a header of 28 bytes becomes (28 + 7) / 8 * 8 = 32.
    const size_t headerAligned = (header + alignof(VstMidiEvent) - 1) / alignof(VstMidiEvent) * alignof(VstMidiEvent);
    storage.assign(headerAligned + messages.size() * sizeof(VstMidiEvent), 0);
    auto* list = reinterpret_cast<VstEvents*>(storage.data());
    auto* midi = reinterpret_cast<VstMidiEvent*>(storage.data() + headerAligned);
    list->numEvents = count;
    for (size_t i = 0; i < messages.size(); ++i) {
        VstMidiEvent& e = midi[i];
        e.type = kVstMidiType;
        e.byteSize = sizeof(VstMidiEvent);
        e.deltaFrames = static_cast<int>(messages[i].sampleOffset);
        // Copies the three bytes of a channel message; the fields not written here stay zero from
        // assign().
        std::memcpy(e.midiData, messages[i].bytes, 3);
        list->events[i] = reinterpret_cast<VstEvent*>(&e);
    }
}

// Goes past pendingMidi: nothing is sorted, shifted or split by block, and the offsets count from
// the start of the next process call. The list has to stay alive until that call is over.
void VstPlugin::sendEventsNow(MidiEventList& list) {
    dispatch(effProcessEvents, 0, 0, list.events());
}

// ---- identity --------------------------------------------------------------

std::string VstPlugin::dispatchString(int32_t opcode, int32_t index, size_t capacity) {
    // Generous room: plug-ins write past the documented lengths.
    std::vector<char> buffer(std::max<size_t>(capacity, 256) + 1, '\0');
    // The buffer starts zeroed, so a plug-in that writes nothing gives an empty string. A capacity
    // of 64 still gets 257 bytes, the last of them reserved for the terminator set below.
    dispatch(opcode, index, 0, buffer.data());
    buffer.back() = '\0';
    return std::string(buffer.data());
}

std::string VstPlugin::effectName() { return dispatchString(effGetEffectName, 0, kVstMaxProductStrLen); }
std::string VstPlugin::vendorString() { return dispatchString(effGetVendorString, 0, kVstMaxVendorStrLen); }
std::string VstPlugin::productString() { return dispatchString(effGetProductString, 0, kVstMaxProductStrLen); }
int32_t VstPlugin::vendorVersion() { return static_cast<int32_t>(dispatch(effGetVendorVersion)); }
// Read straight from the AEffect, as are the counts and flags below, so these show what the
// plug-in has set there at the moment and cost no dispatcher call.
int32_t VstPlugin::uniqueId() const { return fx->uniqueID; }
int32_t VstPlugin::version() const { return fx->version; }
int32_t VstPlugin::numInputs() const { return fx->numInputs; }
int32_t VstPlugin::numOutputs() const { return fx->numOutputs; }
int32_t VstPlugin::numParameters() const { return fx->numParams; }
int32_t VstPlugin::numPrograms() const { return fx->numPrograms; }
int64_t VstPlugin::flags() const { return static_cast<int64_t>(fx->flags); }
bool VstPlugin::isSynth() const { return (fx->flags & effFlagsIsSynth) != 0; }
bool VstPlugin::hasProgramChunks() const { return (fx->flags & effFlagsProgramChunks) != 0; }
bool VstPlugin::canReplacing() const { return (fx->flags & effFlagsCanReplacing) != 0; }
int32_t VstPlugin::category() { return static_cast<int32_t>(dispatch(effGetPlugCategory)); }
int32_t VstPlugin::vstVersion() { return static_cast<int32_t>(dispatch(effGetVstVersion)); }

int32_t VstPlugin::canDo(const std::string& what) {
    // A writable copy, because the dispatcher takes a plain void pointer. By VST convention the
    // answer is 1 for yes, -1 for no and 0 for not known.
    std::vector<char> text(what.begin(), what.end());
    text.push_back('\0');
    return static_cast<int32_t>(dispatch(effCanDo, 0, 0, text.data()));
}

// ---- setup -----------------------------------------------------------------

void VstPlugin::setSampleRate(double sampleRate) {
    // The change is made while the effect is switched off. An instance that was suspended before
    // stays suspended.
    const bool wasResumed = resumed;
    if (wasResumed)
        suspend();
    // Stored before the dispatch, so a plug-in that asks for the sample rate from inside
    // effSetSampleRate already gets the new one.
    rate = sampleRate;
    dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRate));
    if (wasResumed)
        resume();
}

void VstPlugin::setBlockSize(int32_t blockSize) {
    const bool wasResumed = resumed;
    if (wasResumed)
        suspend();
    // As with the sample rate, stored first so that a question from inside the dispatch gets the
    // new size.
    maxBlock = blockSize;
    dispatch(effSetBlockSize, 0, blockSize);
    if (wasResumed)
        resume();
}

// Power on comes before the start of processing, and suspend() sends the opposite pair in reverse.
// The resumed flag is what the setters and the destructor consult, so switching by a raw dispatch
// would leave it wrong.
void VstPlugin::resume() {
    dispatch(effMainsChanged, 0, 1);
    dispatch(effStartProcess);
    resumed = true;
}

void VstPlugin::suspend() {
    dispatch(effStopProcess);
    dispatch(effMainsChanged, 0, 0);
    resumed = false;
}

// ---- MIDI and audio --------------------------------------------------------

void VstPlugin::sendMidi(int64_t sampleOffset, uint8_t status, uint8_t data1, uint8_t data2) {
    MidiMessage m;
    // Offsets count from the start of the next block and may lie beyond it; deliverEvents()
    // carries them over. Negative ones become 0. pendingMidi has no lock, so queue from the thread
    // that processes.
    m.sampleOffset = std::max<int64_t>(0, sampleOffset);
    m.bytes[0] = status;
    m.bytes[1] = data1;
    m.bytes[2] = data2;
    pendingMidi.push_back(m);
}

// Channel 2, note 60, velocity 100 gives the bytes 0x92, 60, 100, with channels counted from 0.
// The masks wrap and do not clamp: velocity 128 becomes 0, which MIDI reads as a note off.
void VstPlugin::noteOn(int64_t sampleOffset, int note, int velocity, int channel) {
    sendMidi(sampleOffset, static_cast<uint8_t>(0x90 | (channel & 15)), static_cast<uint8_t>(note & 127),
             static_cast<uint8_t>(velocity & 127));
}

void VstPlugin::noteOff(int64_t sampleOffset, int note, int channel) {
    sendMidi(sampleOffset, static_cast<uint8_t>(0x80 | (channel & 15)), static_cast<uint8_t>(note & 127), 0);
}

void VstPlugin::controller(int64_t sampleOffset, int number, int value, int channel) {
    sendMidi(sampleOffset, static_cast<uint8_t>(0xB0 | (channel & 15)), static_cast<uint8_t>(number & 127),
             static_cast<uint8_t>(value & 127));
}

// A program change has one data byte; the 0 only fills the third place of the message.
void VstPlugin::programChange(int64_t sampleOffset, int program, int channel) {
    sendMidi(sampleOffset, static_cast<uint8_t>(0xC0 | (channel & 15)), static_cast<uint8_t>(program & 127), 0);
}

// The render functions read this from the start and keep their place from one call to the next;
// past its end they feed silence.
void VstPlugin::setInput(AudioChannels channels) {
    input = std::move(channels);
    inputPosition = 0;
}

// Sends the messages that fall into this block and moves the rest closer. With 512 samples and
// offsets 100 and 700, the first goes out now and the second becomes 188 for the next block; an
// offset of exactly 512 becomes 0. With 0 samples nothing is sent or moved.
void VstPlugin::deliverEvents(int32_t numSamples) {
    if (pendingMidi.empty())
        return;
    // Stable, so messages at the same sample keep the order they were queued in, such as a note
    // off followed by a note on of the same key.
    std::stable_sort(pendingMidi.begin(), pendingMidi.end(),
                     [](const MidiMessage& a, const MidiMessage& b) { return a.sampleOffset < b.sampleOffset; });
    // After the sort the messages of this block are at the front, so the index of the first later
    // one is also their count.
    const auto inBlock = std::find_if(pendingMidi.begin(), pendingMidi.end(), [&](const MidiMessage& m) {
                             return m.sampleOffset >= numSamples;
                         }) - pendingMidi.begin();
    if (inBlock > 0) {
        // One buffer: the VstEvents header with its pointer array, then the
        // events. It stays alive until the next block, as the format asks.
        const size_t header = sizeof(VstEvents) + static_cast<size_t>(inBlock) * sizeof(VstEvent*);
        const size_t headerAligned = (header + alignof(VstMidiEvent) - 1) / alignof(VstMidiEvent) * alignof(VstMidiEvent);
        eventStorage.assign(headerAligned + static_cast<size_t>(inBlock) * sizeof(VstMidiEvent), 0);
        auto* events = reinterpret_cast<VstEvents*>(eventStorage.data());
        auto* midi = reinterpret_cast<VstMidiEvent*>(eventStorage.data() + headerAligned);
        events->numEvents = static_cast<int>(inBlock);
        for (std::ptrdiff_t i = 0; i < inBlock; ++i) {
            VstMidiEvent& e = midi[i];
            e.type = kVstMidiType;
            e.byteSize = sizeof(VstMidiEvent);
            e.deltaFrames = static_cast<int>(pendingMidi[static_cast<size_t>(i)].sampleOffset);
            std::memcpy(e.midiData, pendingMidi[static_cast<size_t>(i)].bytes, 3);
            events->events[i] = reinterpret_cast<VstEvent*>(&e);
        }
        dispatch(effProcessEvents, 0, 0, events);
        pendingMidi.erase(pendingMidi.begin(), pendingMidi.begin() + inBlock);
    }
    for (auto& m : pendingMidi)
        m.sampleOffset -= numSamples;
}

// Runs the call and, while logging is on, records when it began and returned. hostMutex is not
// held during the call, because the plug-in may call back and answer() takes it. Records are added
// as calls return, so a nested or overlapping call can stand before one that began earlier.
template <typename Call> void VstPlugin::timed(TimedCall::Kind kind, Call&& call) {
    bool logging = false;
    {
        std::lock_guard lock(hostMutex);
        logging = loggingCalls;
    }
    if (!logging) {
        call();
        return;
    }
    TimedCall record;
    record.kind = kind;
    record.began = std::chrono::steady_clock::now();
    call();
    record.returned = std::chrono::steady_clock::now();
    std::lock_guard lock(hostMutex);
    timedLog.push_back(record);
}

// MIDI goes in first, as effProcessEvents applies to the process call that follows. The transport
// moves last, so a time request during the block sees its start. The plug-in gets numSamples as
// given, while the MIDI queue and the clock take a negative count as 0.
void VstPlugin::processBlock(float* const* inputs, float* const* outputs, int32_t numSamples) {
    deliverEvents(std::max<int32_t>(0, numSamples));
    timed(TimedCall::Kind::block, [&] {
        fx->processReplacing(fx, const_cast<float**>(inputs), const_cast<float**>(outputs), numSamples);
    });
    advanceTime(std::max<int32_t>(0, numSamples));
}

// Returns false before touching the MIDI queue or the clock when the effect has no such function.
// This call adds to the outputs, so what the caller left in them is part of the result.
bool VstPlugin::processAccumulating(float* const* inputs, float* const* outputs, int32_t numSamples) {
    if (fx->process == nullptr)
        return false;
    deliverEvents(std::max<int32_t>(0, numSamples));
    timed(TimedCall::Kind::block,
          [&] { fx->process(fx, const_cast<float**>(inputs), const_cast<float**>(outputs), numSamples); });
    advanceTime(std::max<int32_t>(0, numSamples));
    return true;
}

// Only for an effect that fills in processDoubleReplacing.
void VstPlugin::processDoubleBlock(double* const* inputs, double* const* outputs, int32_t numSamples) {
    deliverEvents(std::max<int32_t>(0, numSamples));
    timed(TimedCall::Kind::block, [&] {
        fx->processDoubleReplacing(fx, const_cast<double**>(inputs), const_cast<double**>(outputs), numSamples);
    });
    advanceTime(std::max<int32_t>(0, numSamples));
}

AudioChannels VstPlugin::render(int64_t numSamples, int32_t blockSize) {
    return renderAs<float>(numSamples, blockSize);
}

AudioChannelsDouble VstPlugin::renderDouble(int64_t numSamples, int32_t blockSize) {
    return renderAs<double>(numSamples, blockSize);
}

template <typename Sample>
std::vector<std::vector<Sample>> VstPlugin::renderAs(int64_t numSamples, int32_t blockSize) {
    using Channels = std::vector<std::vector<Sample>>;
    const int32_t numIn = std::max<int32_t>(0, fx->numInputs);
    const int32_t numOut = std::max<int32_t>(0, fx->numOutputs);
    // Takes the size asked for, else the current block size, else the whole length held between 1
    // and 4096. In that last case 10000 samples run as 4096, 4096 and 1808.
    int32_t block = blockSize > 0 ? blockSize : maxBlock.load();
    if (block <= 0)
        block = static_cast<int32_t>(std::clamp<int64_t>(numSamples, 1, 4096));

    Channels out(static_cast<size_t>(numOut), std::vector<Sample>(static_cast<size_t>(std::max<int64_t>(0, numSamples)), Sample(0)));
    Channels in(static_cast<size_t>(numIn), std::vector<Sample>(static_cast<size_t>(block), Sample(0)));
    // The extra null entry means that data() is a real pointer even for an effect without
    // channels, and that the list ends in null.
    std::vector<Sample*> inPtr(static_cast<size_t>(numIn) + 1, nullptr);
    std::vector<Sample*> outPtr(static_cast<size_t>(numOut) + 1, nullptr);

    for (int64_t done = 0; done < numSamples;) {
        const auto n = static_cast<int32_t>(std::min<int64_t>(block, numSamples - done));
        for (int32_t c = 0; c < numIn; ++c) {
            auto& channel = in[static_cast<size_t>(c)];
            // Cleared for every block, so a missing or finished input channel gives silence and
            // not what the buffer held after the block before.
            std::fill(channel.begin(), channel.end(), Sample(0));
            if (static_cast<size_t>(c) < input.size()) {
                const auto& source = input[static_cast<size_t>(c)];
                for (int32_t i = 0; i < n; ++i) {
                    const auto at = inputPosition + i;
                    if (at < static_cast<int64_t>(source.size()))
                        channel[static_cast<size_t>(i)] = source[static_cast<size_t>(at)];
                }
            }
            inPtr[static_cast<size_t>(c)] = channel.data();
        }
        // The plug-in writes straight into the result at the current position, so nothing needs
        // copying after the block.
        for (int32_t c = 0; c < numOut; ++c)
            outPtr[static_cast<size_t>(c)] = out[static_cast<size_t>(c)].data() + done;
        // Decided at compile time, because each process function takes only its own sample type
        // and the other branch would not compile.
        if constexpr (std::is_same_v<Sample, double>)
            processDoubleBlock(inPtr.data(), outPtr.data(), n);
        else
            processBlock(inPtr.data(), outPtr.data(), n);
        inputPosition += n;
        done += n;
    }
    return out;
}

// ---- parameters ------------------------------------------------------------

float VstPlugin::getParameter(int32_t index) { return fx->getParameter(fx, index); }
void VstPlugin::setParameter(int32_t index, float value) { fx->setParameter(fx, index, value); }
std::string VstPlugin::parameterName(int32_t index) { return dispatchString(effGetParamName, index, 64); }
std::string VstPlugin::parameterLabel(int32_t index) { return dispatchString(effGetParamLabel, index, 64); }
std::string VstPlugin::parameterDisplay(int32_t index) { return dispatchString(effGetParamDisplay, index, 64); }

// Compares whole names, case included, and returns the first match or -1. Each step asks the
// plug-in for a name, so the cost grows with the parameter count.
int32_t VstPlugin::findParameter(const std::string& name) {
    for (int32_t i = 0; i < numParameters(); ++i)
        if (parameterName(i) == name)
            return i;
    return -1;
}

// ---- chunks and programs ---------------------------------------------------

std::vector<uint8_t> VstPlugin::getChunk(bool program) {
    // Copied because the plug-in owns the memory behind the view; an empty view gives an empty
    // vector.
    const ChunkView chunk = chunkView(program);
    return std::vector<uint8_t>(chunk.data, chunk.data + chunk.size);
}

// Index 1 asks for the current program, 0 for the whole bank. The view points into the plug-in's
// own memory, so it should be read before the next chunk request or close. No data or a size of 0
// or less gives an empty view.
ChunkView VstPlugin::chunkView(bool program) {
    void* data = nullptr;
    const auto size = dispatch(effGetChunk, program ? 1 : 0, 0, &data);
    if (size <= 0 || data == nullptr)
        return {};
    return {static_cast<const uint8_t*>(data), static_cast<std::size_t>(size)};
}

void VstPlugin::setChunk(const std::vector<uint8_t>& bytes, bool program) {
    // The plug-in gets a writable pointer, so it works on a copy. The copy is made outside timed()
    // and does not count towards the recorded time; an empty chunk goes in as a null pointer with
    // size 0.
    std::vector<uint8_t> copy(bytes);
    timed(TimedCall::Kind::setChunk, [&] {
        dispatch(effSetChunk, program ? 1 : 0, static_cast<intptr_t>(copy.size()), copy.empty() ? nullptr : copy.data());
    });
}

int32_t VstPlugin::currentProgram() { return static_cast<int32_t>(dispatch(effGetProgram)); }
void VstPlugin::setProgram(int32_t program) { dispatch(effSetProgram, 0, program); }
std::string VstPlugin::programName() { return dispatchString(effGetProgramName, 0, kVstMaxProgNameLen); }

// ---- host side -------------------------------------------------------------

TimeInfo VstPlugin::timeInfo() const {
    std::lock_guard lock(hostMutex);
    return time;
}

void VstPlugin::setTimeInfo(const TimeInfo& info) {
    std::lock_guard lock(hostMutex);
    time = info;
}

void VstPlugin::setTempo(double bpm) {
    std::lock_guard lock(hostMutex);
    time.tempo = bpm;
}

void VstPlugin::setPlaying(bool playing) {
    std::lock_guard lock(hostMutex);
    time.playing = playing;
}

void VstPlugin::advanceTime(int32_t numSamples) {
    std::lock_guard lock(hostMutex);
    const double sampleRate = rate.load();
    if (!time.playing || numSamples <= 0 || sampleRate <= 0.0)
        return;
    time.samplePosition += numSamples;
    // Counts quarter notes: 22050 samples at 44100 Hz are half a second, which at 120 bpm is 0.5 *
    // 120 / 60 = 1.
    time.ppqPosition += numSamples / sampleRate * time.tempo / 60.0;
}

// A copy taken under the lock, as with the other logs below, because the plug-in may add records
// from another thread while the caller reads.
std::vector<AutomationRecord> VstPlugin::automation() const {
    std::lock_guard lock(hostMutex);
    return automationLog;
}

void VstPlugin::clearAutomation() {
    std::lock_guard lock(hostMutex);
    automationLog.clear();
    // Tells a callback still under way that its index belongs to the cleared log. Otherwise its
    // return time could land in a newer record at the same index.
    ++automationCleared;
}

std::vector<MidiMessage> VstPlugin::midiOutput() const {
    std::lock_guard lock(hostMutex);
    return midiOut;
}

std::pair<int32_t, int32_t> VstPlugin::requestedWindowSize() const {
    std::lock_guard lock(hostMutex);
    return windowSize;
}

// Switches two logs at once: the plug-in's calls noted in answer() and the host's calls noted in
// timed(). Switching off keeps what was recorded.
void VstPlugin::logHostCalls(bool on) {
    std::lock_guard lock(hostMutex);
    loggingCalls = on;
}

std::vector<HostCallRecord> VstPlugin::hostCalls() const {
    std::lock_guard lock(hostMutex);
    return callLog;
}

std::vector<TimedCall> VstPlugin::timedCalls() const {
    std::lock_guard lock(hostMutex);
    return timedLog;
}

// Accepts fst's number or the real one. Returns how many calls of that kind came in while another
// was still being answered, and 0 for a kind that never overlapped.
int VstPlugin::overlappingCalls(int32_t opcode) const {
    std::lock_guard lock(hostMutex);
    const auto it = kindOverlaps.find(canonicalHostOpcode(opcode));
    return it != kindOverlaps.end() ? it->second : 0;
}

std::vector<int32_t> VstPlugin::unknownOpcodes() const {
    std::lock_guard lock(hostMutex);
    return unknown;
}

// Sends effEditIdle whether or not an editor is open, then empties the queue of the host's own X
// connection.
void VstPlugin::idle() {
    if (fx != nullptr)
        dispatch(effEditIdle);
    hostEvents();
}

void VstPlugin::hostEvents() {
    // Events for the host's own window are not used; keep its queue empty.
    if (auto* d = static_cast<Display*>(display))
        while (XPending(d) > 0) {
            XEvent event;
            XNextEvent(d, &event);
        }
}

// Counted for the whole process since prepareX11(), not per instance.
int VstPlugin::xErrorCount() { return xErrors.load(); }

std::string VstPlugin::lastXErrors() {
    const std::lock_guard lock(xErrorMutex);
    std::string text;
    for (const auto& e : recentXErrors)
        text += (text.empty() ? "" : "; ") + e;
    return text;
}

// These opcodes are sent back into the plug-in from inside each display update until another list
// is set; an empty list stops it.
void VstPlugin::setDisplayUpdateAnswer(std::vector<int32_t> opcodes) {
    std::lock_guard lock(hostMutex);
    displayUpdateAnswer = std::move(opcodes);
}

void VstPlugin::callInsideNextTimeRequest(std::function<void()> call) {
    std::lock_guard lock(hostMutex);
    insideTimeRequest = std::move(call);
}

void VstPlugin::setAutomateAnswer(std::function<void(int32_t, float)> call) {
    std::lock_guard lock(hostMutex);
    // The shared pointer lets answer() copy it under the lock and call it afterwards, and keeps
    // the function alive if it is replaced while it runs. An empty function is stored as null and
    // not called.
    automateAnswer = call ? std::make_shared<const std::function<void(int32_t, float)>>(std::move(call)) : nullptr;
}

void VstPlugin::callInsideNextDisplayUpdate(std::function<void()> call) {
    std::lock_guard lock(hostMutex);
    insideDisplayUpdate = std::move(call);
}

// Stays until replaced and runs at the start of each call that reaches answer(), on the plug-in's
// thread, with the opcode as it was sent. Version requests and calls for a closed effect do not
// get that far.
void VstPlugin::setCallbackHook(std::function<void(int32_t)> hook) {
    std::lock_guard lock(hostMutex);
    callbackHook = std::move(hook);
}

void VstPlugin::callInsideNextAutomate(std::function<void()> call) {
    std::lock_guard lock(hostMutex);
    insideAutomate = std::move(call);
}

void VstPlugin::callInsideNextVersionRequest(std::function<void()> call) {
    std::lock_guard lock(registryMutex);
    insideVersionRequest = std::move(call);
}

void VstPlugin::setIdleOnDisplayUpdate(bool on) {
    setDisplayUpdateAnswer(on ? std::vector<int32_t>{effEditIdle} : std::vector<int32_t>{});
}

// ---- bypass and tail ------------------------------------------------------

intptr_t VstPlugin::setBypass(bool bypassed) { return dispatch(op::setBypass, 0, bypassed ? 1 : 0); }
intptr_t VstPlugin::tailSize() { return dispatch(op::getTailSize); }

// ---- editor ----------------------------------------------------------------

std::pair<int32_t, int32_t> VstPlugin::editorRect() {
    // The plug-in points this at a rectangle of its own. If it leaves the pointer null the size is
    // 0 by 0, which openEditor() treats as not known.
    ERect* rect = nullptr;
    dispatch(effEditGetRect, 0, 0, &rect);
    if (rect == nullptr)
        return {0, 0};
    return {rect->right - rect->left, rect->bottom - rect->top};
}

bool VstPlugin::openEditor() {
    if (editorOpen)
        return true;
    if ((fx->flags & effFlagsHasEditor) == 0)
        return false;
    auto* d = XOpenDisplay(nullptr);
    if (d == nullptr)
        return false;
    // X refuses a window of width or height 0, so a plug-in that gives no size yet starts with at
    // least 1 by 1.
    const auto [width, height] = editorRect();
    const Window window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0,
                                              static_cast<unsigned>(std::max<int32_t>(width, 1)),
                                              static_cast<unsigned>(std::max<int32_t>(height, 1)), 0, 0, 0);
    XMapWindow(d, window);
    // The plug-in may use the window through its own connection, so the server must have created
    // it before the id is handed over.
    XSync(d, False);
    {
        // Stored before effEditOpen, so that a resize request made while opening already finds the
        // window. The lock ends before the dispatch, because answer() takes it for that request.
        const std::lock_guard lock(windowMutex);
        display = d;
        editorWindow = window;
    }
    // The window id itself travels in the pointer argument; it is not the address of one.
    editorOpen = dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(window)) != 0;
    if (!editorOpen) {
        destroyEditorWindow();
        return false;
    }
    // The editor's size is known for sure once it is open.
    const auto [openWidth, openHeight] = editorRect();
    if (openWidth > 0 && openHeight > 0)
        XResizeWindow(d, window, static_cast<unsigned>(openWidth), static_cast<unsigned>(openHeight));
    XSync(d, False);
    return true;
}

// Fits the first child of the host's window, which is the plug-in's, to the host window's size at
// its top left corner, then maps and raises it. Returns false when no editor is open in a window
// of the host's own or when the plug-in has put no child into it.
bool VstPlugin::placeEditorWindowAsJuceHostsDo() {
    auto* d = static_cast<Display*>(display);
    if (!editorOpen || d == nullptr)
        return false;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(d, editorWindow, &root, &parent, &children, &count) == 0)
        return false;
    const Window child = count > 0 ? children[0] : 0;
    // Xlib allocates the list, so it is freed before the early return below as well.
    if (children != nullptr)
        XFree(children);
    if (child == 0)
        return false;
    XWindowAttributes attributes{};
    XGetWindowAttributes(d, editorWindow, &attributes);
    XMoveResizeWindow(d, child, 0, 0, static_cast<unsigned>(attributes.width),
                      static_cast<unsigned>(attributes.height));
    XMapRaised(d, child);
    // The final True makes the server send Expose events, so the plug-in repaints even when its
    // size did not change.
    XClearArea(d, child, 0, 0, static_cast<unsigned>(attributes.width), static_cast<unsigned>(attributes.height),
               True);
    XFlush(d);
    return true;
}

// The plug-in is told first, while its parent window still exists; destroying that window takes
// the child windows with it. Does nothing when no editor is open.
void VstPlugin::closeEditor() {
    if (editorOpen)
        dispatch(effEditClose);
    editorOpen = false;
    destroyEditorWindow();
}

// Opens the editor in a window that belongs to the caller: it is not stored, so it is neither
// resized nor destroyed here. The size is asked for first and dropped, keeping the order of calls
// in openEditor(). A refused second opening leaves editorOpen true.
intptr_t VstPlugin::openEditorIn(unsigned long window) {
    editorRect();
    const auto answer = dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(window));
    editorOpen = editorOpen || answer != 0;
    return answer;
}

// Holds windowMutex to the end, so a resize request on another thread finds either a live
// connection or none. The null check makes a repeated call do nothing.
void VstPlugin::destroyEditorWindow() {
    const std::lock_guard lock(windowMutex);
    if (display == nullptr)
        return;
    auto* d = static_cast<Display*>(display);
    XDestroyWindow(d, editorWindow);
    XSync(d, False);
    XCloseDisplay(d);
    display = nullptr;
    editorWindow = 0;
}

// Takes the window away without sending effEditClose, so the plug-in is not told. As editorOpen is
// false afterwards, a later closeEditor() does not send it either.
void VstPlugin::abandonEditor() {
    editorOpen = false;
    destroyEditorWindow();
}

int VstPlugin::callsAfterClose() { return lateCalls.load(); }

unsigned long VstPlugin::destroyedWindowId() {
    prepareX11();
    // Held for the process: a connection closed would free its ids for the
    // next client, which might then name a live window with this one.
    static Display* const d = XOpenDisplay(nullptr);
    if (d == nullptr)
        return 0;
    const Window window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow(d, window);
    // Waits until the server has really dropped the window, so the id names nothing by the time
    // the caller gets it. Without a display the result is 0.
    XSync(d, False);
    return window;
}

// Runs on whichever thread the plug-in calls from, possibly on several at once. The two guard
// objects below finish when it returns, after the case has left its scope and dropped its locks,
// so hostMutex is free again when they take it.
intptr_t VstPlugin::answer(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    const auto entered = std::chrono::steady_clock::now();
    // The record of an edit call gets the time its callback returns (unless
    // the log was cleared meanwhile).
    struct ReturnTime {
        VstPlugin& host;
        // Stays larger than any log index unless record() runs, so other opcodes leave the log
        // alone when they return.
        std::size_t record = SIZE_MAX;
        std::uint64_t cleared = 0;
        ~ReturnTime() {
            std::lock_guard lock(host.hostMutex);
            if (record < host.automationLog.size() && cleared == host.automationCleared)
                host.automationLog[record].returned = std::chrono::steady_clock::now();
        }
    } returnTime{*this};
    // Under hostMutex.
    const auto record = [&](AutomationRecord::Kind kind, float recorded) {
        returnTime.record = automationLog.size();
        returnTime.cleared = automationCleared;
        // Both times start as the moment of entry; ReturnTime replaces the second one when the
        // callback returns.
        automationLog.push_back({kind, index, recorded, std::this_thread::get_id(), entered, entered});
    };
    // Calls of one kind in the host's hands at once.
    struct UnderWay {
        VstPlugin& host;
        // The canonical opcode, except that a canDo question about "sizeWindow" counts as
        // audioMasterSizeWindow, so the question and the request can overlap each other.
        int32_t kind;
        UnderWay(VstPlugin& host, int32_t kind) : host(host), kind(kind) {
            std::lock_guard lock(host.hostMutex);
            // The old value decides: the first call finds 0 and counts nothing, a second that
            // enters before it leaves finds 1 and is an overlap. Three at once make two.
            if (host.kindUnderWay[kind]++ > 0)
                ++host.kindOverlaps[kind];
        }
        ~UnderWay() {
            std::lock_guard lock(host.hostMutex);
            --host.kindUnderWay[kind];
        }
    } const underWay{*this, opcode == audioMasterCanDo && ptr != nullptr &&
                                    std::strcmp(static_cast<const char*>(ptr), "sizeWindow") == 0
                                ? int32_t{audioMasterSizeWindow}
                                : canonicalHostOpcode(opcode)};
    std::function<void(int32_t)> hook;
    {
        std::lock_guard lock(hostMutex);
        // Copied so that it can run without the lock; it may then use functions that take
        // hostMutex or set another hook.
        hook = callbackHook;
        if (loggingCalls)
            callLog.push_back({opcode, index, value,
                               opcode == audioMasterCanDo && ptr != nullptr ? static_cast<const char*>(ptr) : "",
                               std::this_thread::get_id(), std::chrono::steady_clock::now()});
    }
    if (hook)
        hook(opcode);
    switch (canonicalHostOpcode(opcode)) {
    case audioMasterAutomate: {
        std::function<void()> inside;
        {
            std::lock_guard lock(hostMutex);
            // Taken out before it runs, so an automate call that it causes does not start it
            // again.
            inside.swap(insideAutomate);
        }
        if (inside)
            inside();
        std::shared_ptr<const std::function<void(int32_t, float)>> call;
        {
            std::lock_guard lock(hostMutex);
            // Logged after the one-time call, so edits made inside that call stand before this one
            // in the log.
            record(AutomationRecord::Kind::value, opt);
            call = automateAnswer;
        }
        if (call != nullptr)
            (*call)(index, opt);
        return 0;
    }
    case audioMasterBeginEdit:
    case audioMasterEndEdit: {
        std::lock_guard lock(hostMutex);
        record(opcode == audioMasterBeginEdit ? AutomationRecord::Kind::begin : AutomationRecord::Kind::end, 0.0f);
        return 1;
    }
    case audioMasterCurrentId:
        return 0;
    case audioMasterWantMidi:
        wantMidi = true;
        return 1;
    case audioMasterGetTime: {
        std::function<void()> call;
        {
            std::lock_guard lock(hostMutex);
            call.swap(insideTimeRequest);
        }
        if (call)
            call();
        std::lock_guard lock(hostMutex);
        // The answer lives in this instance's buffer, and the next time request writes over it, so
        // the plug-in has to read it before asking again.
        auto* ti = reinterpret_cast<VstTimeInfo*>(timeStorage);
        std::memset(ti, 0, sizeof(VstTimeInfo));
        ti->samplePos = time.samplePosition;
        ti->sampleRate = rate.load();
        ti->nanoSeconds = static_cast<double>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count());
        ti->ppqPos = time.ppqPosition;
        ti->tempo = time.tempo;
        // Bar length in quarter notes: 6/8 gives 6 * 4 / 8 = 3, so at position 7.5 the bar began
        // at floor(2.5) * 3 = 6. A denominator of 0 counts as four quarters.
        const double beatsPerBar =
            time.timeSigDenominator > 0 ? time.timeSigNumerator * 4.0 / time.timeSigDenominator : 4.0;
        ti->barStartPos = beatsPerBar > 0.0 ? std::floor(time.ppqPosition / beatsPerBar) * beatsPerBar : 0.0;
        ti->timeSigNumerator = time.timeSigNumerator;
        ti->timeSigDenominator = time.timeSigDenominator;
        ti->flags = kVstNanosValid | kVstPpqPosValid | kVstTempoValid | kVstBarsValid | kVstTimeSigValid;
        if (time.playing)
            ti->flags |= kVstTransportPlaying;
        // Reported once: the first request after a start or stop gets the flag, then lastPlaying
        // matches again.
        if (time.playing != lastPlaying)
            ti->flags |= kVstTransportChanged;
        lastPlaying = time.playing;
        return reinterpret_cast<intptr_t>(ti);
    }
    case audioMasterProcessEvents: {
        const auto* events = static_cast<const VstEvents*>(ptr);
        if (events == nullptr)
            return 0;
        std::lock_guard lock(hostMutex);
        for (int i = 0; i < events->numEvents; ++i) {
            const VstEvent* e = events->events[i];
            // Only channel messages are kept; other event types such as system exclusive are
            // passed over, and the call still answers 1.
            if (e == nullptr || e->type != kVstMidiType)
                continue;
            const auto* m = reinterpret_cast<const VstMidiEvent*>(e);
            MidiMessage out;
            out.sampleOffset = m->deltaFrames;
            std::memcpy(out.bytes, m->midiData, 3);
            midiOut.push_back(out);
        }
        return 1;
    }
    case audioMasterTempoAt: {
        std::lock_guard lock(hostMutex);
        // The format wants the tempo times 10000, so 120 bpm is 1200000. The position asked about
        // is ignored, as the host has one tempo throughout.
        return static_cast<intptr_t>(time.tempo * 10000.0);
    }
    case audioMasterSizeWindow: {
        {
            std::lock_guard lock(hostMutex);
            // The wish is recorded even when sizesWindow is off and the request is refused below.
            // hostMutex is released before windowMutex is taken, so the two are not held together
            // here.
            windowSize = {index, static_cast<int32_t>(value)};
        }
        if (!sizesWindow.load())
            return 0;
        // The host's window takes the editor's size at once (JUCE's host
        // resizes it on the calling thread, under its message lock).
        const std::lock_guard lock(windowMutex);
        if (auto* d = static_cast<Display*>(display); d != nullptr && index > 0 && value > 0) {
            XResizeWindow(d, editorWindow, static_cast<unsigned>(index), static_cast<unsigned>(value));
            // Sends the request to the server now, since nothing else may use this connection for
            // a while.
            XFlush(d);
        }
        return 1;
    }
    case audioMasterGetSampleRate:
        return static_cast<intptr_t>(rate.load());
    case audioMasterGetBlockSize:
        return maxBlock;
    case audioMasterGetCurrentProcessLevel:
        return processLevel.load();
    case audioMasterGetVendorString:
        copyString(ptr, "Lyrant", 64);
        return 1;
    case audioMasterGetProductString:
        copyString(ptr, "Lyrant test host", 64);
        return 1;
    case audioMasterGetVendorVersion:
        return 1;
    case audioMasterCanDo: {
        if (ptr == nullptr)
            return 0;
        static const char* const supported[] = {"sendVstEvents", "sendVstMidiEvent", "sendVstTimeInfo",
                                                "receiveVstEvents", "receiveVstMidiEvent", "sizeWindow",
                                                "supplyIdle"};
        // The answer for "sizeWindow" follows sizesWindow, so it agrees with what the request
        // itself would return. Anything not in the list gets 0.
        for (const char* s : supported)
            if (std::strcmp(static_cast<const char*>(ptr), s) == 0)
                return std::strcmp(s, "sizeWindow") != 0 || sizesWindow.load() ? 1 : 0;
        return 0;
    }
    case op::idle:
        ++idles;
        return 0;
    case op::ioChanged:
        ++ioChanges;
        return 1;
    case op::updateDisplay: {
        std::vector<int32_t> answer;
        std::function<void()> inside;
        {
            std::lock_guard lock(hostMutex);
            // Copied, so the replies go out without the lock; the plug-in may call back while it
            // handles each of them.
            answer = displayUpdateAnswer;
            inside.swap(insideDisplayUpdate);
        }
        if (inside)
            inside();
        for (const int32_t call : answer) {
            // Gives opcodes that return data through a pointer, such as effGetChunk, somewhere to
            // write it; the result is dropped. The call goes to the effect passed in and not to
            // fx, which is not set yet during the entry point.
            void* slot = nullptr;
            if (effect != nullptr)
                effect->dispatcher(effect, call, 0, 0, &slot, 0.0f);
        }
        // Counted after the replies, so whoever waits for the count to rise finds them finished.
        ++updateDisplays;
        return 1;
    }
    case op::needIdle:
        return 1;
    case op::getInputLatency:
    case op::getOutputLatency:
        return 0;
    case op::getAutomationState:
        return 1;  // automation off
    case op::getLanguage:
        return 1;  // English
    case op::getDirectory:
        // Points into a member string, so it is good for as long as the instance lives.
        return reinterpret_cast<intptr_t>(directory.c_str());
    case op::vendorSpecific:
        return 0;
    default: {
        std::lock_guard lock(hostMutex);
        // Stored as sent, once per call, so a repeated opcode appears repeatedly.
        unknown.push_back(opcode);
        return 0;
    }
    }
}

}  // namespace lyrant::vsthost
