# The tests play the Issues program with its attachment units linked in;
# the end-to-end ones start a login manager.
target_link_libraries(${target} PRIVATE issues_attachments)
include(${CMAKE_SOURCE_DIR}/tests/support/lm_lock.cmake)
