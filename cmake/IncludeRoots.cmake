# Include roots that show one folder each. Every library of ours includes its headers by their
# path in the repository ("manager/mods/manifest.h"), but the repository itself is on no
# library's include path: each library gets a folder of its own in the build tree holding a
# single link, to its own source folder. A library therefore sees the headers of exactly the
# libraries it links, and a file that includes a folder its library may not use fails to compile.

# Gives `target` the include root that shows `folder` (relative to the repository, e.g.
# "manager/mods") to the target and to everything that links it.
function(ferrowind_include_root target folder)
  set(root "${CMAKE_BINARY_DIR}/include-roots/${target}")
  get_filename_component(parent "${root}/${folder}" DIRECTORY)
  file(MAKE_DIRECTORY "${parent}")
  file(CREATE_LINK "${PROJECT_SOURCE_DIR}/${folder}" "${root}/${folder}" SYMBOLIC)
  target_include_directories(${target} PUBLIC "${root}")
endfunction()
