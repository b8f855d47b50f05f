# Helpers shared by every module's CMakeLists.txt.

set(KORVANT_TARGETS_DIR ${CMAKE_CURRENT_LIST_DIR})
include(${CMAKE_CURRENT_LIST_DIR}/KorvantUnity.cmake)

# korvant_dual_library(<name> SOURCES ... [LINKS ...] [INCLUDES ...])
# Builds a shared library twice from one source, as the host libraries ship:
# <name> with the ANSI text type and <name>U with the Unicode text type
# (UNICODE and _UNICODE defined, TCHAR is wchar_t).
function(korvant_dual_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS;INCLUDES;DEFINES" ${ARGN})
  foreach(variant "" "U")
    set(target ${name}${variant})
    add_library(${target} SHARED ${ARG_SOURCES})
    target_include_directories(${target} PUBLIC ${ARG_INCLUDES})
    target_link_libraries(${target} PUBLIC ${ARG_LINKS})
    target_compile_definitions(${target} PRIVATE ${ARG_DEFINES})
    if(variant STREQUAL "U")
      target_compile_definitions(${target} PUBLIC UNICODE _UNICODE)
    endif()
  endforeach()
endfunction()

# korvant_test_sanitizers(<target>)
# A test program's own sources are checked by AddressSanitizer only. The
# undefined-behaviour checks stay on the libraries and programs under test;
# in test code (GoogleTest's macros, long test bodies) they about double the
# compile time and find little. Templates and inline functions a test
# instantiates itself are then unchecked in that copy.
function(korvant_test_sanitizers target)
  if(KORVANT_SANITIZE)
    target_compile_options(${target} PRIVATE -fno-sanitize=undefined,float-cast-overflow)
  endif()
endfunction()

# korvant_test(<name> SOURCES ... [LINKS ...] [LABELS <label>] [PROPERTIES ...])
# One GoogleTest executable; each test case becomes a ctest test. The
# program is defined even with the tests off, so module files may refer to it.
function(korvant_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS;LABELS;PROPERTIES" ${ARGN})
  # Test programs stay out of the default build (make build, make demo);
  # the target korvant_tests builds them all.
  set(sources ${ARG_SOURCES})
  korvant_unity_sources(${name} sources)
  add_executable(${name} EXCLUDE_FROM_ALL ${sources})
  set_property(GLOBAL APPEND PROPERTY KORVANT_TEST_PROGRAMS ${name})
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} GTest::gtest GTest::gtest_main GTest::gmock)
  # Its sources may include korvant_test_paths.h (see korvant_test_paths below).
  target_include_directories(${name} PRIVATE ${KORVANT_TARGETS_DIR})
  # GoogleTest takes a good part of a test source's compile time; every test
  # program reuses one precompiled header of it. The owner is a test program
  # itself, so its flags are a test program's. Where the compiler finds the
  # header unusable it reads the text headers. GoogleMock stays out of it:
  # g++ instantiates the templates its inline functions use in every source
  # that includes the header, about 3 s of processor time per source even
  # when nothing of it is used; a test that mocks includes <gmock/gmock.h>.
  if(NOT TARGET korvant_test_pch)
    add_executable(korvant_test_pch EXCLUDE_FROM_ALL ${KORVANT_TARGETS_DIR}/korvant_test_pch.cpp)
    target_link_libraries(korvant_test_pch PRIVATE GTest::gtest)
    target_precompile_headers(korvant_test_pch PRIVATE
        "$<$<COMPILE_LANGUAGE:CXX>:<gtest/gtest.h>>")
    korvant_test_sanitizers(korvant_test_pch)
  endif()
  target_precompile_headers(${name} REUSE_FROM korvant_test_pch)
  korvant_test_sanitizers(${name})
  if(NOT KORVANT_TESTS)
    return()
  endif()
  # The discovered tests get their properties through a generated script that
  # splits list values, so a test program carries exactly one label: "unit"
  # unless LABELS names another.
  set(label unit)
  if(ARG_LABELS)
    list(LENGTH ARG_LABELS count)
    if(count GREATER 1)
      message(FATAL_ERROR "korvant_test(${name}): give one label, not ${ARG_LABELS}")
    endif()
    set(label ${ARG_LABELS})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${label} ${ARG_PROPERTIES})
endfunction()

# korvant_benchmark(<name> SOURCES ... [LINKS ...])
function(korvant_benchmark name)
  if(NOT KORVANT_BENCH)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} benchmark::benchmark benchmark::benchmark_main)
  # The set-up the benchmarks share (bench/common).
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/bench/common)
  set_property(GLOBAL APPEND PROPERTY KORVANT_BENCHMARKS ${name})
endfunction()

# korvant_test_paths(<target> <NAME> <path> [<NAME> <path> ...])
# Paths of the source and build folders a test program needs (programs it
# starts, libraries it loads, data it reads); a path may be a generator
# expression such as $<TARGET_FILE:boardrunner>. Each NAME becomes a macro
# that calls korvant_test_path("NAME") (cmake/korvant_test_paths.h, which the
# sources using it include); the paths themselves go into a generated source
# of the target. As -D values they would put the folder into the compile
# commands, and the compiler cache would miss for a clone in another folder.
# A target may call this more than once.
function(korvant_test_paths target)
  set(entries "")
  while(ARGN)
    list(POP_FRONT ARGN name path)
    if(NOT name MATCHES "^[A-Z][A-Z0-9_]*$" OR "${path}" STREQUAL "")
      message(FATAL_ERROR "korvant_test_paths(${target}): give NAME path pairs, not ${name} ${path}")
    endif()
    list(APPEND entries "        {\"${name}\", \"${path}\"},")
    target_compile_definitions(${target} PRIVATE "${name}=korvant_test_path(\"${name}\")")
  endwhile()
  set_property(TARGET ${target} APPEND PROPERTY KORVANT_TEST_PATHS ${entries})
  get_target_property(folder ${target} BINARY_DIR)
  set(source ${folder}/${target}_paths.cpp)
  get_target_property(sources ${target} SOURCES)
  if(source IN_LIST sources)
    return()
  endif()
  file(GENERATE OUTPUT ${source} CONTENT [=[
// Generated by korvant_test_paths (cmake/KorvantTargets.cmake).
#include "korvant_test_paths.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

const char* korvant_test_path(const char* name) {
    static const struct {
        const char* name;
        const char* path;
    } paths[] = {
$<JOIN:$<GENEX_EVAL:$<TARGET_PROPERTY:KORVANT_TEST_PATHS>>,
>
    };
    for (const auto& entry : paths)
        if (std::strcmp(entry.name, name) == 0) return entry.path;
    std::fprintf(stderr, "korvant_test_path: this program has no path named %s\n", name);
    std::abort();
}
]=] TARGET ${target})
  target_sources(${target} PRIVATE ${source})
  target_include_directories(${target} PRIVATE ${KORVANT_TARGETS_DIR})
  # The source differs from folder to folder; it is tiny and needs no GoogleTest.
  set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()
