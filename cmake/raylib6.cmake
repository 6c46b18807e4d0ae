# SPDX-License-Identifier: MIT
# raylib 6.0 as the target `raylib`: from its CMake package (scripts/setup-deps.sh
# builds one into .deps/prefix, on the presets' CMAKE_PREFIX_PATH), else from pkg-config.
# With ORVAN_USE_SYSTEM_RAYLIB=1 in the environment, as for the set-up, the system's: never
# one that an earlier set-up left in .deps/prefix. A build folder configured again after
# that choice changed looks again.
set(use_system "$ENV{ORVAN_USE_SYSTEM_RAYLIB}")
if(NOT use_system STREQUAL "1")
  set(use_system 0)
endif()
if(DEFINED ORVAN_RAYLIB_FROM_SYSTEM AND NOT ORVAN_RAYLIB_FROM_SYSTEM STREQUAL use_system)
  unset(raylib_DIR CACHE)
endif()
set(ORVAN_RAYLIB_FROM_SYSTEM ${use_system} CACHE INTERNAL "ORVAN_USE_SYSTEM_RAYLIB when raylib was looked for")
if(use_system)
  list(REMOVE_ITEM CMAKE_PREFIX_PATH "${PROJECT_SOURCE_DIR}/.deps/prefix")
endif()
find_package(raylib 6.0 CONFIG QUIET)
if(raylib_FOUND AND raylib_VERSION VERSION_GREATER_EQUAL 6.1)
  message(FATAL_ERROR "raylib ${raylib_VERSION} found in ${raylib_DIR}; orvan-demo-window needs 6.0")
endif()
if(NOT raylib_FOUND)
  find_package(PkgConfig QUIET)
  if(PKG_CONFIG_FOUND)
    pkg_check_modules(RAYLIB6 QUIET IMPORTED_TARGET raylib>=6.0)
  endif()
  if(NOT RAYLIB6_FOUND OR RAYLIB6_VERSION VERSION_GREATER_EQUAL 6.1)
    message(FATAL_ERROR
      "raylib 6.0 not found. Run scripts/setup-deps.sh, which builds it into .deps/prefix, "
      "or point CMAKE_PREFIX_PATH at a raylib 6.0 install; -DORVAN_BUILD_WINDOW=OFF builds the engine alone.")
  endif()
  add_library(raylib INTERFACE IMPORTED)
  target_link_libraries(raylib INTERFACE PkgConfig::RAYLIB6)
endif()
