// VST 2 ABI served by Debian's fst headers.
#pragma once
#include <pluginterfaces/fst/aeffect.h>
