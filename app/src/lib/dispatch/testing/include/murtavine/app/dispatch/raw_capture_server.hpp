#pragma once
// A loopback server that reads whole raw requests (head and Content-Length body) and answers each
// with a canned response; used where an HTTP library would parse or trim what a test checks
// (multipart bodies, blanks at the end of a header value).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace murtavine::app::dispatch::testing {

class RawCaptureServer {
 public:
  // `status` is the status line's code and reason, such as "401 Unauthorized".
  explicit RawCaptureServer(std::string answer_body, std::string status = "200 OK")
      : answer_body_(std::move(answer_body)), status_(std::move(status)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
      throw std::system_error(errno, std::generic_category(), "bind");
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    ::listen(fd_, 8);
    thread_ = std::thread([this] { serve(); });
  }
  ~RawCaptureServer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1"; }
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  static constexpr int kPollMs = 50;
  static constexpr int kReadPolls = 100;  // gives up on a silent client after ~5 s

  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, kPollMs) <= 0) continue;
      int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) continue;
      std::string raw = read_request(client);
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(raw);
      }
      const std::string response = "HTTP/1.1 " + status_ + "\r\nContent-Type: application/json\r\nContent-Length: " +
                                   std::to_string(answer_body_.size()) + "\r\nConnection: close\r\n\r\n" + answer_body_;
      ::send(client, response.data(), response.size(), MSG_NOSIGNAL);
      ::close(client);
    }
  }

  static std::string read_request(int client) {
    std::string raw;
    std::size_t wanted = std::string::npos;
    char buf[4096];
    for (int polls = 0; polls < kReadPolls;) {
      if (wanted != std::string::npos && raw.size() >= wanted) break;
      pollfd p{client, POLLIN, 0};
      if (::poll(&p, 1, kPollMs) <= 0) {
        ++polls;
        continue;
      }
      ssize_t n = ::recv(client, buf, sizeof buf, 0);
      if (n <= 0) break;
      raw.append(buf, static_cast<std::size_t>(n));
      const auto head_end = raw.find("\r\n\r\n");
      if (wanted == std::string::npos && head_end != std::string::npos) {
        std::size_t length = 0;
        const auto at = raw.find("Content-Length: ");
        if (at != std::string::npos && at < head_end) length = std::stoul(raw.substr(at + 16));
        wanted = head_end + 4 + length;
      }
    }
    return raw;
  }

  std::string answer_body_;
  std::string status_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
};

}  // namespace murtavine::app::dispatch::testing
