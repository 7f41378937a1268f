// What the VST 2 entry's files share of the framework's wrapper: the VST 2
// types as the wrapper declares them (namespace Vst2, through the fst shim)
// and a call of the wrapper's own dispatcher, which the entry point puts the
// guard in front of.
#pragma once

#include <cstdint>

namespace Vst2 {
#include "pluginterfaces/vst2.x/aeffect.h"
#include "pluginterfaces/vst2.x/aeffectx.h"
}  // namespace Vst2

namespace vstplugin {

// The wrapper's dispatcher (one function for every instance), as the host
// would have called it.
Vst2::VstIntPtr callFramework(Vst2::AEffect* effect, int opcode, int index, Vst2::VstIntPtr value, void* ptr,
                              float opt);

}  // namespace vstplugin
