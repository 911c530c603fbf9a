# Its tests start a login manager.
include(${CMAKE_SOURCE_DIR}/tests/support/lm_lock.cmake)
# The client's units are tested directly as well as through the program.
target_link_libraries(${target} PRIVATE quarn_units)
# One test kills the server at a chosen rename with the preloaded shim of the
# server's tests (qn_server/server/test_properties.cmake builds it).
add_dependencies(${target} qn_kill_at_call)
target_compile_definitions(${target} PRIVATE QN_KILL_AT_CALL="$<TARGET_FILE:qn_kill_at_call>")
# The long fault loop kills programs at random for a few minutes.
list(APPEND QN_TEST_PROPERTIES TIMEOUT 900)
# Its label is set once the tests are discovered (the file's own name: the
# deferred call reads the variable when it runs).
set(qn_client_cost_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_costs.cmake)
file(WRITE ${qn_client_cost_file}
  "set_tests_properties(FaultLoop.StoreAndRecordsAgreeAfterTwoHundredRounds PROPERTIES LABELS \"${folder};slow\")\n")
cmake_language(DEFER CALL set_property DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${qn_client_cost_file})
