# The allocation-failure test runs its probe under a small address-space
# limit, in which the sanitizer runtimes cannot even start. This copy of the
# probe is built with the units it uses and without sanitizer flags, so the
# test runs the same way in every build.
if(NOT TARGET qn_probe_alloc_plain)
  add_executable(qn_probe_alloc_plain
    ${CMAKE_SOURCE_DIR}/tests/progs/qn_probe_alloc.cc
    ${CMAKE_SOURCE_DIR}/lib/base/qn_diag.cc
    ${CMAKE_SOURCE_DIR}/lib/base/qn_errors.cc
    ${CMAKE_SOURCE_DIR}/lib/base/signal_safe.cc
    ${CMAKE_SOURCE_DIR}/lib/base/qn_write_whole.cc)
  target_include_directories(qn_probe_alloc_plain PRIVATE ${CMAKE_SOURCE_DIR}/lib ${CMAKE_SOURCE_DIR}/lib/base)
  set_target_properties(qn_probe_alloc_plain PROPERTIES
    COMPILE_OPTIONS "-Wall;-Wextra"
    LINK_OPTIONS "")
endif()
add_dependencies(${target} qn_probe_alloc_plain)
