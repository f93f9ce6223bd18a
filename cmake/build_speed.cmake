# What keeps the build short on a machine with few cores (scripts/build-times.sh measures it):
#
#   - the tests' own code and the test peers (the simulators and servers under tools/, the
#     fuzzers' seed runs) are compiled with -Og: they drive the modules, which keep the build
#     type's optimisation, and gain nothing from -O3 but compile time (the TCI simulator's
#     server: 43 s of CPU at -Og, 51 s at -O1, 130 s at -O3).
#   - every module and every test is compiled as one unit (CMake's unity build): the heavy
#     headers (Asio and Beast, nlohmann json, fmt, spdlog, GoogleTest) are parsed and their
#     templates instantiated once per target instead of once per file, which halves the build's
#     CPU time (about 45 to 25 minutes). Names private to a file must therefore be unique
#     within its target. ZUV_UNITY=OFF compiles file by file.
#   - benchmarks are built by `make bench` only.
#   - the mold linker when it is installed (scripts/setup.sh installs it), and Ninja.
#   - precompiled headers are an option (ZUV_PCH, off by default): Asio's coroutine headers,
#     nlohmann json, fmt, spdlog and, for the tests, GoogleTest in one header per kind of target.
#     Measured with GCC 12 they do not pay: loading the 120-170 MB header costs 2-4 s of CPU in
#     every unit, about what parsing those headers costs the units that use them, and most of a
#     unit's time is the optimiser's anyway. When on, every module reuses the header of
#     zuv_pch_module and every test the one of zuv_pch_test, each donor built with the flags of
#     its users, and a ccache launcher gets the sloppiness (pch_defines, time_macros) that
#     precompiled headers need.

option(ZUV_PCH "precompile the heavy third-party headers (GCC)" OFF)
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # Clang refuses a precompiled header built with other macros instead of parsing the header again.
  set(ZUV_PCH OFF)
endif()
set(ZUV_PEER_OPT -Og)

include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=mold ZUV_HAVE_MOLD)
if(ZUV_HAVE_MOLD)
  add_link_options(-fuse-ld=mold)
endif()

foreach(_lang C CXX)
  if(ZUV_PCH AND CMAKE_${_lang}_COMPILER_LAUNCHER MATCHES "ccache" AND NOT CMAKE_${_lang}_COMPILER_LAUNCHER MATCHES "CCACHE_SLOPPINESS")
    set(CMAKE_${_lang}_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env
        "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime"
        ${CMAKE_${_lang}_COMPILER_LAUNCHER})
  endif()
endforeach()

if(ZUV_PCH)
  # A unit whose flags do not fit its precompiled header parses the headers again: say so.
  add_compile_options(-Winvalid-pch)
  # Units agree on _REENTRANT, which a precompiled header must match: GTK and libsecret bring
  # -pthread with them, so every unit gets it.
  target_compile_options(zuv_thirdparty INTERFACE -pthread)
  set(_pch_common "${CMAKE_SOURCE_DIR}/cmake/pch/common.h")
  add_library(zuv_pch_module STATIC ${CMAKE_SOURCE_DIR}/cmake/pch/donor.cpp)
  target_link_libraries(zuv_pch_module PUBLIC zuv_thirdparty)
  target_precompile_headers(zuv_pch_module PRIVATE ${_pch_common})

  add_executable(zuv_pch_test ${CMAKE_SOURCE_DIR}/cmake/pch/donor.cpp)
  target_link_libraries(zuv_pch_test PRIVATE zuv_thirdparty GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(zuv_pch_test PRIVATE ZUV_BINARY_DIR="${CMAKE_BINARY_DIR}")
  target_compile_options(zuv_pch_test PRIVATE ${ZUV_PEER_OPT})
  target_precompile_headers(zuv_pch_test PRIVATE ${_pch_common} <gtest/gtest.h> <gmock/gmock.h>)
endif()

option(ZUV_UNITY "compile each module and each test as one unit" ON)

# The speed settings of a module (zuv_module).
function(zuv_speed_module target)
  if(ZUV_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
  endif()
  if(ZUV_PCH)
    target_precompile_headers(${target} REUSE_FROM zuv_pch_module)
  endif()
endfunction()

# The speed settings of a test executable (zuv_test).
function(zuv_speed_test target)
  target_compile_options(${target} PRIVATE ${ZUV_PEER_OPT})
  if(ZUV_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
  endif()
  if(ZUV_PCH)
    target_precompile_headers(${target} REUSE_FROM zuv_pch_test)
  endif()
endfunction()

# The speed settings of a test peer: a simulator or server the tests talk to, a fuzzer's seed run.
function(zuv_speed_peer target)
  target_compile_options(${target} PRIVATE ${ZUV_PEER_OPT})
endfunction()
