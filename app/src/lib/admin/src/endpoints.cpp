/*
 * Turns each administration call into one HTTP request on the given client. A call that names a
 * user or invite first builds its path from the checked id and returns early if the id is refused,
 * so no request leaves with a bad path. Bodies are small request records written to JSON by
 * write_value, and single-record answers come back through the three request helpers. Paths are
 * relative to the client's base URL, which supplies a prefix such as /v1.
 */
#include "murtavine/app/admin/endpoints.hpp"

#include "murtavine/client/endpoint.hpp"
#include "murtavine/client/paths.hpp"

namespace murtavine::app::admin {
namespace {

// "/admin/users/{id}" + suffix, the id as one checked segment.
Result<std::string> user_path(std::string_view user_id, std::string_view suffix = "") {
  // path_id refuses ids that cannot be one segment, such as "", "." and "..", and escapes the
  // rest: "a/b?c" becomes "a%2Fb%3Fc". Without it, an id could change which endpoint is reached.
  ASSIGN_OR_RETURN(auto id, path_id(user_id));
  // The suffix is appended unescaped, so it must be a fixed literal with its own leading slash. Id
  // "u 1" without a suffix gives "/admin/users/u%201".
  return "/admin/users/" + id + std::string(suffix);
}

}  // namespace

Result<AdminUser> request_admin_user(const ServiceClient& client, HttpMethod method, std::string_view path,
                                     std::string_view token, const std::optional<JsonBody>& body) {
  // The template argument selects the record table that decodes the answer; an answer that does
  // not fit it becomes an error, not a partly filled user.
  return request_value<AdminUser>(client, method, path, token, body);
}

Result<AdminInvite> request_admin_invite(const ServiceClient& client, HttpMethod method, std::string_view path,
                                         std::string_view token, const std::optional<JsonBody>& body) {
  return request_value<AdminInvite>(client, method, path, token, body);
}

Result<WorkspaceEmailSetup> request_email_setup(const ServiceClient& client, HttpMethod method, std::string_view path,
                                                std::string_view token, const std::optional<JsonBody>& body) {
  return request_value<WorkspaceEmailSetup>(client, method, path, token, body);
}

Result<std::vector<AdminUser>> list_admin_users(const ServiceClient& client, std::string_view token) {
  // The answer has to be a JSON array. An empty body is read as null and fails, while "[]" gives
  // an empty list.
  return request_value<std::vector<AdminUser>>(client, HttpMethod::kGet, "/admin/users", token, std::nullopt);
}

Result<std::vector<AdminInvite>> list_admin_invites(const ServiceClient& client, std::string_view token) {
  return request_value<std::vector<AdminInvite>>(client, HttpMethod::kGet, "/admin/invites", token, std::nullopt);
}

Result<void> delete_admin_user(const ServiceClient& client, std::string_view token, std::string_view user_id) {
  ASSIGN_OR_RETURN(auto path, user_path(user_id));
  // request_discard is used because deletion has no record to decode; both an empty 204 and a JSON
  // body count as success.
  return request_discard(client, HttpMethod::kDelete, path, token);
}

Result<void> send_admin_password_reset(const ServiceClient& client, std::string_view token, std::string_view user_id) {
  ASSIGN_OR_RETURN(auto path, user_path(user_id, "/password-reset"));
  return request_discard(client, HttpMethod::kPost, path, token);
}

Result<AdminUser> update_admin_user_role(const ServiceClient& client, std::string_view token, std::string_view user_id,
                                         std::string_view role) {
  ASSIGN_OR_RETURN(auto path, user_path(user_id, "/role"));
  // The record owns its string, so the view is copied first. The role is neither trimmed nor
  // compared with known roles here.
  const AdminUserRoleRequest body{std::string(role)};
  return request_admin_user(client, HttpMethod::kPatch, path, token, JsonBody(write_value(body)));
}

Result<AdminUser> deactivate_admin_user(const ServiceClient& client, std::string_view token, std::string_view user_id) {
  ASSIGN_OR_RETURN(auto path, user_path(user_id, "/deactivate"));
  // Deactivation is a POST on a sub-path that answers the user record, unlike deletion, which
  // answers nothing.
  return request_admin_user(client, HttpMethod::kPost, path, token, std::nullopt);
}

Result<AdminInvite> create_admin_invite(const ServiceClient& client, std::string_view token, std::string_view email) {
  const AdminInviteCreateRequest body{std::string(email)};
  return request_admin_invite(client, HttpMethod::kPost, "/admin/invites", token, JsonBody(write_value(body)));
}

Result<AdminInvite> revoke_admin_invite(const ServiceClient& client, std::string_view token,
                                        std::string_view invite_id) {
  // Invites use the same id check as user_path, but under another prefix, so the path is put
  // together here.
  ASSIGN_OR_RETURN(auto id, path_id(invite_id));
  // Revoking answers the invite itself, so the caller gets its status and revoked_at without a
  // second request.
  return request_admin_invite(client, HttpMethod::kPost, "/admin/invites/" + id + "/revoke", token, std::nullopt);
}

Result<WorkspaceEmailSetup> get_email_setup(const ServiceClient& client, std::string_view token) {
  return request_email_setup(client, HttpMethod::kGet, "/admin/email-setup", token, std::nullopt);
}

Result<WorkspaceEmailSetup> save_email_setup(const ServiceClient& client, std::string_view token,
                                             const WorkspaceEmailSetupRequest& request) {
  return request_email_setup(client, HttpMethod::kPut, "/admin/email-setup", token, JsonBody(write_value(request)));
}

Result<WorkspaceEmailSetup> verify_email_setup(const ServiceClient& client, std::string_view token) {
  // No setup values are sent along, so unsaved edits on the caller's side play no part in the
  // check.
  return request_email_setup(client, HttpMethod::kPost, "/admin/email-setup/verify", token, std::nullopt);
}

}  // namespace murtavine::app::admin
