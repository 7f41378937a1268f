// Plug-in definitions of the instrument plug-in. Force-included into JUCE's VST 2
// client and the deliverable's entry point.
#pragma once

// Only the VST 2 format is switched on; the other formats are set to 0 explicitly, so JUCE code
// that tests these macros finds each one defined.
#define JucePlugin_Build_VST 1
#define JucePlugin_Build_VST3 0
#define JucePlugin_Build_AU 0
#define JucePlugin_Build_AUv3 0
#define JucePlugin_Build_RTAS 0
#define JucePlugin_Build_AAX 0
#define JucePlugin_Build_Standalone 0
#define JucePlugin_Build_Unity 0
#define JucePlugin_Build_LV2 0
#define JucePlugin_Enable_ARA 0

#define JucePlugin_Name "Lyrant"
#define JucePlugin_Desc "Lyrant ensemble synthesiser"
#define JucePlugin_Manufacturer "Orvane"
#define JucePlugin_ManufacturerWebsite ""
#define JucePlugin_ManufacturerEmail ""
#define JucePlugin_ManufacturerCode 0x4f72766e  // 'Orvn'
#define JucePlugin_PluginCode 0x516e6165  // 'Qnae'
#define JucePlugin_IsSynth 1
#define JucePlugin_WantsMidiInput 1
#define JucePlugin_ProducesMidiOutput 0
#define JucePlugin_IsMidiEffect 0
#define JucePlugin_EditorRequiresKeyboardFocus 0
#define JucePlugin_Version 1.15.2
// The version packed one byte per part: 1, 15 and 2 are 0x01, 0x0f and 0x02. It must change
// together with the two other forms of the version.
#define JucePlugin_VersionCode 0x10f02
#define JucePlugin_VersionString "1.15.2"
// Taken from the plug-in code, so changing that code also changes the ID by which hosts find the
// plug-in in saved projects.
#define JucePlugin_VSTUniqueID JucePlugin_PluginCode
#define JucePlugin_VSTCategory kPlugCategSynth
#define JucePlugin_VSTNumMidiInputs 16
#define JucePlugin_VSTNumMidiOutputs 16
