#pragma once
// The program's own scheme ("app://localhost"): the embedded web build, served to the webviews.
#include <webkit2/webkit2.h>

#include <string>

#include "murtavine/shell/assets.hpp"

namespace murtavine::shell::gtk {

// "app://localhost" for an address of our own origin; for any other, its scheme alone (only our
// origin matters to the checks).
std::string origin_of(const char* uri);

// Registers the scheme on `context` as secure and CORS-enabled, answered from `assets` (static
// storage; null serves nothing).
void register_asset_scheme(WebKitWebContext* context, const AssetTable* assets);

}  // namespace murtavine::shell::gtk
