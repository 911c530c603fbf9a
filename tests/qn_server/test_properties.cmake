# The server-side units under test (start-up, listening socket, signals) are
# linked into this folder's test program.
target_link_libraries(${target} PRIVATE qn_srv)
include(${CMAKE_SOURCE_DIR}/tests/support/lm_lock.cmake)
# One test waits out the least client time-out (301 s).
list(APPEND QN_TEST_PROPERTIES TIMEOUT 600)
