#include "curl_library.hpp"

#include <dlfcn.h>

namespace murtavine::curl {
namespace {

constexpr const char* kLibrary = "libcurl.so.4";

const Calls* load() noexcept {
  void* handle = ::dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return nullptr;
  static Calls table;
#define MURTAVINE_CURL_RESOLVE(name)                                                          \
  table.name = reinterpret_cast<decltype(table.name)>(::dlsym(handle, "curl_" #name));        \
  if (table.name == nullptr) return nullptr;
  MURTAVINE_CURL_CALLS(MURTAVINE_CURL_RESOLVE)
#undef MURTAVINE_CURL_RESOLVE
  return &table;
}

}  // namespace

const Calls* calls() noexcept {
  // Never unloaded: handles made from it live as long as their clients.
  static const Calls* const table = load();
  return table;
}

}  // namespace murtavine::curl
