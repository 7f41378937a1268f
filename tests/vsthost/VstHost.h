// A small VST 2 host for tests: loads a plug-in .so, answers its host
// callback, feeds it MIDI and audio and reads back parameters and chunks.
//
// Plain C++ over the fst headers, no JUCE. One VstPlugin is one plug-in
// instance; several may live side by side (each has its own handle on the
// library; the loader counts them).
//
// Unloading: the library is closed right after its effClose, as Ardour does.
// Before the first load the host turns on Xlib threads and installs a
// tolerant X error handler, as Linux hosts that show plug-in editors do; the
// handler counts the errors (xErrorCount) so tests can check there are none.
//
// Threading: as real hosts, a test may call one VstPlugin from several
// threads: the audio thread (render, processBlock and the other processing
// calls, MIDI and input, which keep the host's per-block state and belong to
// that one thread) beside other threads that ask for or set chunks, programs,
// parameters and names (an autosave thread, the GUI), nothing held between
// them here; dispatch() and sendEventsNow() any thread may call at any time,
// as careless hosts do. Loading, setup (resume, suspend, sample rate, block
// size), the editor and destruction come from one thread while no other
// calls. The host callback may be called by the plug-in from any thread
// (JUCE's VST 2 wrapper on Linux has its own message thread); what it records
// is guarded by a mutex.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

struct _fstEffect;

namespace lyrant::vsthost {

// Loading failed: the file is missing, not a shared library, has no entry
// point, or the entry point gave no valid effect.
class VstLoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What audioMasterGetTime reports. The host advances the positions after each
// processed block while `playing` is set.
struct TimeInfo {
    double tempo = 120.0;
    double ppqPosition = 0.0;
    double samplePosition = 0.0;
    bool playing = false;
    int32_t timeSigNumerator = 4;
    int32_t timeSigDenominator = 4;
};

// audioMasterAutomate, BeginEdit and EndEdit as the plug-in sent them, in
// the order the host took them in (after the callback hook), with the thread
// that sent each and when the callback was entered (before the hook) and
// returned.
struct AutomationRecord {
    enum class Kind { value, begin, end };
    Kind kind = Kind::value;
    int32_t index = 0;
    float value = 0.0f;
    std::thread::id thread{};
    std::chrono::steady_clock::time_point entered{}, returned{};
};

// A call the plug-in made to the host: the opcode as sent, the question of a
// canDo, the thread that made it and when it came.
struct HostCallRecord {
    int32_t opcode = 0;
    int32_t index = 0;
    intptr_t value = 0;
    std::string canDo;
    std::thread::id thread;
    std::chrono::steady_clock::time_point time;
};

// One of the host's calls that a host waiting for the plug-in's sign times:
// a processing call (any of the three entries) or effSetChunk, with when the
// host made it and when it returned, stamped right around the call.
struct TimedCall {
    enum class Kind { block, setChunk };
    Kind kind = Kind::block;
    std::chrono::steady_clock::time_point began{}, returned{};
};

// A MIDI message to deliver at a sample offset counted from the start of the
// next render() (or processBlock()) call.
struct MidiMessage {
    int64_t sampleOffset = 0;
    uint8_t bytes[3] = {0, 0, 0};
};

// Audio by channel: channels[c][i].
using AudioChannels = std::vector<std::vector<float>>;
using AudioChannelsDouble = std::vector<std::vector<double>>;

// A chunk as the plug-in handed it (effGetChunk): its bytes are the plug-in's
// and stay valid, as the format asks, until the calling thread's next call.
struct ChunkView {
    const uint8_t* data = nullptr;
    std::size_t size = 0;
};

// A VstEvents list of MIDI events, built and owned by its caller (any thread),
// each at its sampleOffset; valid while the object lives.
class MidiEventList {
public:
    explicit MidiEventList(const std::vector<MidiMessage>& messages);
    void* events() { return storage.data(); }  // the VstEvents
    int32_t size() const { return count; }

private:
    std::vector<unsigned char> storage;
    int32_t count = 0;
};

class VstPlugin {
public:
    // Loads the library, calls its entry point, opens the effect, sets the
    // sample rate and block size and resumes it. Throws VstLoadError.
    static std::unique_ptr<VstPlugin> load(const std::string& path, double sampleRate = 44100.0,
                                           int32_t blockSize = 512);
    // Whether the library at `path` exports `symbol` (e.g. "VSTPluginMain",
    // "main"). Throws VstLoadError when the library does not load.
    static bool exportsSymbol(const std::string& path, const std::string& symbol);

    // Suspends, closes the effect (unless close() did) and unloads the library.
    ~VstPlugin();
    VstPlugin(const VstPlugin&) = delete;
    VstPlugin& operator=(const VstPlugin&) = delete;

    // ---- identity -------------------------------------------------------
    std::string effectName();
    std::string vendorString();
    std::string productString();
    int32_t vendorVersion();
    int32_t uniqueId() const;
    int32_t version() const;       // AEffect::version
    int32_t numInputs() const;
    int32_t numOutputs() const;
    int32_t numParameters() const;
    int32_t numPrograms() const;
    int64_t flags() const;          // effFlags* bits
    bool isSynth() const;
    bool hasProgramChunks() const;
    bool canReplacing() const;
    int32_t category();             // effGetPlugCategory
    int32_t vstVersion();           // effGetVstVersion
    int32_t canDo(const std::string& what);  // effCanDo: 1 yes, -1 no, 0 don't know

    // ---- setup ----------------------------------------------------------
    // Suspends around the change when resumed, as hosts do.
    void setSampleRate(double sampleRate);
    void setBlockSize(int32_t blockSize);  // sent as is, 0 and negative too
    void resume();
    void suspend();
    bool isResumed() const { return resumed; }
    double sampleRate() const { return rate; }
    int32_t blockSize() const { return maxBlock; }

    // ---- MIDI and audio -------------------------------------------------
    void sendMidi(int64_t sampleOffset, uint8_t status, uint8_t data1, uint8_t data2);
    void noteOn(int64_t sampleOffset, int note, int velocity, int channel = 0);
    void noteOff(int64_t sampleOffset, int note, int channel = 0);
    void controller(int64_t sampleOffset, int number, int value, int channel = 0);
    void programChange(int64_t sampleOffset, int program, int channel = 0);
    size_t pendingMidiCount() const { return pendingMidi.size(); }
    // effProcessEvents with the list at once, outside the block sequence
    // (any thread).
    void sendEventsNow(MidiEventList& list);

    // Input for the next render() calls, per input channel; samples past the
    // end are silence. Consumed as render() advances.
    void setInput(AudioChannels input);

    // Renders numSamples in blocks of `blockSize` (0: the set block size; the
    // last block may be shorter): events for each block through
    // effProcessEvents, then processReplacing. Returns the outputs.
    AudioChannels render(int64_t numSamples, int32_t blockSize = 0);
    // The same through processDoubleReplacing, the input converted to double.
    AudioChannelsDouble renderDouble(int64_t numSamples, int32_t blockSize = 0);

    // One block straight through: pending events that fall inside it, then
    // processReplacing with the given channel pointers (numInputs() and
    // numOutputs() of them).
    void processBlock(float* const* inputs, float* const* outputs, int32_t numSamples);
    // The same through the accumulating entry (AEffect::process): the plug-in
    // adds to the outputs. False, and nothing called, when it has none.
    bool processAccumulating(float* const* inputs, float* const* outputs, int32_t numSamples);
    // The same through processDoubleReplacing.
    void processDoubleBlock(double* const* inputs, double* const* outputs, int32_t numSamples);

    // ---- parameters -----------------------------------------------------
    float getParameter(int32_t index);
    void setParameter(int32_t index, float value);
    std::string parameterName(int32_t index);
    std::string parameterLabel(int32_t index);
    std::string parameterDisplay(int32_t index);
    int32_t findParameter(const std::string& name);  // -1 when absent

    // ---- chunks and programs --------------------------------------------
    // effGetChunk: the bank (whole state) or, with program set, the current
    // program. Copied out at once.
    std::vector<uint8_t> getChunk(bool program = false);
    // effGetChunk without the copy (empty when the plug-in gives none).
    ChunkView chunkView(bool program = false);
    // effSetChunk with a copy of the bytes that is freed when the call
    // returns (a plug-in must copy what it keeps).
    void setChunk(const std::vector<uint8_t>& bytes, bool program = false);
    int32_t currentProgram();
    void setProgram(int32_t program);
    std::string programName();

    // ---- host side: what the plug-in told us -----------------------------
    // Changes apply from the next block on.
    TimeInfo timeInfo() const;
    void setTimeInfo(const TimeInfo& info);
    void setTempo(double bpm);
    void setPlaying(bool playing);
    // audioMasterGetCurrentProcessLevel: 2 realtime (default), 4 offline.
    void setProcessLevel(int32_t level) { processLevel = level; }

    std::vector<AutomationRecord> automation() const;
    void clearAutomation();
    // Runs `call` inside every audioMasterAutomate, on the thread that sent
    // it, after recording it (empty: none): a host that looks at each report
    // as it comes, or that takes its time to answer.
    void setAutomateAnswer(std::function<void(int32_t index, float value)> call);
    std::vector<MidiMessage> midiOutput() const;  // audioMasterProcessEvents
    int updateDisplayCount() const { return updateDisplays.load(); }
    // Answers audioMasterUpdateDisplay by calling the plug-in back with these
    // opcodes on the thread that sent it (which may be the plug-in's own
    // message thread), each with a pointer to a null pointer (enough for
    // effEditGetRect and effGetChunk). updateDisplayCount() then counts an
    // update once the answer returned. MusE answers with effEditIdle:
    // setIdleOnDisplayUpdate(true).
    void setDisplayUpdateAnswer(std::vector<int32_t> opcodes);
    void setIdleOnDisplayUpdate(bool on);
    // Runs `call` once, inside the plug-in's next audioMasterGetTime (JUCE
    // asks from inside processReplacing): a host call that meets a running
    // block at a known point, as one from another thread may.
    void callInsideNextTimeRequest(std::function<void()> call);
    // Runs `call` once, inside the plug-in's next audioMasterUpdateDisplay, on
    // the thread that sent it and before the answer of setDisplayUpdateAnswer:
    // a host whose handler takes a lock of its own, which its idling thread
    // may hold.
    void callInsideNextDisplayUpdate(std::function<void()> call);
    // Runs `hook` at the start of every call the plug-in makes to this host
    // (the opcode as sent), on the thread that makes it, before the host
    // answers: a host whose callbacks take long on some threads, take a lock
    // of their own or end the calling thread. An empty hook ends it.
    void setCallbackHook(std::function<void(int32_t opcode)> hook);
    // Runs `call` once, inside the plug-in's next audioMasterAutomate (a value
    // reported), on the thread that sent it and before it is recorded.
    void callInsideNextAutomate(std::function<void()> call);
    // Runs `call` once, inside the next audioMasterVersion request of any
    // entry point (JUCE asks it while the instance is being made), on the
    // thread that loads.
    static void callInsideNextVersionRequest(std::function<void()> call);
    int ioChangedCount() const { return ioChanges.load(); }
    int idleCount() const { return idles.load(); }
    bool wantsMidi() const { return wantMidi.load(); }
    // The last audioMasterSizeWindow request, {0, 0} when none.
    std::pair<int32_t, int32_t> requestedWindowSize() const;
    // Whether the host sizes the editor's window (it does unless told): it
    // answers canDo "sizeWindow" 1 and resizes its window to each
    // audioMasterSizeWindow at once, on the thread that asks, as JUCE's host
    // does; else it answers 0, and a SizeWindow that comes all the same is
    // recorded, answered 0 and changes nothing.
    void setSizesWindow(bool on) { sizesWindow = on; }
    // Every call the plug-in makes to this host while on (off at first), in
    // the order they came, and this host's processing and effSetChunk calls
    // with their times.
    void logHostCalls(bool on);
    std::vector<HostCallRecord> hostCalls() const;
    std::vector<TimedCall> timedCalls() const;
    // How many calls of a kind came while another of that kind was in this
    // host's hands (on any thread, from inside it too): the opcode as sent or
    // by its real number; canDo "sizeWindow" counts as audioMasterSizeWindow
    // (the question the plug-in asks with it). Counted from the load on.
    int overlappingCalls(int32_t opcode) const;
    // Opcodes the plug-in sent that this host does not know, in order.
    std::vector<int32_t> unknownOpcodes() const;

    // Lets a JUCE plug-in run its pending messages on this thread
    // (effEditIdle), as a host's idle timer would, then reads the host's own
    // X events (hostEvents).
    void idle();
    // The host's own X event loop, one turn: the events for its window are
    // read and dropped. No call reaches the plug-in: a host that never idles
    // its editors runs only this.
    void hostEvents();

    // ---- bypass and tail (real opcode numbers, 44 and 52) -----------------
    intptr_t setBypass(bool bypassed);  // effSetBypass: the plug-in's answer
    intptr_t tailSize();                // effGetTailSize: samples

    // ---- editor ----------------------------------------------------------
    // Opens the editor as Linux hosts do: effEditGetRect, an X window of that
    // size, effEditOpen with the window's id (then resized to the editor's
    // rectangle). False without a display or an editor, or when effEditOpen
    // answers 0. The destructor closes an open editor before effClose. Needs
    // a display (xvfb-run in tests).
    bool openEditor();
    // After openEditor(), what JUCE's VST 2 host does with the editor's
    // window on Linux: it finds the plug-in's window inside its own, moves
    // and sizes it to fill it, maps and raises it, and clears it with
    // exposures (its paint). False when the plug-in made no window there.
    bool placeEditorWindowAsJuceHostsDo();
    // effEditClose when the editor is open, then the host's window goes when
    // it is still there.
    void closeEditor();
    bool isEditorOpen() const { return editorOpen; }
    // The host's X window that holds the editor (a top-level window of the
    // host's own connection); 0 while no editor is open.
    unsigned long editorHostWindow() const { return editorOpen ? editorWindow : 0; }
    // effEditGetRect as {width, height}; {0, 0} when the plug-in gives none.
    std::pair<int32_t, int32_t> editorRect();

    // A careless host's editor calls. openEditorIn: effEditGetRect, then
    // effEditOpen with `window` as given (0, an id no window has, a window
    // already destroyed); the plug-in's answer (the editor counts as open
    // when it is not 0, with no window of this host's). destroyEditorWindow:
    // the host tears its window down with the editor open; closeEditor()
    // then sends effEditClose only. abandonEditor: the host forgets the
    // editor (its window goes too) and sends no effEditClose, so that the
    // destructor's effClose meets it open.
    intptr_t openEditorIn(unsigned long window);
    void destroyEditorWindow();
    void abandonEditor();
    // The id of a window this host made and destroyed again.
    static unsigned long destroyedWindowId();

    // Calls the plug-in made, in this process, naming an instance after its
    // effClose had returned (a host would use freed state there); each is
    // answered 0.
    static int callsAfterClose();

    // X errors the host's handler saw in this process, on any connection,
    // and the last few of them ("BadWindow from request 7").
    static int xErrorCount();
    static std::string lastXErrors();

    // effClose at once, from any thread, as a host that closes an instance
    // while its audio thread may still be inside a block: no suspend first.
    // The destructor then only unloads the library. No call but the raw
    // processing entries (saved from effect() before) may follow.
    intptr_t close();
    // After close(): the library goes now (as Ardour unloads it right after
    // effClose) while this object stays, as the host's side of a callback
    // still under way on a thread of the plug-in's. The destructor then
    // unloads nothing.
    void unload();

    // Raw access for what the helpers above do not cover.
    _fstEffect* effect() const { return fx; }
    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f);
    const std::string& path() const { return libraryPath; }

private:
    friend struct HostCallbackAccess;
    VstPlugin() = default;
    intptr_t answer(_fstEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
    std::string dispatchString(int32_t opcode, int32_t index, size_t capacity);
    void deliverEvents(int32_t numSamples);
    template <typename Sample> std::vector<std::vector<Sample>> renderAs(int64_t numSamples, int32_t blockSize);
    void advanceTime(int32_t numSamples);
    // Makes `call` (a processing call or effSetChunk), timed while calls are logged.
    template <typename Call> void timed(TimedCall::Kind kind, Call&& call);

    std::string libraryPath;
    void* library = nullptr;
    _fstEffect* fx = nullptr;
    // Also read by the callback, from any thread.
    std::atomic<double> rate{44100.0};
    std::atomic<int32_t> maxBlock{512};
    bool resumed = false;
    std::atomic<int32_t> processLevel{2};

    std::vector<MidiMessage> pendingMidi;   // sorted by offset on delivery
    std::vector<uint8_t> eventStorage;      // the VstEvents of the current block
    AudioChannels input;
    int64_t inputPosition = 0;

    mutable std::mutex hostMutex;           // guards what the callback records
    TimeInfo time;
    alignas(double) unsigned char timeStorage[128];  // the VstTimeInfo handed out
    bool lastPlaying = false;
    std::vector<AutomationRecord> automationLog;
    std::uint64_t automationCleared = 0;    // clearAutomation() calls so far
    std::vector<MidiMessage> midiOut;
    std::vector<int32_t> unknown;
    std::pair<int32_t, int32_t> windowSize{0, 0};
    std::string directory;
    std::atomic<int> updateDisplays{0}, ioChanges{0}, idles{0};
    std::atomic<bool> wantMidi{false};
    std::atomic<bool> sizesWindow{true};
    bool loggingCalls = false;              // guarded by hostMutex
    std::vector<HostCallRecord> callLog;    // guarded by hostMutex
    std::vector<TimedCall> timedLog;        // guarded by hostMutex
    std::vector<int32_t> displayUpdateAnswer;  // guarded by hostMutex
    std::function<void()> insideTimeRequest;   // guarded by hostMutex
    std::function<void()> insideDisplayUpdate; // guarded by hostMutex
    std::shared_ptr<const std::function<void(int32_t, float)>> automateAnswer;  // guarded by hostMutex
    std::function<void(int32_t)> callbackHook; // guarded by hostMutex
    std::function<void()> insideAutomate;      // guarded by hostMutex
    std::map<int32_t, int> kindUnderWay, kindOverlaps;  // guarded by hostMutex

    // Changed on the host's editor thread under windowMutex, which a
    // SizeWindow from another thread takes too.
    std::mutex windowMutex;
    void* display = nullptr;          // the host's X connection while its editor window lives
    unsigned long editorWindow = 0;   // that window
    bool editorOpen = false;          // effEditOpen succeeded, no effEditClose yet
    std::atomic<bool> closed{false};  // close() sent effClose
};

}  // namespace lyrant::vsthost
