# The component library Orbane: application object and idle step, the
# component object with its COM interfaces, registration and the four COM
# exports, with the sensor holder, idle hook and path utility of the scene
# side. Included by this folder's CMakeLists.txt.
set(KORVANT_ORBANE_SCENE_DIR ${CMAKE_CURRENT_LIST_DIR}/../scene)
add_library(Orbane SHARED
  ${CMAKE_CURRENT_LIST_DIR}/ZuCOrbaneApp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ZuCComponentCommonInterface.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ZuCOrbaneRegistration.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ZuCOrbaneExperiment.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ZuCOrbaneInterface.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ZuCOrbanePropPage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ZuCMotionControlToolBars.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../views/ZuCSceneToolBars.cpp
  ${KORVANT_ORBANE_SCENE_DIR}/ZuCSensor3D.cpp
  ${KORVANT_ORBANE_SCENE_DIR}/ZuCLocalIdleProcessing.cpp)
target_include_directories(Orbane PUBLIC ${CMAKE_CURRENT_LIST_DIR} ${KORVANT_ORBANE_SCENE_DIR}
  ${CMAKE_CURRENT_LIST_DIR}/../views
  ${PROJECT_SOURCE_DIR}/animation/persistence)
# The component's own parts are static and stay inside it; users of the
# library see only the shared libraries it stands on.
target_link_libraries(Orbane
  PRIVATE OrbaneScene OrbaneNavigator OrbaneConfigDialogs OrbaneControlBars OrbaneDataPath
  OrbanePersistence OrbaneShellBase
  PUBLIC OrbaneRc Omberin KorvantHostDesk KorvantWtk KorvantMfcApp Fablor KorvantCom KorvantWin32
  KorvantDialogs)

# Plays a motion data file into a scene through the component inside the
# headless desk and prints the final poses (the component scenario runs it).
# It reaches the component through COM only, as a host does: linking the
# component in would put its resource library among the process's global
# symbols, where the error-text library's own tables would bind to it.
set(KORVANT_ORBANE_HOST_INCLUDES ${CMAKE_CURRENT_LIST_DIR} ${KORVANT_ORBANE_SCENE_DIR}
  ${CMAKE_CURRENT_LIST_DIR}/../views
  ${PROJECT_SOURCE_DIR}/animation/persistence ${PROJECT_SOURCE_DIR}/animation/scripting
  ${PROJECT_SOURCE_DIR}/animation/import ${PROJECT_SOURCE_DIR}/animation/dialogs
  ${PROJECT_SOURCE_DIR}/platform/korvant/dialogs)
add_executable(korvant_orbane_play ${CMAKE_CURRENT_LIST_DIR}/tools/korvant_orbane_play.cpp)
target_include_directories(korvant_orbane_play PRIVATE ${KORVANT_ORBANE_HOST_INCLUDES}
                           ${CMAKE_SOURCE_DIR}/tools/common)
target_link_libraries(korvant_orbane_play PRIVATE KorvantHostDesk KorvantWtk Omberin)
add_dependencies(korvant_orbane_play Orbane Kesrana Trelmist)

korvant_test(animation_component_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/component_fixture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/registration_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/orbaneapp_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/componentobject_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/experiment_support_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/automation_objects_test.cpp
  LINKS KorvantHostDesk KorvantWtk Omberin)
if(TARGET animation_component_tests)
  add_dependencies(animation_component_tests Orbane Kesrana Trelmist)
  target_include_directories(animation_component_tests PRIVATE ${KORVANT_ORBANE_HOST_INCLUDES}
    ${CMAKE_CURRENT_LIST_DIR}/tools)
  korvant_test_paths(animation_component_tests
    KORVANT_ORBANE "$<TARGET_FILE:Orbane>"
    KORVANT_KESRANA "$<TARGET_FILE:Kesrana>"
    KORVANT_TRELMIST "$<TARGET_FILE:Trelmist>")
  # A desk creates and releases the component many times in one process, so
  # the program also runs whole once: state a release leaves behind fails the
  # tests that load the component after it.
  if(KORVANT_TESTS)
    add_test(NAME AnimationComponentTests.AllInOneProcess COMMAND animation_component_tests)
    set_tests_properties(AnimationComponentTests.AllInOneProcess PROPERTIES LABELS unit)
  endif()
endif()

# The scene side's small pieces on the scene model alone.
korvant_test(animation_scenesupport_tests
  SOURCES
    ${KORVANT_ORBANE_SCENE_DIR}/tests/scenesupport_test.cpp
    ${KORVANT_ORBANE_SCENE_DIR}/ZuCSensor3D.cpp
    ${KORVANT_ORBANE_SCENE_DIR}/ZuCLocalIdleProcessing.cpp
  LINKS OrbaneScene KorvantHostDesk)

# The shell's small objects against the headless desk.
korvant_test(animation_shellobjects_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/shellobjects_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ZuCToolWndInfo.cpp
  LINKS KorvantHostDesk)
if(TARGET animation_shellobjects_tests)
  target_include_directories(animation_shellobjects_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
endif()

# The general property page on the scene model (the library path), the
# resource library (its template) and the folder dialog stand-in.
korvant_test(animation_proppage_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/proppage_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ZuCOrbanePropPage.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ZuCAbstractComponentApp.cpp
  LINKS OrbaneScene OrbaneDataPath OrbaneRc KorvantDialogs KorvantHostDesk Fablor)
if(TARGET animation_proppage_tests)
  target_include_directories(animation_proppage_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}
    ${KORVANT_ORBANE_SCENE_DIR} ${CMAKE_CURRENT_LIST_DIR}/../views
    ${PROJECT_SOURCE_DIR}/animation/persistence)
endif()
