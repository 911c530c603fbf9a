# The web's units are tested in-process against real servers as well as
# through the program; those tests start a login manager.
target_link_libraries(${target} PRIVATE vantik_units)
include(${CMAKE_SOURCE_DIR}/tests/support/lm_lock.cmake)
# One test waits out the least activity time-out of a web session (five
# minutes and the server's sweep): it carries the label slow, so that
# `ctest -LE slow` leaves it out, and starts first in a full run.
# A deferred call reads its variables when it runs, after every folder: the
# file's name is written into the call now.
set(qn_web_core_cost_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_costs.cmake)
file(WRITE ${qn_web_core_cost_file}
  "set_tests_properties(WebLoginSlow.TheActivityTimeOutEndsASession PROPERTIES COST 100000 TIMEOUT 900 LABELS \"${folder};slow\")\n")
cmake_language(EVAL CODE
  "cmake_language(DEFER CALL set_property DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES [[${qn_web_core_cost_file}]])")
