# The files an installation holds below its prefix, and those of the Debian
# package below /usr, each with the source file it is a copy of. A name in
# .gz is its source compressed by gzip -9n; the program and the package's
# copyright file (written from LICENSE) have no source of their own.
set(NZA_INSTALLED_DOCUMENTS
  "share/man/man1/nza32.1=doc/nza32.1"
  "share/bash-completion/completions/nza32=dist/bash-completion/nza32"
  "share/doc/nza32/README.md=README.md"
  "share/doc/nza32/format.md=doc/format.md"
  "share/doc/nza32/LICENSE=LICENSE")
set(NZA_PACKAGED_DOCUMENTS
  "share/man/man1/nza32.1.gz=doc/nza32.1"
  "share/bash-completion/completions/nza32=dist/bash-completion/nza32"
  "share/doc/nza32/README.md=README.md"
  "share/doc/nza32/format.md=doc/format.md"
  "share/doc/nza32/changelog.gz=dist/debian/changelog")

# Fills <out> with the paths of the documents in the list named <documents>,
# the program's and those in ARGN, sorted.
function(nza_installed_files out documents exe_suffix)
  set(files "bin/nza32${exe_suffix}" ${ARGN})
  foreach(pair IN LISTS ${documents})
    string(REGEX REPLACE "=.*" "" installed "${pair}")
    list(APPEND files "${installed}")
  endforeach()
  list(SORT files)
  set(${out} "${files}" PARENT_SCOPE)
endfunction()

# Fails unless every document of the list named <documents> below root is its
# source: byte for byte, or for a .gz, compressed with gzip -9n (no name, no
# time, the strongest level) from exactly those bytes.
function(nza_check_documents root source_dir documents)
  foreach(pair IN LISTS ${documents})
    string(REGEX REPLACE "=.*" "" installed "${pair}")
    string(REGEX REPLACE ".*=" "" source "${pair}")
    set(file "${root}/${installed}")
    if(installed MATCHES "\\.gz$")
      # The header: magic, deflate, no flags (no name), time 0, XFL 2 (-9).
      file(READ "${file}" header LIMIT 9 HEX)
      if(NOT header STREQUAL "1f8b08000000000002")
        message(FATAL_ERROR "${file}: not compressed by gzip -9n (header ${header})")
      endif()
      find_program(GZIP gzip REQUIRED)
      execute_process(COMMAND "${GZIP}" -dc "${file}" OUTPUT_FILE "${file}.plain" RESULT_VARIABLE rc)
      if(NOT rc EQUAL 0)
        message(FATAL_ERROR "gzip -dc ${file} failed (${rc})")
      endif()
      set(file "${file}.plain")
    endif()
    file(SHA256 "${file}" got)
    file(SHA256 "${source_dir}/${source}" want)
    if(installed MATCHES "\\.gz$")
      file(REMOVE "${file}")
    endif()
    if(NOT got STREQUAL want)
      message(FATAL_ERROR "${root}/${installed} is not a copy of ${source}")
    endif()
  endforeach()
endfunction()

# Fails unless the program at path runs and prints its usage text.
function(nza_check_program path)
  execute_process(COMMAND "${path}" -h RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT out MATCHES " Usage: nza32 command")
    message(FATAL_ERROR "${path} -h: status ${rc}\n${out}${err}")
  endif()
endfunction()
