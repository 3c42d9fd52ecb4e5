# Cross-compiling for 64-bit Windows with MinGW-w64 (Debian's posix thread model compilers).
# The static third-party libraries come from a prefix named by FERROWIND_WINDOWS_DEPS (a list of
# folders, each with include/ and lib/); the compiler's own sysroot supplies zlib and the
# Windows libraries. Host folders such as /usr/include are never searched.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(FERROWIND_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${FERROWIND_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${FERROWIND_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${FERROWIND_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${FERROWIND_MINGW_TRIPLE} ${FERROWIND_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Try-compiles re-read this file; they need the same roots.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES FERROWIND_WINDOWS_DEPS)

# One self-contained executable: the C and C++ runtimes and winpthread linked in, so the
# program imports system DLLs only.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Test programs built here run through Wine's loader.
if(EXISTS /usr/lib/wine/wine64)
  set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
endif()
