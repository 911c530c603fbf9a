# The web's units are tested in-process against real servers as well as
# through the program; those tests start a login manager.
target_link_libraries(${target} PRIVATE vantik_units)
include(${CMAKE_SOURCE_DIR}/tests/support/lm_lock.cmake)
