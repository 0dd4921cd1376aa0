# qd4_library(NAME [DEPS lib...]): a static library of every .cpp in the current folder
# (tests/ excluded), with the repository root on the include path.
function(qd4_library name)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${A_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${A_DEPS})
  endif()
endfunction()

# qd4_tests(NAME [DEPS lib...]): one GoogleTest executable of every .cpp in tests/.
# Tests run from the test folder's source directory so fixture paths are stable.
function(qd4_tests name)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/tests
    DISCOVERY_MODE PRE_TEST
    # Listing a sanitized test binary on a loaded machine can take past the 5 s default.
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QD4_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  qd4_whole_test(${name} ${CMAKE_CURRENT_SOURCE_DIR}/tests)
endfunction()

# qd4_whole_test(NAME DIR): the test binary NAME run once as one process, every
# test in it one after the other, so that a test leaving the process changed
# for the next fails here even though each test passes alone.  Not in the
# sanitizer build, where it would double the run for no other find.
function(qd4_whole_test name dir)
  if(QD4_SANITIZE)
    return()
  endif()
  add_test(NAME ${name}.whole COMMAND ${name} WORKING_DIRECTORY ${dir})
  # Started first: the longest of them (sleeping lock waits) would otherwise end the run.
  set_tests_properties(${name}.whole PROPERTIES ENVIRONMENT "QD4_SOURCE_DIR=${CMAKE_SOURCE_DIR}" LABELS whole COST 1000)
endfunction()

# Every test runs with the Russian format settings (decimal ",", dates
# "dd.MM.yyyy"), whatever the locale of the machine: ctest sets QD4_LOCALE in
# its own environment before it starts a test of this tree.  A test of
# another locale chooses its own (an ENVIRONMENT property, a QD4_LOCALE= word
# of a qd4script case, TFormatSettings::FromLocale).
file(WRITE ${CMAKE_BINARY_DIR}/qd4_test_environment.cmake "set(ENV{QD4_LOCALE} ru-RU)\n")
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES
             ${CMAKE_BINARY_DIR}/qd4_test_environment.cmake)

# qd4_fuzzer(NAME ENTRY file.cpp DEPS lib...): a fuzz entry point (a source
# that defines LLVMFuzzerTestOneInput) over the corpus kept in the folder's
# fuzz/corpus/NAME.  In the libFuzzer build (QD4_FUZZ, clang) it is a libFuzzer
# program that `make fuzz` runs; in every other build the same entry point
# replays the corpus as the test fuzz.NAME.
function(qd4_fuzzer name)
  cmake_parse_arguments(A "" "ENTRY" "DEPS" ${ARGN})
  set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${name})
  add_executable(${name} ${A_ENTRY})
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  if(QD4_FUZZ)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    add_dependencies(qd4_fuzzers ${name})
    set_property(GLOBAL APPEND PROPERTY QD4_FUZZER_LINES "${name} $<TARGET_FILE:${name}> ${corpus}")
  else()
    target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/platform/rtl/fuzz/FuzzReplay.cpp)
    add_test(NAME fuzz.${name} COMMAND ${name} ${corpus} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
endfunction()
