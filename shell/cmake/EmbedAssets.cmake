# murtavine_embed_assets(<target> DIST <dir> FUNCTION <qualified name> [WEB_PROJECT <dir>])
# Creates a static library <target> whose generated source defines
#   const murtavine::shell::AssetTable& <function>();
# from the files under DIST, compressed with brotli. The step runs on every build and is cheap
# when nothing changed. With WEB_PROJECT, a missing build (or one older than the web sources) is
# rebuilt first with `npm run build`, so the table always matches the current web build.
set(MURTAVINE_SHELL_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR} CACHE INTERNAL "")
function(murtavine_embed_assets target)
  cmake_parse_arguments(E "" "DIST;FUNCTION;WEB_PROJECT" "" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_gen)
  set(commands "")
  if(E_WEB_PROJECT)
    list(APPEND commands COMMAND ${CMAKE_COMMAND} -DWEB_PROJECT=${E_WEB_PROJECT} -DDIST=${E_DIST}
         -P ${MURTAVINE_SHELL_CMAKE_DIR}/EnsureWebBuild.cmake)
  endif()
  add_custom_target(${target}_generate
    ${commands}
    COMMAND murtavine_assetgen ${E_DIST} ${out} ${E_FUNCTION}
    BYPRODUCTS ${out}/embedded_assets.cpp
    COMMENT "Embedding web assets from ${E_DIST}"
    VERBATIM)
  add_dependencies(${target}_generate murtavine_assetgen)
  add_library(${target} STATIC ${out}/embedded_assets.cpp)
  add_dependencies(${target} ${target}_generate)
  target_link_libraries(${target} PUBLIC murtavine_shell)
endfunction()
