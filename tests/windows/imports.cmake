# SPDX-License-Identifier: MIT
# Fails unless a Windows program imports only DLLs that every 64-bit Windows
# has (so it runs from a folder of its own, with no MinGW runtime beside it)
# and has the PE subsystem given: 2 a window's program (no console), 3 a
# console's. A dump that names no DLL fails too: the program was not read.
#
# usage: cmake -DOBJDUMP=x86_64-w64-mingw32-objdump -DPROGRAM=X.exe -DSUBSYSTEM=2|3 -P imports.cmake
set(windows_own KERNEL32 USER32 GDI32 SHELL32 WINMM ADVAPI32 OLE32 IMM32 msvcrt)
execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE dump COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
list(TRANSFORM imports REPLACE "DLL Name: ([^.]+)\\.[dD][lL][lL]" "\\1")
string(REGEX MATCH "Subsystem[\t ]+0*([0-9]+)" _ "${dump}")
message(STATUS "${PROGRAM}: subsystem ${CMAKE_MATCH_1}, imports ${imports}")
if(NOT imports)
  message(FATAL_ERROR "no DLL named in the dump of ${PROGRAM}: not a Windows program, or not read")
endif()
set(foreign ${imports})
list(REMOVE_ITEM foreign ${windows_own})
if(foreign)
  message(FATAL_ERROR "${PROGRAM} imports DLLs that Windows does not have itself: ${foreign}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL SUBSYSTEM)
  message(FATAL_ERROR "${PROGRAM}: subsystem ${CMAKE_MATCH_1}, expected ${SUBSYSTEM}")
endif()
