#include "standalone/DeviceManager.h"

#include "core/resources/ProductInfo.h"
#include "standalone/JackDevice.h"

void StandaloneDeviceManager::createAudioDeviceTypes(juce::OwnedArray<juce::AudioIODeviceType>& types) {
    if (auto* alsa = juce::AudioIODeviceType::createAudioIODeviceType_ALSA())
        types.add(alsa);
    // Without the JACK client library the type could open nothing: not offered.
    if (jackdevice::library() != nullptr)
        types.add(jackdevice::createDeviceType(product::name).release());
}
