# One library per module: every .cpp below the module's folder belongs to it, so adding a
# unit means adding its header and source, not editing build files. A module of headers only is
# an interface library; MIRTO_MODULE_SCOPE (PUBLIC or INTERFACE) is the keyword its links take.
function(mirto_module name dir)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(_srcs)
    add_library(${name} STATIC ${_srcs})
    set(MIRTO_MODULE_SCOPE PUBLIC PARENT_SCOPE)
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  else()
    add_library(${name} INTERFACE)
    set(MIRTO_MODULE_SCOPE INTERFACE PARENT_SCOPE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
  endif()
endfunction()

# A test executable per module folder of tests/: every *Test.cpp below it.
function(mirto_test_suite name dir)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${dir}/*Test.cpp)
  if(NOT _srcs)
    return()
  endif()
  add_executable(${name} ${_srcs})
  target_link_libraries(${name} PRIVATE ${ARGN} testsupport GTest::gtest GTest::gmock GTest::gtest_main)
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
