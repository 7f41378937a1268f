/*
 * Pairs a page title with a lambda that builds a new selector per call, so channel limits are read
 * then, not when the factory is made.
 */
#include "standalone/DevicesPage.h"

#include "core/plugin/PluginCore.h"
#include "standalone/AudioDeviceSelector.h"
#include "standalone/StandaloneAppWindow.h"

PreferencesPage makeDevicesPreferencesPageFactory(StandaloneAppWindow* window) {
    // The captured pointer is used unchecked: the window must outlive every call.
    return {"Devices", [window]() -> juce::Component* {
                auto* processor = window->getProcessor();
                const int ins = processor != nullptr ? processor->getTotalNumInputChannels() : 2;
                const int outs = processor != nullptr ? processor->getTotalNumOutputChannels() : 2;
                // Minimum 0 lets all channels be switched off; the flags show MIDI inputs and
                // stereo pairs, without MIDI output.
                return new sdf::AudioDeviceSelectorComponent(window->getDeviceManager(), 0, ins, 0, outs, true, false,
                                                             true, false);
            }};
}
