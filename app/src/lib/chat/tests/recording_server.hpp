#pragma once
// A loopback HTTP server that records each request as it arrived and answers a canned reply.
#include <httplib.h>

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace murtavine::chat::testing {

struct RecordedRequest {
  std::string method;
  std::string target;  // the raw request target, exactly as sent
  std::string authorization;
  std::string content_type;
  bool has_body = false;
  std::string body;
};

class RecordingServer {
 public:
  static constexpr auto kStartLimit = std::chrono::seconds(5);
  static constexpr const char* kOriginalType = "X-Recorded-Content-Type";

  RecordingServer() {
    // The server would split a multipart body into parts; renaming its type keeps the raw bytes.
    server_.set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
      auto& mutable_req = const_cast<httplib::Request&>(req);
      auto it = mutable_req.headers.find("Content-Type");
      if (it != mutable_req.headers.end() && it->second.rfind("multipart/", 0) == 0) {
        mutable_req.headers.emplace(kOriginalType, it->second);
        it->second = "application/octet-stream";
      }
      // Unhandled lets normal routing go on, so the handler below still sees the request.
      return httplib::Server::HandlerResponse::Unhandled;
    });
    const auto handler = [this](const httplib::Request& req, httplib::Response& res) {
      RecordedRequest r;
      r.method = req.method;
      r.target = req.target;
      r.authorization = req.get_header_value("Authorization");
      r.content_type =
          req.has_header(kOriginalType) ? req.get_header_value(kOriginalType) : req.get_header_value("Content-Type");
      // Judged by headers, not by r.body, so a request sent with "Content-Length: 0" counts as
      // having a body although the text is empty.
      r.has_body = req.has_header("Content-Length") || req.has_header("Transfer-Encoding");
      r.body = req.body;
      std::lock_guard lock(mutex_);
      requests_.push_back(std::move(r));
      res.status = status_;
      if (!reply_.empty()) res.set_content(reply_, "application/json");
    };
    server_.Get(".*", handler);
    server_.Post(".*", handler);
    server_.Patch(".*", handler);
    server_.Put(".*", handler);
    server_.Delete(".*", handler);
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port");
    // listen_after_bind blocks until stop() is called, so it needs its own thread.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (!server_.is_running() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  ~RecordingServer() {
    // Stopping comes first, or join() would wait on a loop that never ends.
    server_.stop();
    thread_.join();
  }
  RecordingServer(const RecordingServer&) = delete;
  RecordingServer& operator=(const RecordingServer&) = delete;

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1"; }
  void reply(int status, std::string body) {
    std::lock_guard lock(mutex_);
    status_ = status;
    reply_ = std::move(body);
  }
  std::vector<RecordedRequest> take() {
    std::lock_guard lock(mutex_);
    // Leaves an empty log behind, so a second call returns just the requests that came after the
    // first.
    return std::exchange(requests_, {});
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  int status_ = 200;
  std::string reply_;
  std::vector<RecordedRequest> requests_;
};

}  // namespace murtavine::chat::testing
