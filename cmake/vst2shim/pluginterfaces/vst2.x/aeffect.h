// VST 2 ABI served by Debian's fst headers, with the numbers fst leaves out.
#pragma once
#include "../../lyrant_vst2_abi.h"
