# korvel_library(<name> [DEPS <targets>...])
# Builds src/<name>/**/*.cc into the static library korvel_<name>. Include
# paths are rooted at src/.
function(korvel_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE _sources CONFIGURE_DEPENDS
    "${CMAKE_SOURCE_DIR}/src/${name}/*.cc" "${CMAKE_SOURCE_DIR}/src/${name}/*.cpp")
  if(NOT _sources)
    set(_stub "${CMAKE_BINARY_DIR}/generated/${name}_empty.cc")
    file(WRITE "${_stub}" "// ${name} has no sources yet\n")
    set(_sources "${_stub}")
  endif()
  add_library(korvel_${name} STATIC ${_sources})
  target_include_directories(korvel_${name} PUBLIC "${CMAKE_SOURCE_DIR}/src")
  target_link_libraries(korvel_${name} PUBLIC ${ARG_DEPS})
endfunction()

# korvel_test_suite(<name> [DEPS <targets>...] [ENV <VAR=value>...])
# Builds tests/<name>/**/*_test.cc into the GoogleTest program <name>_tests.
function(korvel_test_suite name)
  cmake_parse_arguments(ARG "" "" "DEPS;ENV" ${ARGN})
  file(GLOB_RECURSE _sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/${name}/*_test.cc")
  if(NOT _sources)
    return()
  endif()
  add_executable(${name}_tests ${_sources} "${CMAKE_SOURCE_DIR}/tests/test_main.cc")
  target_link_libraries(${name}_tests PRIVATE korvel_test_support ${ARG_DEPS}
    GTest::gmock GTest::gtest)
  gtest_discover_tests(${name}_tests
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "${ARG_ENV}" TIMEOUT 120)
endfunction()

# korvel_precompile(<target> <header>...)
# Parses the headers once for every file of <target> (given as <system.h> or
# [["project/path.h"]]). Only for targets whose files nearly all include
# them: a file that needs less pays for loading the whole header anyway.
function(korvel_precompile target)
  if(KORVEL_PCH)
    target_precompile_headers(${target} PRIVATE ${ARGN})
  endif()
endfunction()
