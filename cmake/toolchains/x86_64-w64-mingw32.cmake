# SPDX-License-Identifier: MIT
# Cross build for 64-bit Windows with Debian's MinGW-w64 (GCC, POSIX threads).
# Everything is linked statically (libgcc, libstdc++, winpthread), so that a
# program needs only DLLs every Windows has. The programs, tests included, run
# under Wine through tests/windows/wine.sh.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ORVAN_TARGET_ROOT /usr/x86_64-w64-mingw32)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# Libraries, headers and packages from the target's tree; programs from the build machine's.
set(CMAKE_FIND_ROOT_PATH ${ORVAN_TARGET_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Wine's 64-bit loader (Debian 12's `wine` wrapper warns on every run where
# the 32-bit one is missing), else `wine`; and its server, which Debian keeps
# out of the path from Debian 13 on (/usr/lib/wine in 12 and 13, the
# multiarch folder later).
set(wine_folders /usr/lib/wine /usr/lib/${CMAKE_HOST_SYSTEM_PROCESSOR}-linux-gnu/wine)
find_program(ORVAN_WINE NAMES wine64 wine PATHS ${wine_folders} NO_CACHE)
find_program(ORVAN_WINESERVER NAMES wineserver PATHS ${wine_folders} NO_CACHE)
if(NOT ORVAN_WINE OR NOT ORVAN_WINESERVER)
  message(FATAL_ERROR "Wine not found: run scripts/setup-deps.sh --tests (packages wine, wine64)")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env ORVAN_WINE=${ORVAN_WINE}
    ORVAN_WINESERVER=${ORVAN_WINESERVER} ORVAN_WINEPREFIX=${CMAKE_BINARY_DIR}/wine
    ${CMAKE_CURRENT_LIST_DIR}/../../tests/windows/wine.sh)
