# Host protocol of the board library: the master command server and the
# host services (service-table interpreter with its buffer, capture and
# trigger operations). Included by CMakeLists.txt beside it.
list(APPEND TESSAL_CORE_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/mastserv.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/hostsvc.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/hostsvc_capture.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/hostsvc_trigger.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/hostsvc_remote.cpp)

korvant_test(tessal_hostprotocol_tests
  SOURCES tests/hostprotocol_fixture.cpp tests/core_fixture.cpp tests/mastserv_test.cpp tests/hostsvc_test.cpp
          tests/hostsvc_capture_test.cpp tests/hostsvc_trigger_test.cpp
  LINKS tessal_core_dorvelcan)
