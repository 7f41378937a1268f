// The VST 2 binary interface through Debian's fst headers, with the numbers
// fst leaves out.
//
// fst gives a few opcodes it cannot document made-up values (100000 and up).
// A plug-in built on them sends and answers numbers no host knows: hosts then
// ignore its display updates and I/O changes, and its bypass and tail-size
// answers never happen. Here fst's enumerators are renamed out of the way and
// the names get the numbers every host uses (as public GPL compatibility
// headers document them).
//
// Included by the shim's aeffect.h and aeffectx.h, in whatever namespace the
// includer opens (JUCE includes them inside namespace Vst2).
#pragma once

#define audioMasterUpdateDisplay fstUnnumbered_audioMasterUpdateDisplay
#define audioMasterIOChanged fstUnnumbered_audioMasterIOChanged
#define effSetBypass fstUnnumbered_effSetBypass
#define effGetTailSize fstUnnumbered_effGetTailSize

#include <pluginterfaces/fst/fst.h>

#undef audioMasterUpdateDisplay
#undef audioMasterIOChanged
#undef effSetBypass
#undef effGetTailSize

// Host opcodes (plug-in to host).
constexpr AudioMasterOpcodesX audioMasterIOChanged = static_cast<AudioMasterOpcodesX>(13);
constexpr AudioMasterOpcodesX audioMasterUpdateDisplay = static_cast<AudioMasterOpcodesX>(42);
// Plug-in opcodes (host to plug-in).
constexpr t_fstPluginOpcode effSetBypass = static_cast<t_fstPluginOpcode>(44);
constexpr t_fstPluginOpcode effGetTailSize = static_cast<t_fstPluginOpcode>(52);
