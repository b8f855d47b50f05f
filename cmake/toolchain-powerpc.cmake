# Cross build of the board side for the boards' own processor family:
# 32-bit big-endian PowerPC with Debian's powerpc-linux-gnu toolchain. The
# programs and tests run under qemu-user (qemu-ppc), which finds the target's
# loader and C library under the toolchain's sysroot.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR powerpc)

set(KORVANT_PPC_TRIPLET powerpc-linux-gnu)
set(KORVANT_PPC_SYSROOT /usr/${KORVANT_PPC_TRIPLET})

find_program(CMAKE_C_COMPILER ${KORVANT_PPC_TRIPLET}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER ${KORVANT_PPC_TRIPLET}-g++ REQUIRED)

set(CMAKE_FIND_ROOT_PATH ${KORVANT_PPC_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest, gtest_discover_tests and try_run start target programs through this.
find_program(KORVANT_QEMU_PPC qemu-ppc REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${KORVANT_QEMU_PPC} -L ${KORVANT_PPC_SYSROOT})
