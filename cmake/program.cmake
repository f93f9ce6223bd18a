# The program's version and its release package.
#
#   ZUV_VERSION (cache, default empty)    the version of this build; empty: the project's
#   zuv_program(<name> <version>)         the program linked at another version (a test build)
#   zuv_release_package(<target> PROGRAM <exe target> VERSION <v> OUTPUT <file.tar.gz>)
#                                         the release package for Linux (src/updater/package.h):
#                                         zuv-rtty/{zuv-rtty,PACKAGE,resources/…}, plain ustar
#                                         (GNU tar) + gzip

set(ZUV_VERSION "" CACHE STRING "the program's version; empty: the project's (make package ZUV_VERSION=...)")
if(ZUV_VERSION STREQUAL "")
  set(ZUV_PROGRAM_VERSION "${PROJECT_VERSION}")
else()
  set(ZUV_PROGRAM_VERSION "${ZUV_VERSION}")
endif()
if(NOT ZUV_PROGRAM_VERSION MATCHES "^[0-9A-Za-z.+-]+$")
  message(FATAL_ERROR "ZUV_VERSION: only digits, letters, '.', '+' and '-' (got '${ZUV_PROGRAM_VERSION}')")
endif()

function(zuv_program name version)
  set(src "${CMAKE_BINARY_DIR}/program_version/${name}.cpp")
  file(CONFIGURE OUTPUT "${src}" CONTENT
"#include \"version/version.h\"\nnamespace zuv {\nstd::string_view program_version() { return \"${version}\"; }\n}  // namespace zuv\n")
  add_executable(${name} ${CMAKE_SOURCE_DIR}/src/main.cpp "${src}")
  target_link_libraries(${name} PRIVATE zuv_app)
endfunction()

function(zuv_release_package target)
  cmake_parse_arguments(P "" "PROGRAM;VERSION;OUTPUT" "" ${ARGN})
  set(work "${CMAKE_CURRENT_BINARY_DIR}/${target}.d")
  add_custom_command(OUTPUT "${P_OUTPUT}"
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${P_PROGRAM}> -DVERSION=${P_VERSION}
            -DRESOURCES=${CMAKE_SOURCE_DIR}/resources -DWORK=${work} -DOUTPUT=${P_OUTPUT}
            -DSTRIP=${CMAKE_STRIP} -P ${CMAKE_SOURCE_DIR}/cmake/make_package.cmake
    DEPENDS ${P_PROGRAM} ${CMAKE_SOURCE_DIR}/cmake/make_package.cmake ${CMAKE_SOURCE_DIR}/resources/WHATS-NEW.txt
    COMMENT "Packing ${P_OUTPUT}" VERBATIM)
  add_custom_target(${target} DEPENDS "${P_OUTPUT}")
endfunction()
