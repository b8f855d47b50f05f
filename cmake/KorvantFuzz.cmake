# The shared libFuzzer harness: every reader of outside input gets a fuzz
# target in a fuzz/ folder beside it, built by this function and run for a
# bounded time by scripts/run-fuzz under the ctest label "fuzz".
#
# korvant_fuzz_target(<name> SOURCES ... [INCLUDES ...] [DEFINES ...] [LINK ...]
#                     [SEEDS <file or folder> ...] [DICT <file>] [SECONDS <n>]
#                     [MAX_LEN <bytes>])
#
# libFuzzer needs clang while the main build uses g++, and the two compilers'
# sanitizer runtimes do not mix, so the target is compiled with clang straight
# from the reader's sources (not linked against the g++ libraries): SOURCES
# lists the fuzz entry point and every source of the reader it needs. Targets
# share the objects of sources they compile with the same flags. INCLUDES and
# DEFINES are plain folders and names (relative folders count from the
# calling folder), LINK plain linker arguments (-lmatio). The program
# bin/fuzz_<name> is built with the target korvant_tests (as `make test` does)
# and with korvant_fuzz (the fuzz programs alone, as `make fuzz` does), not
# with the default build; the ctest test fuzz_<name> runs it for SECONDS
# (default KORVANT_FUZZ_SECONDS) seeded with SEEDS, and fails on any crash,
# hang, leak or sanitizer report with the input saved beside the test log in
# Testing/Temporary/fuzz_<name>/artifacts/. DICT names a libFuzzer dictionary
# (keywords and telling numbers of the format), which helps the fuzzer past
# keywords and to the bounds within its short time.
# LIBRARIES names targets of this build whose sources (and public include
# folders) are compiled in as well, so a target that needs a stand-in library
# does not repeat its source list; the targets must be defined before the
# fuzz folder is added.
# cmake/fuzz/korvant_fuzz.h is on the include path: it hands the input to a
# reader as a file.
set(KORVANT_FUZZ_SECONDS 20 CACHE STRING "How long each fuzz test runs, in seconds")
# When set, every target runs this long, its own SECONDS notwithstanding
# (`make fuzz KORVANT_FUZZ_SECONDS=n` sets it; empty: each target's own time).
set(KORVANT_FUZZ_SECONDS_ALL "" CACHE STRING "How long every fuzz test runs, overriding the targets' own times")
# The fuzz objects' optimisation. -O1 fuzzes two to three times faster;
# -O0 compiles in 40% less time, which is what a test run that fuzzes for
# a few seconds wants (`make test` sets it, `make fuzz` sets -O1).
set(KORVANT_FUZZ_OPTIMIZE -O1 CACHE STRING "Optimisation of the fuzz targets (-O0 or -O1)")

function(korvant_fuzz_target name)
  if(NOT KORVANT_TESTS)
    return()
  endif()
  find_program(KORVANT_FUZZ_CXX NAMES clang++ clang++-14)
  if(NOT KORVANT_FUZZ_CXX)
    message(STATUS "No clang++: the fuzz test fuzz_${name} is left out")
    return()
  endif()
  cmake_parse_arguments(ARG "" "SECONDS;MAX_LEN;DICT"
                        "SOURCES;LIBRARIES;INCLUDES;DEFINES;LINK;SEEDS" ${ARGN})
  foreach(library IN LISTS ARG_LIBRARIES)
    if(NOT TARGET ${library})
      message(FATAL_ERROR "korvant_fuzz_target(${name}): no target ${library} (yet)")
    endif()
    get_target_property(library_dir ${library} SOURCE_DIR)
    get_target_property(library_sources ${library} SOURCES)
    foreach(source IN LISTS library_sources)
      if(source MATCHES "\\.(c|cc|cpp)$")
        get_filename_component(source ${source} ABSOLUTE BASE_DIR ${library_dir})
        list(APPEND ARG_SOURCES ${source})
      endif()
    endforeach()
    get_target_property(library_includes ${library} INTERFACE_INCLUDE_DIRECTORIES)
    foreach(folder IN LISTS library_includes)
      if(folder AND NOT folder MATCHES "\\$<")
        list(APPEND ARG_INCLUDES ${folder})
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES ARG_SOURCES)
  if(NOT ARG_SOURCES)
    message(FATAL_ERROR "korvant_fuzz_target(${name}): no SOURCES")
  endif()
  set(seconds ${KORVANT_FUZZ_SECONDS})
  if(ARG_SECONDS)
    set(seconds ${ARG_SECONDS})
  endif()
  if(KORVANT_FUZZ_SECONDS_ALL)
    set(seconds ${KORVANT_FUZZ_SECONDS_ALL})
  endif()
  set(max_len 65536)
  if(ARG_MAX_LEN)
    set(max_len ${ARG_MAX_LEN})
  endif()

  set(sources "")
  set(depends "")
  set(flags "")
  foreach(source IN LISTS ARG_SOURCES)
    get_filename_component(source ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND sources ${source})
    get_filename_component(folder ${source} DIRECTORY)
    file(GLOB headers ${folder}/*.h)
    list(APPEND depends ${source} ${headers})
  endforeach()
  foreach(folder IN LISTS ARG_INCLUDES)
    get_filename_component(folder ${folder} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND flags -I${folder})
    file(GLOB headers ${folder}/*.h)
    list(APPEND depends ${headers})
  endforeach()
  list(REMOVE_DUPLICATES sources)
  list(APPEND flags -I${CMAKE_SOURCE_DIR}/cmake/fuzz)
  list(APPEND depends ${CMAKE_SOURCE_DIR}/cmake/fuzz/korvant_fuzz.h)
  foreach(define IN LISTS ARG_DEFINES)
    list(APPEND flags -D${define})
  endforeach()
  list(REMOVE_DUPLICATES depends)

  # Each source is compiled on its own (in parallel, through the compiler
  # cache) into an object named by the source and the flags; a target with
  # the same source and flags as an earlier one reuses its object and is
  # built after that target.
  set(compile ${KORVANT_CCACHE} ${KORVANT_FUZZ_CXX} -std=c++20 -gline-tables-only ${KORVANT_FUZZ_OPTIMIZE} -Wall
      -Wextra -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined
      -fno-sanitize-recover=all)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz_objects)
  set(objects "")
  set(owners "")
  foreach(source IN LISTS sources)
    string(SHA1 key "${source}|${flags}|${KORVANT_FUZZ_OPTIMIZE}")
    string(SUBSTRING ${key} 0 16 key)
    get_filename_component(stem ${source} NAME_WE)
    set(object ${CMAKE_BINARY_DIR}/fuzz_objects/${stem}-${key}.o)
    get_property(owner GLOBAL PROPERTY KORVANT_FUZZ_OBJECT_${key})
    if(owner)
      list(APPEND owners ${owner})
    else()
      add_custom_command(OUTPUT ${object}
        COMMAND ${compile} ${flags} -c ${source} -o ${object}
        DEPENDS ${depends}
        COMMENT "Compiling ${stem} for fuzz targets with clang"
        VERBATIM COMMAND_EXPAND_LISTS)
      set_property(GLOBAL PROPERTY KORVANT_FUZZ_OBJECT_${key} fuzz_${name}_program)
    endif()
    list(APPEND objects ${object})
  endforeach()

  set(fuzzer ${CMAKE_BINARY_DIR}/bin/fuzz_${name})
  add_custom_command(OUTPUT ${fuzzer}
    COMMAND ${KORVANT_FUZZ_CXX} -fsanitize=fuzzer,address,undefined ${objects} ${ARG_LINK}
            -o ${fuzzer}
    DEPENDS ${objects}
    COMMENT "Linking the fuzz target fuzz_${name}"
    VERBATIM COMMAND_EXPAND_LISTS)
  add_custom_target(fuzz_${name}_program DEPENDS ${fuzzer})
  if(owners)
    list(REMOVE_DUPLICATES owners)
    add_dependencies(fuzz_${name}_program ${owners})
  endif()
  set_property(GLOBAL APPEND PROPERTY KORVANT_TEST_PROGRAMS fuzz_${name}_program)
  set_property(GLOBAL APPEND PROPERTY KORVANT_FUZZ_PROGRAMS fuzz_${name}_program)

  set(seeds "")
  foreach(seed IN LISTS ARG_SEEDS)
    get_filename_component(seed ${seed} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND seeds ${seed})
  endforeach()
  set(dict "")
  if(ARG_DICT)
    get_filename_component(dict ${ARG_DICT} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    set(dict "--dict=${dict}")
  endif()
  math(EXPR timeout "${seconds} * 3 + 120")
  add_test(NAME fuzz_${name}
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/run-fuzz ${dict} ${fuzzer}
            ${CMAKE_BINARY_DIR}/Testing/Temporary/fuzz_${name} ${seconds} ${max_len} ${seeds})
  set_tests_properties(fuzz_${name} PROPERTIES LABELS fuzz TIMEOUT ${timeout})
endfunction()
