// Plug-in definitions of coretest-vst, the test processor on the plug-in
// core. Force-included into JUCE's VST 2 client and CoreTestPluginEntry.cpp.
#pragma once

#include <lyrant_vst2_plugin.h>

#define JucePlugin_Name "Lyrant Core Test"
#define JucePlugin_Desc "Exercises the Lyrant plug-in core"
#define JucePlugin_Manufacturer "Lyrant"
#define JucePlugin_ManufacturerCode 0x4c797261  // 'Lyra'
#define JucePlugin_PluginCode 0x43725473        // 'CrTs'
#define JucePlugin_IsSynth 1
#define JucePlugin_Version 1.15.2
#define JucePlugin_VersionCode 0x10f02
#define JucePlugin_VersionString "1.15.2"
#define JucePlugin_VSTCategory kPlugCategSynth
