# Its tests start a login manager.
include(${CMAKE_SOURCE_DIR}/tests/support/lm_lock.cmake)
# The daemon's units are tested directly as well as through the program.
target_link_libraries(${target} PRIVATE quarn_d_units)
