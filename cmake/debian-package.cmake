# The Debian package: cpack -G DEB --config BUILD/CPackConfig.cmake -B BUILD
#
# It holds the stripped program, the examples the manual page points to (component
# "examples": the sample score sheet and its bulletin),
# and the Debian files of the install component "debian": the manual page compressed, the
# copyright in Debian's machine-readable form, the changelog, lintian's overrides, and the
# systemd templates where systemd finds the units of packages, installed but not enabled. That
# component is left out of a plain cmake --install, which installs the page uncompressed
# (component "manual") beside the program (component "program"), the examples, and the
# templates among them (component "unit-examples").

# A compressed file's bytes must not depend on when or where it was made: gzip -n.
set(deb_files ${PROJECT_BINARY_DIR}/deb)
add_custom_command(
  OUTPUT ${deb_files}/vortalix.1.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_BINARY_DIR}/vortalix.1 ${deb_files}/vortalix.1
  COMMAND gzip -9nf ${deb_files}/vortalix.1
  DEPENDS ${PROJECT_BINARY_DIR}/vortalix.1
  VERBATIM)
# The package's contact is where its users report faults (VORTALIX_BUG_REPORTS). Debian's field
# wants an address: without one, the default's words stand before an address of the reserved
# domain invalid, which no mail reaches, so the field still says to ask whoever supplied the
# build.
if(VORTALIX_BUG_REPORTS MATCHES "^[^<>]+ <[^<>@ ]+@[^<> ]+>$")
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VORTALIX_BUG_REPORTS}")
elseif(VORTALIX_BUG_REPORTS MATCHES "[<>@]")
  message(FATAL_ERROR "VORTALIX_BUG_REPORTS is '${VORTALIX_BUG_REPORTS}': give Name <address>")
else()
  string(SUBSTRING "${VORTALIX_BUG_REPORTS}" 0 1 first)
  string(SUBSTRING "${VORTALIX_BUG_REPORTS}" 1 -1 rest)
  string(TOUPPER "${first}" first)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${first}${rest} <unnamed@supplier.invalid>")
endif()

# The changelog's entries are signed by that same contact, so that the package names no address
# but the one configured.
set(changelog_source ${PROJECT_SOURCE_DIR}/packaging/deb/changelog.in)
configure_file(${changelog_source} ${PROJECT_BINARY_DIR}/changelog @ONLY)
# A new version needs its changelog entry, or dpkg and lintian would see another version.
file(STRINGS ${changelog_source} changelog_top LIMIT_COUNT 1)
string(REPLACE "." "\\." version_pattern "${PROJECT_VERSION}")
if(NOT changelog_top MATCHES "^vortalix \\(${version_pattern}\\) ")
  message(FATAL_ERROR "packaging/deb/changelog.in has no entry for version ${PROJECT_VERSION} "
                      "on its first line: ${changelog_top}")
endif()
add_custom_command(
  OUTPUT ${deb_files}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_BINARY_DIR}/changelog ${deb_files}/changelog
  COMMAND gzip -9nf ${deb_files}/changelog
  DEPENDS ${PROJECT_BINARY_DIR}/changelog
  VERBATIM)
add_custom_target(vortalix_debian_files ALL
  DEPENDS ${deb_files}/vortalix.1.gz ${deb_files}/changelog.gz)

# The copyright file quotes LICENSE, indented as Debian's format wants it.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
string(FIND "${license}" "Permission is hereby granted" license_start)
string(SUBSTRING "${license}" ${license_start} -1 license)
string(STRIP "${license}" license)
string(REPLACE "\n\n" "\n.\n" license "${license}")
string(REPLACE "\n" "\n " license "${license}")
set(VORTALIX_LICENSE_TEXT " ${license}")
configure_file(${PROJECT_SOURCE_DIR}/packaging/deb/copyright.in ${deb_files}/copyright @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)

install(FILES ${deb_files}/vortalix.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${deb_files}/copyright ${deb_files}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/vortalix COMPONENT debian EXCLUDE_FROM_ALL)
set(unit_templates ${PROJECT_SOURCE_DIR}/contrib/systemd/vortalix@.service
                   ${PROJECT_SOURCE_DIR}/contrib/systemd/vortalix@.timer
                   ${PROJECT_SOURCE_DIR}/contrib/systemd/vortalix@.path)
# /usr/lib/systemd/system, the place lintian names for the units of packages; systemd on Debian
# reads it as well as /lib/systemd/system. No maintainer script enables them.
install(FILES ${unit_templates} DESTINATION lib/systemd/system COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${unit_templates}
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/vortalix/examples COMPONENT unit-examples)
install(FILES ${PROJECT_SOURCE_DIR}/examples/score.txt ${PROJECT_SOURCE_DIR}/examples/score.ans
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/vortalix/examples COMPONENT examples)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/deb/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME vortalix
        COMPONENT debian EXCLUDE_FROM_ALL)

# The architecture is the target's, not the build machine's. The 32-bit ARM program is built
# for ARMv5TE (armel) but labelled armhf, the architecture of Raspberry Pi OS, so that dpkg
# installs it there: being static, it needs none of armhf's libraries.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(deb_architecture amd64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
  set(deb_architecture arm64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
  set(deb_architecture armhf)
else()
  set(deb_architecture "")
endif()
set(VORTALIX_DEB_ARCHITECTURE "${deb_architecture}" CACHE STRING
    "Debian architecture of the package (empty: the build machine's, as dpkg names it)")
if(VORTALIX_DEB_ARCHITECTURE)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${VORTALIX_DEB_ARCHITECTURE})
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${PROJECT_BINARY_DIR};${PROJECT_NAME};program;/"
    "${PROJECT_BINARY_DIR};${PROJECT_NAME};examples;/"
    "${PROJECT_BINARY_DIR};${PROJECT_NAME};debian;/")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "turns a door game's score listing into a coloured ANSI bulletin")
set(CPACK_PACKAGE_DESCRIPTION
    "vortalix reads the score listing score.txt that a door game leaves in its
folder and writes score.ans, the same listing coloured with ANSI escape
sequences, ready to show to the callers of a bulletin-board system.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
