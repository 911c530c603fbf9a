# The Issues program under a display of each test's own; the in-process
# tests link its units.
target_link_libraries(${target} PRIVATE issues_gui)
include(${CMAKE_SOURCE_DIR}/tests/support/gui_label.cmake)
# Its tests start a login manager.
include(${CMAKE_SOURCE_DIR}/tests/support/lm_lock.cmake)
# One test waits out the 60 seconds an agent has to connect, another twice the
# central server's least client time-out (it starts first): they carry the
# label slow as well, so that `ctest -LE slow` leaves them out. Its file is read
# after the folder's label file, whose labels it extends.
set(qn_issues_gui_slow_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_slow.cmake)
file(WRITE ${qn_issues_gui_slow_file}
  "set_tests_properties(IssuesWithAgent.AnAgentThatNeverConnectsEndsTheProgramSlowly PROPERTIES LABELS \"${folder};gui;slow\")\n"
  "set_tests_properties(IdleIssues.AnIdleProgramStaysConnectedPastTwiceTheClientTimeOut PROPERTIES COST 100000 TIMEOUT 900 LABELS \"${folder};gui;slow\")\n")
cmake_language(EVAL CODE
  "cmake_language(DEFER CALL set_property DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES [==[${qn_issues_gui_slow_file}]==])")
# The program's shelf file has one name per account (/tmp/.QUARN.SHELF.<user>):
# the tests that write it, or remove it at File → Exit or at the server's end,
# take turns.
set(qn_issues_gui_shelf_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_shelf.cmake)
set(qn_issues_gui_locks issues_shelf)
if(NOT QN_LM_PRIVATE_NAMESPACE)
  list(APPEND qn_issues_gui_locks quarn_lm)
endif()
string(REPLACE ";" "\\;" qn_issues_gui_locks "${qn_issues_gui_locks}")
file(WRITE ${qn_issues_gui_shelf_file}
  "foreach(t IN LISTS ${target}_TESTS)\n"
  "  if(t MATCHES \"^(IssuesMainWindow|IssuesMainListGlyphs|IssuesStartup|IssuesWithAgent|IssuesDrag|NoticeBytes|IssuesExitTest|WhichNumber|IssuesReportMenus|IssuesReportDefine|IssuesReportFormat|IssuesReportFilter|IssuesReportDelete|IssuesReportSave|IssuesReportSaveDialog|ServerGone|RemoteServerGone)\\\\.\")\n"
  "    set_tests_properties(\${t} PROPERTIES RESOURCE_LOCK \"${qn_issues_gui_locks}\")\n"
  "  endif()\n"
  "endforeach()\n")
cmake_language(EVAL CODE
  "cmake_language(DEFER CALL set_property DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES [==[${qn_issues_gui_shelf_file}]==])")
