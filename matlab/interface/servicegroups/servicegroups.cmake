# Service-group captures of SDF multiprocessor systems. Included at the end
# of the folder's CMakeLists.txt: the MATLAB-independent parts join
# sarnic_core, the MEX commands join sarnic.
target_sources(sarnic_core PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/servicegroups/svc_io.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/servicegroups/svc_options.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/servicegroups/svc_capture.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/servicegroups/svc_capture_run.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/servicegroups/svc_capture_read.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/servicegroups/svc_group.cpp)

if(TARGET sarnic)
  target_sources(sarnic PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/servicegroups/svcgrp_commands.cpp)
endif()

if(KORVANT_TESTS)
  korvant_test(sarnic_servicegroups_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/servicegroups/tests/svc_test.cpp
    LINKS sarnic_core KorvantWin32 KorvantMat)
endif()

# Octave against the real MEX file and the simulated three-board network.
# The network's boards keep step in real time and the streaming capture
# drains their trace buffers as it goes: these run alone, so that other
# tests do not take the processors the boards and Octave need.
if(KORVANT_TESTS AND TARGET sarnic AND KORVANT_OCTAVE_CLI)
  file(GLOB servicegroups_octave_tests ${CMAKE_CURRENT_SOURCE_DIR}/tests/octave/servicegroups_*.m)
  foreach(script IN LISTS servicegroups_octave_tests)
    get_filename_component(test_name ${script} NAME_WE)
    add_test(NAME sarnic_octave_${test_name}
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/run_octave_tests.sh
                     ${KORVANT_OCTAVE_CLI} ${CMAKE_BINARY_DIR}/lib ${script})
    set_tests_properties(sarnic_octave_${test_name} PROPERTIES
      LABELS "unit;octave" TIMEOUT 900 RUN_SERIAL TRUE
      ENVIRONMENT "SARNIC_BOARDRUNNER=$<TARGET_FILE:boardrunner>;SARNIC_BOARDVIEW=$<TARGET_FILE:boardview>")
    add_dependencies(sarnic alvor_mp_fwprg boardrunner boardview)
  endforeach()
endif()
