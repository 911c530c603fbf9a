# The version-command tests start a login manager with the real server.
include(${CMAKE_SOURCE_DIR}/tests/support/lm_lock.cmake)
