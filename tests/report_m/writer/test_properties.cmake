# The writer's tests run against the real central server (no display).
target_link_libraries(${target} PRIVATE report_m)
include(${CMAKE_SOURCE_DIR}/tests/support/lm_lock.cmake)
