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
    LINKS sarnic_core KorvantWin32)
endif()
