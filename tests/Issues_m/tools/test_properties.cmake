# The tools' tests start a login manager.
include(${CMAKE_SOURCE_DIR}/tests/support/lm_lock.cmake)
# The submit tool's attribute file is tested as a unit too.
target_link_libraries(${target} PRIVATE qn_mail_attrs)
