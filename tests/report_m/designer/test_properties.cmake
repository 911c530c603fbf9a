# The Report Definition window in a program of the test's own, under a
# display of its own, against the real central server.
target_link_libraries(${target} PRIVATE report_m)
include(${CMAKE_SOURCE_DIR}/tests/support/gui_label.cmake)
include(${CMAKE_SOURCE_DIR}/tests/support/lm_lock.cmake)
