# The server-side units under test (start-up, listening socket, signals) are
# linked into this folder's test program.
target_link_libraries(${target} PRIVATE qn_srv)
include(${CMAKE_SOURCE_DIR}/tests/support/lm_lock.cmake)
# One test waits out the least client time-out (301 s).
list(APPEND QN_TEST_PROPERTIES TIMEOUT 600)
# It starts first in a parallel run, so that it runs beside the others
# instead of after them. Its cost is set once the tests are discovered.
set(qn_cost_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_costs.cmake)
file(WRITE ${qn_cost_file}
  "set_tests_properties(ServerTimeout.SilentClientIsCutNearTheLimit PROPERTIES COST 100000)\n")
cmake_language(DEFER CALL set_property DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${qn_cost_file})
