# Precompiled headers: the standard library headers most units include and nlohmann/json (every
# module may include it; it costs seconds per unit to parse). No wrapped library's header goes in
# here: those stay in their one wrapper (tests/layout). MIRTO_PCH=OFF builds without them, which
# shows a unit that forgot an include.
option(MIRTO_PCH "Precompile the standard headers and nlohmann/json for the libraries and suites" ON)
set(MIRTO_PCH_HEADERS
  <algorithm> <array> <atomic> <chrono> <cstddef> <cstdint> <cstring> <filesystem> <fstream>
  <functional> <map> <memory> <mutex> <optional> <set> <sstream> <stdexcept> <string>
  <string_view> <thread> <unordered_map> <utility> <vector> <nlohmann/json.hpp>)
# Targets share precompiled headers, built once per set and kind of code: the libraries' (owned by
# engine_core), the suites' with GoogleTest and GoogleMock (owned by suite_pch, see tests/), and one each for the
# two that differ in kind from their set (mirto-pack, an executable compiled -fPIE; testsupport, a
# library compiled -fPIC). A header of its own per target would cost 110 to 150 MB of build folder
# each, some 2 GB a build. A shared header needs the same options in every unit that uses it, and
# every macro defined on its owner's command line defined on theirs; -Winvalid-pch under -Werror
# names a target that drifts.
set(MIRTO_PCH_TEST_HEADERS ${MIRTO_PCH_HEADERS} <gtest/gtest.h> <gmock/gmock.h>)
function(mirto_precompile_from target owner headers)
  if(NOT MIRTO_PCH)
    return()
  endif()
  if(target STREQUAL owner)
    target_precompile_headers(${target} PRIVATE ${${headers}})
  else()
    target_precompile_headers(${target} REUSE_FROM ${owner})
  endif()
  # gcc 12 does not treat code reached through a precompiled header as a system header's, so its
  # flow-based warnings about the standard library's own string copies (known false positives at
  # -O2) reach -Werror; they are off where the header is precompiled. The sanitizer builds still
  # check every access at run time.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread -Wno-restrict)
  endif()
endfunction()
# A module library or the launcher's app library.
function(mirto_precompile target)
  mirto_precompile_from(${target} engine_core MIRTO_PCH_HEADERS)
endfunction()
# An executable with a header of its own.
function(mirto_precompile_own target)
  mirto_precompile_from(${target} ${target} MIRTO_PCH_HEADERS)
endfunction()
# A test suite, or testsupport with a header of its own.
function(mirto_precompile_tests target)
  if(target STREQUAL "testsupport")
    mirto_precompile_from(${target} ${target} MIRTO_PCH_TEST_HEADERS)
  else()
    mirto_precompile_from(${target} suite_pch MIRTO_PCH_TEST_HEADERS)
  endif()
endfunction()

# The include root of a target: a folder in the build tree holding links to the given source
# folders (relative to the source root) and nothing else. Includes name headers from the source
# root ("engine/core/Log.h"), which is on no include path: a unit finds a header only through the
# roots of what its target links, so an include across a forbidden edge does not compile.
function(mirto_include_root target scope)
  set(_root ${PROJECT_BINARY_DIR}/include/${target})
  foreach(_dir ${ARGN})
    get_filename_component(_parent ${_root}/${_dir} DIRECTORY)
    file(MAKE_DIRECTORY ${_parent})
    if(NOT IS_SYMLINK ${_root}/${_dir})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${_dir} ${_root}/${_dir} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} ${scope} ${_root})
endfunction()

# mirto_engine_library(<subsystem> [SHARED] [DEPENDS <subsystem>...]): the library engine_<subsystem>
# of every .cpp below engine/<subsystem>/, linking the engine libraries it depends on. A shared one
# (a display part) only compiles against the static ones: their symbols come from the program it is
# loaded into, and its users link them; a shared one it depends on it links, so loading it loads that.
function(mirto_engine_library sub)
  cmake_parse_arguments(_arg "SHARED" "" "DEPENDS" ${ARGN})
  set(_target engine_${sub})
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/engine/${sub}/*.cpp)
  if(_arg_SHARED)
    add_library(${_target} SHARED ${_srcs})
    # No <target>_EXPORTS macro: the shared precompiled header must see the same macros.
    # Installed beside each other: a part finds the part it needs next to itself.
    set_target_properties(${_target} PROPERTIES DEFINE_SYMBOL "" LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib
                                                INSTALL_RPATH "$ORIGIN")
  else()
    add_library(${_target} STATIC ${_srcs})
  endif()
  mirto_precompile(${_target})
  mirto_include_root(${_target} PUBLIC engine/${sub})
  set(_part_includes $<TARGET_PROPERTY:${_target},INTERFACE_INCLUDE_DIRECTORIES>)
  foreach(_dep ${_arg_DEPENDS})
    get_target_property(_dep_type engine_${_dep} TYPE)
    if(_arg_SHARED AND _dep_type STREQUAL "SHARED_LIBRARY")
      # Linked by its file, not its target: the target brings along the static libraries its users
      # link, whose objects this part would then hold a second copy of.
      get_target_property(_dep_includes engine_${_dep} MIRTO_PART_INCLUDES)
      target_include_directories(${_target} PRIVATE ${_dep_includes})
      target_link_libraries(${_target} PRIVATE $<TARGET_FILE:engine_${_dep}> INTERFACE engine_${_dep})
      add_dependencies(${_target} engine_${_dep})
      list(APPEND _part_includes ${_dep_includes})
    elseif(_arg_SHARED)
      target_include_directories(${_target} PRIVATE $<TARGET_PROPERTY:engine_${_dep},INTERFACE_INCLUDE_DIRECTORIES>)
      target_link_libraries(${_target} INTERFACE engine_${_dep})
      list(APPEND _part_includes $<TARGET_PROPERTY:engine_${_dep},INTERFACE_INCLUDE_DIRECTORIES>)
    else()
      target_link_libraries(${_target} PUBLIC engine_${_dep})
    endif()
  endforeach()
  # What a part compiles against, for a part that depends on it.
  set_target_properties(${_target} PROPERTIES MIRTO_PART_INCLUDES "${_part_includes}")
endfunction()

# One library per module folder (Core, Main, ui): every .cpp below it belongs to it, so adding a
# unit means adding its header and source, not editing build files. A module of headers only is
# an interface library; MIRTO_MODULE_SCOPE (PUBLIC or INTERFACE) is the keyword its links take.
function(mirto_module name dir)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  file(RELATIVE_PATH _folder ${PROJECT_SOURCE_DIR} ${dir})
  if(_srcs)
    add_library(${name} STATIC ${_srcs})
    mirto_precompile(${name})
    set(MIRTO_MODULE_SCOPE PUBLIC PARENT_SCOPE)
    mirto_include_root(${name} PUBLIC ${_folder})
  else()
    add_library(${name} INTERFACE)
    set(MIRTO_MODULE_SCOPE INTERFACE PARENT_SCOPE)
    mirto_include_root(${name} INTERFACE ${_folder})
  endif()
endfunction()

# A test executable per module folder of tests/: every *Test.cpp below it, started by the suites' entry
# point (tests/support/TestMain.cpp), which gives each test a clean process state.
function(mirto_test_suite name dir)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${dir}/*Test.cpp)
  if(NOT _srcs)
    return()
  endif()
  add_executable(${name} ${_srcs})
  mirto_precompile_tests(${name})
  target_link_libraries(${name} PRIVATE ${ARGN} testmain testsupport GTest::gtest GTest::gmock)
  set_target_properties(${name} PROPERTIES ENABLE_EXPORTS ON)
  # The CTest label (unit, integration, e2e) lets a developer run the fast set alone: ctest -L unit.
  if(NOT MIRTO_SUITE_LABEL)
    set(MIRTO_SUITE_LABEL unit)
  endif()
  # intercept_tls_get_addr=0: gcc 12's leak checker reads a dynamic TLS block that happens to start
  # at one offset of a page as an old glibc's header and its stop-the-world tracer then crashes at
  # exit ("Tracer caught signal 11"), now and then, in any program with threads.
  set(_env "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:intercept_tls_get_addr=0")
  # Suites that start servers and measure real time run alone, so a loaded machine cannot skew them.
  if(MIRTO_SUITE_RUN_SERIAL)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600 RUN_SERIAL TRUE LABELS ${MIRTO_SUITE_LABEL}
                         ENVIRONMENT "${_env}")
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS ${MIRTO_SUITE_LABEL}
                         ENVIRONMENT "${_env}")
  endif()
endfunction()

# mirto_library_on_demand(<target> <wrapper source> <imported library target> <macro>): the wrapper
# opens the library itself the first time it needs it (engine::SharedLibrary) instead of linking
# it, so a run that never needs it does not map it. The target gets the library's headers and the
# wrapper <macro> defined to its soname (the name the loader finds it by, read from the library file
# the build found; on the source alone, as the shared precompiled header must see the same macros),
# and the library file is added to MIRTO_LIBRARIES_ON_DEMAND, which the packages depend on by name.
function(mirto_library_on_demand target source library macro)
  get_target_property(_file ${library} IMPORTED_LOCATION)
  if(NOT _file)
    get_target_property(_file ${library} IMPORTED_LOCATION_RELEASE)
  endif()
  if(NOT _file OR NOT EXISTS "${_file}")
    message(FATAL_ERROR "${library}: no library file to read the soname of (${_file})")
  endif()
  get_filename_component(_real "${_file}" REALPATH)
  execute_process(COMMAND ${CMAKE_OBJDUMP} -p "${_real}" OUTPUT_VARIABLE _dump RESULT_VARIABLE _rc ERROR_QUIET)
  if(NOT _rc EQUAL 0 OR NOT _dump MATCHES "SONAME +([^ \n]+)")
    message(FATAL_ERROR "${library}: cannot read the soname of ${_real} with '${CMAKE_OBJDUMP} -p'")
  endif()
  set(_soname ${CMAKE_MATCH_1})
  target_include_directories(${target} SYSTEM PRIVATE $<TARGET_PROPERTY:${library},INTERFACE_INCLUDE_DIRECTORIES>)
  get_filename_component(_source ${source} ABSOLUTE)
  set_property(SOURCE ${_source} TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_DEFINITIONS ${macro}="${_soname}")
  target_link_libraries(${target} PRIVATE ${CMAKE_DL_LIBS})
  set_property(GLOBAL APPEND PROPERTY MIRTO_LIBRARIES_ON_DEMAND "${_real}")
endfunction()
