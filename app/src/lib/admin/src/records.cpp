/*
 * Ties each administration struct to the JSON keys it is read from and written to. The
 * murtavine_record overloads are told apart by pointer type alone, and each returns one table that
 * lasts for the whole run. The generic reader and writer work from these tables, so a member
 * without a field entry is neither read nor written.
 */
#include "murtavine/app/admin/records.hpp"

namespace murtavine::app::admin {

// The pointer is unnamed and unread; it only picks the overload, so no AdminUser object is needed
// to get the table.
const Record<AdminUser>& murtavine_record(const AdminUser*) {
  using T = AdminUser;
  // Built on the first call, once even with several threads. The order matters: it is the output
  // order and also gives the positions when a record arrives as an array, where element 0 is id
  // and element 8 is can_manage.
  static const Record<T> r{"AdminUser",
                           {field("id", &T::id), field("email", &T::email), field("full_name", &T::full_name),
                            field("role", &T::role), field("is_active", &T::is_active),
                            field("joined_at", &T::joined_at), field("last_active_at", &T::last_active_at),
                            field("invited_by", &T::invited_by), field("can_manage", &T::can_manage)}};
  return r;
}

const Record<AdminInvite>& murtavine_record(const AdminInvite*) {
  using T = AdminInvite;
  // When several required keys are absent, the first in this order is reported: an invite holding
  // only an id fails on `invite_key`.
  static const Record<T> r{
      "AdminInvite",
      {field("id", &T::id), field("invite_key", &T::invite_key), field("invited_email", &T::invited_email),
       field("created_by", &T::created_by), field("created_at", &T::created_at), field("expires_at", &T::expires_at),
       field("revoked_at", &T::revoked_at), field("used_at", &T::used_at), field("used_by", &T::used_by),
       field("status", &T::status)}};
  return r;
}

const Record<WorkspaceEmailSetup>& murtavine_record(const WorkspaceEmailSetup*) {
  using T = WorkspaceEmailSetup;
  static const Record<T> r{
      "WorkspaceEmailSetup",
      {field("configured", &T::configured), field("provider", &T::provider), field("sender_name", &T::sender_name),
       field("from_address", &T::from_address), field("status", &T::status),
       field("last_validated_at", &T::last_validated_at), field("last_validation_error", &T::last_validation_error),
       field("has_api_key", &T::has_api_key), field("updated_at", &T::updated_at)}};
  return r;
}

const Record<AdminInviteCreateRequest>& murtavine_record(const AdminInviteCreateRequest*) {
  using T = AdminInviteCreateRequest;
  static const Record<T> r{"AdminInviteCreateRequest", {field("email", &T::email)}};
  return r;
}

const Record<AdminUserRoleRequest>& murtavine_record(const AdminUserRoleRequest*) {
  using T = AdminUserRoleRequest;
  static const Record<T> r{"AdminUserRoleRequest", {field("role", &T::role)}};
  return r;
}

const Record<WorkspaceEmailSetupRequest>& murtavine_record(const WorkspaceEmailSetupRequest*) {
  using T = WorkspaceEmailSetupRequest;
  // These entries are in byte order of their keys, which fixes the order in the request body; a
  // new field has to be slotted in accordingly.
  static const Record<T> r{"WorkspaceEmailSetupRequest",
                           {field("api_key", &T::api_key), field("from_address", &T::from_address),
                            field("provider", &T::provider), field("sender_name", &T::sender_name)}};
  return r;
}

}  // namespace murtavine::app::admin
