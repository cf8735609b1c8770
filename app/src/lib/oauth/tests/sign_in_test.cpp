// The desktop sign-in machinery against real sockets, real child processes and a fake
// authorization server on loopback.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>
#include <utility>

#include <gtest/gtest.h>
#include <httplib.h>
#include <sodium.h>

#include "murtavine/app/oauth/sign_in.hpp"

namespace fs = std::filesystem;
using namespace murtavine;
using namespace murtavine::app::oauth;
using namespace std::chrono_literals;

namespace {

// Spelled out byte for byte instead of built from the server's constants, so that a change to the
// reply's head or page shows up in the tests.
constexpr std::string_view kOkReply =
    "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 115\r\n"
    "Connection: close\r\n\r\n<!doctype html><html><body style=\"font-family: sans-serif; "
    "padding: 24px;\">You can close this window.</body></html>";

// A client socket to the listener; -1 when it cannot connect.
int connect_to(std::uint16_t port, bool ipv6 = false) {
  const int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int rc = -1;
  if (ipv6) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(port);
    a.sin6_addr = in6addr_loopback;
    rc = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  } else {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    rc = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  if (rc != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Everything the server writes until it closes, waiting at most `limit`.
std::string read_until_close(int fd, std::chrono::milliseconds limit = 3s) {
  std::string out;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char buf[1024];
  for (;;) {
    // Worked out anew on each round, so a server that sends in small pieces can't stretch the
    // limit.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

// One whole exchange: connect, send, read until the server closes. A failed connection gives a
// marker text that equals no real reply, so the caller's comparison fails and shows it.
std::string send_request(std::uint16_t port, std::string_view bytes, bool ipv6 = false) {
  const int fd = connect_to(port, ipv6);
  if (fd < 0) return "<no connection>";
  (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  std::string reply = read_until_close(fd);
  ::close(fd);
  return reply;
}

// Gives a whole request head, closing empty line included, so the server can judge it without
// waiting for more.
std::string get_line(std::string_view target) {
  return "GET " + std::string(target) + " HTTP/1.1\r\nHost: localhost\r\n\r\n";
}

// The running wait and the port to reach it on.
struct Served {
  std::future<Result<OAuthCallbackParams>> result;
  std::uint16_t port;
};

// Starts serve_oauth_callback on a thread with the MCP configuration.
Served serve(const CallbackExpectation& expect) {
  auto listener = start_loopback_listener(mcp_callback_config());
  EXPECT_TRUE(listener) << (listener ? "" : listener.error().message);
  // Read here because the listener moves into the lambda on the next line.
  const auto port = listener->port();
  // std::launch::async starts the wait right away on its own thread; a deferred call would run
  // only at get(), after the client had already tried to get its answer. The lambda is mutable so
  // that it can move its listener on.
  auto fut = std::async(std::launch::async, [l = std::move(listener).value(), expect]() mutable {
    return serve_oauth_callback(std::move(l), mcp_callback_config(), expect);
  });
  return {std::move(fut), port};
}

// True when nothing listens on 127.0.0.1:port any more: a connection is refused.
bool port_free_v4(std::uint16_t port) {
  const int fd = connect_to(port);
  if (fd < 0) return true;
  ::close(fd);
  return false;
}

// A folder of scripted launchers put first (and alone) on PATH for one test.
class ScriptedPath {
 public:
  ScriptedPath() {
    // The process id and the counter keep the folders of parallel test runs and of several
    // instances apart.
    dir_ = fs::temp_directory_path() /
           ("murtavine-openers-" + std::to_string(::getpid()) + "-" + std::to_string(count_++));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const char* old = std::getenv("PATH");
    // Copied, because the setenv below may invalidate the pointer that getenv gave.
    old_path_ = old != nullptr ? old : "";
    ::setenv("PATH", dir_.c_str(), 1);
  }
  ~ScriptedPath() {
    ::setenv("PATH", old_path_.c_str(), 1);
    fs::remove_all(dir_);
  }
  // A launcher that records its arguments, one a line, then exits with `status`.
  void add(const std::string& name, int status, const std::string& extra = "") {
    const fs::path p = dir_ / name;
    // The arguments file doubles as proof that the launcher ran, which is what ran() looks for.
    // extra is shell text that runs after the recording and before the exit.
    std::ofstream(p) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                     << (dir_ / (name + ".args")).string() << "'\n"
                     << extra << "exit " << status << "\n";
    // The launcher can't be started without the execute permission.
    fs::permissions(p, fs::perms::owner_all);
  }
  std::string args_of(const std::string& name) const {
    std::ifstream in(dir_ / (name + ".args"));
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool ran(const std::string& name) const { return fs::exists(dir_ / (name + ".args")); }
  const fs::path& dir() const { return dir_; }

 private:
  static inline int count_ = 0;
  fs::path dir_;
  std::string old_path_;
};

// Restores the process-wide settings after a test.
class SettingsScope {
 public:
  // The old settings are saved in the initialiser list, before the body puts the new ones in
  // place.
  explicit SettingsScope(SignInSettings s) : saved_(sign_in_settings()) { set_sign_in_settings(std::move(s)); }
  ~SettingsScope() { set_sign_in_settings(saved_); }

 private:
  SignInSettings saved_;
};

// Makes the first link of the opener chain fail, so that the scripted launchers get their turn.
SystemOpener failing_opener(const std::string& why = "no default handler") {
  return [why](const std::string&) -> Result<void, std::string> { return why; };
}

}  // namespace

TEST(Pkce, VerifierAndChallengeHaveTheirShapeAndKnownVector) {
  const std::string v1 = generate_pkce_verifier();
  const std::string v2 = generate_pkce_verifier();
  EXPECT_EQ(v1.size(), 96U);
  // Two calls must differ, which a fixed or unseeded source would not give.
  EXPECT_NE(v1, v2);
  for (char c : v1) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_');
  EXPECT_EQ(pkce_s256_challenge(v1).size(), 43U);
  // The published S256 example.
  EXPECT_EQ(pkce_s256_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(FormUrlencoded, DecodesPairsLikeABrowser) {
  using P = std::vector<std::pair<std::string, std::string>>;
  // %2B is a literal plus sign, while a bare + stands for a space.
  EXPECT_EQ(parse_form_urlencoded("code=a%2Bb&state=x+y"), (P{{"code", "a+b"}, {"state", "x y"}}));
  // The empty pair between the two ampersands vanishes, but an empty name followed by = is kept.
  EXPECT_EQ(parse_form_urlencoded("a&&b=&=c"), (P{{"a", ""}, {"b", ""}, {"", "c"}}));
  // %6f decodes to o, also inside a name; the broken escapes %zz and %4 pass through unchanged.
  EXPECT_EQ(parse_form_urlencoded("c%6fde=1&x=%zz%4"), (P{{"code", "1"}, {"x", "%zz%4"}}));
  // Only the first = separates name from value.
  EXPECT_EQ(parse_form_urlencoded("k=a=b"), (P{{"k", "a=b"}}));
  // A lone FF byte is not UTF-8 and becomes U+FFFD, which is EF BF BD in bytes.
  EXPECT_EQ(parse_form_urlencoded("k=%FF"), (P{{"k", "\xEF\xBF\xBD"}}));
  EXPECT_EQ(parse_form_urlencoded(""), P{});
  // With state given twice the last one counts, and it comes back decoded.
  EXPECT_EQ(query_state("https://auth.test/authorize?client_id=1&state=abc&state=s%20t"), "s t");
  EXPECT_EQ(query_state("https://auth.test/authorize?client_id=1"), std::nullopt);
}

TEST(LoopbackListener, RedirectUriAndBothLoopbackAddresses) {
  auto listener = start_loopback_listener(mcp_callback_config());
  ASSERT_TRUE(listener);
  const auto port = listener->port();
  EXPECT_NE(port, 0);
  EXPECT_EQ(listener->redirect_uri(), "http://localhost:" + std::to_string(port) + "/oauth/mcp/callback");
  // No accept is needed for this to succeed: the kernel completes the connection and queues it in
  // the listen backlog.
  const int a = connect_to(port);
  EXPECT_GE(a, 0);
  if (a >= 0) ::close(a);
  if (listener->has_ipv6()) {
    const int b = connect_to(port, true);
    EXPECT_GE(b, 0);
    if (b >= 0) ::close(b);
  }
  listener->close();
  EXPECT_TRUE(port_free_v4(port));

  // With the path "/" the URI ends at the port, without a slash.
  auto root = start_loopback_listener({"X", "localhost", "/"});
  ASSERT_TRUE(root);
  EXPECT_EQ(root->redirect_uri(), "http://localhost:" + std::to_string(root->port()));
}

// Aims the first try at a port known to be held on [::1], so the listener has to bind IPv4, fail
// on IPv6 and start again with another port.
TEST(LoopbackListener, PortTakenOnIpv6LoopbackIsGivenUp) {
  // Another program listens on [::1]:P; the flow must not use P.
  const int squatter = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(squatter, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  sockaddr_in6 a{};
  // sin6_port stays 0, so the system picks the port; getsockname reads it back below.
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_loopback;
  if (::bind(squatter, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(squatter);
    GTEST_SKIP() << "no IPv6 loopback on this machine";
  }
  ASSERT_EQ(::listen(squatter, 4), 0);
  socklen_t len = sizeof a;
  ::getsockname(squatter, reinterpret_cast<sockaddr*>(&a), &len);
  const std::uint16_t taken = ntohs(a.sin6_port);

  auto listener = start_loopback_listener(mcp_callback_config(), taken);
  ASSERT_TRUE(listener) << listener.error().message;
  EXPECT_NE(listener->port(), taken);
  // The retry must end with both addresses bound, not fall back to IPv4 alone.
  EXPECT_TRUE(listener->has_ipv6());
  EXPECT_TRUE(port_free_v4(taken)) << "the first try's IPv4 socket was not released";
  ::close(squatter);
}

// One request and its outcome. An empty error marks a case that should succeed, so a failing case
// must give its message.
struct CallbackCase {
  std::string name;
  std::string request;
  std::string code, state;  // expected on success
  std::string error;        // expected message on failure
};

// googletest calls this to print a parameter, so a failure shows the case's name.
void PrintTo(const CallbackCase& c, std::ostream* os) { *os << c.name; }

class ServeCallback : public ::testing::TestWithParam<CallbackCase> {};

// The cases here all end the wait, by success or by error, and the browser sees the same page
// either way. Requests that are refused with a 404 have tests of their own.
TEST_P(ServeCallback, AnswersThePageAndReadsTheQuery) {
  const auto& c = GetParam();
  // No state is expected, so a case may send whichever state it likes, or none.
  auto s = serve({std::nullopt, 5s});
  const std::string reply = send_request(s.port, c.request);
  EXPECT_EQ(reply, kOkReply);
  EXPECT_EQ(reply.size(), 214U);
  auto r = s.result.get();
  if (c.error.empty()) {
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->code, c.code);
    EXPECT_EQ(r->state, c.state);
  } else {
    ASSERT_FALSE(r);
    // Compares the whole error value, not just its message.
    EXPECT_EQ(r.error(), backend_error(c.error));
  }
  // The future is ready only after the server function has returned, and by then its sockets are
  // closed.
  EXPECT_TRUE(port_free_v4(s.port));
}

// The cases pin down the parsing rules: the last duplicate counts, an empty code is still a code,
// and an error parameter decides even when it is empty or stands beside a code. In long_request
// the empty line comes before the 9000 bytes of padding, so the head is complete without them.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServeCallback,
    ::testing::Values(
        CallbackCase{"plain", get_line("/oauth/mcp/callback?code=a&state=b"), "a", "b", ""},
        CallbackCase{"last_wins", get_line("/oauth/mcp/callback?code=a&code=b&state=s"), "b", "s", ""},
        CallbackCase{"empty_code", get_line("/oauth/mcp/callback?state=s&code="), "", "s", ""},
        CallbackCase{"decoded", get_line("/oauth/mcp/callback?code=a%2Bb&state=x+y"), "a+b", "x y", ""},
        CallbackCase{"bare_line_feed", "GET /oauth/mcp/callback?code=c&state=d HTTP/1.1\n\n", "c", "d", ""},
        CallbackCase{"error_wins", get_line("/oauth/mcp/callback?error=access_denied&code=a&state=s"), "", "",
                     "MCP authorization failed: access_denied"},
        CallbackCase{"empty_error", get_line("/oauth/mcp/callback?error=&code=a&state=s"), "", "",
                     "MCP authorization failed: "},
        CallbackCase{"no_state", get_line("/oauth/mcp/callback?code=a"), "", "",
                     "MCP authorization did not return the expected callback parameters."},
        CallbackCase{"no_query", get_line("/oauth/mcp/callback"), "", "",
                     "MCP authorization did not return the expected callback parameters."},
        CallbackCase{"long_request",
                     get_line("/oauth/mcp/callback?code=k&state=t") + "X-Pad: " + std::string(9000, 'p') + "\r\n\r\n",
                     "k", "t", ""}),
    [](const auto& info) { return info.param.name; });

// Sends several refused requests one after another to the same wait, to show that none of them
// ends it or keeps the real callback from getting through.
TEST(ServeCallback, OtherRequestsAre404AndTheWaitGoesOn) {
  auto s = serve({std::nullopt, 10s});
  const std::string not_found_prefix = "HTTP/1.1 404 Not Found\r\n";
  // First comers: another path, a trailing slash, a bad port, a bare method, an empty line.
  for (const std::string& req : {get_line("/favicon.ico"), get_line("/oauth/mcp/callback/?code=a&state=b"),
                                 get_line(":99999/oauth/mcp/callback?code=a&state=b"), std::string("GET\r\n\r\n"),
                                 std::string("\r\n"), get_line("/OAUTH/mcp/callback?code=a&state=b")}) {
    const std::string reply = send_request(s.port, req);
    // rfind with position 0 looks only at the start, so this asks whether the reply begins with
    // the prefix.
    EXPECT_EQ(reply.rfind(not_found_prefix, 0), 0U) << req << " -> " << reply;
  }
  // A connection that sends nothing and closes gets no answer.
  const int empty = connect_to(s.port);
  ASSERT_GE(empty, 0);
  ::shutdown(empty, SHUT_WR);
  // The shutdown makes the server's recv return 0 with nothing gathered, so the connection is
  // dropped without a reply.
  EXPECT_EQ(read_until_close(empty), "");
  ::close(empty);

  // A wait of 0 ms only asks for the status: the server must still be running after all those
  // requests.
  EXPECT_EQ(s.result.wait_for(0ms), std::future_status::timeout);
  EXPECT_EQ(send_request(s.port, get_line("/oauth/mcp/callback?code=real&state=st")), kOkReply);
  auto r = s.result.get();
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->code, "real");
}

// With a state expected, a wrong one, a missing one and one that is a single character short all
// get a 404, and the wait outlives them. The short one covers the length check that comes before
// the byte comparison.
TEST(ServeCallback, ForgedStateIsRefusedAndTheRealOneAccepted) {
  auto s = serve({std::string("expected-state"), 10s});
  for (const std::string& target :
       {std::string("/oauth/mcp/callback?code=evil&state=forged"), std::string("/oauth/mcp/callback?code=evil"),
        std::string("/oauth/mcp/callback?code=evil&state=expected-stat")}) {
    const std::string reply = send_request(s.port, get_line(target));
    EXPECT_EQ(reply.rfind("HTTP/1.1 404", 0), 0U) << target;
  }
  // Here state comes before code, as the order of the parameters must not matter.
  EXPECT_EQ(send_request(s.port, get_line("/oauth/mcp/callback?state=expected-state&code=good")), kOkReply);
  auto r = s.result.get();
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->code, "good");
  EXPECT_EQ(r->state, "expected-state");
}

// The provider's refusal may carry no state (or another one): on the callback path it ends the
// wait at once. Elsewhere an error is just another stray request.
TEST(ServeCallback, ErrorOnTheCallbackPathFailsAtOnceWhateverTheState) {
  for (const std::string target :
       {"/oauth/mcp/callback?error=access_denied", "/oauth/mcp/callback?error=access_denied&state=forged"}) {
    // Each target gets a server of its own, because each one ends the wait.
    auto s = serve({std::string("expected-state"), 10s});
    // The path is checked before the query, so the same error on another path is refused and does
    // not fail the sign-in.
    EXPECT_EQ(send_request(s.port, get_line("/favicon.ico?error=access_denied")).rfind("HTTP/1.1 404", 0), 0U);
    EXPECT_EQ(s.result.wait_for(0ms), std::future_status::timeout);
    EXPECT_EQ(send_request(s.port, get_line(target)), kOkReply) << target;
    auto r = s.result.get();
    ASSERT_FALSE(r) << target;
    EXPECT_EQ(r.error(), backend_error("MCP authorization failed: access_denied"));
    EXPECT_TRUE(port_free_v4(s.port));
  }
}

// A request whose head arrives in pieces is judged once the head is complete. Between pieces the
// client watches for an early answer, which the listener must not give.
TEST(ServeCallback, RequestHeadInSeveralWritesIsReadWhole) {
  // Each list below holds the offsets at which this request is cut. Offset 4 cuts right after "GET
  // ", size - 4 cuts before the closing \r\n\r\n, and size - 2 cuts inside it, where only the
  // final empty line is still missing.
  const std::string request = get_line("/oauth/mcp/callback?code=split&state=s");
  const std::vector<std::vector<std::size_t>> splits = {
      {4}, {20}, {request.size() - 4}, {request.size() - 2}, {1, 2, 3, 10, 30, 45}};
  for (const auto& cuts : splits) {
    auto s = serve({std::nullopt, 10s});
    const int fd = connect_to(s.port);
    ASSERT_GE(fd, 0);
    std::size_t at = 0;
    std::string early;
    for (std::size_t cut : cuts) {
      (void)::send(fd, request.data() + at, cut - at, MSG_NOSIGNAL);
      at = cut;
      // The pause gives the server time to read this piece by itself. It has to stay shorter than
      // kConnectionReadLimit, or the server would take the connection for quiet and judge the
      // partial head. A 404 sent too soon lands in early and spoils the comparison below.
      early += read_until_close(fd, 200ms);
    }
    (void)::send(fd, request.data() + at, request.size() - at, MSG_NOSIGNAL);
    const std::string reply = early + read_until_close(fd);
    ::close(fd);
    EXPECT_EQ(reply, kOkReply) << "cut at " << cuts.front();
    auto r = s.result.get();
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->code, "split");
    EXPECT_EQ(r->state, "s");
  }
}

// A head that never completes is judged on what came once the client goes quiet or closes.
TEST(ServeCallback, IncompleteHeadIsJudgedWhenTheClientStopsSending) {
  auto s = serve({std::nullopt, 10s});
  const int fd = connect_to(s.port);
  ASSERT_GE(fd, 0);
  // The closing empty line is missing, so head_complete stays false and only the end of the stream
  // can trigger the judgement.
  const std::string partial = "GET /oauth/mcp/callback?code=c&state=d HTTP/1.1\r\nHost: x\r\n";
  (void)::send(fd, partial.data(), partial.size(), MSG_NOSIGNAL);
  ::shutdown(fd, SHUT_WR);
  // The request line came whole, and that is all examine needs to accept the callback.
  EXPECT_EQ(read_until_close(fd), kOkReply);
  ::close(fd);
  auto r = s.result.get();
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->code, "c");
}

// A listener that waited out each silent connection's read limit in turn would reach the end of
// the wait before it read the callback, which fails the wait; no clock is needed to see it.
TEST(ServeCallback, IdleConnectionsDoNotHoldTheListener) {
  // Keeps the test meaningful when the constants change: waiting out this many idle connections in
  // turn must take longer than the 10 s the wait has.
  static_assert((kMaxPendingConnections + 4) * kConnectionReadLimit > 10s);
  auto s = serve({std::nullopt, 10s});
  std::vector<int> idle;
  // Four more than the pending limit, so that with both addresses at hand the server also has to
  // drop its oldest connections. Odd ones go to [::1]; where that is missing they fail to connect
  // and are left out.
  for (std::size_t i = 0; i < kMaxPendingConnections + 4; ++i) {
    const int fd = connect_to(s.port, i % 2 == 1);
    if (fd >= 0) idle.push_back(fd);
  }
  const int fd = connect_to(s.port);
  ASSERT_GE(fd, 0);
  const std::string request = get_line("/oauth/mcp/callback?code=a&state=b");
  (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  // 30 s is longer than the server's own 10 s, so the client does not give up before the wait is
  // over.
  EXPECT_EQ(read_until_close(fd, 30s), kOkReply);
  ::close(fd);
  auto r = s.result.get();
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->code, "a");
  // Closed only at the end, so the connections stay idle but open while the callback is served.
  for (int fd : idle) ::close(fd);
}

// The time limit must hold although other clients keep the server busy, and the message must tell
// what was refused last.
TEST(ServeCallback, TimeLimitEndsTheWaitAndReleasesThePort) {
  auto s = serve({std::nullopt, 300ms});
  // An idle connection and a refused request do not extend the limit.
  const int idle = connect_to(s.port);
  (void)send_request(s.port, get_line("/favicon.ico"));
  auto r = s.result.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "backend_error");
  EXPECT_EQ(r.error().status, std::nullopt);
  EXPECT_EQ(r.error().message.rfind("Failed to receive MCP callback: ", 0), 0U) << r.error().message;
  // The favicon request was the last refusal, so its reason is part of the timeout message.
  EXPECT_NE(r.error().message.find("MCP callback path was invalid."), std::string::npos);
  EXPECT_TRUE(port_free_v4(s.port));
  if (idle >= 0) ::close(idle);
}

TEST(ServeCallback, CallbackOverIpv6Loopback) {
  auto s = serve({std::nullopt, 5s});
  const int probe = connect_to(s.port, true);
  if (probe < 0) {
    // Ends the wait over IPv4 before skipping; otherwise the future would hold the test until the
    // time limit.
    send_request(s.port, get_line("/oauth/mcp/callback?code=a&state=b"));
    (void)s.result.get();
    GTEST_SKIP() << "no IPv6 loopback on this machine";
  }
  ::close(probe);
  // The probe closed without sending anything, so the server dropped it and still waits for this
  // request.
  EXPECT_EQ(send_request(s.port, get_line("/oauth/mcp/callback?code=six&state=b"), true), kOkReply);
  auto r = s.result.get();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->code, "six");
}

TEST(BrowserOpener, OnlyHttpAndHttpsAreOpened) {
  int calls = 0;
  // A counting opener stands in for the system's, which shows that a refused URL does not even
  // reach the first attempt.
  SettingsScope scope({1s, [&](const std::string&) -> Result<void, std::string> {
                         ++calls;
                         return {};
                       }});
  for (const char* url :
       {"javascript:alert(1)", "file:///etc/passwd", "not a url", "", "ms-settings:x", "ftp://host/x"}) {
    auto r = open_in_browser("MCP", url);
    ASSERT_FALSE(r) << url;
    EXPECT_EQ(r.error().message, "Refused to open MCP sign-in URL: only http and https addresses are opened");
  }
  EXPECT_EQ(calls, 0);
  // Parsing lowers the scheme, so the upper-case form passes the check.
  EXPECT_TRUE(open_in_browser("MCP", "HTTPS://auth.example/authorize?x=1"));
  EXPECT_EQ(calls, 1);
}

TEST(BrowserOpener, ChainStopsAtTheFirstSuccessAndPassesTheUrlAsOneArgument) {
  ScriptedPath path;
  // The first two launchers exist but fail and gio succeeds, so the chain must stop there and
  // leave explorer.exe alone.
  path.add("wslview", 1);
  path.add("xdg-open", 3);
  path.add("gio", 0);
  path.add("explorer.exe", 0);
  SettingsScope scope({1s, failing_opener()});
  // Holds a command separator, substitutions, a pipe and a redirection, each of which a shell
  // would act on.
  const std::string url = "https://auth.example/a?q=1;touch${IFS}x&r=$(id)`id`|x>";
  ASSERT_TRUE(open_in_browser("Microsoft", url));
  // The serialised URL ('>' escaped), as one argument, no shell expansion.
  const std::string sent = "https://auth.example/a?q=1;touch${IFS}x&r=$(id)`id`|x%3E";
  EXPECT_EQ(path.args_of("wslview"), sent + "\n");
  // gio takes a subcommand, so the URL is its second argument and still arrives in one piece.
  EXPECT_EQ(path.args_of("gio"), "open\n" + sent + "\n");
  EXPECT_FALSE(path.ran("explorer.exe"));
  EXPECT_FALSE(fs::exists(path.dir() / "x"));
}

// The six attempts are the system opener and the five launchers. Those not in the folder fail to
// start, while the two scripted ones start and exit with an error, so both kinds of failure text
// appear.
TEST(BrowserOpener, AllFailingListsSixAttemptsInOrder) {
  ScriptedPath path;  // nothing on PATH but what the test adds
  path.add("xdg-open", 1);
  // 0x7F is 127, the status a shell uses for a missing command; here it must be reported as a
  // plain exit code.
  path.add("powershell.exe", 0x7F);
  SettingsScope scope({1s, failing_opener("no default handler")});
  const std::string url = "https://auth.example/authorize?state=s";
  auto r = open_in_browser("MCP", url);
  ASSERT_FALSE(r);
  // The address appears as the caller gave it, so that the user can copy it from the message.
  EXPECT_EQ(r.error(), backend_error("Failed to open browser for MCP sign-in. Open this URL manually: " + url +
                                     ". Launch attempts: system opener failed: no default handler; wslview "
                                     "failed: No such file or directory; xdg-open exited with status exit "
                                     "code: 1; gio failed: No such file or directory; explorer.exe failed: No "
                                     "such file or directory; powershell.exe exited with status exit code: 127"));
  EXPECT_EQ(path.args_of("powershell.exe"),
            "-NoProfile\n-Command\nStart-Process 'https://auth.example/authorize?state=s'\n");
}

TEST(BrowserOpener, PowershellLiteralDoublesQuotes) {
  // Every quote is doubled by itself: one becomes two, and two become four.
  EXPECT_EQ(powershell_quote("a'b''c"), "'a''b''''c'");
  EXPECT_EQ(powershell_quote(""), "''");
}

// The whole flow: a fake authorization server checks PKCE, a scripted browser follows the URL
// back to the loopback callback.
TEST(DesktopSignIn, EndToEndWithScriptedBrowser) {
  httplib::Server auth;
  std::string challenge_seen;
  // Plays the provider: it notes the challenge and redirects straight back to the redirect URI
  // with a code and the state it was given.
  auth.Get("/authorize", [&](const httplib::Request& req, httplib::Response& res) {
    challenge_seen = req.get_param_value("code_challenge");
    res.set_redirect(req.get_param_value("redirect_uri") + "?code=the-code&state=" + req.get_param_value("state"));
  });
  // Binding before the thread starts makes the port known at once, and the start step below needs
  // it for its URL.
  const int auth_port = auth.bind_to_any_port("127.0.0.1");
  std::thread server([&] { auth.listen_after_bind(); });
  // Waits at most 500 * 2 ms = 1 s for the server thread to come up.
  for (int i = 0; i < 500 && !auth.is_running(); ++i) std::this_thread::sleep_for(2ms);

  // The scripted browser follows redirects with curl, in the background like a real one.
  ScriptedPath path;
  // curl runs in the background so that the launcher can exit at once. In the foreground it would
  // wait for a reply from the loopback listener, which is only served after open_in_browser has
  // returned.
  path.add("xdg-open", 0, "(curl -s -L --max-time 10 -o /dev/null \"$1\" &)\n");
  const char* curl = "/usr/bin/curl";
  ASSERT_TRUE(fs::exists(curl));
  // PATH holds only the test's folder, so the script finds curl through this link.
  fs::create_symlink(curl, path.dir() / "curl");
  SettingsScope scope({10s, failing_opener()});

  StartStepInput started;
  auto result = run_desktop_sign_in<std::string>(
      mcp_callback_config(),
      [&](const StartStepInput& in) -> Result<std::string> {
        // Kept so that the exchange step can be checked against the same redirect URI.
        started = in;
        return "http://127.0.0.1:" + std::to_string(auth_port) +
               "/authorize?state=st-123&code_challenge=" + in.code_challenge + "&redirect_uri=" + in.redirect_uri;
      },
      [&](const ExchangeStepInput& in) -> Result<std::string> {
        EXPECT_EQ(in.code, "the-code");
        EXPECT_EQ(in.state, "st-123");
        EXPECT_EQ(in.redirect_uri, started.redirect_uri);
        // The provider's half of PKCE: hashing the verifier from the exchange step must give the
        // challenge that came with the authorization request.
        EXPECT_EQ(pkce_s256_challenge(in.code_verifier), challenge_seen);
        return std::string("connected");
      });
  // Stopped and joined before the checks below, because a failing ASSERT leaves the function, and
  // destroying a thread that is still joinable ends the process.
  auth.stop();
  server.join();
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(*result, "connected");
  EXPECT_EQ(started.code_challenge_method, "S256");
  EXPECT_EQ(started.redirect_uri.rfind("http://localhost:", 0), 0U);
}

// Breaks the flow at two points, first in the start step and then at the browser. Both times the
// error must come back without the exchange step's result.
TEST(DesktopSignIn, FailuresEndTheFlowAndReleaseTheListener) {
  SettingsScope scope({2s, failing_opener()});
  std::string redirect;
  // The start step fails: its error passes through unchanged.
  auto r1 = run_desktop_sign_in<int>(
      microsoft_callback_config(),
      [&](const StartStepInput& in) -> Result<std::string> {
        redirect = in.redirect_uri;
        return MurtavineError{"unauthorized", "expired", 401};
      },
      [](const ExchangeStepInput&) -> Result<int> { return 1; });
  ASSERT_FALSE(r1);
  EXPECT_EQ(r1.error(), (MurtavineError{"unauthorized", "expired", 401}));
  const auto port = static_cast<std::uint16_t>(std::stoi(redirect.substr(redirect.rfind(':') + 1)));
  // The flow never reached the callback wait, so the early return itself must have closed the
  // listener.
  EXPECT_TRUE(port_free_v4(port));

  // No browser can be opened.
  ScriptedPath empty;
  // The system opener fails and the folder on PATH is empty, so no launcher can start and the flow
  // ends before it waits for a callback.
  auto r2 = run_desktop_sign_in<int>(
      microsoft_callback_config(),
      [&](const StartStepInput& in) -> Result<std::string> {
        redirect = in.redirect_uri;
        return std::string("https://login.example/authorize");
      },
      [](const ExchangeStepInput&) -> Result<int> { return 1; });
  ASSERT_FALSE(r2);
  EXPECT_EQ(r2.error().message.rfind("Failed to open browser for Microsoft sign-in. Open this URL "
                                     "manually: https://login.example/authorize. Launch attempts: ",
                                     0),
            0U);
}
