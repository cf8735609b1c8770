#pragma once
// Records of the workspace administration endpoints, read and written by the client's record
// reader (snake_case keys, declaration order, absent optionals as null).
#include <optional>
#include <string>

#include "murtavine/client/record.hpp"

namespace murtavine::app::admin {

struct AdminUser {
  std::string id;
  std::string email;
  std::optional<std::string> full_name;
  std::string role;
  bool is_active = false;
  std::string joined_at;
  std::optional<std::string> last_active_at;
  std::optional<std::string> invited_by;
  bool can_manage = false;
};

struct AdminInvite {
  std::string id;
  std::string invite_key;
  std::string invited_email;
  std::string created_by;
  std::string created_at;
  std::string expires_at;
  std::optional<std::string> revoked_at;
  std::optional<std::string> used_at;
  std::optional<std::string> used_by;
  std::string status;
};

struct WorkspaceEmailSetup {
  bool configured = false;
  std::optional<std::string> provider;
  std::optional<std::string> sender_name;
  std::optional<std::string> from_address;
  std::optional<std::string> status;
  std::optional<std::string> last_validated_at;
  std::optional<std::string> last_validation_error;
  bool has_api_key = false;
  std::optional<std::string> updated_at;
};

struct AdminInviteCreateRequest {
  std::string email;
};

struct AdminUserRoleRequest {
  std::string role;
};

// Keys go out in byte order: api_key, from_address, provider, sender_name. `api_key` is a
// secret of the workspace: it lives only for the one request body.
struct WorkspaceEmailSetupRequest {
  std::string api_key;
  std::string from_address;
  std::string provider;
  std::string sender_name;
};

const Record<AdminUser>& murtavine_record(const AdminUser*);
const Record<AdminInvite>& murtavine_record(const AdminInvite*);
const Record<WorkspaceEmailSetup>& murtavine_record(const WorkspaceEmailSetup*);
const Record<AdminInviteCreateRequest>& murtavine_record(const AdminInviteCreateRequest*);
const Record<AdminUserRoleRequest>& murtavine_record(const AdminUserRoleRequest*);
const Record<WorkspaceEmailSetupRequest>& murtavine_record(const WorkspaceEmailSetupRequest*);

}  // namespace murtavine::app::admin
