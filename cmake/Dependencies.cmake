# Third-party libraries, each wrapped by exactly one file of platform/.
#   libcurl   -> platform/https.cc
#   libzip    -> platform/zip.cc
#   toml++    -> platform/toml.cc        (header-only, included in that one file; see
#                                         cmake/TomlPlusPlus.cmake)
#   utf8proc  -> platform/unicode.cc
#   libsodium -> platform/sha256.cc
#   nlohmann  -> manager/selfupdate/release_document.cc (header-only)

if(WIN32)
  # MinGW's zlib comes as libz.a and the import library libz.dll.a; FindZLIB (also run by
  # curl's CMake config) would take the import library and the program would need zlib1.dll.
  find_library(ZLIB_LIBRARY NAMES libz.a REQUIRED)
endif()
find_package(CURL REQUIRED)

# libzip: a static library built from Debian's source package on both systems
# (scripts/build-libzip, scripts/build-windows) with the bzip2 and LZMA/xz methods, which
# Debian's own Linux package lacks. Its CMake config does not look for the libraries it needs:
# they are found first.
find_package(ZLIB REQUIRED)
find_package(BZip2 REQUIRED)
find_package(LibLZMA REQUIRED)
if(NOT WIN32)
  find_package(OpenSSL REQUIRED COMPONENTS Crypto)
endif()
find_package(libzip CONFIG REQUIRED)
add_library(ferrowind_libzip INTERFACE)
target_link_libraries(ferrowind_libzip INTERFACE libzip::zip)

# liblzma, which also decodes the LZMA members that this libzip leaves out; static for Windows,
# whose header must then know it.
find_path(LZMA_INCLUDE_DIR lzma.h REQUIRED)
find_library(LZMA_LIBRARY NAMES lzma liblzma REQUIRED)
add_library(ferrowind_lzma INTERFACE)
target_include_directories(ferrowind_lzma SYSTEM INTERFACE "${LZMA_INCLUDE_DIR}")
target_link_libraries(ferrowind_lzma INTERFACE "${LZMA_LIBRARY}")
if(WIN32)
  target_compile_definitions(ferrowind_lzma INTERFACE LZMA_API_STATIC)
endif()

# libzstd decodes Zstandard members, which this libzip leaves out as well.
find_path(ZSTD_INCLUDE_DIR zstd.h REQUIRED)
find_library(ZSTD_LIBRARY NAMES zstd libzstd REQUIRED)
add_library(ferrowind_zstd INTERFACE)
target_include_directories(ferrowind_zstd SYSTEM INTERFACE "${ZSTD_INCLUDE_DIR}")
target_link_libraries(ferrowind_zstd INTERFACE "${ZSTD_LIBRARY}")

# utf8proc ships no CMake config; its pkg-config file is wrong for static builds.
find_path(UTF8PROC_INCLUDE_DIR utf8proc.h REQUIRED)
find_library(UTF8PROC_LIBRARY NAMES utf8proc libutf8proc REQUIRED)
add_library(ferrowind_utf8proc INTERFACE)
target_include_directories(ferrowind_utf8proc SYSTEM INTERFACE "${UTF8PROC_INCLUDE_DIR}")
target_link_libraries(ferrowind_utf8proc INTERFACE "${UTF8PROC_LIBRARY}")
if(WIN32)
  target_compile_definitions(ferrowind_utf8proc INTERFACE UTF8PROC_STATIC)
endif()

# libsodium: Debian's shared library on Linux, the static one built from Debian's source package
# for Windows, whose headers then need SODIUM_STATIC.
find_path(SODIUM_INCLUDE_DIR sodium.h REQUIRED)
find_library(SODIUM_LIBRARY NAMES sodium libsodium REQUIRED)
add_library(ferrowind_sodium INTERFACE)
target_include_directories(ferrowind_sodium SYSTEM INTERFACE "${SODIUM_INCLUDE_DIR}")
target_link_libraries(ferrowind_sodium INTERFACE "${SODIUM_LIBRARY}")
if(WIN32)
  target_compile_definitions(ferrowind_sodium INTERFACE SODIUM_STATIC)
endif()

# Header-only libraries: only their headers, never a library or the host's include folder.
include("${CMAKE_CURRENT_LIST_DIR}/TomlPlusPlus.cmake")
add_library(ferrowind_tomlplusplus INTERFACE)
target_include_directories(ferrowind_tomlplusplus SYSTEM INTERFACE "${TOMLPLUSPLUS_HEADERS}")
target_compile_definitions(ferrowind_tomlplusplus INTERFACE TOML_HEADER_ONLY=1 TOML_EXCEPTIONS=1)

find_path(NLOHMANN_JSON_INCLUDE_DIR nlohmann/json.hpp REQUIRED)
add_library(ferrowind_nlohmann_json INTERFACE)
target_include_directories(ferrowind_nlohmann_json SYSTEM INTERFACE "${NLOHMANN_JSON_INCLUDE_DIR}")
