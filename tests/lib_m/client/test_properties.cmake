# In-process tests of the Motif toolkit layer; those that need a display
# start one of their own.
target_link_libraries(${target} PRIVATE qn_m)
include(${CMAKE_SOURCE_DIR}/tests/support/gui_label.cmake)
# The remote login tests start a login manager.
include(${CMAKE_SOURCE_DIR}/tests/support/lm_lock.cmake)
