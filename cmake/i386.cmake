# Toolchain for 32-bit x86 with Debian's multilib compilers. Tests run
# through qemu-i386, since the kernels of the build machines may not execute
# 32-bit programs.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
# Tools run at build time (the resource packer) are built for the build machine.
set(LYRANT_HOST_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT "-m32 -msse2 -mfpmath=sse -D_FILE_OFFSET_BITS=64")
set(CMAKE_CXX_FLAGS_INIT "-m32 -msse2 -mfpmath=sse -D_FILE_OFFSET_BITS=64")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_FIND_ROOT_PATH /usr/lib/i386-linux-gnu /usr)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig")
find_program(LYRANT_QEMU_I386 qemu-i386 REQUIRED)
set(LYRANT_QEMU_COMMAND "${LYRANT_QEMU_I386};-L;/")
# Through scripts/qemu-run: a run that qemu itself aborts (its own assertion,
# not the program's fault) runs again, and says so; other failures stand.
get_filename_component(LYRANT_QEMU_RUN "${CMAKE_CURRENT_LIST_DIR}/../scripts/qemu-run" ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${LYRANT_QEMU_RUN};${LYRANT_QEMU_COMMAND}")
