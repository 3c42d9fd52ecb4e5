# Third-party notices: every library the programs link is registered with where its copyright
# file comes from, and the build writes THIRD-PARTY-NOTICES.txt into the program folder from them
# (scripts/third-party-notices). The build fails when the programs link a library that has no
# notice, so a library added later cannot ship without one.

# Registers the notice of one library: `name` as the notices show it, `source` as
# scripts/third-party-notices takes it (prefix:KEY:PATH, file:PATH or package:NAME), then the
# CMake targets that stand for the library (none for one the toolchain links by itself).
function(ferrowind_notice name source)
  set_property(GLOBAL APPEND PROPERTY FERROWIND_NOTICE_SOURCES "${name}=${source}")
  set_property(GLOBAL APPEND PROPERTY FERROWIND_NOTICE_TARGETS ${ARGN})
endfunction()

# A library built from Debian's source package into a prefix for Windows (the dependency build
# kept its copyright file there as KEY), or Debian's own package of this machine otherwise.
function(ferrowind_debian_notice name key library)
  if(WIN32)
    ferrowind_notice("${name}" "prefix:${key}:${library}" ${ARGN})
  else()
    ferrowind_notice("${name}" "file:${library}" ${ARGN})
  endif()
endfunction()

# Libraries of the operating system itself, which need no notice: Windows' own DLLs and the C
# library's parts.
set(FERROWIND_SYSTEM_LIBRARIES
    advapi32 bcrypt crypt32 kernel32 ole32 secur32 shell32 user32 uuid winhttp wininet ws2_32
    Threads::Threads pthread dl m rt)

# Fails the configuration when one of `targets` (our own programs) links, directly or through
# another of our libraries, a library that is neither registered with a notice nor part of the
# system.
function(ferrowind_check_notices)
  get_property(noticed GLOBAL PROPERTY FERROWIND_NOTICE_TARGETS)
  set(pending ${ARGN})
  set(seen "")
  while(pending)
    list(POP_FRONT pending target)
    if(target IN_LIST seen)
      continue()
    endif()
    list(APPEND seen "${target}")
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
    else()
      get_target_property(links ${target} LINK_LIBRARIES)
    endif()
    foreach(link IN LISTS links)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
      if(NOT link OR link IN_LIST noticed OR link IN_LIST FERROWIND_SYSTEM_LIBRARIES)
        continue()
      endif()
      if(TARGET ${link} AND link MATCHES "^(ferrowind|swapwick)_")
        list(APPEND pending "${link}")
        continue()
      endif()
      message(FATAL_ERROR "${target} links ${link}, which has no third-party notice: register it "
                          "with ferrowind_notice in cmake/Dependencies.cmake")
    endforeach()
  endwhile()
endfunction()

# THIRD-PARTY-NOTICES.txt in the program folder, with the platform's line ends.
function(ferrowind_notices_file output)
  get_property(sources GLOBAL PROPERTY FERROWIND_NOTICE_SOURCES)
  set(line_ends "")
  if(WIN32)
    set(line_ends --crlf)
  endif()
  add_custom_command(
    OUTPUT "${output}"
    COMMAND "${Python3_EXECUTABLE}" "${PROJECT_SOURCE_DIR}/scripts/third-party-notices"
            ${line_ends} "${output}" ${sources}
    DEPENDS "${PROJECT_SOURCE_DIR}/scripts/third-party-notices" "${PROJECT_SOURCE_DIR}/cmake/Dependencies.cmake"
    COMMENT "Writing the third-party notices into ${output}"
    VERBATIM)
  add_custom_target(dist_notices ALL DEPENDS "${output}")
endfunction()
