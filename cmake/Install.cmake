# Installation and the Debian package. Under the prefix:
#   bin/AtlasmindComp, bin/TrackerComp, bin/atlasmind
#   share/atlasmind/examples   sample sites and configuration
#   share/atlasmind/web        the page `atlasmind serve` delivers (once there is one)
#   share/doc/atlasmind        README
# The programs find share/atlasmind through their own location
# (<bin>/../share/atlasmind), so any prefix works.
include(GNUInstallDirs)

install(TARGETS AtlasmindComp TrackerComp atlasmind RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DATADIR}/atlasmind/examples
        PATTERN "gen" EXCLUDE)
if(EXISTS ${CMAKE_SOURCE_DIR}/web/static)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/web/static/ DESTINATION ${CMAKE_INSTALL_DATADIR}/atlasmind/web)
endif()
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/atlasmind)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME atlasmind)
set(CPACK_PACKAGE_VENDOR "atlasmind.example.org")
set(CPACK_PACKAGE_CONTACT "Atlasmind developers <dev@atlasmind.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "RT-Component keeping a site's grid map and areas, counting persons into them")
set(CPACK_PACKAGE_DESCRIPTION
    "AtlasmindComp serves map windows and area snapshots over CORBA and counts the persons a tracker sends into the site's areas; atlasmind is its command-line client.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# Shared libraries from what the programs link; the page's scripts and the
# picture font are files the programs open, so they are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core, libjs-leaflet, libjs-chart.js")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "omniorb-nameserver")
include(CPack)
