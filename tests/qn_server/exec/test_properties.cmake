# One test brings up the real server with its login manager.
include(${CMAKE_SOURCE_DIR}/tests/support/lm_lock.cmake)
