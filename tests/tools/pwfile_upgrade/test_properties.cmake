# One test starts a login manager; the records are made with the reader's
# own encoder.
include(${CMAKE_SOURCE_DIR}/tests/support/lm_lock.cmake)
