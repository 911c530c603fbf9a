# Its tests start a login manager.
include(${CMAKE_SOURCE_DIR}/tests/support/lm_lock.cmake)
# One test waits out the least client time-out (301 s): it carries the label
# slow, so that `ctest -LE slow` leaves it out.
list(APPEND QN_TEST_PROPERTIES TIMEOUT 600)
# It starts first in a parallel run, so that it runs beside the others
# instead of after them. Its cost and label are set once the tests are
# discovered.
set(qn_cost_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_costs.cmake)
file(WRITE ${qn_cost_file}
  "set_tests_properties(ServerTimeout.SilentClientIsCutNearTheLimit PROPERTIES COST 100000 LABELS \"${folder};slow\")\n")
cmake_language(DEFER CALL set_property DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${qn_cost_file})
# The rights test walks the rows the server's dispatch table is built from.
target_include_directories(${target} PRIVATE ${QN_SERVER_INCLUDES} ${CMAKE_SOURCE_DIR}/qn_server/common)
# The pool's idle shrinking waits out the least idle limit (two minutes).
file(APPEND ${qn_cost_file}
  "set_tests_properties(VcsdPool.SurplusIdleDaemonsAreLetGo PROPERTIES COST 50000 LABELS \"${folder};slow\")\n")
# The crash test preloads a shim into the server that kills it at a chosen
# write, fsync or rename. It runs inside programs built with or without the
# sanitizers, so it is built without them.
add_library(qn_kill_at_call SHARED ${CMAKE_CURRENT_LIST_DIR}/crash_shim/kill_at_call.c)
target_compile_options(qn_kill_at_call PRIVATE -fno-sanitize=all)
target_link_options(qn_kill_at_call PRIVATE -fno-sanitize=all)
target_link_libraries(qn_kill_at_call PRIVATE ${CMAKE_DL_LIBS})
add_dependencies(${target} qn_kill_at_call)
target_compile_definitions(${target} PRIVATE QN_KILL_AT_CALL="$<TARGET_FILE:qn_kill_at_call>")
# A web session's registration and a reconnect entry run out in minutes.
file(APPEND ${qn_cost_file}
  "set_tests_properties(WebSessions.RegistrationLapsesBeforeTheSession WebSessions.ReconnectEntryRunsOut PROPERTIES COST 60000 LABELS \"${folder};slow\")\n")
# The longest web session allowed is a minute at least, and the expiry check
# runs once a minute.
file(APPEND ${qn_cost_file}
  "set_tests_properties(PeerProof.SessionLengthsAreCapped PROPERTIES COST 60000 LABELS \"${folder};slow\")\n")
# Half requests are held for a minute in one test; its six-second sibling
# runs always.
file(APPEND ${qn_cost_file}
  "set_tests_properties(HalfRequests.HeldForAMinuteTheyHoldNobody PROPERTIES COST 60000 LABELS \"${folder};slow\")\n")
