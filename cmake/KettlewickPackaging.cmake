# Debian packages from the install components of cmake/KettlewickInstall.cmake:
#   cd build/default && cpack -G DEB
# writes kettlewick_<version>-<release>_<arch>.deb (component programs) and
# libkettlewick-dev_<version>-<release>_<arch>.deb (component dev).
#
# To add a package: install its files with COMPONENT <name>, then call
#   kw_deb_package(<name> <package> <section> <description>)
# before include(CPack) below (dependencies on another package of this build, as
#   set(CPACK_DEBIAN_<NAME>_PACKAGE_DEPENDS "kettlewick (= ${KW_DEB_VERSION})")).
# The package then gets its copyright file, changelog and lintian overrides, shared
# library dependencies of its ELF files, and is built and checked by lintian with the others
# (tests/packaging/deb_test.sh builds every package cpack writes).

set(KW_DEB_RELEASE 1)
set(KW_DEB_VERSION ${PROJECT_VERSION}-${KW_DEB_RELEASE})
set(KW_DEB_SOURCE ${PROJECT_SOURCE_DIR}/packaging/debian)

set(CPACK_PACKAGE_NAME kettlewick)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Marrowby <kettlewick@example.invalid>")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${KW_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SOURCE kettlewick)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Dependencies from the shared libraries each package's ELF files link.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_COMPONENTS_ALL "")

# The changelog's latest entry is the packages' version; a release that forgets it
# stops here rather than building packages lintian rejects.
file(STRINGS ${KW_DEB_SOURCE}/changelog KW_DEB_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT KW_DEB_CHANGELOG_TOP MATCHES "^kettlewick \\(${KW_DEB_VERSION}\\) ")
    message(FATAL_ERROR "packaging/debian/changelog: the latest entry is not version "
                        "${KW_DEB_VERSION}: ${KW_DEB_CHANGELOG_TOP}")
endif()
kw_gzip(${KW_DEB_SOURCE}/changelog KW_DEB_CHANGELOG changelog.Debian)

# The copyright file in Debian's machine-readable format, with the licence text of
# LICENSE (its permission notice to the end of the disclaimer, without the notes on
# third-party code that follow; lines indented, blank lines as " .").
file(READ ${PROJECT_SOURCE_DIR}/LICENSE KW_LICENSE)
string(REGEX MATCH "Permission is hereby granted.*OTHER DEALINGS IN THE[ \n]SOFTWARE\\."
       KW_LICENSE "${KW_LICENSE}")
if(NOT KW_LICENSE)
    message(FATAL_ERROR "LICENSE: no MIT permission notice found")
endif()
string(REPLACE "\n\n" "\n.\n" KW_LICENSE_BODY "${KW_LICENSE}")
string(REPLACE "\n" "\n " KW_LICENSE_BODY " ${KW_LICENSE_BODY}")
configure_file(${KW_DEB_SOURCE}/copyright.in ${PROJECT_BINARY_DIR}/packaging/copyright @ONLY)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/LICENSE ${KW_DEB_SOURCE}/changelog)

# kw_deb_package(component package section description): one Debian package of an
# install component. The description's first line is the synopsis, the rest the
# extended description (lines of at most 80 characters; an empty line between
# paragraphs).
function(kw_deb_package component package section description)
    string(TOUPPER ${component} name)
    set(CPACK_DEBIAN_${name}_PACKAGE_NAME ${package} PARENT_SCOPE)
    set(CPACK_DEBIAN_${name}_PACKAGE_SECTION ${section} PARENT_SCOPE)
    set(CPACK_DEBIAN_${name}_DESCRIPTION "${description}" PARENT_SCOPE)
    set(CPACK_COMPONENTS_ALL ${CPACK_COMPONENTS_ALL} ${component} PARENT_SCOPE)
    # Only in the package (cpack installs each component by name): a plain install has
    # LICENSE instead.
    install(FILES ${PROJECT_BINARY_DIR}/packaging/copyright ${KW_DEB_CHANGELOG}
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component}
            EXCLUDE_FROM_ALL)
    install(FILES ${KW_DEB_SOURCE}/lintian-overrides
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME ${package}
            COMPONENT ${component} EXCLUDE_FROM_ALL)
endfunction()

# A plain `cmake --install` carries the licence as LICENSE, in a component of its own
# that no package takes (each has the licence in its copyright file).
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT license)

set(KW_DEB_KETTLEWICK32 "")
if(KW_KETTLEWICK32_PATH)
    set(KW_DEB_KETTLEWICK32 "\nkettlewick32 is the same program built for 32-bit x86.")
endif()
kw_deb_package(programs kettlewick utils
"combat statistics of recorded demos of a multiplayer shooter
kettlewick replays one recorded demo without any game code and prints every
player's damage given and received by situation, accuracy, headshots, kills and
deaths.${KW_DEB_KETTLEWICK32}

kettlewick-stats plays demos with the same engine and writes the figures as
JSON or CSV, totals them per player over whole folders of demos, or draws them
on one self-contained HTML page.")

kw_deb_package(dev libkettlewick-dev libdevel
"replay engine of kettlewick as a C++ library (development files)
The engine plays a recorded demo from a file, a stream or a memory buffer and
returns every player's combat statistics as plain data, or the error that
stopped playback. Demos can be played in as many threads at once as wanted.

This package holds the header kettlewick.h, the static library
libkettlewick.a, the CMake package (find_package(kettlewick), target
kettlewick::engine) and kettlewick.pc for pkg-config.")

# The Python module (bindings/python), where it is built; its dependencies are set there.
if(TARGET _kettlewick)
    kw_deb_package(python3-kettlewick python3-kettlewick python
"combat statistics of recorded demos of a multiplayer shooter (Python 3)
The Python module kettlewick plays recorded demos with the kettlewick engine
into Python objects: every player's damage by situation, accuracy, kills and
deaths, per weapon and per means of death, the event log, and the documents
kettlewick-stats prints as JSON.

It makes pandas data frames of them, totals whole archives per player in
threads, and, with Dask, on a cluster of many machines.")
endif()

include(CPack)
