// The grid needs the toolkit's tiled list; until the toolkit has it, the
// grid mode shows the table (without keeping its column layout).
#include "browser/views/PresetView.h"

std::unique_ptr<PresetView> makeGridView(presetfinder::Presets& presets, URLs& favourites,
                                         keyboard::Shortcuts& shortcuts) {
    return makeListView(presets, favourites, shortcuts, nullptr);
}
