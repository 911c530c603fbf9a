# The pages are read through the program against real servers; those tests
# start a login manager.
target_link_libraries(${target} PRIVATE vantik_units)
include(${CMAKE_SOURCE_DIR}/tests/support/lm_lock.cmake)
