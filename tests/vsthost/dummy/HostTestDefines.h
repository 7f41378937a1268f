// Plug-in definitions of hosttest-vst, the small plug-in the test host is
// proven on. Force-included into JUCE's VST 2 client and HostTestPlugin.cpp.
#pragma once

#include <lyrant_vst2_plugin.h>

#define JucePlugin_Name "Lyrant Host Test"
#define JucePlugin_Desc "Exercises the Lyrant test host"
#define JucePlugin_Manufacturer "Lyrant"
#define JucePlugin_ManufacturerCode 0x4c797261  // 'Lyra'
#define JucePlugin_PluginCode 0x48737454        // 'HstT'
#define JucePlugin_IsSynth 1
#define JucePlugin_Version 1.2.3
#define JucePlugin_VersionCode 0x10203
#define JucePlugin_VersionString "1.2.3"
#define JucePlugin_VSTCategory kPlugCategSynth
