# Its tests start a login manager.
include(${CMAKE_SOURCE_DIR}/tests/support/lm_lock.cmake)
# The daemon's units are tested directly as well as through the program.
target_link_libraries(${target} PRIVATE quarn_d_units)
# The editor's swap test preloads a shim into the daemon that makes a
# chosen rename fail. It runs inside programs built with or without the
# sanitizers, so it is built without them.
add_library(qn_fail_at_call SHARED ${CMAKE_CURRENT_LIST_DIR}/fail_shim/fail_at_call.c)
target_compile_options(qn_fail_at_call PRIVATE -fno-sanitize=all)
target_link_options(qn_fail_at_call PRIVATE -fno-sanitize=all)
target_link_libraries(qn_fail_at_call PRIVATE ${CMAKE_DL_LIBS})
add_dependencies(${target} qn_fail_at_call)
target_compile_definitions(${target} PRIVATE QN_FAIL_AT_CALL="$<TARGET_FILE:qn_fail_at_call>")
