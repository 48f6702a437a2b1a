# `cmake --install` of the build into an empty prefix: exactly the program,
# its manual page, its bash completion and its documents, each file as in the
# sources, and a program that runs from there.
#
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DPREFIX=... [-DCONFIG=...]
#         [-DEXE_SUFFIX=.exe] [-DRUN_PROGRAM=OFF] -P check_install.cmake
include("${CMAKE_CURRENT_LIST_DIR}/installed_files.cmake")

file(REMOVE_RECURSE "${PREFIX}")
set(config_args)
if(CONFIG)
  set(config_args --config "${CONFIG}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}" ${config_args}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc}):\n${out}${err}")
endif()

file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE "${PREFIX}" "${PREFIX}/*")
list(SORT found)
nza_installed_files(expected NZA_INSTALLED_DOCUMENTS "${EXE_SUFFIX}")
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "installed: ${found}\nexpected:  ${expected}")
endif()
nza_check_documents("${PREFIX}" "${SOURCE_DIR}" NZA_INSTALLED_DOCUMENTS)
if(NOT DEFINED RUN_PROGRAM OR RUN_PROGRAM)
  nza_check_program("${PREFIX}/bin/nza32${EXE_SUFFIX}")
endif()
file(REMOVE_RECURSE "${PREFIX}")
