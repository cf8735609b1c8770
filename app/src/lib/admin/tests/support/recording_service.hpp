/*
 * Runs an HTTP server on its own thread and a free loopback port, so tests can inspect what a
 * client really sent. One handler serves five methods on any path: it stores the request, then
 * picks a reply. The mutex guards both the stored requests and the replies, since the server's
 * threads and the test use them at the same time. Set a reply before making the call it is meant
 * for; without one, a 200 with "null" is sent.
 */
#pragma once
// A stand-in service on 127.0.0.1 that records every request as it arrived (method, raw
// target, headers, body bytes) and answers the canned reply the test set.
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

namespace murtavine::testing {

struct RecordedRequest {
  std::string method;
  std::string target;  // as sent, percent-escapes kept
  std::string body;
  httplib::Headers headers;
  // The marker text keeps an absent header apart from one sent with an empty value.
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string("<none>") : it->second;
  }
  bool has_header(const std::string& name) const { return headers.count(name) > 0; }
};

class RecordingService {
 public:
  RecordingService() {
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      requests_.push_back({req.method, req.target, req.body, req.headers});
      // r may refer to an element of replies_, so it has to be used up before the erase below.
      const Reply& r = replies_.empty() ? default_ : replies_.front();
      res.status = r.status;
      if (!r.body.empty()) res.set_content(r.body, r.content_type.c_str());
      // The last reply is kept: with A, B and C set, four requests get A, B, C and C.
      if (!replies_.empty() && replies_.size() > 1) replies_.erase(replies_.begin());
    };
    server_.Get(".*", handler);
    server_.Post(".*", handler);
    server_.Put(".*", handler);
    server_.Patch(".*", handler);
    server_.Delete(".*", handler);
    // Binding before the thread starts means the port is known by the time base_url() is called.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // Waits up to about one second (500 times 2 ms) for the server to run, so the first request
    // and a later stop() meet a running server.
    for (int i = 0; i < 500 && !server_.is_running(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  ~RecordingService() {
    server_.stop();
    // The handler uses the members through this, so the thread must end before they are destroyed.
    thread_.join();
  }
  RecordingService(const RecordingService&) = delete;
  RecordingService& operator=(const RecordingService&) = delete;

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1"; }
  int port() const { return port_; }

  // The reply to every later request (the last of a sequence repeats).
  void answer(int status, std::string body, std::string content_type = "application/json") {
    std::lock_guard lock(mutex_);
    // Replaces what was left of an earlier sequence.
    replies_ = {Reply{status, std::move(body), std::move(content_type)}};
  }
  // Replies taken in order, one per request.
  void answer_in_order(std::vector<std::pair<int, std::string>> replies) {
    std::lock_guard lock(mutex_);
    replies_.clear();
    for (auto& [status, body] : replies) replies_.push_back({status, std::move(body), "application/json"});
  }
  // Returns a copy taken under the lock, so a test can walk through it while requests still
  // arrive.
  std::vector<RecordedRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  // Forgets the recorded requests only; the replies set earlier stay in force.
  void clear() {
    std::lock_guard lock(mutex_);
    requests_.clear();
  }

 private:
  struct Reply {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
  };
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<RecordedRequest> requests_;
  std::vector<Reply> replies_;
  Reply default_{200, "null", "application/json"};
};

}  // namespace murtavine::testing
