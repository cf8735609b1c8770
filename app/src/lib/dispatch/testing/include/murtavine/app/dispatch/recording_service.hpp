#pragma once
// A stand-in service on 127.0.0.1 that records every request as it arrived (method, raw target,
// headers, body bytes) and answers the scripted replies the test set.
#include <httplib.h>

#include <cstddef>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "murtavine/app/dispatch/loopback_server.hpp"

namespace murtavine::app::dispatch::testing {

struct RecordedRequest {
  std::string method;
  std::string target;  // as sent, percent-escapes kept
  httplib::Headers headers;
  std::string body;  // the bytes as sent, multipart bodies included
  // The header's value, or "" when it was not sent.
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
  bool has_header(const std::string& name) const { return headers.count(name) > 0; }
};

class RecordingService {
 public:
  RecordingService() {
    auto& server = loopback_.server();
    // The server would split a multipart body into parts; hiding its type keeps the raw bytes,
    // and the recorded headers get the type back.
    server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
      auto& mutable_req = const_cast<httplib::Request&>(req);
      auto it = mutable_req.headers.find("Content-Type");
      if (it != mutable_req.headers.end() && it->second.rfind("multipart/", 0) == 0) {
        mutable_req.headers.emplace(kHiddenType, it->second);
        it->second = "application/octet-stream";
      }
      return httplib::Server::HandlerResponse::Unhandled;
    });
    const auto handler = [this](const httplib::Request& req, httplib::Response& res) { record_and_answer(req, res); };
    server.Get(".*", handler);
    server.Post(".*", handler);
    server.Put(".*", handler);
    server.Patch(".*", handler);
    server.Delete(".*", handler);
    if (loopback_.port() <= 0) throw std::runtime_error("cannot bind a loopback port");
    loopback_.start();
  }
  RecordingService(const RecordingService&) = delete;
  RecordingService& operator=(const RecordingService&) = delete;

  std::string base_url() const { return loopback_.base(); }

  // The reply to every later request (200 "null" until set); an empty body goes without a type.
  void answer(int status, std::string body, std::string content_type = "application/json") {
    std::lock_guard lock(mutex_);
    reply_ = Reply{status, std::move(body), std::move(content_type)};
  }

  std::vector<RecordedRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  // The requests so far, forgotten here.
  std::vector<RecordedRequest> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(requests_, {});
  }
  void clear() { take(); }
  std::size_t count() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
  }
  // The latest request, or an empty one when none came.
  RecordedRequest last() const {
    std::lock_guard lock(mutex_);
    return requests_.empty() ? RecordedRequest{} : requests_.back();
  }

 private:
  static constexpr const char* kHiddenType = "X-Recorded-Content-Type";

  struct Reply {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
  };

  void record_and_answer(const httplib::Request& req, httplib::Response& res) {
    RecordedRequest r{req.method, req.target, req.headers, req.body};
    if (auto hidden = r.headers.find(kHiddenType); hidden != r.headers.end()) {
      const std::string type = hidden->second;
      r.headers.erase(hidden);
      r.headers.erase("Content-Type");
      r.headers.emplace("Content-Type", type);
    }
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(r));
    res.status = reply_.status;
    if (!reply_.body.empty()) res.set_content(reply_.body, reply_.content_type.c_str());
  }

  mutable std::mutex mutex_;
  std::vector<RecordedRequest> requests_;
  Reply reply_{200, "null", "application/json"};
  LoopbackServer loopback_;  // last: stopped and joined before what its handlers use is destroyed
};

}  // namespace murtavine::app::dispatch::testing
