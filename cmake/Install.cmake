# Installation and the Debian package. Under the prefix:
#   bin/AtlasmindComp, bin/TrackerComp, bin/atlasmind
#   share/man/man1             their manual pages
#   share/bash-completion      completion for atlasmind
#   share/idl/atlasmind        the component's IDL files
#   lib/systemd/system         atlasmind-comp@.service, atlasmind-serve@.service
#   share/atlasmind/examples   sample sites and configuration
#   share/atlasmind/web        the page `atlasmind serve` delivers (once there is one)
#   share/doc/atlasmind        README, copyright, changelog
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

# What a Debian package of its kind carries besides the programs: manual
# pages written from the programs' own --help at build time, bash completion,
# the component's IDL files for peers that build against its interfaces, the
# systemd units, and the package's copyright and changelog.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(ATLASMIND_MAN_DIR ${CMAKE_BINARY_DIR}/man)
add_custom_command(
  OUTPUT ${ATLASMIND_MAN_DIR}/atlasmind.1.gz ${ATLASMIND_MAN_DIR}/AtlasmindComp.1.gz
         ${ATLASMIND_MAN_DIR}/TrackerComp.1.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ATLASMIND_MAN_DIR}
  COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/cmake/package/make-man.py $<TARGET_FILE:atlasmind>
          ${ATLASMIND_MAN_DIR}/atlasmind.1.gz ${PROJECT_VERSION} --commands
  COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/cmake/package/make-man.py $<TARGET_FILE:AtlasmindComp>
          ${ATLASMIND_MAN_DIR}/AtlasmindComp.1.gz ${PROJECT_VERSION}
  COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/cmake/package/make-man.py $<TARGET_FILE:TrackerComp>
          ${ATLASMIND_MAN_DIR}/TrackerComp.1.gz ${PROJECT_VERSION}
  DEPENDS atlasmind AtlasmindComp TrackerComp ${CMAKE_SOURCE_DIR}/cmake/package/make-man.py
  COMMENT "Manual pages from the programs' --help")
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/package/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/package
  COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/cmake/package/changelog > ${CMAKE_BINARY_DIR}/package/changelog.gz
  DEPENDS ${CMAKE_SOURCE_DIR}/cmake/package/changelog)
add_custom_target(atlasmind_package_files ALL
  DEPENDS ${ATLASMIND_MAN_DIR}/atlasmind.1.gz ${ATLASMIND_MAN_DIR}/AtlasmindComp.1.gz
          ${ATLASMIND_MAN_DIR}/TrackerComp.1.gz ${CMAKE_BINARY_DIR}/package/changelog.gz)
install(FILES ${ATLASMIND_MAN_DIR}/atlasmind.1.gz ${ATLASMIND_MAN_DIR}/AtlasmindComp.1.gz
              ${ATLASMIND_MAN_DIR}/TrackerComp.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/cmake/package/atlasmind.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME atlasmind)
install(FILES ${CMAKE_SOURCE_DIR}/idl/KoruGlobalPlanning.idl ${CMAKE_SOURCE_DIR}/idl/ZADU.idl
        DESTINATION ${CMAKE_INSTALL_DATADIR}/idl/atlasmind)
install(FILES ${CMAKE_SOURCE_DIR}/cmake/package/atlasmind-comp@.service
              ${CMAKE_SOURCE_DIR}/cmake/package/atlasmind-serve@.service
        DESTINATION lib/systemd/system)
install(FILES ${CMAKE_SOURCE_DIR}/cmake/package/copyright ${CMAKE_BINARY_DIR}/package/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/atlasmind)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME atlasmind)
set(CPACK_PACKAGE_VENDOR "atlasmind.example.org")
set(CPACK_PACKAGE_CONTACT "Atlasmind developers <dev@atlasmind.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "RT-Component keeping a site's grid map and areas, counting persons")
# The summary is the synopsis; this is the extended description below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "AtlasmindComp hosts one component for OpenRTM-aist 1.x systems: it serves
windows of a site's occupancy-grid map and snapshots of its convex areas over
CORBA, and counts the persons a tracker sends to its persons port into the
areas. atlasmind is its command-line client: it inspects, drives and feeds
the component, checks, imports and draws area-info files, and serves a live
view to web browsers.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Stripped programs; their debug symbols go into atlasmind-dbgsym (the
# packaging strips what it installs unstripped, after taking the symbols out).
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
# Shared libraries from what the programs link; the page's scripts and the
# picture font are files the programs open, so they are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core, libjs-leaflet, libjs-chart.js")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "omniorb-nameserver")
include(CPack)
