#include "standalone/JackDevice.h"

#include <jack/jack.h>
#include <jack/transport.h>

#include <dlfcn.h>

#include <atomic>
#include <cstdint>
#include <thread>

namespace jackdevice {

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

template <typename F>
bool resolve(void* handle, F& fn, const char* name) {
    fn = reinterpret_cast<F>(::dlsym(handle, name));
    return fn != nullptr;
}

void quietMessage(const char*) {}

std::unique_ptr<Library> load() {
    void* handle = ::dlopen("libjack.so.0", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return nullptr;
    auto lib = std::make_unique<Library>();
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

// The ports of one direction as "client:port" names.
struct PortList {
    PortList(const Library& lib, jack_client_t* client, bool jackInputs) : lib(lib) {
        if (client != nullptr)
            ports = lib.get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                                  jackInputs ? JackPortIsInput : JackPortIsOutput);
    }
    ~PortList() {
        if (ports != nullptr)
            lib.free(ports);
    }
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

constexpr int maxChannels = 64; // the active masks are 64-bit words

class JackDevice : public juce::AudioIODevice, public DeviceTransport, private juce::AsyncUpdater {
public:
    JackDevice(const Library& lib, const juce::String& clientName, const juce::String& inName,
               const juce::String& outName, std::function<void()> channelsChanged)
        : juce::AudioIODevice(outName.isEmpty() ? inName : outName, "JACK"),
          inputName(inName), outputName(outName), lib(lib), notifyChannelsChanged(std::move(channelsChanged)) {
        jack_status_t status{};
        client = lib.client_open(clientName.toRawUTF8(), JackNoStartServer, &status);
        if (client == nullptr)
            return;
        const auto ins = getInputChannelNames();
        for (int i = 0; i < ins.size() && i < maxChannels; ++i)
            inputPorts.add(lib.port_register(client, ("in_" + juce::String(i + 1)).toRawUTF8(),
                                             JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0));
        const auto outs = getOutputChannelNames();
        for (int i = 0; i < outs.size() && i < maxChannels; ++i)
            outputPorts.add(lib.port_register(client, ("out_" + juce::String(i + 1)).toRawUTF8(),
                                              JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0));
    }

    ~JackDevice() override {
        cancelPendingUpdate();
        close();
        if (client != nullptr)
            lib.client_close(client);
    }

    juce::StringArray channelNames(const juce::String& ofClient, bool jackInputs) const {
        juce::StringArray names;
        PortList(lib, client, jackInputs).forEach([&](const char*, const juce::String& c, const juce::String& port) {
            if (c == ofClient)
                names.add(port);
        });
        return names;
    }

    // Our outputs feed the other client's inputs, and the other way round.
    juce::StringArray getOutputChannelNames() override { return channelNames(outputName, true); }
    juce::StringArray getInputChannelNames() override { return channelNames(inputName, false); }

    juce::Array<double> getAvailableSampleRates() override {
        juce::Array<double> rates;
        if (client != nullptr)
            rates.add(lib.get_sample_rate(client));
        return rates;
    }
    juce::Array<int> getAvailableBufferSizes() override {
        juce::Array<int> sizes;
        if (client != nullptr)
            sizes.add(static_cast<int>(lib.get_buffer_size(client)));
        return sizes;
    }
    int getDefaultBufferSize() override { return getCurrentBufferSizeSamples(); }
    int getCurrentBufferSizeSamples() override {
        return client != nullptr ? static_cast<int>(lib.get_buffer_size(client)) : 0;
    }
    double getCurrentSampleRate() override { return client != nullptr ? lib.get_sample_rate(client) : 0.0; }
    int getCurrentBitDepth() override { return 32; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }
    int getXRunCount() const noexcept override { return xruns.load(std::memory_order_relaxed); }

    juce::String open(const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels, double,
                      int) override {
        if (client == nullptr) {
            lastError = "No JACK server is running";
            return lastError;
        }
        lastError.clear();
        close();
        lib.set_process_callback(client, processCallback, this);
        lib.set_port_connect_callback(client, portConnectCallback, this);
        lib.set_xrun_callback(client, xrunCallback, this);
        lib.on_shutdown(client, shutdownCallback, this);
        if (lib.activate(client) != 0) {
            lastError = "The JACK client could not be activated";
            return lastError;
        }
        deviceIsOpen = true;

        // A connection the server accepted counts as active at once: the
        // server's graph (which jack_port_connected reads) follows a cycle
        // later, and the port-connect callback refines it from then on.
        uint64_t connectedIns = 0, connectedOuts = 0;
        int index = 0;
        PortList(lib, client, false).forEach([&](const char* port, const juce::String& c, const juce::String&) {
            if (c != inputName)
                return;
            if (inputChannels[index] && index < inputPorts.size()
                && lib.connect(client, port, lib.port_name(inputPorts[index])) == 0)
                connectedIns |= uint64_t{1} << index;
            ++index;
        });
        index = 0;
        PortList(lib, client, true).forEach([&](const char* port, const juce::String& c, const juce::String&) {
            if (c != outputName)
                return;
            if (outputChannels[index] && index < outputPorts.size()
                && lib.connect(client, lib.port_name(outputPorts[index]), port) == 0)
                connectedOuts |= uint64_t{1} << index;
            ++index;
        });
        updateActivePorts(connectedIns, connectedOuts);
        return lastError;
    }

    void close() override {
        stop();
        if (client != nullptr && deviceIsOpen) {
            lib.deactivate(client);
            lib.set_process_callback(client, processCallback, nullptr);
            lib.set_port_connect_callback(client, portConnectCallback, nullptr);
            lib.set_xrun_callback(client, xrunCallback, nullptr);
            lib.on_shutdown(client, shutdownCallback, nullptr);
        }
        deviceIsOpen = false;
    }

    void start(juce::AudioIODeviceCallback* newCallback) override {
        if (!deviceIsOpen || newCallback == callback.load())
            return;
        if (newCallback != nullptr)
            newCallback->audioDeviceAboutToStart(this);
        auto* old = callback.exchange(newCallback);
        // A cycle that took the old callback finishes before it is stopped.
        while (inProcess.load())
            std::this_thread::yield();
        if (old != nullptr)
            old->audioDeviceStopped();
    }

    void stop() override {
        if (callback.load() != nullptr) {
            auto* old = callback.exchange(nullptr);
            while (inProcess.load())
                std::this_thread::yield();
            if (old != nullptr)
                old->audioDeviceStopped();
        }
    }

    bool isOpen() override { return deviceIsOpen; }
    bool isPlaying() override { return callback.load() != nullptr; }
    juce::String getLastError() override { return lastError; }
    juce::BigInteger getActiveOutputChannels() const override { return toBits(activeOutputs.load()); }
    juce::BigInteger getActiveInputChannels() const override { return toBits(activeInputs.load()); }

    // ---- DeviceTransport (audio thread, inside the callback)
    bool hasTransport() const override { return transportValid; }
    double getTransportTempo() const override { return transportTempo; }
    double getTransportPosition() const override { return transportPosition; }
    bool isTransportPlaying() const override { return transportPlaying; }

    const juce::String inputName, outputName;

private:
    static juce::BigInteger toBits(uint64_t mask) {
        juce::BigInteger bits;
        for (int i = 0; i < maxChannels; ++i)
            if ((mask >> i) & 1u)
                bits.setBit(i);
        return bits;
    }

    void readTransport() {
        jack_position_t pos{};
        const auto state = lib.transport_query(client, &pos);
        if ((pos.valid & JackPositionBBT) != 0 && pos.beats_per_minute > 1.0) {
            const double tpb = pos.ticks_per_beat;
            transportValid = true;
            transportTempo = pos.beats_per_minute;
            transportPlaying = state != JackTransportStopped;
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

    void process(jack_nframes_t numFrames) {
        inProcess.store(true);
        readTransport();
        const auto inMask = activeInputs.load(std::memory_order_relaxed);
        const auto outMask = activeOutputs.load(std::memory_order_relaxed);
        int numIns = 0, numOuts = 0;
        for (int i = 0; i < inputPorts.size(); ++i)
            if ((inMask >> i) & 1u)
                if (auto* b = static_cast<float*>(lib.port_get_buffer(inputPorts.getUnchecked(i), numFrames)))
                    inChans[numIns++] = b;
        for (int i = 0; i < outputPorts.size(); ++i)
            if ((outMask >> i) & 1u)
                if (auto* b = static_cast<float*>(lib.port_get_buffer(outputPorts.getUnchecked(i), numFrames)))
                    outChans[numOuts++] = b;
        auto* cb = callback.load();
        if (cb != nullptr && numIns + numOuts > 0) {
            cb->audioDeviceIOCallbackWithContext(inChans, numIns, outChans, numOuts, static_cast<int>(numFrames),
                                                 {});
        } else {
            for (int i = 0; i < numOuts; ++i)
                juce::FloatVectorOperations::clear(outChans[i], static_cast<int>(numFrames));
        }
        inProcess.store(false);
    }

    static int processCallback(jack_nframes_t numFrames, void* arg) {
        if (arg != nullptr)
            static_cast<JackDevice*>(arg)->process(numFrames);
        return 0;
    }
    static int xrunCallback(void* arg) {
        if (arg != nullptr)
            static_cast<JackDevice*>(arg)->xruns.fetch_add(1, std::memory_order_relaxed);
        return 0;
    }
    static void portConnectCallback(jack_port_id_t, jack_port_id_t, int, void* arg) {
        if (arg != nullptr)
            static_cast<JackDevice*>(arg)->triggerAsyncUpdate();
    }
    static void shutdownCallback(void* arg) {
        // The server went away: the client handle is dead. The message
        // thread stops the callback.
        if (arg != nullptr) {
            auto* d = static_cast<JackDevice*>(arg);
            d->serverGone.store(true);
            d->triggerAsyncUpdate();
        }
    }

    void handleAsyncUpdate() override {
        if (serverGone.load()) {
            stop();
            client = nullptr; // invalid after a shutdown; never closed
            deviceIsOpen = false;
            lastError = "The JACK server shut down";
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
        for (int i = 0; i < outputPorts.size(); ++i)
            if (lib.port_connected(outputPorts.getUnchecked(i)))
                outs |= uint64_t{1} << i;
        for (int i = 0; i < inputPorts.size(); ++i)
            if (lib.port_connected(inputPorts.getUnchecked(i)))
                ins |= uint64_t{1} << i;
        if (ins == activeInputs.load() && outs == activeOutputs.load())
            return;
        auto* running = callback.load();
        stop();
        activeInputs.store(ins);
        activeOutputs.store(outs);
        if (running != nullptr)
            start(running);
        if (notifyChannelsChanged != nullptr)
            notifyChannelsChanged();
    }

    const Library& lib;
    jack_client_t* client = nullptr;
    bool deviceIsOpen = false;
    juce::String lastError;
    std::atomic<juce::AudioIODeviceCallback*> callback{nullptr};
    std::atomic<bool> inProcess{false};
    std::atomic<bool> serverGone{false};
    std::atomic<int> xruns{0};
    std::atomic<uint64_t> activeInputs{0}, activeOutputs{0};
    juce::Array<jack_port_t*> inputPorts, outputPorts;
    float* inChans[maxChannels] = {};
    float* outChans[maxChannels] = {};
    std::function<void()> notifyChannelsChanged;

    // Written by the process thread before it calls the callback.
    bool transportValid = false;
    double transportTempo = 120.0;
    double transportPosition = 0.0;
    bool transportPlaying = false;

    static_assert(std::atomic<uint64_t>::is_always_lock_free);
};

class JackDeviceType : public juce::AudioIODeviceType {
public:
    explicit JackDeviceType(const juce::String& clientName)
        : juce::AudioIODeviceType("JACK"), clientName(clientName) {}

    void scanForDevices() override {
        inputNames.clear();
        outputNames.clear();
        const auto* lib = library();
        if (lib == nullptr)
            return;
        jack_status_t status{};
        auto* probe = lib->client_open((clientName + "-scan").toRawUTF8(), JackNoStartServer, &status);
        if (probe == nullptr)
            return;
        PortList(*lib, probe, false).forEach([&](const char*, const juce::String& c, const juce::String&) {
            if (!c.startsWith(clientName))
                inputNames.addIfNotAlreadyThere(c);
        });
        PortList(*lib, probe, true).forEach([&](const char*, const juce::String& c, const juce::String&) {
            if (!c.startsWith(clientName))
                outputNames.addIfNotAlreadyThere(c);
        });
        lib->client_close(probe);
    }

    juce::StringArray getDeviceNames(bool wantInputNames) const override {
        return wantInputNames ? inputNames : outputNames;
    }
    int getDefaultDeviceIndex(bool) const override { return 0; }
    bool hasSeparateInputsAndOutputs() const override { return true; }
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

const Library* library() {
    static const std::unique_ptr<Library> lib = load();
    return lib.get();
}

std::unique_ptr<juce::AudioIODeviceType> createDeviceType(const juce::String& clientName) {
    return std::make_unique<JackDeviceType>(clientName);
}

} // namespace jackdevice
