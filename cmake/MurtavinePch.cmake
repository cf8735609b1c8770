# Precompiled headers for GCC builds. Most compile time outside the record codecs goes into
# parsing the JSON library, the standard library and GoogleTest again for every source file;
# three shared precompiled headers (libraries, programs, test programs: position-independent
# code and the test framework must match) are built once and reused by every target.
set(_murtavine_pch_common
  <algorithm> <atomic> <chrono> <condition_variable> <cstdint> <filesystem> <functional>
  <map> <memory> <mutex> <optional> <string> <string_view> <thread> <utility> <variant> <vector>
  <nlohmann/json.hpp>)

# Every user compiles with the same macros as the headers were precompiled with (-pthread defines
# one). GCC 12 reports std::string concatenations as overflowing when their headers come from a
# precompiled header, never when the same headers are read as text: false positives, silenced.
set(_murtavine_pch_options
  $<$<COMPILE_LANGUAGE:CXX>:-pthread -Wno-array-bounds -Wno-stringop-overflow>)

function(_murtavine_pch_host name)
  cmake_parse_arguments(H "" "TYPE" "LIBS;HEADERS" ${ARGN})
  set(host_source ${CMAKE_BINARY_DIR}/pch/pch_host.cpp)
  file(WRITE ${host_source} "int main() { return 0; }\n")
  if(H_TYPE STREQUAL "OBJECT")
    add_library(${name} OBJECT ${host_source})
  else()
    add_executable(${name} EXCLUDE_FROM_ALL ${host_source})
  endif()
  target_link_libraries(${name} PRIVATE nlohmann_json::nlohmann_json ${H_LIBS})
  target_compile_options(${name} PRIVATE ${_murtavine_pch_options})
  target_precompile_headers(${name} PRIVATE ${_murtavine_pch_common} ${H_HEADERS})
endfunction()

function(murtavine_precompile_headers)
  _murtavine_pch_host(murtavine_pch_library TYPE OBJECT)
  _murtavine_pch_host(murtavine_pch_program TYPE EXECUTABLE)
  _murtavine_pch_host(murtavine_pch_test TYPE EXECUTABLE LIBS GTest::gtest GTest::gmock
                      HEADERS <gtest/gtest.h> <gmock/gmock.h>)

  murtavine_all_targets(${CMAKE_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    if(target MATCHES "^murtavine_pch_")
      continue()
    endif()
    get_target_property(type ${target} TYPE)
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    if(NOT sources)
      continue()
    endif()
    get_target_property(libs ${target} LINK_LIBRARIES)
    if(type STREQUAL "EXECUTABLE")
      if("GTest::gtest" IN_LIST libs)
        set(host murtavine_pch_test)
      else()
        set(host murtavine_pch_program)
      endif()
    elseif(type MATCHES "^(STATIC|SHARED|MODULE|OBJECT)_LIBRARY$")
      set(host murtavine_pch_library)
    else()
      continue()
    endif()
    target_precompile_headers(${target} REUSE_FROM ${host})
    target_compile_options(${target} PRIVATE ${_murtavine_pch_options})
  endforeach()
endfunction()
