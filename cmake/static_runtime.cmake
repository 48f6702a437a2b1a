# The optimised program carries its own copy of the C++ runtime (libstdc++
# and libgcc) on ELF targets built with GCC: with relocations resolved at start
# (cmake/hardening.cmake), the dynamic loader otherwise looks up every symbol
# of the shared C++ library before main, about 1.6 million instructions,
# which was a tenth of the time of a small run (`c` or `t` of 100 KB: 8% and
# 14% faster without it, paired medians). The program grows by about 240 KB;
# the C library stays shared.
#
# Not for Windows (the MinGW build links its runtime its own way), Clang (its
# C++ library may be another), nor the sanitizer and fuzzing builds.
# -DNZA_STATIC_RUNTIME=OFF links the shared runtime.
option(NZA_STATIC_RUNTIME "Link the optimised program with its own C++ runtime on ELF targets" ON)
function(nza_static_runtime target)
  if(NOT NZA_STATIC_RUNTIME OR NZA_SANITIZE OR NZA_FUZZ OR WIN32 OR APPLE
     OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    return()
  endif()
  target_link_options(${target} PRIVATE "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-static-libstdc++;-static-libgcc>")
endfunction()
