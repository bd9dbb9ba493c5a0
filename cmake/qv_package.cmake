# Installation and Debian package.
#
# `cmake --install BUILD --prefix ROOT` lays out an installation root (what
# ./run.sh does into BUILD/root): the shipped data, the programs under bin/
# and the build identification qvbuild.id.  `cpack -G DEB` in the build tree
# packages that root under /opt/quarvane and adds what a desktop system
# needs (component "desktop", left out of a plain install): the six
# programs linked into /usr/bin, Mimicraft's desktop entry and its icon in
# the hicolor theme, the package's copyright and changelog.

# The build identification the About box and bid_read read from the root.
configure_file(${PROJECT_SOURCE_DIR}/cmake/qvbuild.id.in ${PROJECT_BINARY_DIR}/qvbuild.id @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/qvbuild.id DESTINATION .)

set(QV_PACKAGE_ROOT /opt/quarvane)
# Paths of the desktop component, relative to the root (/opt/quarvane).
set(qv_usr ../../usr)
install(FILES ${PROJECT_SOURCE_DIR}/data/desktop/mimicraft.desktop
        DESTINATION ${qv_usr}/share/applications COMPONENT desktop EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/data/desktop/mimicraft.svg
        DESTINATION ${qv_usr}/share/icons/hicolor/scalable/apps COMPONENT desktop EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/data/desktop/copyright
        DESTINATION ${qv_usr}/share/doc/quarvane COMPONENT desktop EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/data/desktop/lintian-overrides
        DESTINATION ${qv_usr}/share/lintian/overrides RENAME quarvane
        COMPONENT desktop EXCLUDE_FROM_ALL)
# The changelog, compressed as Debian wants it (no name, no time stamp),
# and the links of the programs.
install(CODE "set(QV_CHANGELOG \"${PROJECT_SOURCE_DIR}/data/desktop/changelog\")"
        COMPONENT desktop EXCLUDE_FROM_ALL)
install(CODE [[
  set(doc "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/../../usr/share/doc/quarvane")
  file(MAKE_DIRECTORY "${doc}")
  execute_process(COMMAND gzip -9n -c "${QV_CHANGELOG}" OUTPUT_FILE "${doc}/changelog.gz"
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot compress the changelog ${QV_CHANGELOG}")
  endif()
  set(bin "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/../../usr/bin")
  file(MAKE_DIRECTORY "${bin}")
  foreach(p mimicraft scrivaneeditor pictoship pictomorph statmove pictotags)
    file(CREATE_LINK "${CMAKE_INSTALL_PREFIX}/bin/${p}" "${bin}/${p}" SYMBOLIC)
  endforeach()
]] COMPONENT desktop EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quarvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Quarvane maintainers <maintainers@quarvane.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "display builder: graphics editor, script editor and batch utilities")
set(CPACK_PACKAGE_DESCRIPTION
    "The Quarvane display builder: the graphics editor Mimicraft, the script\neditor ScrivaneEditor and the batch utilities Pictoship, Pictomorph,\nStatmove and Pictotags, installed under /opt/quarvane.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${QV_PACKAGE_ROOT})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL Unspecified desktop)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libc6, libstdc++6, libgcc-s1, libqt6core6 (>= 6.4), libqt6gui6 (>= 6.4), libqt6widgets6 (>= 6.4), libqt6printsupport6 (>= 6.4), libqt6dbus6 (>= 6.4), zlib1g, libpam0g, libssl3")
set(CPACK_STRIP_FILES ON)
include(CPack)
