# The files an installation holds below its prefix, each with the source file
# it is a copy of (none for the program).
set(NZA_INSTALLED_DOCUMENTS
  "share/man/man1/nza32.1=doc/nza32.1"
  "share/doc/nza32/README.md=README.md"
  "share/doc/nza32/format.md=doc/format.md"
  "share/doc/nza32/LICENSE=LICENSE")

# Fills <out> with the installed paths, the program's first, sorted.
function(nza_installed_files out exe_suffix)
  set(files "bin/nza32${exe_suffix}")
  foreach(pair IN LISTS NZA_INSTALLED_DOCUMENTS)
    string(REGEX REPLACE "=.*" "" installed "${pair}")
    list(APPEND files "${installed}")
  endforeach()
  list(SORT files)
  set(${out} "${files}" PARENT_SCOPE)
endfunction()

# Fails unless every installed document below root is byte for byte its source.
function(nza_check_documents root source_dir)
  foreach(pair IN LISTS NZA_INSTALLED_DOCUMENTS)
    string(REGEX REPLACE "=.*" "" installed "${pair}")
    string(REGEX REPLACE ".*=" "" source "${pair}")
    file(SHA256 "${root}/${installed}" got)
    file(SHA256 "${source_dir}/${source}" want)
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
