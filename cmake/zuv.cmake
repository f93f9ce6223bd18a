# Helpers that keep each folder's CMakeLists.txt to a few lines.
#
#   zuv_module(<name> [DEPS <targets>...])     library zuv_<name> from the folder's *.cpp
#   zuv_test(<name> [DEPS <targets>...])       gtest executable test_<name> from the folder's *.cpp
#   zuv_bench(<name> [DEPS <targets>...])      Google Benchmark executable bench_<name>
#   zuv_fuzz(<name> [DEPS <targets>...])       fuzz target from the folder's *.cpp (one
#                                              LLVMFuzzerTestOneInput) with its seed corpus in
#                                              the folder's "corpus": in the normal build the ctest
#                                              fuzzseed_<name> runs every seed once; in a build
#                                              configured with clang and -DZUV_FUZZ=ON it is the
#                                              libFuzzer executable fuzz_<name> (scripts/fuzz.sh)
#
# Every target sees src/ as its include root and the common third-party libraries.

include(${CMAKE_CURRENT_LIST_DIR}/program.cmake)

add_library(zuv_thirdparty INTERFACE)
target_include_directories(zuv_thirdparty INTERFACE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(zuv_thirdparty INTERFACE
  Boost::headers nlohmann_json::nlohmann_json spdlog::spdlog fmt::fmt Threads::Threads zuv_version)
# The program's version is not a macro: program_version() (src/version), so that a build at another
# version relinks instead of recompiling everything.
target_compile_definitions(zuv_thirdparty INTERFACE
  SPDLOG_FMT_EXTERNAL BOOST_ASIO_NO_DEPRECATED ZUV_SOURCE_DIR="${CMAKE_SOURCE_DIR}")

include(${CMAKE_CURRENT_LIST_DIR}/build_speed.cmake)

function(zuv_module name)
  cmake_parse_arguments(M "" "" "DEPS;SOURCES" ${ARGN})
  if(NOT M_SOURCES)
    file(GLOB M_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  endif()
  add_library(zuv_${name} STATIC ${M_SOURCES})
  target_link_libraries(zuv_${name} PUBLIC zuv_thirdparty ${M_DEPS})
  zuv_speed_module(zuv_${name})
endfunction()

# What a test of size caps may take: far above what any of them needs, far below the machine.
set(ZUV_CAP_TEST_MEMORY 4294967296)

# MEMORY_LIMIT <bytes>: the test runs under that address-space limit (prlimit --as), it and whatever
# it starts: tests of size caps fail when a cap is lost instead of taking the machine's memory.
function(zuv_test name)
  cmake_parse_arguments(T "" "MEMORY_LIMIT" "DEPS;SOURCES" ${ARGN})
  if(NOT T_SOURCES)
    file(GLOB T_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  endif()
  add_executable(test_${name} ${T_SOURCES})
  target_link_libraries(test_${name} PRIVATE zuv_thirdparty ${T_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(test_${name} PRIVATE ZUV_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(T_MEMORY_LIMIT AND NOT ZUV_FUZZ)  # the sanitizers reserve far more address space
    set_target_properties(test_${name} PROPERTIES CROSSCOMPILING_EMULATOR "prlimit;--as=${T_MEMORY_LIMIT};--")
  endif()
  zuv_speed_test(test_${name})
  gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

function(zuv_bench name)
  cmake_parse_arguments(B "" "" "DEPS;SOURCES" ${ARGN})
  if(NOT B_SOURCES)
    file(GLOB B_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  endif()
  add_executable(bench_${name} ${B_SOURCES})
  target_link_libraries(bench_${name} PRIVATE zuv_thirdparty ${B_DEPS} benchmark::benchmark)
  target_compile_definitions(bench_${name} PRIVATE ZUV_BINARY_DIR="${CMAKE_BINARY_DIR}")
  set_property(GLOBAL APPEND PROPERTY ZUV_BENCHES bench_${name})
endfunction()

if(ZUV_FUZZ)
  add_custom_target(zuv_all_fuzzers)
endif()

function(zuv_fuzz name)
  cmake_parse_arguments(F "" "" "DEPS;SOURCES" ${ARGN})
  if(NOT F_SOURCES)
    file(GLOB F_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  endif()
  if(ZUV_FUZZ)
    add_executable(fuzz_${name} ${F_SOURCES})
    target_link_libraries(fuzz_${name} PRIVATE zuv_thirdparty ${F_DEPS})
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    add_dependencies(zuv_all_fuzzers fuzz_${name})
    file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/corpus_dir.txt" "${CMAKE_CURRENT_SOURCE_DIR}/corpus")
  else()
    add_executable(fuzzseed_${name} ${F_SOURCES} ${CMAKE_SOURCE_DIR}/cmake/fuzz_seed_main.cpp)
    target_link_libraries(fuzzseed_${name} PRIVATE zuv_thirdparty ${F_DEPS})
    zuv_speed_peer(fuzzseed_${name})
    add_test(NAME fuzzseed_${name} COMMAND fuzzseed_${name} "${CMAKE_CURRENT_SOURCE_DIR}/corpus")
    set_tests_properties(fuzzseed_${name} PROPERTIES TIMEOUT 300)
  endif()
endfunction()
