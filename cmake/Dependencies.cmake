# Third-party libraries, each wrapped by exactly one file of platform/.
#   libcurl   -> platform/https.cc
#   libzip    -> platform/zip.cc
#   toml++    -> platform/toml.cc        (header-only, included in that one file; see
#                                         cmake/TomlPlusPlus.cmake)
#   utf8proc  -> platform/unicode.cc
#   libsodium -> platform/crypto.cc      (SHA-256; BLAKE2b, Ed25519 and base64 for signatures)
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

# An interface target for a library found by its header and its file names. On Windows the
# library is static, and `static_define` (when not empty) tells its headers so.
function(ferrowind_found_library target header static_define)
  string(TOUPPER "${target}" prefix)
  find_path(${prefix}_INCLUDE_DIR "${header}" REQUIRED)
  find_library(${prefix}_LIBRARY NAMES ${ARGN} REQUIRED)
  add_library(${target} INTERFACE)
  target_include_directories(${target} SYSTEM INTERFACE "${${prefix}_INCLUDE_DIR}")
  target_link_libraries(${target} INTERFACE "${${prefix}_LIBRARY}")
  if(WIN32 AND static_define)
    target_compile_definitions(${target} INTERFACE ${static_define})
  endif()
endfunction()

# liblzma, which also decodes the LZMA members that this libzip leaves out, and libzstd, which
# decodes the Zstandard ones.
ferrowind_found_library(ferrowind_lzma lzma.h LZMA_API_STATIC lzma liblzma)
ferrowind_found_library(ferrowind_zstd zstd.h "" zstd libzstd)
# utf8proc ships no CMake config; its pkg-config file is wrong for static builds.
ferrowind_found_library(ferrowind_utf8proc utf8proc.h UTF8PROC_STATIC utf8proc libutf8proc)
# libsodium: Debian's shared library on Linux, the static one built from Debian's source package
# for Windows.
ferrowind_found_library(ferrowind_sodium sodium.h SODIUM_STATIC sodium libsodium)

# Header-only libraries: only their headers, never a library or the host's include folder.
include("${CMAKE_CURRENT_LIST_DIR}/TomlPlusPlus.cmake")
add_library(ferrowind_tomlplusplus INTERFACE)
target_include_directories(ferrowind_tomlplusplus SYSTEM INTERFACE "${TOMLPLUSPLUS_HEADERS}")
target_compile_definitions(ferrowind_tomlplusplus INTERFACE TOML_HEADER_ONLY=1 TOML_EXCEPTIONS=1)

find_path(NLOHMANN_JSON_INCLUDE_DIR nlohmann/json.hpp REQUIRED)
add_library(ferrowind_nlohmann_json INTERFACE)
target_include_directories(ferrowind_nlohmann_json SYSTEM INTERFACE "${NLOHMANN_JSON_INCLUDE_DIR}")

# Their notices (cmake/Notices.cmake): where each library's copyright file comes from.
include("${CMAKE_CURRENT_LIST_DIR}/Notices.cmake")
list(GET ZLIB_LIBRARIES 0 ferrowind_zlib_file)
list(GET BZIP2_LIBRARIES 0 ferrowind_bzip2_file)
ferrowind_notice("curl (libcurl)" "prefix:curl:${CURL_DIR}" CURL::libcurl)
ferrowind_notice("libzip" "prefix:libzip:${libzip_DIR}" ferrowind_libzip libzip::zip)
ferrowind_notice("zlib" "file:${ferrowind_zlib_file}" ZLIB::ZLIB)
ferrowind_debian_notice("bzip2 (libbz2)" bzip2 "${ferrowind_bzip2_file}" BZip2::BZip2)
ferrowind_debian_notice("xz-utils (liblzma)" xz-utils "${FERROWIND_LZMA_LIBRARY}" ferrowind_lzma
                        LibLZMA::LibLZMA)
ferrowind_debian_notice("zstd (libzstd)" libzstd "${FERROWIND_ZSTD_LIBRARY}" ferrowind_zstd)
ferrowind_debian_notice("utf8proc" utf8proc "${FERROWIND_UTF8PROC_LIBRARY}" ferrowind_utf8proc)
ferrowind_debian_notice("libsodium" libsodium "${FERROWIND_SODIUM_LIBRARY}" ferrowind_sodium)
ferrowind_notice("toml++" "package:libtomlplusplus-dev" ferrowind_tomlplusplus)
ferrowind_notice("JSON for Modern C++ (nlohmann-json)" "package:nlohmann-json3-dev"
                 ferrowind_nlohmann_json)
if(WIN32)
  # Linked into every Windows program by -static: the MinGW-w64 runtime and its winpthreads.
  ferrowind_notice("MinGW-w64 runtime (winpthreads)" "package:mingw-w64-x86-64-dev")
else()
  # libcurl's TLS and libzip's encryption (Windows uses its own TLS, Schannel).
  ferrowind_notice("OpenSSL" "file:${OPENSSL_CRYPTO_LIBRARY}" OpenSSL::SSL OpenSSL::Crypto)
endif()
