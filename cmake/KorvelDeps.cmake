# Third-party libraries, all from Debian's packages except V8 (see below).
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(Boost 1.81 EXACT REQUIRED COMPONENTS url)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
find_package(CURL REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
pkg_check_modules(HYPERSCAN REQUIRED IMPORTED_TARGET libhs)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)

# Boost.Stacktrace with the addr2line back-end: frames get file and line
# without linking libbacktrace.
add_library(korvel_stacktrace INTERFACE)
target_compile_definitions(korvel_stacktrace INTERFACE BOOST_STACKTRACE_USE_ADDR2LINE)
target_link_libraries(korvel_stacktrace INTERFACE ${CMAKE_DL_LIBS})

# V8 comes from Debian's libnode packages, unpacked (not installed) by
# scripts/setup.sh, because they conflict with the machine's nodejs package.
set(KORVEL_V8_ROOT "${CMAKE_SOURCE_DIR}/build/third_party/libnode" CACHE PATH "Unpacked libnode108 + libnode-dev")
if(DEFINED ENV{KORVEL_THIRD_PARTY})
  set(KORVEL_V8_ROOT "$ENV{KORVEL_THIRD_PARTY}/libnode" CACHE PATH "" FORCE)
endif()
set(_v8_lib "${KORVEL_V8_ROOT}/usr/lib/x86_64-linux-gnu/libnode.so.108")
if(NOT EXISTS "${_v8_lib}")
  message(FATAL_ERROR "V8 not found at ${KORVEL_V8_ROOT}; run scripts/setup.sh")
endif()
add_library(korvel_v8 SHARED IMPORTED GLOBAL)
set_target_properties(korvel_v8 PROPERTIES
  IMPORTED_LOCATION "${_v8_lib}"
  IMPORTED_NO_SONAME FALSE
  INTERFACE_INCLUDE_DIRECTORIES "${KORVEL_V8_ROOT}/usr/include/node"
  INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${KORVEL_V8_ROOT}/usr/include/node")
set(KORVEL_V8_INSPECTOR_INCLUDE "${KORVEL_V8_ROOT}/usr/include/nodejs/deps/v8/include")
# Programs find libnode through their RPATH, never through the system.
set(CMAKE_BUILD_RPATH "${KORVEL_V8_ROOT}/usr/lib/x86_64-linux-gnu")
set(CMAKE_INSTALL_RPATH "${KORVEL_V8_ROOT}/usr/lib/x86_64-linux-gnu")
