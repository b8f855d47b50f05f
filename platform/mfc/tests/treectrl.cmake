# Tests of the tree control and the image list (included by the folder's CMakeLists.txt).
korvant_test(mfc_treectrl_tests
  SOURCES tests/treectrl_test.cpp tests/tooltip_test.cpp
  LINKS KorvantMfcApp)
if(TARGET mfc_treectrl_tests)
  # The test program's own resource table is found by its exported name.
  set_target_properties(mfc_treectrl_tests PROPERTIES ENABLE_EXPORTS ON)
endif()
