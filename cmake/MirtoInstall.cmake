# What `cmake --install` puts under a prefix and what CPack packs from it:
#   bin/mirto-launcher, bin/mirto-pack, bin/mirto-serve
#   lib/mirto/libengine_{render,window,webkit}.so  the display parts the launcher loads on demand
#   include/mirto/{engine,Core,Main,ui}/**.h      the headers a game-logic module builds against
#   lib/cmake/MirtoLauncher/                      the package config: find_package(MirtoLauncher)
#                                                 gives the target Mirto::ModuleKit
#   share/doc/mirto-launcher/                     the README and the guides
# The module kit is headers only: a module links nothing of the launcher, whose symbols it
# resolves from the launcher executable when it is loaded.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(MIRTO_VERSION 2.0.0)

add_library(mirto_module_kit INTERFACE)
add_library(Mirto::ModuleKit ALIAS mirto_module_kit)
set_target_properties(mirto_module_kit PROPERTIES EXPORT_NAME ModuleKit)
target_include_directories(mirto_module_kit INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/mirto>)
target_compile_features(mirto_module_kit INTERFACE cxx_std_20)

foreach(_tool mirto-launcher mirto-pack mirto-serve)
  if(TARGET ${_tool})
    install(TARGETS ${_tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
install(TARGETS engine_render engine_window engine_webkit LIBRARY DESTINATION ${MIRTO_INSTALL_PRIVATE_LIBDIR})
install(DIRECTORY engine Core Main ui
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/mirto
  FILES_MATCHING PATTERN "*.h")
install(TARGETS mirto_module_kit EXPORT MirtoLauncherTargets)
install(EXPORT MirtoLauncherTargets NAMESPACE Mirto:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/MirtoLauncher)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/MirtoLauncherConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/MirtoLauncherConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/MirtoLauncher
  PATH_VARS CMAKE_INSTALL_BINDIR)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/MirtoLauncherConfigVersion.cmake
  VERSION ${MIRTO_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/MirtoLauncherConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/MirtoLauncherConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/MirtoLauncher)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR} FILES_MATCHING PATTERN "*.md")

# `cpack -G DEB` in the build folder: one Debian package of the above, its library dependencies
# found by dpkg-shlibdeps.
set(CPACK_PACKAGE_NAME mirto-launcher)
set(CPACK_PACKAGE_VERSION ${MIRTO_VERSION})
set(CPACK_PACKAGE_CONTACT "Mirto launcher maintainers <launcher@mirto.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Mirto launcher: keeps the app's content current and starts the signed game logic")
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
