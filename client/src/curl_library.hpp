// libcurl, opened on first use rather than linked: the library and the dozen it brings (two TLS
// stacks among them) cost the start-up their loading and relocation, and the first screen sends
// nothing through it.
#pragma once

#include <curl/curl.h>

namespace murtavine::curl {

#define MURTAVINE_CURL_CALLS(X)                                                                        \
  X(easy_cleanup) X(easy_getinfo) X(easy_init) X(easy_perform) X(easy_reset) X(easy_setopt)            \
  X(easy_strerror) X(free) X(global_init) X(share_cleanup) X(share_init) X(share_setopt)               \
  X(slist_append) X(slist_free_all) X(url) X(url_cleanup) X(url_get) X(url_set)

// The library's functions, named without their curl_ prefix.
struct Calls {
#define MURTAVINE_CURL_DECLARE(name) decltype(&::curl_##name) name = nullptr;
  MURTAVINE_CURL_CALLS(MURTAVINE_CURL_DECLARE)
#undef MURTAVINE_CURL_DECLARE
};

// Loads the library on the first call; null when it cannot be loaded.
const Calls* calls() noexcept;

}  // namespace murtavine::curl
