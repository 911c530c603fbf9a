# The notice program under a display of each test's own.
include(${CMAKE_SOURCE_DIR}/tests/support/gui_label.cmake)
