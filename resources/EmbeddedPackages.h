// Start and end addresses of the resource packages linked into the program.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#define LYRANT_DECLARE_PACKAGE(name) \
    extern const unsigned char lyrant_package_##name##_start[] __attribute__((visibility("hidden"))); \
    extern const unsigned char lyrant_package_##name##_end[] __attribute__((visibility("hidden")));

LYRANT_DECLARE_PACKAGE(framework)
LYRANT_DECLARE_PACKAGE(plugin)
LYRANT_DECLARE_PACKAGE(linux32)

#undef LYRANT_DECLARE_PACKAGE

#ifdef __cplusplus
}
#endif
