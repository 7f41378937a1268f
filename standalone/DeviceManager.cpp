#include "standalone/DeviceManager.h"

#include "core/resources/ProductInfo.h"
#include "standalone/JackDevice.h"

namespace {
const char* const jackTypeName = "JACK";
} // namespace

StandaloneDeviceManager::StandaloneDeviceManager() { addChangeListener(this); }

StandaloneDeviceManager::~StandaloneDeviceManager() {
    removeChangeListener(this);
    watch.reset();
}

void StandaloneDeviceManager::createAudioDeviceTypes(juce::OwnedArray<juce::AudioIODeviceType>& types) {
    if (auto* alsa = juce::AudioIODeviceType::createAudioIODeviceType_ALSA())
        types.add(alsa);
    // Without the JACK client library the type could open nothing: not offered.
    if (jackdevice::library() != nullptr)
        types.add(jackdevice::createDeviceType(product::name).release());
}

bool StandaloneDeviceManager::waitsForJackServer() const {
    if (jackdevice::library() == nullptr)
        return false;
    // A device that is open, or that is closed because no channel is chosen,
    // is not lost; one that closed by itself says why.
    auto* device = getCurrentAudioDevice();
    if (device != nullptr && (device->isOpen() || device->getLastError().isEmpty()))
        return false;
    // A setup chosen in the selector or restored at start: only a JACK one.
    if (auto chosen = createStateXml())
        return chosen->getStringAttribute("deviceType") == jackTypeName
               && (chosen->getStringAttribute("audioOutputDeviceName").isNotEmpty()
                   || chosen->getStringAttribute("audioInputDeviceName").isNotEmpty()
                   || chosen->getStringAttribute("audioDeviceName").isNotEmpty());
    // Nothing chosen: the JACK device the start opened, lost since, or the
    // one a start with a server that did not answer could not find.
    if (device != nullptr)
        return device->getTypeName() == jackTypeName;
    const auto type = getCurrentAudioDeviceType();
    return (type.isEmpty() || type == jackTypeName)
           && jackdevice::serverState() == jackdevice::ServerState::notAnswering;
}

std::pair<juce::String, juce::String> StandaloneDeviceManager::awaitedJackDevices() const {
    if (auto chosen = createStateXml()) {
        const auto both = chosen->getStringAttribute("audioDeviceName");
        if (both.isNotEmpty())
            return {both, both};
        return {chosen->getStringAttribute("audioOutputDeviceName"),
                chosen->getStringAttribute("audioInputDeviceName")};
    }
    const auto setup = getAudioDeviceSetup();
    return {setup.outputDeviceName, setup.inputDeviceName};
}

void StandaloneDeviceManager::changeListenerCallback(juce::ChangeBroadcaster*) { updateJackWatch(); }

void StandaloneDeviceManager::updateJackWatch() {
    if (!waitsForJackServer()) {
        watch.reset();
        return;
    }
    if (watch != nullptr)
        return;
    const auto [output, input] = awaitedJackDevices();
    watch = std::make_unique<jackdevice::ServerWatch>(product::name, output, input, [this] { reopenJackDevice(); });
}

void StandaloneDeviceManager::reopenJackDevice() {
    watch.reset();
    if (!waitsForJackServer())
        return;
    juce::AudioIODeviceType* jack = nullptr;
    for (auto* type : getAvailableDeviceTypes())
        if (type->getTypeName() == jackTypeName)
            jack = type;
    if (jack == nullptr)
        return;
    // The server answered the watch: its ports are listed again.
    jack->scanForDevices();
    auto chosen = createStateXml();
    const bool typeWasJack = getCurrentAudioDeviceType() == jackTypeName;
    // Nothing was opened at start (JACK did not answer): the type's default
    // devices, as a start with the server answering would have opened them.
    if (!typeWasJack)
        setCurrentAudioDeviceType(jackTypeName, false);
    if (typeWasJack || chosen != nullptr) {
        // The chosen setup (the stored one, else the lost device's), with its
        // channels; the stored setup is left as it is.
        auto setup = getAudioDeviceSetup();
        if (chosen != nullptr) {
            const auto [output, input] = awaitedJackDevices();
            setup.outputDeviceName = output;
            setup.inputDeviceName = input;
            setup.sampleRate = chosen->getDoubleAttribute("audioDeviceRate", setup.sampleRate);
            setup.bufferSize = chosen->getIntAttribute("audioDeviceBufferSize", setup.bufferSize);
            setup.inputChannels.parseString(chosen->getStringAttribute("audioDeviceInChans", "11"), 2);
            setup.outputChannels.parseString(chosen->getStringAttribute("audioDeviceOutChans", "11"), 2);
            setup.useDefaultInputChannels = !chosen->hasAttribute("audioDeviceInChans");
            setup.useDefaultOutputChannels = !chosen->hasAttribute("audioDeviceOutChans");
        } else {
            setup.useDefaultInputChannels = setup.useDefaultOutputChannels = true;
        }
        closeAudioDevice();
        setAudioDeviceSetup(setup, false);
    }
    // Opened or not, the window hears of it (the framework is silent when
    // the setup equals the last one), and a failure starts the watch again.
    sendChangeMessage();
}
