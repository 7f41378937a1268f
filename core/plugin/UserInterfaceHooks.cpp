/*
 * Holds one process-wide pointer in an atomic, so a read never sees half a store.
 */
#include "core/plugin/UserInterfaceHooks.h"

#include <atomic>

namespace {
std::atomic<UserInterfaceHooks*> installed{nullptr};
}

void UserInterfaceHooks::install(UserInterfaceHooks* hooks) {
    installed.store(hooks);
}

UserInterfaceHooks* UserInterfaceHooks::get() {
    return installed.load();
}
