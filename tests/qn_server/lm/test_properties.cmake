# Its tests start a login manager.
include(${CMAKE_SOURCE_DIR}/tests/support/lm_lock.cmake)
# The rights test walks the rows the login manager's dispatch table is built from.
target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/qn_server/lm ${CMAKE_SOURCE_DIR}/qn_server/common)
