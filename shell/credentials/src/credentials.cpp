#include "murtavine/shell/credentials.hpp"

#include <libsecret/secret.h>

#include <cstring>

namespace murtavine::shell {
namespace {

// Attribute names of our entries; only this program reads them.
constexpr const char* kServiceAttribute = "service";
constexpr const char* kUserAttribute = "username";

const SecretSchema* entry_schema() {
  static const SecretSchema schema = {"com.murtavine.murtavine-app.Credential",
                                      SECRET_SCHEMA_NONE,
                                      {
                                          {kServiceAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {kUserAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                      },
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  return &schema;
}

std::string take_error(GError* error, const char* fallback) {
  std::string text = (error != nullptr && error->message != nullptr) ? error->message : fallback;
  if (error != nullptr) g_error_free(error);
  return text;
}

}  // namespace

struct CredentialEntry::Impl {
  std::string service;
  std::string user;
  SecretService* secret_service = nullptr;
  ~Impl() {
    if (secret_service != nullptr) g_object_unref(secret_service);
  }
  GHashTable* attributes() const {
    GHashTable* attrs = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attrs, const_cast<char*>(kServiceAttribute), const_cast<char*>(service.c_str()));
    g_hash_table_insert(attrs, const_cast<char*>(kUserAttribute), const_cast<char*>(user.c_str()));
    return attrs;
  }
};

CredentialEntry::CredentialEntry(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
CredentialEntry::CredentialEntry(CredentialEntry&&) noexcept = default;
CredentialEntry& CredentialEntry::operator=(CredentialEntry&&) noexcept = default;
CredentialEntry::~CredentialEntry() = default;

Result<CredentialEntry> CredentialEntry::open(std::string service, std::string user) {
  if (service.empty() || user.empty()) return Failure{"the entry needs a service and a user name"};
  GError* error = nullptr;
  SecretService* secret_service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (secret_service == nullptr) return Failure{take_error(error, "the Secret Service is not available")};
  auto impl = std::make_unique<Impl>();
  impl->service = std::move(service);
  impl->user = std::move(user);
  impl->secret_service = secret_service;
  return CredentialEntry(std::move(impl));
}

Result<void> CredentialEntry::set_secret(std::string_view secret) {
  GHashTable* attrs = impl_->attributes();
  // Kept in secure (non-pageable, wiped) memory while libsecret sends it.
  SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
  std::string label = "Murtavine " + impl_->user;
  GError* error = nullptr;
  gboolean ok = secret_service_store_sync(impl_->secret_service, entry_schema(), attrs, SECRET_COLLECTION_DEFAULT,
                                          label.c_str(), value, nullptr, &error);
  secret_value_unref(value);
  g_hash_table_unref(attrs);
  if (!ok) return Failure{take_error(error, "the secret could not be stored")};
  return {};
}

Result<std::optional<std::string>> CredentialEntry::get_secret() {
  GHashTable* attrs = impl_->attributes();
  GError* error = nullptr;
  SecretValue* value = secret_service_lookup_sync(impl_->secret_service, entry_schema(), attrs, nullptr, &error);
  g_hash_table_unref(attrs);
  if (error != nullptr) return Failure{take_error(error, "the secret could not be read")};
  if (value == nullptr) return std::optional<std::string>();
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  std::string text(bytes != nullptr ? bytes : "", bytes != nullptr ? length : 0);
  secret_value_unref(value);
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    return Failure{"the stored secret is not valid UTF-8 text"};
  }
  return std::optional<std::string>(std::move(text));
}

Result<bool> CredentialEntry::remove() {
  GHashTable* attrs = impl_->attributes();
  GError* error = nullptr;
  gboolean removed = secret_service_clear_sync(impl_->secret_service, entry_schema(), attrs, nullptr, &error);
  g_hash_table_unref(attrs);
  if (error != nullptr) return Failure{take_error(error, "the secret could not be deleted")};
  return removed != FALSE;
}

}  // namespace murtavine::shell
