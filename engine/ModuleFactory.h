// ModuleFactory: module type id -> creator of a new module.
#pragma once

#include <map>

namespace engine {

class Module;
using ModuleCreator = Module* (*)();

class ModuleFactory {
public:
    ModuleFactory() = default;
    // A second registration of an id is ignored (the first creator stays).
    void registerType(int typeId, ModuleCreator create);
    bool isRegistered(int typeId) const;
    // A new module owned by the caller; null for an unknown id (or when the
    // creator fails).
    Module* create(int typeId) const;

private:
    std::map<int, ModuleCreator> creators;
};

}  // namespace engine
