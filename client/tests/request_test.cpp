#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <system_error>
#include <chrono>
#include <thread>

#include "murtavine/client/auth_records.hpp"
#include "murtavine/client/paths.hpp"
#include "murtavine/client/request.hpp"
#include "murtavine/client/settings.hpp"

namespace murtavine {
namespace {

constexpr std::uint64_t kTestTimeoutMs = 3000;

// A cpp-httplib server on 127.0.0.1 with a free port, stopped on destruction.
class LoopbackServer {
 public:
  LoopbackServer() { port_ = server_.bind_to_any_port("127.0.0.1"); }
  // Starts serving once the handlers are registered.
  void start() {
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    for (int i = 0; i < 200 && !server_.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~LoopbackServer() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }
  httplib::Server& server() { return server_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1"; }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

// A raw TCP listener that answers every connection with fixed bytes (or nothing) and closes.
class RawServer {
 public:
  explicit RawServer(std::string reply, bool stay_silent = false) : reply_(std::move(reply)), silent_(stay_silent) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
      throw std::system_error(errno, std::generic_category(), "bind");
    ::listen(fd_, 8);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  ~RawServer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1"; }

 private:
  void run() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      char buf[4096];
      pollfd pc{c, POLLIN, 0};
      if (::poll(&pc, 1, 1000) > 0) (void)::recv(c, buf, sizeof buf, 0);
      if (silent_) {
        for (int i = 0; i < 100 && !stop_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      } else {
        (void)::send(c, reply_.data(), reply_.size(), MSG_NOSIGNAL);
      }
      ::close(c);
    }
  }
  std::string reply_;
  bool silent_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

ServiceClient client_for(const std::string& base, std::uint64_t timeout_ms = kTestTimeoutMs) {
  auto c = build_client(ServiceSettings{base, "", timeout_ms});
  EXPECT_TRUE(c);
  return *c;
}

struct StatusCase {
  int status;
  std::string body;
  std::string content_type;
  std::optional<nlohmann::json> value;  // expected value of a 2xx answer
  std::string code;                     // else the error
  std::string message;
};

TEST(ReadResponse, StatusesAndBodies) {
  LoopbackServer srv;
  const std::vector<StatusCase> cases = {
      {204, "", "text/plain", nlohmann::json(nullptr), "", ""},
      {200, " \n\t ", "text/plain", nlohmann::json(nullptr), "", ""},
      {200, "null", "application/json", nlohmann::json(nullptr), "", ""},
      {200, R"({"a":[1,2]})", "application/json", nlohmann::json::parse(R"({"a":[1,2]})"), "", ""},
      {200, "{} trailing", "application/json", std::nullopt, "backend_error", "Murtavine returned invalid JSON"},
      {200, "<html></html>", "text/html", std::nullopt, "backend_error", "Murtavine returned invalid JSON"},
      {404, R"({"detail":"No such folder"})", "application/json", std::nullopt, "not_found", "No such folder"},
      {422, R"({"detail":[{"loc":["body"],"msg":"bad"}]})", "application/json", std::nullopt, "validation_failed",
       R"({"detail":[{"loc":["body"],"msg":"bad"}]})"},
      {400, R"({"error":{"code":"invalid_path","message":"bad path"}})", "application/json", std::nullopt,
       "invalid_path", "bad path"},
      {400, R"({"error":{"code":"INVALID_PATH","message":"m"}})", "application/json", std::nullopt, "validation_failed",
       "m"},
      {422, R"({"error":{"code":"email_taken","message":"taken"}})", "application/json", std::nullopt,
       "validation_failed", "taken"},
      {409, "whatever", "text/plain", std::nullopt, "stale_revision", "whatever"},
      {401, R"({"error":{"message":"Invalid credentials"}})", "application/json", std::nullopt, "unauthorized",
       "Invalid credentials"},
      {403, "", "text/plain", std::nullopt, "unauthorized", "Murtavine request failed"},
      {500, "", "text/plain", std::nullopt, "backend_error", "Murtavine request failed"},
      {502, "  <h1>Bad gateway</h1>\n", "text/html", std::nullopt, "backend_error", "<h1>Bad gateway</h1>"},
      {429, R"({"error":{"message":""},"detail":"d"})", "application/json", std::nullopt, "backend_error",
       R"({"error":{"message":""},"detail":"d"})"},
      {400, R"({"error":{"message":"  spaced  "}})", "application/json", std::nullopt, "validation_failed",
       "  spaced  "},
      {400, R"({"error":"str","detail":"d"})", "application/json", std::nullopt, "validation_failed",
       R"({"error":"str","detail":"d"})"},
      {400, R"({"detail":"one","detail":"two"})", "application/json", std::nullopt, "validation_failed",
       R"({"detail":"one","detail":"two"})"},
      {302, "", "text/plain", std::nullopt, "backend_error", "Murtavine request failed"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    srv.server().Get("/v1/case/" + std::to_string(i), [c](const httplib::Request&, httplib::Response& res) {
      res.status = c.status;
      if (c.status == 302) res.set_header("Location", "/elsewhere");
      res.set_content(c.body, c.content_type.c_str());
    });
  }
  srv.start();
  const auto client = client_for(srv.base());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    auto sent = send_request(client, HttpMethod::kGet, "case/" + std::to_string(i), "tok");
    ASSERT_TRUE(sent) << sent.error();
    auto read = read_response(std::move(sent).value());
    if (c.value) {
      ASSERT_TRUE(read) << c.status << " " << c.body << " " << read.error();
      EXPECT_EQ(*read, *c.value);
    } else {
      ASSERT_FALSE(read) << c.status << " " << c.body;
      const bool success = c.status >= 200 && c.status < 300;
      EXPECT_EQ(read.error(),
                (MurtavineError{c.code, c.message, success ? std::nullopt : std::optional<std::uint16_t>(c.status)}))
          << c.status << " " << c.body;
    }
  }
}

TEST(SendRequest, HeadersBodiesAndPaths) {
  LoopbackServer srv;
  std::mutex m;
  std::vector<std::string> seen;
  auto record = [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> g(m);
    seen.push_back(req.method + " " + req.target +
                   " auth=" + (req.has_header("Authorization") ? req.get_header_value("Authorization") : "<none>") +
                   " type=" + (req.has_header("Content-Type") ? req.get_header_value("Content-Type") : "<none>") +
                   " body=" + req.body);
    res.set_content("{}", "application/json");
  };
  srv.server().Get(".*", record);
  srv.server().Post(".*", record);
  srv.server().Patch(".*", record);
  srv.server().Delete(".*", record);
  srv.start();
  const auto client = client_for(srv.base());

  ASSERT_TRUE(send_request(client, HttpMethod::kGet, "", ""));
  ASSERT_TRUE(send_request(client, HttpMethod::kPatch, "/auth/me", "tok",
                           JsonBody(write_value(UpdateCurrentUserRequest{std::nullopt}))));
  ASSERT_TRUE(
      send_refresh_token_request(client, HttpMethod::kPost, "/auth/refresh", write_value(RefreshTokenRequest{"r1"})));
  ASSERT_TRUE(send_request(client, HttpMethod::kDelete, "/x/" + *path_id("a/b"), "t"));
  ASSERT_TRUE(send_raw(client, HttpMethod::kPost, "/up", "t", "application/x-test; boundary=murtavine-1",
                       std::string("--x\r\n\0", 6)));
  std::lock_guard<std::mutex> g(m);
  ASSERT_EQ(seen.size(), 5u);
  // the server trims the header value; the request carried "Bearer "
  EXPECT_EQ(seen[0], "GET /v1/ auth=Bearer type=<none> body=");
  EXPECT_EQ(seen[1], R"(PATCH /v1/auth/me auth=Bearer tok type=application/json body={"full_name":null})");
  EXPECT_EQ(seen[2], R"(POST /v1/auth/refresh auth=<none> type=application/json body={"refresh_token":"r1"})");
  EXPECT_EQ(seen[3], "DELETE /v1/x/a%2Fb auth=Bearer t type=<none> body=");
  EXPECT_EQ(seen[4], "POST /v1/up auth=Bearer t type=application/x-test; boundary=murtavine-1 body=--x\r\n" +
                         std::string(1, '\0'));
}

TEST(SendRequest, TokenWithControlCharacterIsRefusedBeforeSending) {
  std::atomic<int> hits{0};
  LoopbackServer srv;
  srv.server().Get(".*", [&](const httplib::Request&, httplib::Response& res) {
    ++hits;
    res.status = 204;
  });
  srv.start();
  const auto client = client_for(srv.base());
  for (const std::string& token : {std::string("a\r\nX-Evil: 1"), std::string("a\0b", 3), std::string("\x7f")}) {
    auto sent = send_request(client, HttpMethod::kGet, "/health", token);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().code, "backend_error");
    EXPECT_EQ(sent.error().message.rfind("Murtavine request failed: ", 0), 0u);
    EXPECT_EQ(sent.error().message.find(token), std::string::npos);
  }
  EXPECT_EQ(hits.load(), 0);
}

TEST(SendRequest, TransportFailures) {
  // A port that was free a moment ago: connection refused.
  int port = 0;
  {
    RawServer probe("");
    port = std::stoi(probe.base().substr(17));
  }
  {
    const auto client = client_for("http://127.0.0.1:" + std::to_string(port) + "/v1", 2000);
    auto sent = send_request(client, HttpMethod::kGet, "/health", "t");
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().status, std::nullopt);
    EXPECT_EQ(sent.error().message.rfind("Murtavine request failed: error sending request for url (http://127.0.0.1:" +
                                             std::to_string(port) + "/v1/health)",
                                         0),
              0u)
        << sent.error().message;
  }
  {
    RawServer silent("", true);
    const auto client = client_for(silent.base(), 200);
    auto sent = send_request(client, HttpMethod::kGet, "/health", "t");
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error(), backend_error("Murtavine request timed out"));
  }
  {
    // Timeout 0: every request times out at once, nothing is waited for.
    RawServer silent("", true);
    const auto client = client_for(silent.base(), 0);
    auto sent = send_request(client, HttpMethod::kGet, "/health", "t");
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error(), backend_error("Murtavine request timed out"));
  }
  {
    // A base URL that passed the prefix check but is no URL fails before sending; credentials stay out.
    const auto client = client_for("http://user:secret@exa mple/v1");
    auto sent = send_request(client, HttpMethod::kGet, "/health", "t");
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().message.rfind("Murtavine request failed: ", 0), 0u);
    EXPECT_EQ(sent.error().message.find("secret"), std::string::npos) << sent.error().message;
  }
}

TEST(ReadResponse, BodyCutShortIsUnreadable) {
  RawServer cut("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{\"a\":");
  const auto client = client_for(cut.base());
  auto sent = send_request(client, HttpMethod::kGet, "/x", "t");
  ASSERT_TRUE(sent) << sent.error();
  EXPECT_EQ(sent->status(), 200);
  auto read = read_response(std::move(sent).value());
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), backend_error("Murtavine returned an unreadable response"));

  RawServer cut_error("HTTP/1.1 500 Oops\r\nContent-Length: 50\r\n\r\nshort");
  auto sent2 = send_request(client_for(cut_error.base()), HttpMethod::kGet, "/x", "t");
  ASSERT_TRUE(sent2);
  auto read2 = read_response(std::move(sent2).value());
  ASSERT_FALSE(read2);
  EXPECT_EQ(read2.error(), backend_error("Murtavine returned an unreadable response"));
}

TEST(ReadResponse, InvalidUtf8IsReplacedNotRefused) {
  RawServer bad(
      "HTTP/1.1 400 Bad\r\nContent-Length: 5\r\nConnection: close\r\n\r\nab\xFF"
      "cd");
  auto sent = send_request(client_for(bad.base()), HttpMethod::kGet, "/x", "t");
  ASSERT_TRUE(sent);
  auto read = read_response(std::move(sent).value());
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message,
            "ab\xEF\xBF\xBD"
            "cd");
}

TEST(ServiceClient, CopiesShareTheHttpClientAcrossThreads) {
  LoopbackServer srv;
  srv.server().Get("/v1/n",
                   [](const httplib::Request&, httplib::Response& res) { res.set_content("1", "application/json"); });
  srv.start();
  const auto client = client_for(srv.base());
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    const ServiceClient& copy = client;
    threads.emplace_back([copy, &good] {
      for (int i = 0; i < 10; ++i) {
        auto sent = send_request(copy, HttpMethod::kGet, "/n", "t");
        if (sent && read_response(std::move(sent).value()).ok()) ++good;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(good.load(), 60);
  EXPECT_EQ(client.http_handle().use_count(), 1);
}

TEST(MentionsPath, CaseSensitiveSubstring) {
  EXPECT_TRUE(mentions_path("invalid_path"));
  EXPECT_TRUE(mentions_path("pathological"));
  EXPECT_FALSE(mentions_path("PATH"));
  EXPECT_FALSE(mentions_path("Path"));
  EXPECT_FALSE(mentions_path(""));
}

TEST(EndpointUrl, JoinsWithOneSlash) {
  const auto client = client_for("http://h/v1");
  EXPECT_EQ(endpoint_url(client, "health"), "http://h/v1/health");
  EXPECT_EQ(endpoint_url(client, "/health"), "http://h/v1/health");
  EXPECT_EQ(endpoint_url(client, ""), "http://h/v1/");
  EXPECT_EQ(endpoint_url(client, "//x"), "http://h/v1//x");
}

}  // namespace
}  // namespace murtavine
