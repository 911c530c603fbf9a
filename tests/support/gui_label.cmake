# Gives every test of the folder the label gui besides its folder's, so that
# `ctest -L gui` runs the GUI tests (include it from a folder's
# test_properties.cmake). The label is set once the tests are discovered:
# the discovery takes one label per folder.
set(qn_gui_label_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_gui_label.cmake)
file(WRITE ${qn_gui_label_file}
  "if(${target}_TESTS)\n"
  "  set_tests_properties(\${${target}_TESTS} PROPERTIES LABELS \"${folder};gui\")\n"
  "endif()\n")
# A deferred call reads its variables when it runs: the file's name is
# written into the call now.
cmake_language(EVAL CODE
  "cmake_language(DEFER CALL set_property DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES [==[${qn_gui_label_file}]==])")
