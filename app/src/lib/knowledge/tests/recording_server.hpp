/*
 * Lets a test point an HTTP client at a real socket, script the reply with answer(), and then read
 * back what was sent. Handlers run on threads other than the test's, so the reply and the request
 * list are shared under one mutex. A reply stays in force for later requests until answer()
 * changes it, so set it before the client sends. The accessors return copies, which stay valid
 * while more requests arrive.
 */
#pragma once
// A loopback HTTP server that records every raw request and answers a canned response.
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

namespace murtavine::app::knowledge::testing {

struct RecordedRequest {
  std::string method;
  std::string target;  // as sent, before any decoding
  httplib::Headers headers;
  std::string body;
  // Gives an empty string both for an absent header and for one sent empty; look in headers to
  // tell them apart.
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

class RecordingServer {
 public:
  RecordingServer() {
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      requests_.push_back({req.method, req.target, req.headers, req.body});
      res.status = status_;
      res.set_content(body_, "application/json");
    };
    // Bodies are read raw, so that multipart bodies are seen byte for byte.
    auto with_body = [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& read) {
      std::string body;
      read([&body](const char* data, std::size_t size) {
        body.append(data, size);
        return true;
      });
      std::lock_guard lock(mutex_);
      requests_.push_back({req.method, req.target, req.headers, body});
      res.status = status_;
      res.set_content(body_, "application/json");
    };
    server_.Get(".*", handler);
    server_.Delete(".*", handler);
    server_.Post(".*", with_body);
    server_.Put(".*", with_body);
    server_.Patch(".*", with_body);
    // Binding comes before the thread starts, so port_ is already set when base_url() is first
    // called.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // Polls for at most about one second (200 rounds of 5 ms), then goes on even if the server is
    // not yet running.
    for (int i = 0; i < 200 && !server_.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~RecordingServer() {
    // The thread sits in listen_after_bind() until the server stops, so joining first would block.
    server_.stop();
    thread_.join();
  }
  void answer(int status, std::string body) {
    std::lock_guard lock(mutex_);
    status_ = status;
    body_ = std::move(body);
  }
  std::vector<RecordedRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  RecordedRequest last() const {
    std::lock_guard lock(mutex_);
    return requests_.empty() ? RecordedRequest{} : requests_.back();
  }
  std::size_t count() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
  }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1"; }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::vector<RecordedRequest> requests_;
  int status_ = 200;
  std::string body_ = "null";
};

}  // namespace murtavine::app::knowledge::testing
