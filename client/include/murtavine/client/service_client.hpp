#pragma once
// The service client: base URL, root, timeout and the shared HTTP client.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "murtavine/client/http_client.hpp"

namespace murtavine {

/// Base URL, root, timeout and a shared handle to the HTTP client. Cheap to copy; copies share
/// the HTTP client, so a copy taken under a lock may be used from any thread after release.
class ServiceClient {
 public:
  ServiceClient(std::string base_url, std::string root, std::uint64_t timeout_ms, std::shared_ptr<HttpClient> http)
      : base_url_(std::move(base_url)), root_(std::move(root)), timeout_ms_(timeout_ms), http_(std::move(http)) {}

  const std::string& base_url() const noexcept { return base_url_; }
  const std::string& root() const noexcept { return root_; }
  std::uint64_t timeout_ms() const noexcept { return timeout_ms_; }
  const HttpClient& http() const noexcept { return *http_; }
  const std::shared_ptr<HttpClient>& http_handle() const noexcept { return http_; }

 private:
  std::string base_url_;
  std::string root_;
  std::uint64_t timeout_ms_;
  std::shared_ptr<HttpClient> http_;
};

}  // namespace murtavine
