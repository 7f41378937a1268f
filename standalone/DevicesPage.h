// The "Devices" page of the preferences in the standalone program: the
// audio device selector on the main window's device manager, with the
// processor's channel counts as the limits.
#pragma once

#include "editor/Preferences.h"

class StandaloneAppWindow;

PreferencesPage makeDevicesPreferencesPageFactory(StandaloneAppWindow* window);
