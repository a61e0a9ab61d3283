# What `cmake --install` puts where, and the Debian package `cpack -G DEB` makes of it.
include(GNUInstallDirs)

set(PIDPULSE_PACKAGE_MAINTAINER "the pidpulse developers <pidpulse@example.org>" CACHE STRING
    "Name and address for the package's Maintainer field and its changelog")
set(PIDPULSE_APPSTREAM_ID io.github.pidpulse.pidpulse)

# Debian wants the man page and the changelog compressed, without a time stamp, and the
# changelog in its own format: both are made from the sources at build time.
set(man_page_gz ${PROJECT_BINARY_DIR}/pidpulse.1.gz)
set(changelog_gz ${PROJECT_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${man_page_gz}
  COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/docs/pidpulse.1 > ${man_page_gz}
  DEPENDS ${PROJECT_SOURCE_DIR}/docs/pidpulse.1 VERBATIM)
add_custom_command(OUTPUT ${changelog_gz}
  COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/news_to_changelog.sh ${PROJECT_SOURCE_DIR}/NEWS
          ${PIDPULSE_PACKAGE_MAINTAINER} | gzip -9n > ${changelog_gz}
  DEPENDS ${PROJECT_SOURCE_DIR}/NEWS ${PROJECT_SOURCE_DIR}/cmake/news_to_changelog.sh VERBATIM)
add_custom_target(compressed_docs ALL DEPENDS ${man_page_gz} ${changelog_gz})

# The licence in Debian's machine-readable copyright format, taken from LICENSE.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" _ "${licence}")
set(copyright_holder "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^.*Copyright \\(c\\) [^\n]*\n\n" "" licence_terms "${licence}")
string(REGEX REPLACE "\n+$" "" licence_terms "${licence_terms}")
string(REPLACE "\n\n" "\n.\n" licence_terms "${licence_terms}")
string(REPLACE "\n" "\n " licence_terms "${licence_terms}")
file(WRITE ${PROJECT_BINARY_DIR}/copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: pidpulse\n\n"
  "Files: *\n"
  "Copyright: ${copyright_holder}\n"
  "License: Expat\n"
  " ${licence_terms}\n")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)

install(TARGETS pidpulse RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${man_page_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES data/pidpulse.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES data/${PIDPULSE_APPSTREAM_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY data/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
install(FILES ${PROJECT_BINARY_DIR}/copyright ${changelog_gz} DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The service for hosts without a display, installed but not enabled: its user, the ACL
# that lets it write node_exporter's textfile directory, and example alerting rules.
# systemd looks for units under lib/ of the prefix, never under a multiarch libdir.
install(FILES data/pidpulse.service DESTINATION lib/systemd/system)
install(FILES data/pidpulse.sysusers DESTINATION lib/sysusers.d RENAME pidpulse.conf)
install(FILES data/pidpulse.tmpfiles DESTINATION lib/tmpfiles.d RENAME pidpulse.conf)
install(FILES docs/pidpulse-alerts.yml DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME pidpulse)
set(CPACK_PACKAGE_VENDOR "the pidpulse developers")
set(CPACK_PACKAGE_CONTACT "${PIDPULSE_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
  "A small X11 desktop monitor of the process creation rate. Every idle second it\n"
  "reads the kernel's counter of forked processes and shows the last 120 rates in\n"
  "one window: a line graph, a table with text bars, a status line and a summary.\n"
  "Every sample is also printed on standard output.\n"
  ".\n"
  "With --who it names the commands that fork in each sample. The counts are exact\n"
  "with CAP_BPF and CAP_PERFMON (a BPF program on the scheduler's fork tracepoint)\n"
  "or CAP_NET_ADMIN (the kernel's process events), else found by a scan of /proc.\n"
  "The package grants no capability: run it as root, or let an administrator grant\n"
  "them to the binary with setcap, which lets every user who may run it load tracing\n"
  "programs or change the network's configuration; pidpulse gives them up before it\n"
  "connects to the X server.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The dependencies are read from the linked libraries by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack_checks.cmake)
include(CPack)
