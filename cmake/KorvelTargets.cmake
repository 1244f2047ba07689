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
    PROPERTIES ENVIRONMENT "${ARG_ENV}" TIMEOUT ${KORVEL_TEST_TIMEOUT})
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

# korvel_object_group(<target> <group> <regex> [EXCLUDE <regex>] HEADERS <header>...)
# Moves the files of <target> (a library or a program) whose paths match
# <regex>, and not the EXCLUDE one, into an object library <group> compiled
# with the target's own include paths, definitions and libraries against one
# precompiled header, and links them back in. For the files of a target that
# stand on the same heavy headers when the rest of it does not.
function(korvel_object_group target group regex)
  cmake_parse_arguments(ARG "" "EXCLUDE" "HEADERS" ${ARGN})
  get_target_property(_sources ${target} SOURCES)
  set(_group ${_sources})
  list(FILTER _group INCLUDE REGEX "${regex}")
  if(ARG_EXCLUDE)
    list(FILTER _group EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  list(REMOVE_ITEM _sources ${_group})
  set_property(TARGET ${target} PROPERTY SOURCES ${_sources})
  add_library(${group} OBJECT ${_group})
  get_target_property(_libraries ${target} LINK_LIBRARIES)
  target_link_libraries(${group} PRIVATE ${_libraries})
  # The target's own system include paths stay system paths (no warnings
  # from third-party headers).
  get_target_property(_system ${target} INTERFACE_SYSTEM_INCLUDE_DIRECTORIES)
  if(_system)
    target_include_directories(${group} SYSTEM PRIVATE ${_system})
  endif()
  get_target_property(_includes ${target} INCLUDE_DIRECTORIES)
  if(_includes)
    if(_system)
      list(REMOVE_ITEM _includes ${_system})
    endif()
    target_include_directories(${group} PRIVATE ${_includes})
  endif()
  foreach(_property COMPILE_DEFINITIONS COMPILE_OPTIONS)
    get_target_property(_values ${target} ${_property})
    if(_values)
      set_property(TARGET ${group} APPEND PROPERTY ${_property} ${_values})
    endif()
  endforeach()
  korvel_precompile(${group} ${ARG_HEADERS})
  target_sources(${target} PRIVATE $<TARGET_OBJECTS:${group}>)
endfunction()
