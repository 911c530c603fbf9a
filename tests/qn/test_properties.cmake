# Its tests start a login manager.
include(${CMAKE_SOURCE_DIR}/tests/support/lm_lock.cmake)
# The client's units are tested directly as well as through the program.
target_link_libraries(${target} PRIVATE quarn_units)
# One test kills the server at a chosen rename with the preloaded shim of the
# server's tests (qn_server/server/test_properties.cmake builds it).
add_dependencies(${target} qn_kill_at_call)
target_compile_definitions(${target} PRIVATE QN_KILL_AT_CALL="$<TARGET_FILE:qn_kill_at_call>")
# The fault loop kills programs at random for a couple of minutes.
list(APPEND QN_TEST_PROPERTIES TIMEOUT 900)
