# The docking control bars of the player panels ("Motion Player", "Motion
# Diagnostic") on the kit's frame, with their places in the host's profile.
# Included by this folder's CMakeLists.txt; the navigator tab creates them.
add_library(OrbaneControlBars STATIC ${CMAKE_CURRENT_LIST_DIR}/ZuCMotionControlBars.cpp)
set_target_properties(OrbaneControlBars PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(OrbaneControlBars PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(OrbaneControlBars PUBLIC OrbaneDataPath OrbaneShellBase)

korvant_test(animation_controlbar_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/controlbars_test.cpp
  LINKS OrbaneControlBars OrbaneRc)
