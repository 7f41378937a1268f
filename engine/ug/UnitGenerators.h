// Registration of the engine's unit generators (type ids 0..35).
#pragma once

namespace engine {

class ModuleFactory;

// Called by the renderer's constructor. Each family of unit generators adds
// its registerXxx(factory) call in UnitGenerators.cpp; a family registers its
// types with factory.registerType(id, creator).
void registerUnitGenerators(ModuleFactory& factory);

}  // namespace engine
