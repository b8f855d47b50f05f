# Board structures: byte FIFO, lists and queues, multi-client ring buffer,
# event log and sub-interrupts, compiled into every core build.
list(APPEND TESSAL_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/zufifo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zulist.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zumcr.cpp
  ${CMAKE_CURRENT_LIST_DIR}/elog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zusint.cpp)

korvant_test(tessal_structures_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/zufifo_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/tests/zulist_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/tests/zumcr_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/tests/elog_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/tests/zusint_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/tests/structures_fixture.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/tests/core_fixture.cpp
  LINKS tessal_core_dorvelcan)
