# The filter engine is tested in-process against the real servers, and its
# pages in Chromium behind lighttpd; those tests start a login manager.
target_link_libraries(${target} PRIVATE vantik_units)
include(${CMAKE_SOURCE_DIR}/tests/support/lm_lock.cmake)
