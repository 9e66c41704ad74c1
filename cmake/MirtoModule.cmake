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
# engine), the suites' with GoogleTest and GoogleMock (owned by suite_pch, see tests/), and one each for the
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
  mirto_precompile_from(${target} engine MIRTO_PCH_HEADERS)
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

# One library per module: every .cpp below the module's folder belongs to it, so adding a
# unit means adding its header and source, not editing build files. A module of headers only is
# an interface library; MIRTO_MODULE_SCOPE (PUBLIC or INTERFACE) is the keyword its links take.
function(mirto_module name dir)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(_srcs)
    add_library(${name} STATIC ${_srcs})
    mirto_precompile(${name})
    set(MIRTO_MODULE_SCOPE PUBLIC PARENT_SCOPE)
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  else()
    add_library(${name} INTERFACE)
    set(MIRTO_MODULE_SCOPE INTERFACE PARENT_SCOPE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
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
  set(_env "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp")
  # Suites that start servers and measure real time run alone, so a loaded machine cannot skew them.
  if(MIRTO_SUITE_RUN_SERIAL)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600 RUN_SERIAL TRUE LABELS ${MIRTO_SUITE_LABEL}
                         ENVIRONMENT "${_env}")
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS ${MIRTO_SUITE_LABEL}
                         ENVIRONMENT "${_env}")
  endif()
endfunction()
