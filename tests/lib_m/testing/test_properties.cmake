# In-process tests of the Motif toolkit layer; those that need a display
# start one of their own.
target_link_libraries(${target} PRIVATE qn_m)
set(QN_TEST_PROPERTIES TIMEOUT 300 LABELS "lib_m/testing;gui")
