# `cpack -G DEB` in the build: one package named nza32 that holds the files of
# an installation below /usr, the documents as in the sources, and a program
# that runs from the unpacked tree. Skipped where dpkg-deb is missing.
#
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DOUT=... -DCPACK=... -P check_package.cmake
include("${CMAKE_CURRENT_LIST_DIR}/installed_files.cmake")

find_program(DPKG_DEB dpkg-deb)
if(NOT DPKG_DEB)
  message("SKIPPED: dpkg-deb is not installed")
  return()
endif()

file(REMOVE_RECURSE "${OUT}")
execute_process(COMMAND "${CPACK}" -G DEB --config "${BUILD_DIR}/CPackConfig.cmake" -B "${OUT}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cpack -G DEB failed (${rc}):\n${out}${err}")
endif()
file(GLOB packages "${OUT}/*.deb")
list(LENGTH packages count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one package in ${OUT}, found: ${packages}")
endif()

execute_process(COMMAND "${DPKG_DEB}" -f "${packages}" Package RESULT_VARIABLE rc OUTPUT_VARIABLE name
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0 OR NOT name STREQUAL "nza32")
  message(FATAL_ERROR "package name: '${name}' (status ${rc})")
endif()

set(root "${OUT}/unpacked")
execute_process(COMMAND "${DPKG_DEB}" -x "${packages}" "${root}" RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "dpkg-deb -x failed (${rc}): ${err}")
endif()
file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE "${root}" "${root}/*")
list(SORT found)
nza_installed_files(installed "")
list(TRANSFORM installed PREPEND "usr/" OUTPUT_VARIABLE expected)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "packaged: ${found}\nexpected: ${expected}")
endif()
nza_check_documents("${root}/usr" "${SOURCE_DIR}")
nza_check_program("${root}/usr/bin/nza32")
file(REMOVE_RECURSE "${OUT}")
