// Plug-in definitions of the instrument plug-in. Force-included into JUCE's VST 2
// client and the deliverable's entry point.
#pragma once

#include <lyrant_vst2_plugin.h>

#define JucePlugin_Name "Lyrant"
#define JucePlugin_Desc "Lyrant ensemble synthesiser"
#define JucePlugin_Manufacturer "Orvane"
#define JucePlugin_ManufacturerCode 0x4f72766e  // 'Orvn'
#define JucePlugin_PluginCode 0x516e6165  // 'Qnae'
#define JucePlugin_IsSynth 1
#define JucePlugin_Version 1.15.2
#define JucePlugin_VersionCode 0x10f02
#define JucePlugin_VersionString "1.15.2"
#define JucePlugin_VSTCategory kPlugCategSynth
