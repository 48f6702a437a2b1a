# What `cmake --install` puts below the prefix, and the Debian package of the
# same files (`cpack -G DEB` in the build directory):
#
#   bin/nza32                                 the program
#   share/man/man1/nza32.1                    its manual page
#   share/bash-completion/completions/nza32   its bash completion
#   share/doc/nza32/                          README.md, format.md, LICENSE
#
# Only the program is installed: the library, the tests and the benchmarks stay
# in the build tree. The other pages of doc/ describe the source and its
# measurements and are read with it. In the package (below /usr) the manual
# page is compressed and LICENSE gives way to Debian's copyright file and a
# changelog (cmake/debian_tree.cmake).
include(GNUInstallDirs)

install(TARGETS nza32 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/doc/nza32.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/dist/bash-completion/nza32
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/doc/format.md ${CMAKE_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME nza32)
set(CPACK_PACKAGE_VENDOR "the nza32 authors")
set(CPACK_PACKAGE_CONTACT "the nza32 authors <maintainers@nza32.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "solid-block file compressor and archiver for .nza archives")
# Debian's extended description: lines of at most 80 characters (lintian).
set(CPACK_PACKAGE_DESCRIPTION
"nza32 packs files into .nza archives, one solid block per run, compressed
with LZ77-style matching over a window of up to 512 MB, an adaptive binary
range coder and filters for x86 code, text and numeric channel data. It
lists, extracts and tests such archives, on several cores at once.
.
The same files and options give the same archive on every machine. With -i
a block also keeps a CRC-32, the mode and time of each file, symbolic links
and empty directories, in fields that other readers of the format ignore.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${CMAKE_SOURCE_DIR}/README.md)
# The version the program names in its banner, in Debian's spelling (a beta
# sorts before the release).
set(CPACK_PACKAGE_VERSION "3.2~beta2")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# The staged files made into what Debian asks of a package: the script reads
# these, and CPack passes every CPACK_ variable on.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/debian_tree.cmake)
set(CPACK_NZA_SOURCE_DIR ${CMAKE_SOURCE_DIR})
find_program(NZA_GZIP gzip)
set(CPACK_NZA_GZIP "${NZA_GZIP}")
set(CPACK_NZA_OBJCOPY "${CMAKE_OBJCOPY}")
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The package's dependencies come from the libraries the program links, when
# dpkg-shlibdeps (package dpkg-dev) is there to read them.
find_program(NZA_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(NZA_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()

include(CPack)
