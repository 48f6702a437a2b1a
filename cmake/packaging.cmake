# What `cmake --install` puts below the prefix, and the Debian package of the
# same files (`cpack -G DEB` in the build directory):
#
#   bin/nza32                     the program
#   share/man/man1/nza32.1        its manual page
#   share/doc/nza32/              README.md, format.md, LICENSE
#
# Only the program is installed: the library, the tests and the benchmarks stay
# in the build tree.
include(GNUInstallDirs)

install(TARGETS nza32 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/doc/nza32.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/doc/format.md ${CMAKE_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME nza32)
set(CPACK_PACKAGE_VENDOR "the nza32 authors")
set(CPACK_PACKAGE_CONTACT "the nza32 authors <maintainers@nza32.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "solid-block file compressor and archiver for .nza archives")
set(CPACK_PACKAGE_DESCRIPTION
    "nza32 packs files into .nza archives, one solid block per run, compressed \
with LZ77-style matching over a window of up to 512 MB, an adaptive binary \
range coder and filters for executables, text and channel data; it lists, \
extracts and tests such archives.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${CMAKE_SOURCE_DIR}/README.md)
# The version the program names in its banner, in Debian's spelling (a beta
# sorts before the release).
set(CPACK_PACKAGE_VERSION "3.2~beta2")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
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
