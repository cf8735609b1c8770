/*
 * Declares one free function per administration call, each taking the client and an access token
 * and returning a Result with either the decoded answer or an error. Calls that answer a single
 * record go through the three typed helpers declared last; lists and calls without a record go to
 * the client's request functions directly. The functions share no state of their own, so locking
 * is left to the caller, here the command handlers.
 */
#pragma once
// The administration requests: one request each, answers decoded into their records.
#include <optional>
#include <string_view>
#include <vector>

#include "murtavine/app/admin/records.hpp"
#include "murtavine/client/request.hpp"

namespace murtavine::app::admin {

Result<std::vector<AdminUser>> list_admin_users(const ServiceClient& client, std::string_view token);
Result<std::vector<AdminInvite>> list_admin_invites(const ServiceClient& client, std::string_view token);
// Success carries no value: the answer is checked but not kept, so an empty body passes while a
// 200 whose body is not JSON is still an error.
Result<void> delete_admin_user(const ServiceClient& client, std::string_view token, std::string_view user_id);
Result<void> send_admin_password_reset(const ServiceClient& client, std::string_view token, std::string_view user_id);
Result<AdminUser> update_admin_user_role(const ServiceClient& client, std::string_view token, std::string_view user_id,
                                         std::string_view role);
Result<AdminUser> deactivate_admin_user(const ServiceClient& client, std::string_view token, std::string_view user_id);
Result<AdminInvite> create_admin_invite(const ServiceClient& client, std::string_view token, std::string_view email);
Result<AdminInvite> revoke_admin_invite(const ServiceClient& client, std::string_view token,
                                        std::string_view invite_id);
Result<WorkspaceEmailSetup> get_email_setup(const ServiceClient& client, std::string_view token);
// Sends all four fields of the request, even empty ones, and answers the setup record, which has
// only a has_api_key flag and not the key.
Result<WorkspaceEmailSetup> save_email_setup(const ServiceClient& client, std::string_view token,
                                             const WorkspaceEmailSetupRequest& request);
Result<WorkspaceEmailSetup> verify_email_setup(const ServiceClient& client, std::string_view token);

// The typed helpers: one request, the answer read as the record.
Result<AdminUser> request_admin_user(const ServiceClient& client, HttpMethod method, std::string_view path,
                                     std::string_view token, const std::optional<JsonBody>& body);
Result<AdminInvite> request_admin_invite(const ServiceClient& client, HttpMethod method, std::string_view path,
                                         std::string_view token, const std::optional<JsonBody>& body);
Result<WorkspaceEmailSetup> request_email_setup(const ServiceClient& client, HttpMethod method, std::string_view path,
                                                std::string_view token, const std::optional<JsonBody>& body);

}  // namespace murtavine::app::admin
