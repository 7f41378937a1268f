// The framework headers nearly every JUCE-using file of the project includes,
// precompiled once per build and shared by the libraries (cmake/LyrantPch.cmake).
#pragma once
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>
