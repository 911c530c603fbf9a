# The Issues program under a display of each test's own; the in-process
# tests link its units.
target_link_libraries(${target} PRIVATE issues_gui)
include(${CMAKE_SOURCE_DIR}/tests/support/gui_label.cmake)
# Its tests start a login manager.
include(${CMAKE_SOURCE_DIR}/tests/support/lm_lock.cmake)
