// The framework and test headers the JUCE-using test programs include,
// precompiled once per build and shared by them (cmake/LyrantPch.cmake).
#pragma once
#include "LibraryHeaders.h"
#include <gtest/gtest.h>
