# The animation's data path: data-point router, player, change objects,
# player and diagnostic panels, the "Simulation" property page and
# the data-point configuration in the experiment's settings file. Included by
# this folder's CMakeLists.txt; linked into the component library.
add_library(OrbaneDataPath STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ZuCSimulationDataChangeObject.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ZuCSimulationDataRouter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ZuCSimulationDataControler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ZuCSimulationDataPanels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ZuCSimulationPropertyPage.cpp)
set_target_properties(OrbaneDataPath PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(OrbaneDataPath PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(OrbaneDataPath PUBLIC OrbaneShellBase Omberin OrbanePersistence KorvantHostDesk KorvantMfcApp
  KorvantCom Fablor KorvantWin32 KorvantDialogs KorvantControls)

korvant_test(animation_datapath_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/datapath_fixture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/ZuCSimulationDataRouter_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/ZuCSimulationDataControler_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/dataconfig_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/playback_e2e_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/panels_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/simulationpage_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/customize_sheet_test.cpp
  LINKS OrbaneDataPath OrbaneRc)
if(KORVANT_TESTS)
  # The live test point, loaded from the registry as the kind Hardware.
  add_library(DataPathTestPoint SHARED ${CMAKE_CURRENT_LIST_DIR}/tests/testpoint_plugin.cpp)
  target_include_directories(DataPathTestPoint PRIVATE ${PROJECT_SOURCE_DIR}/simdata/tests)
  target_link_libraries(DataPathTestPoint PRIVATE Omberin)
  add_dependencies(animation_datapath_tests Kesrana DataPathTestPoint Trelmist)
  target_include_directories(animation_datapath_tests PRIVATE ${PROJECT_SOURCE_DIR}/simdata/tests)
  korvant_test_paths(animation_datapath_tests
    KORVANT_KESRANA "$<TARGET_FILE:Kesrana>"
    KORVANT_TESTPOINT "$<TARGET_FILE:DataPathTestPoint>"
    KORVANT_TRELMIST "$<TARGET_FILE:Trelmist>")
endif()
