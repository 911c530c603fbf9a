# Tests that start quarn_lm: as root with private process namespaces each
# test's login manager is alone in its namespace; otherwise they share the
# host's process list, where the login manager refuses a second instance, so
# they take turns.
if(NOT DEFINED QN_LM_PRIVATE_NAMESPACE)
  execute_process(COMMAND id -u OUTPUT_VARIABLE qn_uid OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(QN_LM_PRIVATE_NAMESPACE OFF)
  if(qn_uid STREQUAL "0" AND EXISTS /usr/bin/unshare AND EXISTS /usr/bin/nsenter)
    execute_process(COMMAND /usr/bin/unshare --pid --fork --mount-proc /bin/true
                    RESULT_VARIABLE qn_unshare_rc OUTPUT_QUIET ERROR_QUIET)
    if(qn_unshare_rc EQUAL 0)
      set(QN_LM_PRIVATE_NAMESPACE ON)
    endif()
  endif()
endif()
if(NOT QN_LM_PRIVATE_NAMESPACE)
  list(APPEND QN_TEST_PROPERTIES RESOURCE_LOCK quarn_lm)
endif()
