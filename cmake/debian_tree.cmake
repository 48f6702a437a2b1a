# Run by CPack (CPACK_PRE_BUILD_SCRIPTS, cmake/packaging.cmake) on the files
# staged for the Debian package, before the package is built: makes of the
# plain installation what Debian asks of a package. The installation itself
# (cmake --install) stays as it is.
#
#   - the manual page compressed with gzip -9n (no name, no time: the same
#     bytes on every build);
#   - /usr/share/doc/nza32/copyright, the licence in Debian's machine-readable
#     form, written from LICENSE, which it replaces;
#   - /usr/share/doc/nza32/changelog.gz, dist/debian/changelog compressed;
#   - the program without its .comment section (the compilers' names, which
#     strip keeps).
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(doc "${root}/share/doc/nza32")
set(source "${CPACK_NZA_SOURCE_DIR}")
if(NOT CPACK_NZA_GZIP)
  message(FATAL_ERROR "gzip was not found when the build was configured; the Debian package needs it")
endif()

# gzip -9n of <from> into <to>, mode 0644.
function(nza_gzip from to)
  execute_process(COMMAND "${CPACK_NZA_GZIP}" -9n -c "${from}" OUTPUT_FILE "${to}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip -9n ${from} failed (${rc})")
  endif()
  file(CHMOD "${to}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

set(page "${root}/share/man/man1/nza32.1")
nza_gzip("${page}" "${page}.gz")
file(REMOVE "${page}")

nza_gzip("${source}/dist/debian/changelog" "${doc}/changelog.gz")

# LICENSE: a "Copyright (c) YEARS HOLDER" line, then the licence text from
# "Permission is hereby granted" on (the MIT licence, which Debian calls Expat).
file(STRINGS "${source}/LICENSE" holder REGEX "^Copyright \\(c\\) ")
string(REGEX REPLACE "^Copyright \\(c\\) " "" holder "${holder}")
file(READ "${source}/LICENSE" licence)
string(FIND "${licence}" "Permission is hereby granted" start)
if(holder STREQUAL "" OR start LESS 0)
  message(FATAL_ERROR "${source}/LICENSE: no copyright line or no licence text")
endif()
string(SUBSTRING "${licence}" ${start} -1 licence)
string(STRIP "${licence}" licence)
# Debian's form: each line indented by one space, an empty line written " .".
string(REGEX REPLACE "\n\n" "\n.\n" licence "${licence}")
string(REGEX REPLACE "\n" "\n " licence "${licence}")
file(WRITE "${doc}/copyright"
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: nza32
Upstream-Contact: ${CPACK_PACKAGE_CONTACT}

Files: *
Copyright: ${holder}
License: Expat

License: Expat
 ${licence}
")
file(CHMOD "${doc}/copyright" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(REMOVE "${doc}/LICENSE")

if(CPACK_NZA_OBJCOPY)
  execute_process(COMMAND "${CPACK_NZA_OBJCOPY}" --remove-section=.comment "${root}/bin/nza32" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "objcopy --remove-section=.comment failed (${rc})")
  endif()
endif()
