/*
 * Turns type ids into new modules through a map of creator functions; null creators are refused,
 * so a stored one is called unchecked, and running out of memory yields null.
 */
#include "engine/ModuleFactory.h"

#include <new>

#include "engine/Module.h"

namespace engine {

void ModuleFactory::registerType(int typeId, ModuleCreator create) {
    if (!create) return;
    creators.emplace(typeId, create);  // keeps the first creator of an id
}

bool ModuleFactory::isRegistered(int typeId) const { return creators.count(typeId) != 0; }

Module* ModuleFactory::create(int typeId) const {
    auto it = creators.find(typeId);
    if (it == creators.end()) return nullptr;
    try {
        return it->second();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace engine
