# The list filter on a display of each test's own; the end-to-end tests run
# the real servers.
target_link_libraries(${target} PRIVATE qn_m)
include(${CMAKE_SOURCE_DIR}/tests/support/gui_label.cmake)
include(${CMAKE_SOURCE_DIR}/tests/support/lm_lock.cmake)
