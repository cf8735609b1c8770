/*
 * Answers WebKit's requests for the program's own scheme from a table of embedded assets.
 * Registration gives WebKit the table pointer, and serve gets it back with each request, checks
 * the address against the app origin and finishes the request with either an error or a 200
 * response. The table is only read here, and it must outlive the context.
 */
#include "gtk/asset_scheme.hpp"

#include <string_view>

#include "gtk/gobject_ref.hpp"
#include "murtavine/shell/permissions.hpp"

namespace murtavine::shell::gtk {
namespace {

void finish_with_error(WebKitURISchemeRequest* request, GQuark domain, int code, const char* text) {
  GError* error = g_error_new_literal(domain, code, text);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto* assets = static_cast<const AssetTable*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (!uri || origin_of(uri) != kAppOrigin || !assets) {
    finish_with_error(request, G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    return;
  }
  auto served = serve_asset(*assets, path ? path : "/");
  if (!served) {
    finish_with_error(request, G_IO_ERROR, G_IO_ERROR_FAILED, served.error().c_str());
    return;
  }
  // The body moves to the heap because the stream may be read after this function returns. The
  // bytes point into the string without copying, and their free function deletes it with the last
  // reference.
  auto* body = new std::string(std::move(served.value().body));
  const auto bytes = adopt(g_bytes_new_with_free_func(
      body->data(), body->size(), +[](gpointer p) { delete static_cast<std::string*>(p); }, body));
  const auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  const auto response =
      adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get()))));
  webkit_uri_scheme_response_set_content_type(response.get(), served.value().content_type.c_str());
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

std::string origin_of(const char* uri) {
  if (!uri) return {};
  std::string_view u(uri);
  const std::string own = std::string(kAppOrigin) + "/";
  if (u.starts_with(own) || u == kAppOrigin) return std::string(kAppOrigin);
  // Text without a colon comes back whole, since find then gives npos.
  return std::string(u.substr(0, u.find(':')));
}

void register_asset_scheme(WebKitWebContext* context, const AssetTable* assets) {
  const std::string scheme(kAppScheme);
  // The cast only fits the gpointer parameter, as serve restores the const. With no destroy
  // function, WebKit never frees the table.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, const_cast<AssetTable*>(assets), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace murtavine::shell::gtk
