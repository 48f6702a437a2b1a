# The manual page renders without a single warning and holds the sections a
# reader looks for; `man -l` shows it. Skipped where groff is missing.
#
#   cmake -DPAGE=.../doc/nza32.1 -P check_man_page.cmake
find_program(GROFF groff)
if(NOT GROFF)
  message("SKIPPED: groff is not installed")
  return()
endif()

execute_process(COMMAND "${GROFF}" -man -ww -Tutf8 "${PAGE}" RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT err STREQUAL "")
  message(FATAL_ERROR "groff -man -ww -Tutf8 ${PAGE}: status ${rc}\n${err}")
endif()

# Plain text: no bold, underline or overstrike.
execute_process(COMMAND "${GROFF}" -man -Tutf8 -P-cbou "${PAGE}" OUTPUT_VARIABLE text)
foreach(section NAME SYNOPSIS DESCRIPTION COMMANDS OPTIONS "EXIT STATUS" DIAGNOSTICS FILES COMPATIBILITY
                EXAMPLES BUGS)
  if(NOT text MATCHES "\n${section}\n")
    message(FATAL_ERROR "${PAGE} has no section ${section}")
  endif()
endforeach()

find_program(MAN man)
if(MAN)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env MANWIDTH=80 "${MAN}" -l "${PAGE}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE shown ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT shown MATCHES "nza32 - solid")
    message(FATAL_ERROR "man -l ${PAGE}: status ${rc}\n${err}")
  endif()
endif()
