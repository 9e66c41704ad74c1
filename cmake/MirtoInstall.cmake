# What `cmake --install` puts under a prefix, in two components that CPack makes two packages of:
#   launcher (package mirto-launcher):
#     bin/mirto-launcher, bin/mirto-pack, bin/mirto-serve
#     include/mirto/{engine,Core,Main,ui}/**.h      the headers a game-logic module builds against
#     lib/cmake/MirtoLauncher/                      the package config: find_package(MirtoLauncher)
#                                                   gives the target Mirto::ModuleKit
#     share/doc/mirto-launcher/                     the README and the guides (LUA-API.md among them)
#     share/mirto/lua/                              mirto.lua, the Lua language server's definitions of
#                                                   the bindings, and luacheckrc, luacheck's names
#   display (package mirto-launcher-display):
#     lib/mirto/libengine_{render,window,webkit}.so  the display parts the launcher loads on demand;
#                                                   without them every run is headless
# The module kit is headers only: a module links nothing of the launcher, whose symbols it
# resolves from the launcher executable when it is loaded. Its headers include two libraries'
# headers (nlohmann/json in the asset readers', cereal in the utility hub's deep copy, a template
# over the module's own types), so the kit's target and the package carry both.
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
target_link_libraries(mirto_module_kit INTERFACE nlohmann_json::nlohmann_json cereal::cereal)

foreach(_tool mirto-launcher mirto-pack mirto-serve)
  if(TARGET ${_tool})
    install(TARGETS ${_tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT launcher)
  endif()
endforeach()
install(TARGETS engine_render engine_window engine_webkit LIBRARY DESTINATION ${MIRTO_INSTALL_PRIVATE_LIBDIR}
  COMPONENT display)
install(DIRECTORY engine Core Main ui
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/mirto COMPONENT launcher
  FILES_MATCHING PATTERN "*.h")
install(TARGETS mirto_module_kit EXPORT MirtoLauncherTargets COMPONENT launcher)
install(EXPORT MirtoLauncherTargets NAMESPACE Mirto:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/MirtoLauncher
  COMPONENT launcher)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/MirtoLauncherConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/MirtoLauncherConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/MirtoLauncher
  PATH_VARS CMAKE_INSTALL_BINDIR)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/MirtoLauncherConfigVersion.cmake
  VERSION ${MIRTO_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/MirtoLauncherConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/MirtoLauncherConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/MirtoLauncher COMPONENT launcher)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT launcher)
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT launcher FILES_MATCHING PATTERN "*.md")
install(FILES docs/lua/mirto.lua docs/lua/luacheckrc DESTINATION ${CMAKE_INSTALL_DATADIR}/mirto/lua COMPONENT launcher)

# The Debian package that owns a file, as "name (>= upstream version installed)"; empty where dpkg
# knows none (a library built by hand, a system without dpkg).
function(mirto_debian_package_of out file)
  set(${out} "" PARENT_SCOPE)
  find_program(MIRTO_DPKG_QUERY dpkg-query)
  if(NOT MIRTO_DPKG_QUERY)
    return()
  endif()
  execute_process(COMMAND ${MIRTO_DPKG_QUERY} -S "${file}" OUTPUT_VARIABLE _owner RESULT_VARIABLE _rc ERROR_QUIET)
  if(NOT _rc EQUAL 0 OR NOT _owner MATCHES "^([^:, ]+)")
    return()
  endif()
  set(_package ${CMAKE_MATCH_1})
  execute_process(COMMAND ${MIRTO_DPKG_QUERY} -W "-f=\${Version}" ${_package}
    OUTPUT_VARIABLE _version RESULT_VARIABLE _rc ERROR_QUIET)
  # The upstream part: the distribution's revision of the package says nothing about its interface.
  string(REGEX REPLACE "-[^-]*$" "" _version "${_version}")
  if(_rc EQUAL 0 AND _version)
    set(${out} "${_package} (>= ${_version})" PARENT_SCOPE)
  else()
    set(${out} "${_package}" PARENT_SCOPE)
  endif()
endfunction()

# What the launcher package names itself, beyond the libraries dpkg-shlibdeps finds linked: the
# libraries the launcher opens on first use (libcurl, libcrypto) and the packages of the headers
# the kit's headers include.
set(_launcher_depends "")
get_property(_owned_files GLOBAL PROPERTY MIRTO_LIBRARIES_ON_DEMAND)
set(_kit_headers nlohmann_json::nlohmann_json nlohmann/json.hpp cereal::cereal cereal/cereal.hpp)
while(_kit_headers)
  list(POP_FRONT _kit_headers _target _header)
  get_target_property(_dirs ${_target} INTERFACE_INCLUDE_DIRECTORIES)
  find_file(_found ${_header} PATHS ${_dirs} NO_DEFAULT_PATH NO_CACHE)
  if(_found)
    list(APPEND _owned_files ${_found})
  else()
    message(WARNING "${_target}: ${_header} not found in ${_dirs}")
  endif()
  unset(_found)
endwhile()
foreach(_file ${_owned_files})
  mirto_debian_package_of(_package "${_file}")
  if(_package)
    list(APPEND _launcher_depends "${_package}")
  else()
    message(STATUS "No Debian package owns ${_file}: the mirto-launcher package does not name it")
  endif()
endforeach()
list(REMOVE_DUPLICATES _launcher_depends)
list(JOIN _launcher_depends ", " _launcher_depends)

# `cpack -G DEB` in the build folder: the two packages above. Both ship their programs and parts
# stripped; the debugging information goes into a -dbgsym package (.ddeb) beside each, as
# /usr/lib/debug/.build-id/<id>.debug, and each stripped file names its own with gnu-debuglink.
set(CPACK_PACKAGE_NAME mirto-launcher)
set(CPACK_PACKAGE_VERSION ${MIRTO_VERSION})
set(CPACK_PACKAGE_CONTACT "Mirto launcher maintainers <launcher@mirto.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Mirto launcher: keeps the app's content current and starts the signed game logic")
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL launcher display)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_LAUNCHER_PACKAGE_NAME mirto-launcher)
set(CPACK_COMPONENT_LAUNCHER_DESCRIPTION "Mirto launcher: keeps the app's content current and starts the signed game logic
 The launcher, its packer and development content server, and the module kit (headers and CMake
 package) that game logic builds against. Without the display parts every run is headless.")
set(CPACK_DEBIAN_LAUNCHER_PACKAGE_DEPENDS "${_launcher_depends}")
set(CPACK_DEBIAN_DISPLAY_PACKAGE_NAME mirto-launcher-display)
set(CPACK_DEBIAN_DISPLAY_PACKAGE_SECTION games)
set(CPACK_COMPONENT_DISPLAY_DESCRIPTION "Mirto launcher display parts: the window, the renderer and the in-app web view
 Shared libraries the launcher loads when a display is present and the run is not headless.")
set(CPACK_DEBIAN_DISPLAY_PACKAGE_DEPENDS "mirto-launcher (= ${MIRTO_VERSION})")
include(CPack)
