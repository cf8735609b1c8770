#include "murtavine/app/oauth/loopback_listener.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace murtavine::app::oauth {
namespace {

constexpr int kListenBacklog = 16;

// Owns one descriptor and closes it unless release has handed it on; -1 means it holds none.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  int release() {
    const int f = fd;
    fd = -1;
    return f;
  }
};

// A listening socket on 127.0.0.1:port, or the errno of the failing call.
int bind_v4(std::uint16_t port, Fd& out) {
  Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.fd < 0) return errno;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The returned errno is copied before fd's destructor runs close, which could change it.
  if (::bind(fd.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return errno;
  if (::listen(fd.fd, kListenBacklog) != 0) return errno;
  // Handed over only once the socket listens, so out stays untouched on failure.
  out.fd = fd.release();
  return 0;
}

// Like bind_v4, for [::1]. IPV6_V6ONLY keeps the socket to IPv6 whatever the system's default is.
int bind_v6(std::uint16_t port, Fd& out) {
  Fd fd(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.fd < 0) return errno;
  const int on = 1;
  ::setsockopt(fd.fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  sockaddr_in6 addr{};
  addr.sin6_family = AF_INET6;
  addr.sin6_port = htons(port);
  addr.sin6_addr = in6addr_loopback;
  if (::bind(fd.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return errno;
  if (::listen(fd.fd, kListenBacklog) != 0) return errno;
  out.fd = fd.release();
  return 0;
}

// [::1] missing on this machine (no IPv6, or no loopback address for it).
bool ipv6_unavailable(int err) { return err == EAFNOSUPPORT || err == EADDRNOTAVAIL || err == EPROTONOSUPPORT; }

}  // namespace

// The members already hold their defaults of -1, so the close inside the assignment finds nothing
// to close.
OAuthCallbackListener::OAuthCallbackListener(OAuthCallbackListener&& other) noexcept { *this = std::move(other); }

OAuthCallbackListener& OAuthCallbackListener::operator=(OAuthCallbackListener&& other) noexcept {
  if (this != &other) {
    close();
    // Leaves -1 behind, so that other's destructor does not close descriptors now owned here.
    fd4_ = std::exchange(other.fd4_, -1);
    fd6_ = std::exchange(other.fd6_, -1);
    port_ = std::exchange(other.port_, 0);
    redirect_uri_ = std::move(other.redirect_uri_);
  }
  return *this;
}

OAuthCallbackListener::~OAuthCallbackListener() { close(); }

// Can be called repeatedly, as closed descriptors are set to -1. The port and redirect URI stay
// readable afterwards.
void OAuthCallbackListener::close() {
  if (fd4_ >= 0) ::close(fd4_);
  if (fd6_ >= 0) ::close(fd6_);
  fd4_ = fd6_ = -1;
}

Result<OAuthCallbackListener> start_loopback_listener(const OAuthCallbackConfig& config, std::uint16_t first_port) {
  const std::string& label = config.label;
  int last_error = 0;
  for (int attempt = 0; attempt < kListenerBindAttempts; ++attempt) {
    // Only the first try asks for the given port; 0 lets the system pick a free one.
    const std::uint16_t wanted = attempt == 0 ? first_port : 0;
    Fd v4;
    if (const int err = bind_v4(wanted, v4); err != 0) {
      last_error = err;
      // Only a taken first_port earns another try; any other IPv4 failure is final.
      if (wanted != 0 && err == EADDRINUSE) continue;
      return backend_error("Failed to start " + label + " callback listener: " + std::strerror(err));
    }
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    if (::getsockname(v4.fd, reinterpret_cast<sockaddr*>(&bound), &len) != 0) {
      return backend_error("Failed to read " + label + " callback listener port: " + std::strerror(errno));
    }
    const std::uint16_t port = ntohs(bound.sin_port);

    Fd v6;
    if (const int err = bind_v6(port, v6); err != 0) {
      // Without IPv6 on the machine v6 stays at -1, and the listener works on IPv4 alone.
      if (!ipv6_unavailable(err)) {
        // Someone else holds [::1] on this port: a browser that resolves "localhost"
        // there would hand it the code. Take another port.
        last_error = err;
        // Leaving this pass destroys v4, which gives its port back.
        continue;
      }
    }

    OAuthCallbackListener listener;
    listener.fd4_ = v4.release();
    listener.fd6_ = v6.release();
    listener.port_ = port;
    listener.redirect_uri_ = "http://" + config.host + ":" + std::to_string(port);
    // A path of "/" is left out, so the URI ends with the port.
    if (config.path != "/") listener.redirect_uri_ += config.path;
    return listener;
  }
  return backend_error("Failed to start " + label +
                       " callback listener: " + std::strerror(last_error != 0 ? last_error : EADDRINUSE));
}

}  // namespace murtavine::app::oauth
