#include "browser/views/PresetView.h"

std::unique_ptr<PresetView> makeGridView(presetfinder::Presets& presets, URLs& favourites,
                                         keyboard::Shortcuts& shortcuts) {
    return makeListView(presets, favourites, shortcuts, nullptr);
}
