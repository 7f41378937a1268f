/*
 * Offers JACK clients as JUCE audio devices, with libjack loaded at run time so that the program
 * also starts where JACK is not installed. Scanning, opening, activating, deactivating and closing
 * go through callServer, which runs each on its own thread and gives up after a deadline, so a
 * hung server cannot freeze the message thread there. Whatever such a call touches is held by
 * shared_ptr, because the call may return long after the device has gone. On the audio side
 * libjack's process thread reads the callback and the channel masks from atomics in Client, while
 * the message thread swaps them and waits for a running cycle to end. Connection changes and a
 * server shutdown arrive on libjack's threads and are passed to the message thread as an async
 * update. ServerWatch polls on a thread of its own until the wanted clients are there, then calls
 * back once.
 */
#include "standalone/JackDevice.h"

#include <jack/jack.h>
#include <jack/transport.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace jackdevice {

// The libjack functions used here, under their names without the jack_ prefix. An instance that
// load() returns has every pointer set, so callers use them without a null check.
struct Library {
    jack_client_t* (*client_open)(const char*, jack_options_t, jack_status_t*, ...) = nullptr;
    int (*client_close)(jack_client_t*) = nullptr;
    int (*activate)(jack_client_t*) = nullptr;
    int (*deactivate)(jack_client_t*) = nullptr;
    jack_nframes_t (*get_buffer_size)(jack_client_t*) = nullptr;
    jack_nframes_t (*get_sample_rate)(jack_client_t*) = nullptr;
    void (*on_shutdown)(jack_client_t*, JackShutdownCallback, void*) = nullptr;
    void* (*port_get_buffer)(jack_port_t*, jack_nframes_t) = nullptr;
    jack_port_t* (*port_register)(jack_client_t*, const char*, const char*, unsigned long, unsigned long) = nullptr;
    int (*set_process_callback)(jack_client_t*, JackProcessCallback, void*) = nullptr;
    int (*set_port_connect_callback)(jack_client_t*, JackPortConnectCallback, void*) = nullptr;
    int (*set_xrun_callback)(jack_client_t*, JackXRunCallback, void*) = nullptr;
    const char** (*get_ports)(jack_client_t*, const char*, const char*, unsigned long) = nullptr;
    int (*connect)(jack_client_t*, const char*, const char*) = nullptr;
    const char* (*port_name)(const jack_port_t*) = nullptr;
    int (*port_connected)(const jack_port_t*) = nullptr;
    void (*free)(void*) = nullptr;
    void (*set_error_function)(void (*)(const char*)) = nullptr;
    void (*set_info_function)(void (*)(const char*)) = nullptr;
    jack_transport_state_t (*transport_query)(const jack_client_t*, jack_position_t*) = nullptr;
};

namespace {

// Looks one symbol up and casts it to the type of the pointer it fills, so the declaration in
// Library is the single place that states the signature. A wrong type there would compile and fail
// at the call.
template <typename F>
bool resolve(void* handle, F& fn, const char* name) {
    fn = reinterpret_cast<F>(::dlsym(handle, name));
    return fn != nullptr;
}

void quietMessage(const char*) {}

// All or nothing: null when libjack is not installed or lacks even one of the symbols. On success
// the handle is deliberately left open, as the pointers lead into the loaded library.
std::unique_ptr<Library> load() {
    void* handle = ::dlopen("libjack.so.0", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return nullptr;
    auto lib = std::make_unique<Library>();
    // The chain stops at the first missing symbol; the pointers after it stay null, which does no
    // harm because the whole table is then dropped.
    const bool ok = resolve(handle, lib->client_open, "jack_client_open")
                    && resolve(handle, lib->client_close, "jack_client_close")
                    && resolve(handle, lib->activate, "jack_activate")
                    && resolve(handle, lib->deactivate, "jack_deactivate")
                    && resolve(handle, lib->get_buffer_size, "jack_get_buffer_size")
                    && resolve(handle, lib->get_sample_rate, "jack_get_sample_rate")
                    && resolve(handle, lib->on_shutdown, "jack_on_shutdown")
                    && resolve(handle, lib->port_get_buffer, "jack_port_get_buffer")
                    && resolve(handle, lib->port_register, "jack_port_register")
                    && resolve(handle, lib->set_process_callback, "jack_set_process_callback")
                    && resolve(handle, lib->set_port_connect_callback, "jack_set_port_connect_callback")
                    && resolve(handle, lib->set_xrun_callback, "jack_set_xrun_callback")
                    && resolve(handle, lib->get_ports, "jack_get_ports")
                    && resolve(handle, lib->connect, "jack_connect")
                    && resolve(handle, lib->port_name, "jack_port_name")
                    && resolve(handle, lib->port_connected, "jack_port_connected")
                    && resolve(handle, lib->free, "jack_free")
                    && resolve(handle, lib->set_error_function, "jack_set_error_function")
                    && resolve(handle, lib->set_info_function, "jack_set_info_function")
                    && resolve(handle, lib->transport_query, "jack_transport_query");
    if (!ok) {
        ::dlclose(handle);
        return nullptr;
    }
    // Without a server every client attempt prints to stderr; the device
    // type reports what matters.
    lib->set_error_function(quietMessage);
    lib->set_info_function(quietMessage);
    return lib;
}

// ---- calls that wait for the server

std::atomic<ServerState> lastState{ServerState::unknown};

void setState(ServerState state) { lastState.store(state); }

// Calls past their deadline that have not returned yet, and the releases of
// calls refused meanwhile, run once the last of them returns.
std::mutex waitingLock;
// Guarded by waitingLock. It can exceed 1: two threads may both have passed the check in
// callServer before either of their calls ran out of time.
int abandonedCalls = 0;
std::vector<std::function<void()>> releasesAfterwards;

// Shared by the waiting caller and the thread that makes the call, so it lives until the later of
// the two has finished. The lock guards done and abandoned: whichever side takes it first decides
// whether the call counts as returned in time or as abandoned.
struct PendingCall {
    std::mutex lock;
    std::condition_variable returned;
    bool done = false;
    bool abandoned = false;
    // Their captures keep the client and the result objects alive for as long as the call may
    // still use them.
    std::function<void()> call, release;
};

// Runs call on a thread of its own and waits for it up to the deadline;
// true when it returned in time. Otherwise release (what must happen to the
// client when the call is not made, or not in time: closing it) runs on that
// thread once the call returns. While an abandoned call has not returned,
// every call is refused at once (it may hold libjack's locks, and the server
// would keep a new one too); a refused call's release runs once the last
// abandoned call has returned.
bool callServer(std::function<void()> call, std::function<void()> release = {}) {
    {
        // Held for the check alone: the calls themselves run without it, so several threads can
        // wait for the server at the same time.
        const std::lock_guard<std::mutex> l(waitingLock);
        if (abandonedCalls > 0) {
            if (release != nullptr)
                releasesAfterwards.push_back(std::move(release));
            setState(ServerState::notAnswering);
            return false;
        }
    }
    auto pending = std::make_shared<PendingCall>();
    pending->call = std::move(call);
    pending->release = release;
    try {
        std::thread([pending] {
            pending->call();
            bool abandoned = false;
            {
                // Setting done and reading abandoned under one lock leaves no gap: either the
                // caller finds done set and returns true, or this thread finds abandoned set and
                // does the cleaning up. Both or neither cannot happen.
                const std::lock_guard<std::mutex> l(pending->lock);
                pending->done = true;
                abandoned = pending->abandoned;
            }
            pending->returned.notify_all();
            if (!abandoned)
                return;
            // Runs before the count goes down, so new calls are still refused while this client is
            // being closed.
            if (pending->release != nullptr)
                pending->release();
            std::vector<std::function<void()>> releases;
            {
                const std::lock_guard<std::mutex> l(waitingLock);
                // With two abandoned calls the first to return takes the count from 2 to 1 and
                // leaves the queue alone; the second takes it to 0 and runs all queued releases.
                // They are swapped out so that they run without waitingLock, since closing a
                // client can itself block and callers need that lock even to be refused.
                if (--abandonedCalls == 0)
                    releases.swap(releasesAfterwards);
            }
            for (auto& r : releases)
                r();
        }).detach();
    } catch (const std::system_error&) {
        return false; // no thread to wait on: the call is not made (its client is left open)
    }
    std::unique_lock<std::mutex> l(pending->lock);
    // The predicate covers a call that finished before the wait began as well as a spurious
    // wake-up. On true the worker has finished call(), and taking the lock makes everything it
    // wrote visible to the caller.
    if (pending->returned.wait_for(l, std::chrono::milliseconds(serverDeadlineMs), [&] { return pending->done; }))
        return true;
    // The pending lock is still held while the count goes up. The worker therefore cannot see
    // abandoned and count down before this side has counted up. The worker never holds both locks
    // at once, so this nesting cannot deadlock.
    pending->abandoned = true;
    {
        const std::lock_guard<std::mutex> w(waitingLock);
        ++abandonedCalls;
    }
    setState(ServerState::notAnswering);
    return false;
}

// The ports of one direction as "client:port" names.
struct PortList {
    // A null client gives an empty list, and so does a null result from libjack when no port
    // matches; forEach and the destructor handle both.
    PortList(const Library& lib, jack_client_t* client, bool jackInputs) : lib(lib) {
        if (client != nullptr)
            ports = lib.get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                                  jackInputs ? JackPortIsInput : JackPortIsOutput);
    }
    // The array belongs to libjack's allocator, so it goes back through jack_free and not through
    // the program's own free.
    ~PortList() {
        if (ports != nullptr)
            lib.free(ports);
    }
    // Splits at the first colon, so a port name may contain more of them: "synth:out:left" gives
    // client "synth" and port "out:left". The raw pointer passed along is valid only while this
    // list exists.
    template <typename Fn>
    void forEach(Fn&& fn) const {
        for (int i = 0; ports != nullptr && ports[i] != nullptr; ++i) {
            const juce::String name = juce::CharPointer_UTF8(ports[i]);
            fn(ports[i], name.upToFirstOccurrenceOf(":", false, false),
               name.fromFirstOccurrenceOf(":", false, false));
        }
    }
    const Library& lib;
    const char** ports = nullptr;
    JUCE_DECLARE_NON_COPYABLE(PortList)
};

// The port names of one client, seen through another client.
juce::StringArray portsOf(const Library& lib, jack_client_t* client, const juce::String& ofClient, bool jackInputs) {
    // The client name must match exactly. The order is the server's, and open() relies on it when
    // it pairs these ports with our own by index.
    juce::StringArray names;
    PortList(lib, client, jackInputs).forEach([&](const char*, const juce::String& c, const juce::String& port) {
        if (c == ofClient)
            names.add(port);
    });
    return names;
}

// The other clients that have audio ports, found through a client of our
// own opened for the purpose (the call waits for the server).
struct Listing {
    // Tells "no server" (false) from a server that has no other clients (true with empty lists).
    bool opened = false;
    juce::StringArray withOutputs, withInputs;
};

// Runs on callServer's thread. The caller may look at the result only when that call returned in
// time, since this may still be writing to it otherwise.
void listClients(const Library& lib, const juce::String& clientName, Listing& into) {
    jack_status_t status{};
    // JackNoStartServer makes the open fail when no server runs, instead of launching one just
    // because devices are being listed.
    auto* probe = lib.client_open((clientName + "-scan").toRawUTF8(), JackNoStartServer, &status);
    if (probe == nullptr)
        return;
    into.opened = true;
    PortList(lib, probe, false).forEach([&](const char*, const juce::String& c, const juce::String&) {
        // Leaves out the probe and the device's own client, also when the server has made the name
        // unique with a suffix: for "Synth" it skips "Synth-scan" and "Synth-01". A client with
        // many ports is listed once.
        if (!c.startsWith(clientName))
            into.withOutputs.addIfNotAlreadyThere(c);
    });
    PortList(lib, probe, true).forEach([&](const char*, const juce::String& c, const juce::String&) {
        if (!c.startsWith(clientName))
            into.withInputs.addIfNotAlreadyThere(c);
    });
    // The port lists above were temporaries and are already freed, so nothing still uses the probe
    // when it closes.
    lib.client_close(probe);
}

constexpr int maxChannels = 64; // the active masks are 64-bit words

// One JACK client and everything libjack's threads reach through it. The
// device shares it with any call still waiting for the server, so that it
// outlives both: a callback that comes late never finds it gone.
struct Client {
    explicit Client(const Library& l) : lib(l) {}

    const Library& lib;
    // Null until the server has accepted the client, and again after closeClient.
    jack_client_t* handle = nullptr;
    // Filled before the client is activated and not changed afterwards, which is why the process
    // thread may read them without a lock. The index is the channel number and the bit in the
    // active masks.
    juce::Array<jack_port_t*> inputPorts, outputPorts;
    std::atomic<juce::AudioIODeviceCallback*> callback{nullptr};
    // Forms a handshake with callback: process() sets this and then loads the callback, while
    // stop() swaps the callback and then reads this. With the default sequentially consistent
    // order, either the cycle sees the new callback or stop() sees the cycle and waits. Weaker
    // orders would break that.
    std::atomic<bool> inProcess{false};
    std::atomic<bool> serverGone{false};
    std::atomic<int> xruns{0};
    // Bit i set means port i is handed to the callback; the others are left out of its channel
    // arrays.
    std::atomic<uint64_t> activeInputs{0}, activeOutputs{0};
    // Rebuilt in each cycle by the process thread, with the active channels packed to the front.
    float* inChans[maxChannels] = {};
    float* outChans[maxChannels] = {};

    // Written by the process thread before it calls the callback.
    bool transportValid = false;
    // Plain fields without atomics, because they are written and read on the same thread: the
    // callback asks for them during the cycle that filled them.
    double transportTempo = 120.0;
    double transportPosition = 0.0;
    bool transportPlaying = false;

    // Told on the message thread about connections and a shutdown; null once
    // the device has let the client go.
    void setOwner(juce::AsyncUpdater* newOwner) {
        // Once setOwner(nullptr) returns, no libjack thread is still inside tellOwner with the old
        // device, so the device may be destroyed.
        const std::lock_guard<std::mutex> l(ownerLock);
        owner = newOwner;
    }
    void tellOwner() {
        const std::lock_guard<std::mutex> l(ownerLock);
        if (owner != nullptr)
            owner->triggerAsyncUpdate();
    }

    void readTransport() {
        jack_position_t pos{};
        const auto state = lib.transport_query(handle, &pos);
        // Uses the position only when the server supplies bar, beat and tick together with a
        // plausible tempo; otherwise the transport counts as absent for this cycle.
        if ((pos.valid & JackPositionBBT) != 0 && pos.beats_per_minute > 1.0) {
            const double tpb = pos.ticks_per_beat;
            transportValid = true;
            transportTempo = pos.beats_per_minute;
            // Anything but stopped counts as playing, including the state in which JACK is still
            // waiting for slow clients to start.
            transportPlaying = state != JackTransportStopped;
            // Guards the division below; without a tick resolution the last position stays.
            if (tpb > 0.0) {
                const auto barTicks = static_cast<int64_t>((pos.bar - 1) * tpb * 4.0);
                const auto beatTicks = static_cast<int64_t>((pos.beat - 1) * tpb);
                transportPosition = static_cast<double>(barTicks + beatTicks + pos.tick) / tpb;
            }
        } else {
            transportValid = false;
            transportTempo = 0.0;
            transportPlaying = false;
        }
    }

    // Runs on JACK's realtime thread, so nothing here may lock, allocate or wait. The transport is
    // read first because the callback may ask for it.
    void process(jack_nframes_t numFrames) {
        inProcess.store(true);
        readTransport();
        const auto inMask = activeInputs.load(std::memory_order_relaxed);
        const auto outMask = activeOutputs.load(std::memory_order_relaxed);
        int numIns = 0, numOuts = 0;
        // Packs the active ports: with mask binary 101 and three ports, inChans[0] is port 0,
        // inChans[1] is port 2 and numIns is 2. A port without a buffer is skipped, so a null
        // pointer does not reach the callback.
        for (int i = 0; i < inputPorts.size(); ++i)
            if ((inMask >> i) & 1u)
                if (auto* b = static_cast<float*>(lib.port_get_buffer(inputPorts.getUnchecked(i), numFrames)))
                    inChans[numIns++] = b;
        for (int i = 0; i < outputPorts.size(); ++i)
            if ((outMask >> i) & 1u)
                if (auto* b = static_cast<float*>(lib.port_get_buffer(outputPorts.getUnchecked(i), numFrames)))
                    outChans[numOuts++] = b;
        // Loaded once, so that the null check and the call use the same pointer even if the
        // message thread swaps it in between.
        auto* cb = callback.load();
        if (cb != nullptr && numIns + numOuts > 0) {
            cb->audioDeviceIOCallbackWithContext(inChans, numIns, outChans, numOuts, static_cast<int>(numFrames),
                                                 {});
        } else {
            // JACK does not clear output buffers itself, so without this the listeners would hear
            // leftover memory while no callback is set.
            for (int i = 0; i < numOuts; ++i)
                juce::FloatVectorOperations::clear(outChans[i], static_cast<int>(numFrames));
        }
        inProcess.store(false);
    }

    // A null arg makes the callback do nothing, which is what close() installs. Returning 0 tells
    // JACK that the cycle went well; any other value would count as an error.
    static int processCallback(jack_nframes_t numFrames, void* arg) {
        if (arg != nullptr)
            static_cast<Client*>(arg)->process(numFrames);
        return 0;
    }
    static int xrunCallback(void* arg) {
        if (arg != nullptr)
            static_cast<Client*>(arg)->xruns.fetch_add(1, std::memory_order_relaxed);
        return 0;
    }
    // Comes on a libjack thread, where calling back into the server could deadlock; it therefore
    // just asks for an update on the message thread.
    static void portConnectCallback(jack_port_id_t, jack_port_id_t, int, void* arg) {
        if (arg != nullptr)
            static_cast<Client*>(arg)->tellOwner();
    }
    static void shutdownCallback(void* arg) {
        // The server went away: the client handle is dead. The message
        // thread stops the callback.
        if (arg != nullptr) {
            auto* c = static_cast<Client*>(arg);
            c->serverGone.store(true);
            c->tellOwner();
        }
    }

    // JACK accepts these while the client is inactive, so open() calls this before activating and
    // close() after deactivating. The raw pointer stays valid because the client is closed, or its
    // callbacks are cleared, before it is freed.
    void setCallbacks(void* arg) {
        lib.set_process_callback(handle, processCallback, arg);
        lib.set_port_connect_callback(handle, portConnectCallback, arg);
        lib.set_xrun_callback(handle, xrunCallback, arg);
        lib.on_shutdown(handle, shutdownCallback, arg);
    }

    // An atomic that fell back to a hidden lock could block the process thread when it loads the
    // masks.
    static_assert(std::atomic<uint64_t>::is_always_lock_free);

private:
    std::mutex ownerLock;
    juce::AsyncUpdater* owner = nullptr;
};

// Closes a client once (the call waits for the server).
void closeClient(Client& c) {
    // Clearing the handle makes a second call do nothing, which letGo() needs: it passes this
    // function both as the call and as its release.
    if (c.handle != nullptr)
        c.lib.client_close(c.handle);
    c.handle = nullptr;
}

const char* const notAnswering = "The JACK server does not answer";

// A null client means there is no usable connection, and the getters then return empty or zero
// values while lastError says why. The methods belong to the message thread, except the
// DeviceTransport ones, which read what the current cycle has stored.
class JackDevice : public juce::AudioIODevice, public DeviceTransport, private juce::AsyncUpdater {
public:
    JackDevice(const Library& lib, const juce::String& clientName, const juce::String& inName,
               const juce::String& outName, std::function<void()> channelsChanged)
        : juce::AudioIODevice(outName.isEmpty() ? inName : outName, "JACK"),
          inputName(inName), outputName(outName), notifyChannelsChanged(std::move(channelsChanged)) {
        // Kept in a local until the server has answered. After a timeout the worker may still be
        // filling it, so the device drops its share and leaves the closing to the release.
        auto c = std::make_shared<Client>(lib);
        const bool answered = callServer(
            [c, clientName, inName, outName] {
                jack_status_t status{};
                c->handle = c->lib.client_open(clientName.toRawUTF8(), JackNoStartServer, &status);
                // This still counts as an answer: callServer returns true, and the null handle
                // tells the constructor that no server accepted the client.
                if (c->handle == nullptr)
                    return;
                // Our outputs feed the other client's inputs, and the other way round.
                const auto ins = portsOf(c->lib, c->handle, inName, false);
                // Registers one port of ours for each port of the other client, named in_1, in_2
                // and so on, up to the width of the masks.
                for (int i = 0; i < ins.size() && i < maxChannels; ++i)
                    c->inputPorts.add(c->lib.port_register(c->handle, ("in_" + juce::String(i + 1)).toRawUTF8(),
                                                           JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0));
                const auto outs = portsOf(c->lib, c->handle, outName, true);
                for (int i = 0; i < outs.size() && i < maxChannels; ++i)
                    c->outputPorts.add(c->lib.port_register(c->handle, ("out_" + juce::String(i + 1)).toRawUTF8(),
                                                            JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0));
            },
            [c] { closeClient(*c); });
        if (!answered) {
            lastError = notAnswering;
            return;
        }
        if (c->handle == nullptr) {
            setState(ServerState::absent);
            lastError = "No JACK server is running";
            return;
        }
        setState(ServerState::running);
        client = std::move(c);
        client->setOwner(this);
    }

    ~JackDevice() override {
        // The order matters: close() stops the callback and deactivates, letGo() detaches this
        // device from libjack's threads and closes the client, and only then can no new update be
        // triggered, so that cancelling the pending one is final.
        close();
        letGo({});
        cancelPendingUpdate();
    }

    // Channel names are those of the other client's ports, looked up at each call. Our outputs
    // lead to its inputs, hence the opposite direction.
    juce::StringArray getOutputChannelNames() override {
        return client != nullptr ? portsOf(client->lib, client->handle, outputName, true) : juce::StringArray();
    }
    juce::StringArray getInputChannelNames() override {
        return client != nullptr ? portsOf(client->lib, client->handle, inputName, false) : juce::StringArray();
    }

    // The server fixes the rate and the buffer size for all its clients, so one value is offered
    // for each and open() ignores the ones it is given.
    juce::Array<double> getAvailableSampleRates() override {
        juce::Array<double> rates;
        if (client != nullptr)
            rates.add(client->lib.get_sample_rate(client->handle));
        return rates;
    }
    juce::Array<int> getAvailableBufferSizes() override {
        juce::Array<int> sizes;
        if (client != nullptr)
            sizes.add(static_cast<int>(client->lib.get_buffer_size(client->handle)));
        return sizes;
    }
    int getDefaultBufferSize() override { return getCurrentBufferSizeSamples(); }
    int getCurrentBufferSizeSamples() override {
        return client != nullptr ? static_cast<int>(client->lib.get_buffer_size(client->handle)) : 0;
    }
    double getCurrentSampleRate() override {
        return client != nullptr ? client->lib.get_sample_rate(client->handle) : 0.0;
    }
    int getCurrentBitDepth() override { return 32; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }
    int getXRunCount() const noexcept override {
        return client != nullptr ? client->xruns.load(std::memory_order_relaxed) : 0;
    }

    juce::String open(const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels, double,
                      int) override {
        // Makes reopening possible: the callbacks below can be set because the client is inactive
        // again. It can also lose the client when the server does not answer, so the null check
        // comes afterwards.
        close();
        if (client == nullptr) {
            if (lastError.isEmpty())
                lastError = "No JACK server is running";
            return lastError;
        }
        lastError.clear();
        client->setCallbacks(client.get());

        // A connection the server accepted counts as active at once: the
        // server's graph (which jack_port_connected reads) follows a cycle
        // later, and the port-connect callback refines it from then on.
        struct Activation {
            // Shared with the worker so that a late call writes into memory that still exists. The
            // device reads it only after an answer in time.
            bool active = false;
            uint64_t connectedIns = 0, connectedOuts = 0;
        };
        auto result = std::make_shared<Activation>();
        auto c = client;
        const bool answered = callServer(
            [c, result, inName = inputName, outName = outputName, inputChannels, outputChannels] {
                // A refusal leaves active false, which open() reports separately from a server
                // that does not answer.
                if (c->lib.activate(c->handle) != 0)
                    return;
                result->active = true;
                int index = 0;
                PortList(c->lib, c->handle, false).forEach([&](const char* port, const juce::String& other,
                                                               const juce::String&) {
                    if (other != inName)
                        return;
                    // index counts the ports of the chosen client and matches our port of the same
                    // number. The size check covers ports the client has added since ours were
                    // registered, and keeps the shift below 64. JACK wants the source first, here
                    // the other client's output.
                    if (inputChannels[index] && index < c->inputPorts.size()
                        && c->lib.connect(c->handle, port, c->lib.port_name(c->inputPorts[index])) == 0)
                        result->connectedIns |= uint64_t{1} << index;
                    // Advances for skipped and failed ports too, so that numbers stay aligned:
                    // choosing channels 0 and 2 sets bits 0 and 2 (mask 5), not 0 and 1.
                    ++index;
                });
                index = 0;
                PortList(c->lib, c->handle, true).forEach([&](const char* port, const juce::String& other,
                                                              const juce::String&) {
                    if (other != outName)
                        return;
                    // Source first again, which in this direction is our own port.
                    if (outputChannels[index] && index < c->outputPorts.size()
                        && c->lib.connect(c->handle, c->lib.port_name(c->outputPorts[index]), port) == 0)
                        result->connectedOuts |= uint64_t{1} << index;
                    ++index;
                });
            },
            [c] { closeClient(*c); });
        if (!answered) {
            // The release given above closes the client when the late call returns, so letGo()
            // gets a reason and does not close it itself.
            letGo(notAnswering);
            return lastError;
        }
        if (!result->active) {
            lastError = "The JACK client could not be activated";
            return lastError;
        }
        deviceIsOpen = true;
        updateActivePorts(result->connectedIns, result->connectedOuts);
        return lastError;
    }

    void close() override {
        // The callback is told that it has stopped before the client goes inactive, and also when
        // the device was not open.
        stop();
        if (client != nullptr && deviceIsOpen) {
            auto c = client;
            const bool answered = callServer(
                [c] {
                    // Deactivating comes first, as libjack refuses to change callbacks on an
                    // active client.
                    c->lib.deactivate(c->handle);
                    c->setCallbacks(nullptr);
                },
                [c] { closeClient(*c); });
            if (!answered)
                letGo(notAnswering);
        }
        deviceIsOpen = false;
    }

    void start(juce::AudioIODeviceCallback* newCallback) override {
        if (!deviceIsOpen || client == nullptr || newCallback == client->callback.load())
            return;
        // Must come before the exchange: from then on the process thread may enter the new
        // callback, which has to be prepared by that time.
        if (newCallback != nullptr)
            newCallback->audioDeviceAboutToStart(this);
        auto* old = client->callback.exchange(newCallback);
        // A cycle that took the old callback finishes before it is stopped.
        while (client->inProcess.load())
            std::this_thread::yield();
        if (old != nullptr)
            old->audioDeviceStopped();
    }

    // When this returns, the process thread is outside the old callback and will not enter it
    // again. letGo() and updateActivePorts() depend on that.
    void stop() override {
        if (client != nullptr && client->callback.load() != nullptr) {
            auto* old = client->callback.exchange(nullptr);
            while (client->inProcess.load())
                std::this_thread::yield();
            if (old != nullptr)
                old->audioDeviceStopped();
        }
    }

    bool isOpen() override { return deviceIsOpen; }
    bool isPlaying() override { return client != nullptr && client->callback.load() != nullptr; }
    juce::String getLastError() override { return lastError; }
    juce::BigInteger getActiveOutputChannels() const override {
        return client != nullptr ? toBits(client->activeOutputs.load()) : juce::BigInteger();
    }
    juce::BigInteger getActiveInputChannels() const override {
        return client != nullptr ? toBits(client->activeInputs.load()) : juce::BigInteger();
    }

    // ---- DeviceTransport (audio thread, inside the callback)
    bool hasTransport() const override { return client != nullptr && client->transportValid; }
    double getTransportTempo() const override { return client != nullptr ? client->transportTempo : 0.0; }
    double getTransportPosition() const override { return client != nullptr ? client->transportPosition : 0.0; }
    bool isTransportPlaying() const override { return client != nullptr && client->transportPlaying; }

    const juce::String inputName, outputName;

private:
    // Turns a mask into JUCE's form: 5 (binary 101) gives bits 0 and 2.
    static juce::BigInteger toBits(uint64_t mask) {
        juce::BigInteger bits;
        for (int i = 0; i < maxChannels; ++i)
            if ((mask >> i) & 1u)
                bits.setBit(i);
        return bits;
    }

    // The client is given up (to a call still waiting for the server, which
    // closes it, or at the end); the device is closed and says why.
    void letGo(const juce::String& why) {
        // Needs the client, so it has to run before the pointer is moved away.
        stop();
        if (client != nullptr) {
            client->setOwner(nullptr);
            // With no reason given, closing is both the call and its release: in time it closes
            // once, late the second run finds a null handle, and refused only the release runs.
            // With a reason, the abandoned call's own release does the closing.
            auto c = std::move(client);
            // Closed now when the server answers, else once it does.
            if (why.isEmpty())
                callServer([c] { closeClient(*c); }, [c] { closeClient(*c); });
        }
        deviceIsOpen = false;
        if (why.isNotEmpty())
            lastError = why;
    }

    // Several triggers can merge into one update, so the shutdown is checked first: a connection
    // change reported together with it must not lead to calls on a dead handle.
    void handleAsyncUpdate() override {
        if (client != nullptr && client->serverGone.load()) {
            stop();
            // The handle is invalid after a shutdown and is never closed; the
            // client stays until the device goes, in case libjack's thread is
            // still on its way out of the callback.
            client->setOwner(nullptr);
            goneClient = std::move(client);
            deviceIsOpen = false;
            lastError = "The JACK server shut down";
            setState(ServerState::shutDown);
            // Told last, so that listeners asking the device find it closed and with its error
            // set.
            if (notifyChannelsChanged != nullptr)
                notifyChannelsChanged();
            return;
        }
        updateActivePorts();
    }

    // Active: the ports that have a connection, and those given as just
    // connected.
    void updateActivePorts(uint64_t ins = 0, uint64_t outs = 0) {
        if (client == nullptr)
            return;
        // Adds to the bits passed in, so a connection just made counts even when the server's
        // graph does not show it yet.
        for (int i = 0; i < client->outputPorts.size(); ++i)
            if (client->lib.port_connected(client->outputPorts.getUnchecked(i)))
                outs |= uint64_t{1} << i;
        for (int i = 0; i < client->inputPorts.size(); ++i)
            if (client->lib.port_connected(client->inputPorts.getUnchecked(i)))
                ins |= uint64_t{1} << i;
        // Nothing changed: no interruption of the sound and no message to the listeners. Each
        // connection event leads here, including those between other clients.
        if (ins == client->activeInputs.load() && outs == client->activeOutputs.load())
            return;
        // The masks change only while no callback is set. Restarting it runs
        // audioDeviceAboutToStart again, where it learns the new channels: when a second output is
        // connected, mask 1 becomes 3 and the callback restarts with two outputs.
        auto* running = client->callback.load();
        stop();
        client->activeInputs.store(ins);
        client->activeOutputs.store(outs);
        if (running != nullptr)
            start(running);
        if (notifyChannelsChanged != nullptr)
            notifyChannelsChanged();
    }

    std::shared_ptr<Client> client, goneClient;
    bool deviceIsOpen = false;
    juce::String lastError;
    std::function<void()> notifyChannelsChanged;
};

// The names from the last scan decide what createDevice accepts, so scanForDevices has to run
// first.
class JackDeviceType : public juce::AudioIODeviceType {
public:
    explicit JackDeviceType(const juce::String& clientName)
        : juce::AudioIODeviceType("JACK"), clientName(clientName) {}

    void scanForDevices() override {
        // Cleared before anything can fail, so a missing library or a silent server leaves empty
        // lists and not stale names.
        inputNames.clear();
        outputNames.clear();
        const auto* lib = library();
        if (lib == nullptr)
            return;
        auto found = std::make_shared<Listing>();
        // No release is passed, because listClients closes its own probe even when it returns
        // late. The shared listing keeps its target alive until then.
        if (!callServer([lib, name = clientName, found] { listClients(*lib, name, *found); }))
            return;
        if (!found->opened) {
            setState(ServerState::absent);
            return;
        }
        setState(ServerState::running);
        // Crossed on purpose: what other clients put out is what this program can record, and what
        // they take in is where it can play.
        inputNames = found->withOutputs;
        outputNames = found->withInputs;
    }

    juce::StringArray getDeviceNames(bool wantInputNames) const override {
        return wantInputNames ? inputNames : outputNames;
    }
    int getDefaultDeviceIndex(bool) const override { return 0; }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    // A device of another type, or a null one, gives -1, as does a name the last scan did not
    // find.
    int getIndexOfDevice(juce::AudioIODevice* device, bool asInput) const override {
        if (auto* d = dynamic_cast<JackDevice*>(device))
            return asInput ? inputNames.indexOf(d->inputName) : outputNames.indexOf(d->outputName);
        return -1;
    }
    juce::AudioIODevice* createDevice(const juce::String& outputDeviceName,
                                      const juce::String& inputDeviceName) override {
        const auto* lib = library();
        if (lib == nullptr)
            return nullptr;
        // One known name is enough, and an unknown one is replaced by an empty name so that its
        // direction is left out. The device is returned even when the server refused it; its
        // getLastError then tells why. Its callback captures this, so the type must outlive the
        // device.
        if (inputNames.contains(inputDeviceName) || outputNames.contains(outputDeviceName))
            return new JackDevice(*lib, clientName,
                                  inputNames.contains(inputDeviceName) ? inputDeviceName : juce::String(),
                                  outputNames.contains(outputDeviceName) ? outputDeviceName : juce::String(),
                                  [this] { callDeviceChangeListeners(); });
        return nullptr;
    }

private:
    juce::String clientName;
    juce::StringArray inputNames, outputNames;
};

} // namespace

// Loaded on the first call, by whichever thread comes first, as initialising a local static is
// thread-safe. A failed load is remembered as null and not tried again.
const Library* library() {
    // Never freed: a call left waiting for the server may still use it at exit.
    static const Library* const lib = load().release();
    return lib;
}

ServerState serverState() { return lastState.load(); }

// Empty for the states that are no trouble. The deadline is shown in whole seconds by integer
// division: 3000 ms reads as 3 s.
juce::String describe(ServerState state) {
    switch (state) {
    case ServerState::notAnswering:
        return "the JACK server does not answer (no reply within " + juce::String(serverDeadlineMs / 1000) + " s)";
    case ServerState::shutDown:
        return "the JACK server shut down";
    case ServerState::absent:
        return "no JACK server is running";
    case ServerState::unknown:
    case ServerState::running:
        break;
    }
    return {};
}

std::unique_ptr<juce::AudioIODeviceType> createDeviceType(const juce::String& clientName) {
    return std::make_unique<JackDeviceType>(clientName);
}

// Shared by the watch, its thread and the message it posts, so that each may outlast the others.
// The settings are written before the thread starts and only read after that; ended is the one
// field that changes, under lock.
struct ServerWatch::State {
    juce::String clientName, outputDevice, inputDevice;
    std::function<void()> answered;
    int periodMs = 2000;
    std::mutex lock;
    std::condition_variable wake;
    bool ended = false;

    bool hasEnded() {
        const std::lock_guard<std::mutex> l(lock);
        return ended;
    }

    // True when a client connected and the server lists the wanted clients.
    bool serverAnswers() const {
        // Can block for the whole deadline, so run() calls it without holding the lock; otherwise
        // the destructor would have to wait for it on the message thread.
        const auto* lib = library();
        if (lib == nullptr)
            return false;
        auto found = std::make_shared<Listing>();
        if (!callServer([lib, name = clientName, found] { listClients(*lib, name, *found); }) || !found->opened)
            return false;
        // With no device named, any other client with audio ports will do. Otherwise each named
        // one must be present: an output device has to be among the clients with inputs, and an
        // input device among those with outputs.
        if (outputDevice.isEmpty() && inputDevice.isEmpty())
            return !found->withInputs.isEmpty() || !found->withOutputs.isEmpty();
        return (outputDevice.isEmpty() || found->withInputs.contains(outputDevice))
               && (inputDevice.isEmpty() || found->withOutputs.contains(inputDevice));
    }

    static void run(std::shared_ptr<State> s) {
        for (;;) {
            {
                std::unique_lock<std::mutex> l(s->lock);
                // Serves as both the pause and the exit: true means the watch ended, a timeout
                // means it is time to ask again. The first question thus comes one period after
                // the start.
                if (s->wake.wait_for(l, std::chrono::milliseconds(s->periodMs), [&] { return s->ended; }))
                    return;
            }
            if (!s->serverAnswers())
                continue;
            // The watch may have ended during the question, so ended is looked at again before
            // posting. The thread leaves afterwards, so answered is called at most once.
            const std::lock_guard<std::mutex> l(s->lock);
            if (!s->ended)
                juce::MessageManager::callAsync([s] {
                    // Checked once more on the message thread, since the watch may be destroyed
                    // between posting and delivery. hasEnded() has released the lock before
                    // answered runs, so that function may destroy the watch, whose destructor
                    // takes the same lock.
                    if (!s->hasEnded())
                        s->answered();
                });
            return;
        }
    }
};

ServerWatch::ServerWatch(const juce::String& clientName, const juce::String& outputDevice,
                         const juce::String& inputDevice, std::function<void()> answered, int periodMs)
    : state(std::make_shared<State>()) {
    state->clientName = clientName;
    state->outputDevice = outputDevice;
    state->inputDevice = inputDevice;
    state->answered = std::move(answered);
    state->periodMs = periodMs;
    try {
        // The detached thread gets its own share of the state and does not refer to the watch
        // object.
        std::thread(&State::run, state).detach();
    } catch (const std::system_error&) {
        // Without a thread nothing is watched: the device is chosen again by hand.
    }
}

ServerWatch::~ServerWatch() {
    {
        // Set under the lock, so the thread cannot check ended, miss the notification and then
        // sleep for a full period. The thread is not joined: a question in progress ends by itself
        // later.
        const std::lock_guard<std::mutex> l(state->lock);
        state->ended = true;
    }
    state->wake.notify_all();
}

} // namespace jackdevice
