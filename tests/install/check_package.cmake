# `cpack -G DEB` in the build: one package named nza32 that holds the files of
# an installation below /usr in Debian's form (the manual page compressed,
# LICENSE as a machine-readable copyright file, a changelog of the package's
# version), the documents as in the sources, and a program that runs from the
# unpacked tree. Where lintian is installed, it reports no error and no
# warning on the package, even with --pedantic. Skipped where dpkg-deb is
# missing.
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
nza_installed_files(packaged NZA_PACKAGED_DOCUMENTS "" share/doc/nza32/copyright)
list(TRANSFORM packaged PREPEND "usr/" OUTPUT_VARIABLE expected)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "packaged: ${found}\nexpected: ${expected}")
endif()
nza_check_documents("${root}/usr" "${SOURCE_DIR}" NZA_PACKAGED_DOCUMENTS)
nza_check_program("${root}/usr/bin/nza32")

# The changelog's latest entry is the package's version.
execute_process(COMMAND "${DPKG_DEB}" -f "${packages}" Version OUTPUT_VARIABLE version
                OUTPUT_STRIP_TRAILING_WHITESPACE)
file(STRINGS "${SOURCE_DIR}/dist/debian/changelog" top LIMIT_COUNT 1)
if(NOT top MATCHES "^nza32 \\(([^)]*)\\) " OR NOT CMAKE_MATCH_1 STREQUAL version)
  message(FATAL_ERROR "dist/debian/changelog begins '${top}', the package's version is ${version}")
endif()

# The copyright file: Debian's format, and every line of LICENSE's licence text.
set(copyright "${root}/usr/share/doc/nza32/copyright")
file(READ "${copyright}" text)
if(NOT text MATCHES "^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n")
  message(FATAL_ERROR "${copyright} is not in Debian's machine-readable format:\n${text}")
endif()
file(STRINGS "${SOURCE_DIR}/LICENSE" lines)
foreach(line IN LISTS lines)
  string(FIND "${text}" "\n ${line}\n" at)
  if(line MATCHES "^Copyright \\(c\\) (.*)")
    string(FIND "${text}" "\nCopyright: ${CMAKE_MATCH_1}\n" at)
  elseif(line STREQUAL "" OR line MATCHES "^MIT License$")
    continue()
  endif()
  if(at LESS 0)
    message(FATAL_ERROR "${copyright} lacks the line of LICENSE '${line}'")
  endif()
endforeach()

find_program(LINTIAN lintian)
if(LINTIAN)
  execute_process(COMMAND "${LINTIAN}" -I --pedantic "${packages}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE tags ERROR_VARIABLE err)
  if(rc GREATER 1 OR tags MATCHES "(^|\n)[EW]: ")
    message(FATAL_ERROR "lintian -I --pedantic: status ${rc}\n${tags}${err}")
  endif()
  message("lintian -I --pedantic: no error, no warning\n${tags}")
else()
  message("lintian is not installed: the package was not checked with it")
endif()
file(REMOVE_RECURSE "${OUT}")
