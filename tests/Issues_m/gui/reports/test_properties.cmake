# The tests of the Issues program share their settings with its other test
# folders.
include(${CMAKE_CURRENT_LIST_DIR}/../issues_program.cmake)
