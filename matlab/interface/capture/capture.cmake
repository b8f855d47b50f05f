# Capture instances, host-service programs, installation, capture control,
# fetching and capture files. Included at the end of the folder's
# CMakeLists.txt: the MATLAB-independent parts join sarnic_core, the MEX
# commands join sarnic.
target_sources(sarnic_core PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/capture/capture_gen.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/capture/capture_install.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/capture/tracecode.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/capture/capture_decode.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/capture/capture_stream.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/capture/capture_files.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/capture/capture_frame.cpp)

if(TARGET sarnic)
  target_sources(sarnic PRIVATE
    ${CMAKE_CURRENT_SOURCE_DIR}/capture/capture_commands.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/capture/capture_fetch.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/capture/capture_matfile.cpp)
  target_link_libraries(sarnic PRIVATE KorvantMatOctave)
endif()

# The board program of the capture tests, scenario and benchmark: the real
# command server and host-service interpreter, groups 0 to 4 with time stamps.
if(TARGET boardsim AND TARGET tessal_core_dorvelcan)
  add_executable(sarnic_capture_board ${CMAKE_CURRENT_SOURCE_DIR}/tests/capture_board_main.cpp)
  target_link_libraries(sarnic_capture_board PRIVATE tessal_core_dorvelcan boardsim)
endif()

if(KORVANT_TESTS)
  korvant_test(sarnic_capture_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/capture_gen_test.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/tests/capture_tracecode_test.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/tests/capture_stream_test.cpp
    LINKS sarnic_core KorvantMat)

  # Installation against a board whose command server the test plays.
  korvant_test(sarnic_capture_link_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/capture_install_test.cpp
    LINKS sarnic_core KorvantBoardDirectory
    PROPERTIES ENVIRONMENT "SARNIC_LIB_DIR=${CMAKE_BINARY_DIR}/lib")
  add_dependencies(sarnic_capture_link_test Pollux PolluxN)
  target_include_directories(sarnic_capture_link_test PRIVATE ${CMAKE_SOURCE_DIR}/platform/korvant)

  if(TARGET sarnic AND KORVANT_OCTAVE_CLI AND TARGET sarnic_capture_board)
    file(GLOB capture_octave_tests ${CMAKE_CURRENT_SOURCE_DIR}/tests/octave/capture_*.m)
    foreach(script IN LISTS capture_octave_tests)
      get_filename_component(test_name ${script} NAME_WE)
      add_test(NAME sarnic_octave_${test_name}
               COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/run_octave_tests.sh
                       ${KORVANT_OCTAVE_CLI} ${CMAKE_BINARY_DIR}/lib ${script})
      set_tests_properties(sarnic_octave_${test_name} PROPERTIES
        LABELS "unit;octave" TIMEOUT 300
        ENVIRONMENT "SARNIC_CAPTURE_BOARD=$<TARGET_FILE:sarnic_capture_board>")
    endforeach()
  endif()
endif()
