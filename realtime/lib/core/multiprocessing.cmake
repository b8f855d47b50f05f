# Multiprocessing over the optical links: the link driver and network
# scanner (glAlvor), inter-processor interrupts (ipiAlvor) and the
# multiprocessor set-up with its network synchronisation (mpAlvor). Each
# board program's core carries them (they call its message, version and
# time-stamp modules); the three libraries are also built on their own, as
# the deliverables that name them. Included by CMakeLists.txt beside it.
set(TESSAL_GL_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/alvor/zualvor_gl.cpp)
set(TESSAL_IPI_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/alvor/zualvor_ipi.cpp)
set(TESSAL_MP_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/alvor/zualvor_mp.cpp)
list(APPEND TESSAL_CORE_SOURCES ${TESSAL_GL_SOURCES} ${TESSAL_IPI_SOURCES} ${TESSAL_MP_SOURCES})

foreach(lib glAlvor ipiAlvor mpAlvor)
  if(lib STREQUAL glAlvor)
    set(sources ${TESSAL_GL_SOURCES})
  elseif(lib STREQUAL ipiAlvor)
    set(sources ${TESSAL_IPI_SOURCES})
  else()
    set(sources ${TESSAL_MP_SOURCES})
  endif()
  add_library(${lib} STATIC ${sources})
  target_include_directories(${lib} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}
                             ${KORVANT_REALTIME_DIR}/lib/system)
  target_link_libraries(${lib} PUBLIC boardsim)
endforeach()

korvant_test(tessal_multiprocessing_tests
  SOURCES tests/zualvor_gl_test.cpp tests/zualvor_ipi_test.cpp tests/zualvor_mp_test.cpp
          tests/hostsvc_remote_test.cpp tests/mp_fixture.cpp tests/core_fixture.cpp
  LINKS tessal_core_galdir)
