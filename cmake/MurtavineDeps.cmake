# Shared third-party dependencies, found once for every component.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(CURL REQUIRED)
find_package(GTest REQUIRED)
if(MURTAVINE_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)

# cpp-httplib for loopback servers in tests and benchmarks. Debian ships it as a compiled
# library whose header needs the library's own feature macros, so take both from pkg-config.
pkg_check_modules(CPP_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
add_library(murtavine_httplib INTERFACE)
target_link_libraries(murtavine_httplib INTERFACE PkgConfig::CPP_HTTPLIB Threads::Threads)

# ONNX Runtime: unpacked into third_party/ by scripts/setup.
set(MURTAVINE_ORT_DIR ${CMAKE_SOURCE_DIR}/third_party/onnxruntime CACHE PATH "ONNX Runtime folder (include/, lib/)")
if(EXISTS ${MURTAVINE_ORT_DIR}/include/onnxruntime_c_api.h)
  add_library(onnxruntime SHARED IMPORTED GLOBAL)
  set_target_properties(onnxruntime PROPERTIES
    IMPORTED_LOCATION ${MURTAVINE_ORT_DIR}/lib/libonnxruntime.so.1
    IMPORTED_SONAME libonnxruntime.so.1
    INTERFACE_INCLUDE_DIRECTORIES ${MURTAVINE_ORT_DIR}/include)
endif()

# Test helper: registers a GoogleTest binary with CTest.
include(GoogleTest)
function(murtavine_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${T_LABELS}")
  if("unit" IN_LIST T_LABELS)
    set_property(GLOBAL APPEND PROPERTY MURTAVINE_UNIT_TEST_TARGETS ${name})
  endif()
endfunction()

# GLib's gmodule (pulled in by WebKitGTK and libsoup) asks every program that links it to export
# all of its symbols, for GtkBuilder's lookup of signal handlers by name. Nothing here connects
# handlers by name, so the program keeps its symbols to itself: about a third of its size.
function(murtavine_drop_export_dynamic target)
  get_target_property(options ${target} INTERFACE_LINK_OPTIONS)
  if(options)
    list(FILTER options EXCLUDE REGEX "^(-Wl,)?(--export-dynamic|-export-dynamic|-rdynamic)$")
    set_target_properties(${target} PROPERTIES INTERFACE_LINK_OPTIONS "${options}")
  endif()
endfunction()
