# Unit tests of the formats (on the plug-ins' objects) and of the plug-ins
# as COM servers (loaded through the registry).
set(filetypes_test_paths KORVANT_ESTRANE_SERVER "$<TARGET_FILE:EstraneServer>")
foreach(plugin Vorlisk Tabrelle)
  string(TOUPPER ${plugin} upper)
  list(APPEND filetypes_test_paths KORVANT_${upper} "$<TARGET_FILE:${plugin}>")
endforeach()

foreach(plugin Vorlisk Tabrelle)
  if(plugin STREQUAL "Vorlisk")
    set(format mat)
    set(sources mat/tests/ZuCMatFileAccessObject_test.cpp mat/tests/mat_interop_test.cpp
                common/tests/ZuCAbstractDataFileAccessObject_test.cpp)
  else()
    set(format csv)
    set(sources csv/tests/ZuCCsvFileAccessObject_test.cpp csv/tests/csv_interop_test.cpp)
  endif()
  korvant_test(filetypes_${format}_tests SOURCES ${sources} LINKS ${plugin}Objects)
  target_include_directories(filetypes_${format}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/common/tests)
  korvant_test_paths(filetypes_${format}_tests ${filetypes_test_paths})
  add_dependencies(filetypes_${format}_tests EstraneServer ${plugin})
endforeach()

korvant_test(filetypes_plugin_tests SOURCES common/tests/plugin_test.cpp LINKS Estrane KorvantCom)
target_include_directories(filetypes_plugin_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/common)
korvant_test_paths(filetypes_plugin_tests ${filetypes_test_paths})
add_dependencies(filetypes_plugin_tests EstraneServer Vorlisk Tabrelle)
