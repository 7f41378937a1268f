// Meters and scopes reach engine modules through this.
#pragma once

namespace engine {
class Module;
}

class IGetModule {
public:
    virtual ~IGetModule() = default;

    // chain -2 input side, -1 output side, 0 and up a voice chain; null when
    // there is no module.
    virtual engine::Module* getModule(int chain, int slot) = 0;
    // The module's monitor record (read level meters through
    // levelRecordFromMonitor); null when there is no module.
    virtual const float* getModuleMonitor(int chain, int slot) = 0;
};
