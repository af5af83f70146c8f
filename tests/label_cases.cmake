# Read by ctest after a GoogleTest executable's discovered cases (see add_quorvex_test): gives
# the cases of QV_LABEL_TARGET whose names match QV_LABEL_CASES the labels QV_LABELS. The
# discovery's own include, read just before, lists the cases in <target>_TESTS.
foreach(case IN LISTS ${QV_LABEL_TARGET}_TESTS)
  if(case MATCHES "${QV_LABEL_CASES}")
    set_tests_properties("${case}" PROPERTIES LABELS "${QV_LABELS}")
  endif()
endforeach()
