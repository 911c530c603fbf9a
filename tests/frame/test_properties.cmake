# The owner-watcher test starts a login manager.
include(${CMAKE_SOURCE_DIR}/tests/support/lm_lock.cmake)
