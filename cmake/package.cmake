# The Debian package (the package preset, `make package`): the program, its manual page, its
# bash completion (installed by the top CMakeLists.txt for every build), the copyright and the
# changelog, laid out as Debian policy has them, and CPack's DEB generator.
# The manual page and the changelog are installed compressed, as policy asks. The package's
# program is linked against the shared terminfo library, not statically as the other builds
# are (the package preset sets VAROCFG_TINFO to it): Debian policy wants no embedded copy of
# a library, and the package then depends on the system's.

set(package_doc ${CMAKE_INSTALL_DATADIR}/doc/varocfg)
foreach(pair "docs/varocfg.1:varocfg.1.gz" "packaging/changelog:changelog.gz")
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 source)
  list(GET pair 1 gz)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${gz}
                     COMMAND sh -c "gzip -9n -c '${PROJECT_SOURCE_DIR}/${source}' > '${gz}'"
                     DEPENDS ${PROJECT_SOURCE_DIR}/${source}
                     WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
                     VERBATIM)
  list(APPEND package_gz ${CMAKE_BINARY_DIR}/${gz})
endforeach()
add_custom_target(package_files ALL DEPENDS ${package_gz})

install(FILES ${CMAKE_BINARY_DIR}/varocfg.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_BINARY_DIR}/changelog.gz packaging/copyright DESTINATION ${package_doc})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME varocfg)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "configuration program of the VARO text-file viewer")
set(CPACK_PACKAGE_DESCRIPTION "varocfg edits the settings block of the VARO text-file viewer\n\
(VARO.COM and VARO.CFG) in a full-screen form on the terminal, and gives the\n\
terminal back as it found it.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "varocfg developers <varocfg@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Directories 0755 and files 0644 whatever the umask of the one who builds.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
