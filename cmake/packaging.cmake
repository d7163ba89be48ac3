# What `cmake --install` puts on a system, and the Debian package that `cpack -G DEB` makes of it in
# a build tree: a stripped binary, the manual page compressed as Debian wants it (gzip -9n), the
# bash completion; the package adds the machine-readable copyright file and the changelog.
include(GNUInstallDirs)

option(DTK_INSTALL_STRIP "Strip the installed binary, also without cmake --install --strip" ON)
if(DTK_INSTALL_STRIP)
  # Read by the strip step that install(TARGETS) writes, so it runs also without --strip.
  install(CODE "set(CMAKE_INSTALL_DO_STRIP TRUE)")
endif()
install(TARGETS dtk RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The page carries the version of project(), like the banner; man reads it compressed as well.
configure_file(man/dtk.1.in ${CMAKE_BINARY_DIR}/man/dtk.1 @ONLY)
find_program(DTK_GZIP gzip)
# Compressed without name and time (-n), so the same page gives the same bytes.
function(dtk_gzip input output)
  execute_process(COMMAND ${DTK_GZIP} -9n -c ${input} OUTPUT_FILE ${output}
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip -9n ${input} failed: ${status}")
  endif()
endfunction()
if(DTK_GZIP)
  dtk_gzip(${CMAKE_BINARY_DIR}/man/dtk.1 ${CMAKE_BINARY_DIR}/man/dtk.1.gz)
  install(FILES ${CMAKE_BINARY_DIR}/man/dtk.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  install(FILES ${CMAKE_BINARY_DIR}/man/dtk.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

install(FILES packaging/dtk.bash-completion DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME dtk)

# The package's own documents, put only into the .deb: the copyright file in the machine-readable
# form, made from LICENSE, and the changelog. The version is native (no Debian revision), so the
# changelog is changelog.gz; its latest entry must name the version of project().
set(DTK_MAINTAINER "dtk project <dtk@dtk.invalid>")
set(debian_doc ${CMAKE_BINARY_DIR}/debian-doc)
file(MAKE_DIRECTORY ${debian_doc})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/packaging/changelog)

file(READ LICENSE license)
if(NOT license MATCHES "^Copyright \\([cC]\\) ([^\n]+)\n\n(.+)$")
  message(FATAL_ERROR "LICENSE: expected a copyright line, an empty line and the licence text")
endif()
set(license_copyright "${CMAKE_MATCH_1}")
# Each line of the text indented by one blank, an empty line written as " .".
string(STRIP "${CMAKE_MATCH_2}" license_text)
string(REPLACE "\n\n" "\n.\n" license_text "${license_text}")
string(REPLACE "\n" "\n " license_text " ${license_text}")
file(WRITE ${debian_doc}/copyright
     "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
     "Upstream-Name: dtk\n"
     "Upstream-Contact: ${DTK_MAINTAINER}\n"
     "\n"
     "Files: *\n"
     "Copyright: ${license_copyright}\n"
     "License: Expat\n"
     "\n"
     "License: Expat\n"
     "${license_text}\n")

file(STRINGS packaging/changelog changelog_top LIMIT_COUNT 1)
if(NOT changelog_top MATCHES "^dtk \\(${PROJECT_VERSION}\\) ")
  message(WARNING "packaging/changelog: the latest entry (${changelog_top}) is not for version "
                  "${PROJECT_VERSION}; add one before making the package")
endif()
if(DTK_GZIP)
  dtk_gzip(${PROJECT_SOURCE_DIR}/packaging/changelog ${debian_doc}/changelog.gz)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dtk)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "dtk project")
set(CPACK_PACKAGE_CONTACT "${DTK_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${DTK_MAINTAINER}")
# The summary is the control file's first description line; this text follows it, each line within
# 80 columns.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "dtk lists BASIC programs that a 1980s PC BASIC interpreter saved in its\ntokenized (binary) form, a page at a time on an 80x25 screen, and on request\nalso to the printer (through lp) and to a text file.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS cups-client)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Copied into the package as it is, at a place under the package's root.
set(CPACK_INSTALLED_DIRECTORIES "${debian_doc};${CPACK_PACKAGING_INSTALL_PREFIX}/${CMAKE_INSTALL_DOCDIR}")
find_program(DTK_DPKG dpkg)
if(DTK_DPKG)
  execute_process(COMMAND ${DTK_DPKG} --print-architecture OUTPUT_VARIABLE DTK_DEB_ARCH
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(DTK_DEB_ARCH)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${DTK_DEB_ARCH})
  endif()
endif()
# The dependencies are the libraries the binary links, as dpkg-shlibdeps finds them; without it,
# the C library and the C++ runtime.
find_program(DTK_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(DTK_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6")
endif()
# Archives are read through libarchive, opened when the first one is met: without it dtk still
# lists programs, folders and disk images, and says what is missing for an archive.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libarchive13")
include(CPack)
