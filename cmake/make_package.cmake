# cmake -DPROGRAM=… -DVERSION=… -DRESOURCES=… -DWORK=… -DOUTPUT=… [-DSTRIP=…] -P make_package.cmake
# Lays out the program folder and packs it as a gzip-compressed ustar archive holding only what the
# installer takes (src/updater/package.h): folders and regular files, owned by 0:0, no extended
# headers, whoever builds it (a large user id, extended attributes, linked resources).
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

# PACKAGE: the version line, then every entry of the package (folders end in "/"); an update
# compares the installed folder with this list. Links count as what they point to, as tar packs them.
file(GLOB_RECURSE entries FOLLOW_SYMLINKS LIST_DIRECTORIES true RELATIVE "${top}" "${top}/*")
set(listed "PACKAGE")
foreach(entry IN LISTS entries)
  if(IS_DIRECTORY "${top}/${entry}")
    list(APPEND listed "${entry}/")
  else()
    list(APPEND listed "${entry}")
  endif()
endforeach()
list(SORT listed)
list(JOIN listed "\n" listed_text)
file(WRITE "${top}/PACKAGE" "ZUV-RTTY ${VERSION} linux-x64\n${listed_text}\n")

# GNU tar in ustar form writes no extended header; links are stored as what they point to.
execute_process(COMMAND tar --format=ustar --owner=0 --group=0 --numeric-owner --mtime=@946684800 --sort=name
                            --dereference --hard-dereference -cf - zuv-rtty
                COMMAND gzip -n -9
                WORKING_DIRECTORY "${WORK}" OUTPUT_FILE "${OUTPUT}" RESULTS_VARIABLE rcs)
if(NOT rcs STREQUAL "0;0")
  file(REMOVE "${OUTPUT}")
  message(FATAL_ERROR "packing failed: ${rcs}")
endif()
file(REMOVE_RECURSE "${WORK}")
