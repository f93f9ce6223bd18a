# cmake -DPROGRAM=… -DVERSION=… -DRESOURCES=… -DWORK=… -DOUTPUT=… [-DSTRIP=…] -P make_package.cmake
# Lays out the program folder and packs it as a gzip-compressed ustar archive.
set(top "${WORK}/zuv-rtty")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${top}/resources")
if(STRIP)
  execute_process(COMMAND "${STRIP}" -o "${top}/zuv-rtty" "${PROGRAM}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "strip failed: ${rc}")
  endif()
else()
  file(COPY_FILE "${PROGRAM}" "${top}/zuv-rtty")
endif()
file(CHMOD "${top}/zuv-rtty" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
     WORLD_READ WORLD_EXECUTE)
file(COPY "${RESOURCES}/" DESTINATION "${top}/resources")
file(WRITE "${top}/PACKAGE" "ZUV-RTTY ${VERSION} linux-x64\n")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar czf "${OUTPUT}" --format=paxr --mtime=2000-01-01 zuv-rtty
                WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "packing failed: ${rc}")
endif()
file(REMOVE_RECURSE "${WORK}")
