#pragma once
// The one-shot loopback listener of a sign-in flow.
#include <cstdint>
#include <string>

#include "murtavine/app/oauth/configs.hpp"
#include "murtavine/client/error.hpp"

namespace murtavine::app::oauth {

// Tries at a port free on both 127.0.0.1 and [::1].
inline constexpr int kListenerBindAttempts = 16;
// The flow's listener: one port bound on 127.0.0.1 and, where the machine has it, on [::1],
// so that no other program can take the callback on the other loopback address. Move-only;
// the sockets close with it.
class OAuthCallbackListener {
 public:
  OAuthCallbackListener() = default;
  OAuthCallbackListener(OAuthCallbackListener&& other) noexcept;
  OAuthCallbackListener& operator=(OAuthCallbackListener&& other) noexcept;
  OAuthCallbackListener(const OAuthCallbackListener&) = delete;
  OAuthCallbackListener& operator=(const OAuthCallbackListener&) = delete;
  ~OAuthCallbackListener();

  std::uint16_t port() const { return port_; }
  const std::string& redirect_uri() const { return redirect_uri_; }
  bool has_ipv6() const { return fd6_ >= 0; }
  bool is_open() const { return fd4_ >= 0; }
  void close();

 private:
  friend Result<OAuthCallbackListener> start_loopback_listener(const OAuthCallbackConfig&, std::uint16_t);
  friend struct ListenerAccess;
  int fd4_ = -1;
  int fd6_ = -1;
  std::uint16_t port_ = 0;
  std::string redirect_uri_;
};

// Binds the listener ("Failed to start {label} callback listener: {err}"). `first_port` is
// tried first when not 0 (tests); a port taken on [::1] is given up for a fresh one.
Result<OAuthCallbackListener> start_loopback_listener(const OAuthCallbackConfig& config, std::uint16_t first_port = 0);

}  // namespace murtavine::app::oauth
