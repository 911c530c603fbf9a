# The server-side units under test (start-up, listening socket, signals) are
# linked into this folder's test program.
target_link_libraries(${target} PRIVATE qn_srv)
# Its tests start a login manager.
include(${CMAKE_SOURCE_DIR}/tests/support/lm_lock.cmake)
