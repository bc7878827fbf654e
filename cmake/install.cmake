# Install rules (GNUInstallDirs) and the Debian package (`make package`, CPack):
#   bin/kestrune-manager, bin/kestrune-cli (the page is embedded in the manager)
#   share/applications/<application identifier>.desktop
#   share/metainfo/<application identifier>.metainfo.xml
#   share/icons/hicolor/{256x256,scalable}/apps/<application identifier>.{png,svg}
#   share/kestrune-manager/{icons,tools}: the tray's icon, and the stand-in macOS tools that only
#     the macos profile puts on PATH
# The stand-in service is not installed.

set(ka_packaging ${CMAKE_SOURCE_DIR}/packaging)
set(ka_desktop_id ${KA_APP_IDENTIFIER})
configure_file(${ka_packaging}/desktop-entry.desktop.in ${KA_GENERATED}/${ka_desktop_id}.desktop @ONLY)
configure_file(${ka_packaging}/metainfo.xml.in ${KA_GENERATED}/${ka_desktop_id}.metainfo.xml @ONLY)

install(TARGETS kestrune-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET kestrune-manager)
  install(TARGETS kestrune-manager RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(FILES ${KA_GENERATED}/${ka_desktop_id}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${KA_GENERATED}/${ka_desktop_id}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES icons/kestrune-manager.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps
        RENAME ${ka_desktop_id}.png)
install(FILES icons/kestrune-manager.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${ka_desktop_id}.svg)
install(DIRECTORY icons/ DESTINATION ${CMAKE_INSTALL_DATADIR}/kestrune-manager/icons)
install(PROGRAMS tools/open tools/hdiutil tools/ditto tools/xattr tools/make-dmg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/kestrune-manager/tools)

# Debian's own documentation files, which lintian requires.
set(ka_doc ${CMAKE_INSTALL_DATADIR}/doc/kestrune-manager)
configure_file(${ka_packaging}/changelog.in ${KA_GENERATED}/changelog @ONLY)
add_custom_command(OUTPUT ${KA_GENERATED}/changelog.gz
                   COMMAND gzip -9nc ${KA_GENERATED}/changelog > ${KA_GENERATED}/changelog.gz
                   DEPENDS ${KA_GENERATED}/changelog VERBATIM)
add_custom_target(ka_changelog ALL DEPENDS ${KA_GENERATED}/changelog.gz)
install(FILES ${ka_packaging}/copyright ${KA_GENERATED}/changelog.gz DESTINATION ${ka_doc})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrune-manager)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Kestrune Audio")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "plug-in download manager for Kestrune Audio")
set(CPACK_PACKAGE_DESCRIPTION "Signs in with a Kestrune account and installs, updates, rolls back and\nremoves the maker's VST3 plug-ins in ~/.vst3, checked against their digests.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Kestrune Audio <support@kestrune.audio>")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "xdg-utils, procps")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${KA_WEBSITE_BASE_URL})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
