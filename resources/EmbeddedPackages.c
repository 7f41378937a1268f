/* The resource packages as raw bytes. An .incbin is assembled in a moment,
   where the same data as a C array would take the compiler minutes. Each
   package starts on a 16-byte boundary and is followed by its end symbol. */

#include "EmbeddedPackages.h"

#ifndef LYRANT_PACKAGE_DIR
#error "LYRANT_PACKAGE_DIR must name the folder that holds the packed .rsb files"
#endif

#define LYRANT_INCBIN(name)                                                  \
    __asm__(".section .rodata.lyrant_package_" #name ",\"a\",@progbits\n"   \
            ".balign 16\n"                                                  \
            ".globl lyrant_package_" #name "_start\n"                       \
            ".hidden lyrant_package_" #name "_start\n"                      \
            ".type lyrant_package_" #name "_start, @object\n"               \
            "lyrant_package_" #name "_start:\n"                             \
            ".incbin \"" LYRANT_PACKAGE_DIR "/" #name ".rsb\"\n"            \
            ".globl lyrant_package_" #name "_end\n"                         \
            ".hidden lyrant_package_" #name "_end\n"                        \
            ".type lyrant_package_" #name "_end, @object\n"                 \
            "lyrant_package_" #name "_end:\n"                               \
            ".previous\n");

LYRANT_INCBIN(framework)
LYRANT_INCBIN(plugin)
LYRANT_INCBIN(linux32)
