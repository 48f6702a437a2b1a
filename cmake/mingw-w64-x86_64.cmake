# Cross build for 64-bit Windows with Debian's mingw-w64 compilers
# (package g++-mingw-w64-x86-64). The posix-threads variant of the compiler
# gives the full C++ thread library; everything is linked statically, so
# nza32.exe and nza_tests.exe need no DLLs beside them.
#
#   cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#   cmake --build build-win
#
# When wine is installed it becomes the emulator through which CMake and CTest
# run the Windows test binary.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(NZA_MINGW_TRIPLET x86_64-w64-mingw32)
find_program(NZA_MINGW_CXX NAMES ${NZA_MINGW_TRIPLET}-g++-posix ${NZA_MINGW_TRIPLET}-g++ REQUIRED)
find_program(NZA_MINGW_CC NAMES ${NZA_MINGW_TRIPLET}-gcc-posix ${NZA_MINGW_TRIPLET}-gcc REQUIRED)
find_program(NZA_MINGW_RC NAMES ${NZA_MINGW_TRIPLET}-windres)
set(CMAKE_CXX_COMPILER ${NZA_MINGW_CXX})
set(CMAKE_C_COMPILER ${NZA_MINGW_CC})
if(NZA_MINGW_RC)
  set(CMAKE_RC_COMPILER ${NZA_MINGW_RC})
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${NZA_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(NZA_WINE NAMES wine64 wine)
if(NZA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${NZA_WINE})
endif()
