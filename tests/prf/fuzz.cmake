# A libFuzzer target of the profile reader, built with clang beside the
# main build when clang can link -fsanitize=fuzzer, and a test that runs it
# for a bounded time. Sanitizer builds leave it out: the plain build runs it.
if(NOT ZARVEL_SANITIZE STREQUAL "")
  return()
endif()
find_program(ZARVEL_FUZZ_CXX NAMES clang++-14 clang++)
if(NOT ZARVEL_FUZZ_CXX)
  return()
endif()
if(NOT DEFINED ZARVEL_FUZZ_WORKS)
  set(probe ${CMAKE_CURRENT_BINARY_DIR}/fuzz_probe)
  file(WRITE ${probe}.cpp
    "#include <cstddef>\n#include <cstdint>\n"
    "extern \"C\" int LLVMFuzzerTestOneInput(const uint8_t *, size_t) { return 0; }\n")
  execute_process(
    COMMAND ${ZARVEL_FUZZ_CXX} -std=c++20 -fsanitize=fuzzer,address,undefined ${probe}.cpp -o ${probe}
    RESULT_VARIABLE probe_rc OUTPUT_QUIET ERROR_QUIET)
  if(probe_rc EQUAL 0)
    set(ZARVEL_FUZZ_WORKS ON CACHE INTERNAL "clang can build libFuzzer targets")
  else()
    set(ZARVEL_FUZZ_WORKS OFF CACHE INTERNAL "clang can build libFuzzer targets")
  endif()
endif()
if(NOT ZARVEL_FUZZ_WORKS)
  message(STATUS "profile fuzzer: ${ZARVEL_FUZZ_CXX} cannot build libFuzzer targets; left out")
  return()
endif()

set(prf_dir ${PROJECT_SOURCE_DIR}/platform/prf)
set(fuzz_sources
  ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_ini_layout.cpp
  ${prf_dir}/ini_layout.cpp
  ${prf_dir}/profile.cpp)
set(fuzz_exe ${CMAKE_BINARY_DIR}/bin/fuzz_ini_layout)
add_custom_command(
  OUTPUT ${fuzz_exe}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/bin
  COMMAND ${ZARVEL_FUZZ_CXX} -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined
          -fno-sanitize-recover=all -I${PROJECT_SOURCE_DIR}/platform ${fuzz_sources} -o ${fuzz_exe}
  DEPENDS ${fuzz_sources} ${prf_dir}/ini_layout.h ${prf_dir}/profile.h
  COMMENT "Building the profile reader's fuzzer with ${ZARVEL_FUZZ_CXX}"
  VERBATIM)
add_custom_target(fuzz_ini_layout ALL DEPENDS ${fuzz_exe})

set(ZARVEL_FUZZ_SECONDS 30 CACHE STRING "How long the fuzz test of the profile reader runs")
add_test(NAME PrfFuzz.ReaderSurvivesAnyBytes
  COMMAND ${CMAKE_COMMAND}
          -DFUZZER=${fuzz_exe} -DINILOAD=$<TARGET_FILE:iniload>
          -DSEEDS=${CMAKE_CURRENT_SOURCE_DIR}/fuzz_seeds -DWORK=${CMAKE_CURRENT_BINARY_DIR}/fuzz
          -DSECONDS=${ZARVEL_FUZZ_SECONDS}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/run_fuzz.cmake)
set_tests_properties(PrfFuzz.ReaderSurvivesAnyBytes PROPERTIES TIMEOUT 300 LABELS fuzz)
