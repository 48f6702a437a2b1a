# Hardening of the optimised builds on ELF targets (Linux and the BSDs): the
# checked forms of the C library's string and memory functions
# (_FORTIFY_SOURCE, which needs the optimiser), canaries in functions that keep
# arrays on the stack, a position-independent program, and relocations resolved
# at start and then made read-only. They are what Debian's own builds use and
# what lintian looks for in a package; they cost nothing measurable here and
# leave every byte the program writes as it was (doc/development.md).
#
# Not for Windows (its linker knows no -z), nor for the sanitizer and fuzzing
# builds, which instrument the same functions themselves. -DNZA_HARDEN=OFF
# leaves them out, to measure them.
include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)

option(NZA_HARDEN "Harden the optimised builds on ELF targets" ON)
if(NOT NZA_HARDEN OR NZA_SANITIZE OR NZA_FUZZ OR WIN32 OR APPLE
   OR NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  return()
endif()

set(nza_optimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
# -U first: some toolchains define a level of their own.
add_compile_options("$<${nza_optimised}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
check_cxx_compiler_flag(-fstack-protector-strong NZA_HAVE_STACK_PROTECTOR_STRONG)
if(NZA_HAVE_STACK_PROTECTOR_STRONG)
  add_compile_options(-fstack-protector-strong)
endif()
# -fPIE rather than CMake's POSITION_INDEPENDENT_CODE, which compiles the
# static library with -fPIC, whose calls between its own functions the
# compiler may not inline.
check_linker_flag(CXX -pie NZA_HAVE_PIE)
if(NZA_HAVE_PIE)
  add_compile_options(-fPIE)
  add_link_options("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-pie>")
endif()
check_linker_flag(CXX "LINKER:-z,relro,-z,now" NZA_HAVE_RELRO_NOW)
if(NZA_HAVE_RELRO_NOW)
  add_link_options("LINKER:-z,relro,-z,now")
endif()
