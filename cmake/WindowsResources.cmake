# The Windows resources of an executable: its application manifest and its version resource.
# The numeric version is the project version with the release letter as its fourth part
# (0.1.6a is 0.1.6.1, 0.1.6 would be 0.1.6.0); the texts carry the release name itself.

function(ferrowind_windows_resources target description)
  set(FERROWIND_RC_PROGRAM "${target}")
  set(FERROWIND_RC_DESCRIPTION "${description}")
  set(FERROWIND_RC_MANIFEST "${PROJECT_SOURCE_DIR}/platform/windows/ferrowind.manifest")
  set(letters abcdefghijklmnopqrstuvwxyz)
  string(FIND "${letters}" "${FERROWIND_VERSION_LETTER}" letter_index)
  math(EXPR letter_number "${letter_index} + 1")  # no letter: -1 + 1 = 0
  set(FERROWIND_RC_VERSION
      "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},${letter_number}")
  set(script "${CMAKE_BINARY_DIR}/windows-resources/${target}.rc")
  configure_file("${PROJECT_SOURCE_DIR}/platform/windows/resources.rc.in" "${script}" @ONLY)
  target_sources(${target} PRIVATE "${script}")
  set_property(SOURCE "${script}" APPEND PROPERTY OBJECT_DEPENDS "${FERROWIND_RC_MANIFEST}")
endfunction()
