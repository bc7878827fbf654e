# The application as a bundle folder laid out as on macOS, so the install location report and
# the self-update's copy work on it unchanged:
#   build/Kestrune Audio Download Manager.app/Contents/Info.plist
#   build/Kestrune Audio Download Manager.app/Contents/MacOS/kestrune-manager
#   build/Kestrune Audio Download Manager.app/Contents/Resources/{tools,icons}
# `cmake --build build --target manager_dmg` packs it into a stand-in disk image
# (build/KestruneAudioManager-<version>.dmg, see tools/README.md).

set(KA_APP_BUNDLE "${CMAKE_BINARY_DIR}/${KA_PRODUCT_NAME}.app")
configure_file(${CMAKE_CURRENT_LIST_DIR}/Info.plist.in ${KA_GENERATED}/Info.plist @ONLY)

set(ka_bundle_steps
  COMMAND ${CMAKE_COMMAND} -E make_directory "${KA_APP_BUNDLE}/Contents/MacOS"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${KA_APP_BUNDLE}/Contents/Resources"
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${KA_GENERATED}/Info.plist "${KA_APP_BUNDLE}/Contents/Info.plist"
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/tools "${KA_APP_BUNDLE}/Contents/Resources/tools")
if(EXISTS ${CMAKE_SOURCE_DIR}/icons)
  list(APPEND ka_bundle_steps
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/icons "${KA_APP_BUNDLE}/Contents/Resources/icons")
endif()
set(ka_bundle_depends)
if(TARGET kestrune-manager)
  list(APPEND ka_bundle_steps
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:kestrune-manager>
            "${KA_APP_BUNDLE}/Contents/MacOS/kestrune-manager")
  list(APPEND ka_bundle_depends kestrune-manager)
endif()

add_custom_target(app_bundle ALL ${ka_bundle_steps} VERBATIM
                  COMMENT "Laying out ${KA_PRODUCT_NAME}.app")
if(ka_bundle_depends)
  add_dependencies(app_bundle ${ka_bundle_depends})
endif()

set(KA_MANAGER_DMG "${CMAKE_BINARY_DIR}/KestruneAudioManager-${PROJECT_VERSION}.dmg")
add_custom_target(manager_dmg
                  COMMAND ${CMAKE_SOURCE_DIR}/tools/make-dmg "${KA_MANAGER_DMG}" "${KA_APP_BUNDLE}"
                  DEPENDS app_bundle VERBATIM
                  COMMENT "Packing ${KA_MANAGER_DMG}")
add_dependencies(manager_dmg app_bundle)
