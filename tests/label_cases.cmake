# Read by ctest after a GoogleTest executable's discovered cases (see add_quorvex_test): gives
# the cases of QV_LABEL_TARGET (in QV_LABEL_DIR) whose names match QV_LABEL_CASES the labels
# QV_LABELS.
file(GLOB discovered "${QV_LABEL_DIR}/*_tests.cmake")
foreach(file IN LISTS discovered)
  get_filename_component(file_name "${file}" NAME)
  string(FIND "${file_name}" "${QV_LABEL_TARGET}[" at)
  if(NOT at EQUAL 0)
    continue()
  endif()
  file(STRINGS "${file}" lines REGEX "^add_test\\(\\[=\\[")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^add_test\\(\\[=\\[([^]]*)\\]=\\].*" "\\1" case "${line}")
    if(case MATCHES "${QV_LABEL_CASES}")
      set_tests_properties("${case}" PROPERTIES LABELS "${QV_LABELS}")
    endif()
  endforeach()
endforeach()
