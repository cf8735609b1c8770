#pragma once
// A cpp-httplib server on 127.0.0.1 with a free port, stopped (and joined) on destruction. It
// records what reached it so tests can check methods, headers and bodies.
#include <httplib.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace murtavine::app::dispatch::testing {

struct SeenRequest {
  std::string method;
  std::string path;
  std::optional<std::string> authorization;
  std::string content_type;
  std::string body;
};

class LoopbackServer {
 public:
  LoopbackServer() {
    server_.set_tcp_nodelay(true);  // else Nagle and delayed ACKs add ~40 ms to every answer
    port_ = server_.bind_to_any_port("127.0.0.1");
    // After the route's handler (the body has been read), before the answer is written.
    server_.set_post_routing_handler([this](const httplib::Request& req, httplib::Response&) {
      SeenRequest seen{req.method, req.path, std::nullopt, req.get_header_value("Content-Type"), req.body};
      if (req.has_header("Authorization")) seen.authorization = req.get_header_value("Authorization");
      std::lock_guard lock(mutex_);
      seen_.push_back(std::move(seen));
    });
  }
  // Starts serving once the handlers are registered.
  void start() {
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    for (int i = 0; i < 400 && !server_.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~LoopbackServer() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }
  httplib::Server& server() { return server_; }
  int port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1"; }
  std::vector<SeenRequest> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<SeenRequest> seen_;
};

}  // namespace murtavine::app::dispatch::testing
