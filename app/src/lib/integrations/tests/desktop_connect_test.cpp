// The desktop connect commands end to end: a stand-in service that also plays the
// authorization server, a scripted browser that follows the URL back to the loopback callback.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <set>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "murtavine/app/dispatch/dispatcher.hpp"
#include "murtavine/app/dispatch/recording_window.hpp"
#include "murtavine/app/dispatch/testing.hpp"
#include "murtavine/client/paths.hpp"
#include "murtavine/app/oauth/sign_in.hpp"

using namespace murtavine;
using namespace std::chrono_literals;
using murtavine::app::dispatch::testing::call;
using murtavine::app::dispatch::testing::RecordingWindow;
using murtavine::app::dispatch::testing::TestApp;
using nlohmann::json;

namespace {

// Only nine of the connection's keys are given. The reader fills the eleven absent ones with null,
// which is why the sign-in test expects 20 keys in the answer.
constexpr const char* kConn =
    R"({"id":"c1","label":"L","transport":"streamable_http","enabled":true,"has_headers":false,"has_env":false,"auth_required":false,"created_at":"t0","updated_at":"t1"})";
constexpr const char* kAccount =
    R"({"connected":true,"provider":"microsoft","email":"u@x","scopes":["Mail.Read"],"has_refresh_token":true})";

// Service + authorization server on one loopback port.
class FakeProvider {
 public:
  // The routes are registered and the port is bound before the thread starts, so base() gives a
  // usable address as soon as the constructor returns. The two prefixes share handlers that
  // enforce the full code exchange; the Google route only records the body and hands out
  // google_url.
  FakeProvider() {
    for (const std::string prefix : {"/v1/integrations/mcp/c1", "/v1/integrations/microsoft"}) {
      // The start route is named differently for the two services:
      // /v1/integrations/mcp/c1/auth-url, but /v1/integrations/microsoft/url. The same flag later
      // picks kConn or kAccount as the exchange answer.
      const bool mcp = prefix.find("mcp") != std::string::npos;
      server_.Post(prefix + (mcp ? "/auth-url" : "/url"), [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex_);
        start_body = req.body;
        start_auth = req.get_header_value("Authorization");
        const json body = json::parse(req.body);
        // The challenge and redirect address are kept here because the exchange handler compares
        // the second request against them.
        challenge = body["code_challenge"];
        redirect_uri = body["redirect_uri"];
        // The redirect address is percent-encoded so that its own colon and slashes survive inside
        // the query. The /authorize handler gets it back decoded.
        res.set_content(json({{"url", base() + "/authorize?client_id=x&state=" + state +
                                          "&redirect_uri=" + encode_path_segment(redirect_uri)}})
                            .dump(),
                        "application/json");
      });
      server_.Post(prefix + "/exchange", [this, mcp](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex_);
        exchange_body = req.body;
        const json body = json::parse(req.body);
        // This is the PKCE proof: hashing the verifier sent now must give the challenge sent at
        // the start. A command that made a fresh verifier between the two requests would be
        // refused.
        const bool pkce_ok = app::oauth::pkce_s256_challenge(body["code_verifier"].get<std::string>()) == challenge;
        if (exchange_status != 200 || !pkce_ok || body["code"] != "the-code" || body["state"] != state ||
            body["redirect_uri"] != redirect_uri || body["runtime"] != "desktop") {
          // A status set by the test wins over the checks, so 401 is answered as 401 even for a
          // correct exchange. With the default 200, a failed check is answered as 400.
          res.status = exchange_status != 200 ? exchange_status : 400;
          res.set_content(R"({"detail":"exchange refused"})", "application/json");
          return;
        }
        res.set_content(mcp ? kConn : kAccount, "application/json");
      });
    }
    server_.Post("/v1/integrations/google/url", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      start_body = req.body;
      res.set_content(json({{"url", google_url}}).dump(), "application/json");
    });
    // Plays the consent page by granting at once: it sends the browser back to the given redirect
    // address with the fixed code and the unchanged state. It works only from the request, so it
    // needs no lock.
    server_.Get("/authorize", [](const httplib::Request& req, httplib::Response& res) {
      res.set_redirect(req.get_param_value("redirect_uri") + "?code=the-code&state=" + req.get_param_value("state"));
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // Waits until the server accepts requests, for at most 500 rounds of 2 ms, about one second.
    for (int i = 0; i < 500 && !server_.is_running(); ++i) std::this_thread::sleep_for(2ms);
  }
  ~FakeProvider() {
    // stop() makes listen_after_bind return. Without it the join below would block for good.
    server_.stop();
    thread_.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // Handlers run on the server's own threads, so those that use the recorded strings hold this
  // lock while they do.
  std::mutex mutex_;
  std::string state = "st-42";
  std::string challenge, redirect_uri, start_body, start_auth, exchange_body;
  std::string google_url = "https://accounts.example/o/auth?x=1";
  int exchange_status = 200;

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

// A scripted browser: optional first comers (a forged callback, a favicon request), then it
// follows the authorization URL and its redirect to the loopback callback.
class ScriptedBrowser {
 public:
  // With attack_first set, the forged callback and the favicon request go out before the real
  // callback, so the listener must turn both away and still be waiting for the third request.
  explicit ScriptedBrowser(bool attack_first = false) : attack_first_(attack_first) {}
  ~ScriptedBrowser() {
    // The runs write to this object's members, so they must end before those members are
    // destroyed.
    for (auto& f : runs_) f.wait();
  }
  app::oauth::SystemOpener opener() {
    // Returns success at once and leaves the browsing to another thread. The command has to get
    // control back to serve the callback; following the URL right here would leave both sides
    // waiting.
    return [this](const std::string& url) -> Result<void, std::string> {
      opened.push_back(url);
      runs_.push_back(std::async(std::launch::async, [this, url] { follow(url); }));
      return {};
    };
  }
  std::vector<std::string> opened;
  std::vector<std::string> attacker_replies;

 private:
  void follow(const std::string& url) {
    // The redirect target names the loopback listener.
    httplib::Client auth(url.substr(0, url.find('/', 8)));
    auth.set_connection_timeout(5);
    auth.set_read_timeout(5);
    auto first = auth.Get(url.substr(url.find('/', 8)).c_str());
    // The httplib client does not follow redirects unless told to, so the 302 arrives here and its
    // Location can be taken apart by hand.
    if (!first || first->status != 302) return;
    const std::string location = first->get_header_value("Location");
    const std::string origin = location.substr(0, location.find('/', 8));
    httplib::Client callback(origin);
    callback.set_connection_timeout(5);
    callback.set_read_timeout(5);
    if (attack_first_) {
      // Cuts out the path between origin and query, for example /oauth/mcp/callback. The forged
      // request thus has the right path and differs from the real one in code and state.
      const std::string path = location.substr(location.find('/', 8), location.find('?') - location.find('/', 8));
      for (const std::string& target : std::vector<std::string>{path + "?code=evil&state=forged", "/favicon.ico"}) {
        auto r = callback.Get(target.c_str());
        // A request without a reply is recorded as "none", so the list keeps one entry per request
        // and a dropped connection can be told from a 404.
        attacker_replies.push_back(r ? std::to_string(r->status) : "none");
      }
    }
    auto r = callback.Get(location.substr(location.find('/', 8)).c_str());
    if (r) page = r->body;
  }

 public:
  std::string page;

 private:
  bool attack_first_;
  std::vector<std::future<void>> runs_;
};

// A browser whose callback request reaches the listener in two writes, the second only once the
// first has had time to be read on its own.
class SplitWriteBrowser {
 public:
  ~SplitWriteBrowser() { finish(); }
  // The command may answer before the browser has read the listener's reply.
  void finish() {
    // Waiting on a future does not use it up, so a test may call this before reading reply and the
    // destructor may call it again.
    for (auto& f : runs_) f.wait();
  }
  app::oauth::SystemOpener opener() {
    return [this](const std::string& url) -> Result<void, std::string> {
      runs_.push_back(std::async(std::launch::async, [this, url] { follow(url); }));
      return {};
    };
  }
  std::string reply;

 private:
  void follow(const std::string& url) {
    httplib::Client auth(url.substr(0, url.find('/', 8)));
    auth.set_read_timeout(5);
    auto first = auth.Get(url.substr(url.find('/', 8)).c_str());
    if (!first || first->status != 302) return;
    const std::string location = first->get_header_value("Location");
    const auto port_at = location.find(':', 7) + 1;
    const auto port = static_cast<std::uint16_t>(std::stoi(location.substr(port_at)));
    const std::string request =
        "GET " + location.substr(location.find('/', 8)) + " HTTP/1.1\r\nHost: localhost\r\n\r\n";

    // A plain socket is used because the test must decide where one write ends and the next
    // begins, which the httplib client does not offer.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd);
      return;
    }
    // The first write ends with "?co" and the second begins with "de=the-code". A listener that
    // judged the request after one read would see neither the code nor the state.
    const std::size_t cut = request.find('?') + 3;  // inside the query
    (void)::send(fd, request.data(), cut, MSG_NOSIGNAL);
    // Waits up to 300 ms between the writes. The result is dropped, but an early answer stays in
    // the socket and is collected by the read loop below, so it would appear at the front of
    // reply.
    pollfd p{fd, POLLIN, 0};
    (void)::poll(&p, 1, 300);  // an early answer would show here
    (void)::send(fd, request.data() + cut, request.size() - cut, MSG_NOSIGNAL);
    char buf[1024];
    // Collects the reply until the listener closes the connection, an error occurs or nothing
    // arrives for 5 seconds. The bound of 100 reads keeps an endless reply from hanging the test.
    for (int i = 0; i < 100; ++i) {
      pollfd q{fd, POLLIN, 0};
      if (::poll(&q, 1, 5000) <= 0) break;
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      reply.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
  }
  std::vector<std::future<void>> runs_;
};

// Installs sign-in settings for one test and puts the former ones back, even when an ASSERT leaves
// the test early. Declare it after the browser whose opener it holds: it is then destroyed first,
// and the settings stop referring to the browser before that goes away.
class SettingsScope {
 public:
  explicit SettingsScope(app::oauth::SignInSettings s) : saved_(app::oauth::sign_in_settings()) {
    app::oauth::set_sign_in_settings(std::move(s));
  }
  ~SettingsScope() { app::oauth::set_sign_in_settings(saved_); }

 private:
  app::oauth::SignInSettings saved_;
};

// The main window; its unminimize fails, and a failing step does not stop the rest.
std::shared_ptr<RecordingWindow> add_main_window(TestApp& app) {
  // The test keeps this pointer while the app holds the same window, so the steps the app takes
  // can be counted afterwards.
  auto window = std::make_shared<RecordingWindow>(std::set<std::string>{"unminimize"});
  app.headless->add_window(shell::Window(window));
  return window;
}

}  // namespace

TEST(DesktopConnect, McpSignInEndToEnd) {
  FakeProvider provider;
  TestApp app(provider.base() + "/v1", 5000);
  ScriptedBrowser browser(/*attack_first=*/true);
  SettingsScope scope({10s, browser.opener()});
  // The wait of 20 seconds is longer than the sign-in limit of 10, so a sign-in that times out
  // still gives an outcome with its error text.
  auto outcome =
      call(app.app, "murtavine_mcp_desktop_connect", {{"accessToken", "tok"}, {"connectionId", "c1"}}).wait(20s);
  ASSERT_TRUE(outcome);
  ASSERT_TRUE(outcome->ok) << outcome->value.dump();
  EXPECT_EQ(outcome->value["id"], "c1");
  EXPECT_EQ(outcome->value.size(), 20U);

  std::lock_guard lock(provider.mutex_);
  const json start = json::parse(provider.start_body);
  // Checked on the raw text because parsing into json sorts the keys and would hide the order in
  // which the fields were sent.
  EXPECT_EQ(provider.start_body.substr(0, 32), R"({"runtime":"desktop","redirect_u)");
  EXPECT_NE(provider.start_body.find(R"(","code_challenge":")"), std::string::npos);
  EXPECT_NE(provider.start_body.find(R"(","code_challenge_method":"S256"})"), std::string::npos);
  EXPECT_EQ(start["redirect_uri"].get<std::string>().rfind("http://localhost:", 0), 0U);
  EXPECT_NE(start["redirect_uri"].get<std::string>().find("/oauth/mcp/callback"), std::string::npos);
  // A SHA-256 digest has 32 bytes, or 256 bits. At 6 bits a character, base64url without padding
  // needs 43 characters.
  EXPECT_EQ(start["code_challenge"].get<std::string>().size(), 43U);
  EXPECT_EQ(provider.start_auth, "Bearer tok");
  const json exchange = json::parse(provider.exchange_body);
  // PKCE allows a verifier of 43 to 128 characters, and 96 lies within that.
  EXPECT_EQ(exchange["code_verifier"].get<std::string>().size(), 96U);
  EXPECT_EQ(provider.exchange_body.substr(0, 41), R"({"runtime":"desktop","code":"the-code","s)");
  // The forged callback and the favicon were turned away; the browser saw the page.
  EXPECT_EQ(browser.attacker_replies, (std::vector<std::string>{"404", "404"}));
  EXPECT_EQ(browser.page,
            "<!doctype html><html><body style=\"font-family: sans-serif; padding: 24px;\">You can "
            "close this window.</body></html>");
}

TEST(DesktopConnect, CallbackRequestInTwoWritesCompletesTheSignIn) {
  FakeProvider provider;
  TestApp app(provider.base() + "/v1", 5000);
  SplitWriteBrowser browser;
  SettingsScope scope({10s, browser.opener()});
  auto outcome =
      call(app.app, "murtavine_mcp_desktop_connect", {{"accessToken", "tok"}, {"connectionId", "c1"}}).wait(20s);
  ASSERT_TRUE(outcome);
  ASSERT_TRUE(outcome->ok) << outcome->value.dump();
  EXPECT_EQ(outcome->value["id"], "c1");
  // reply may only be read after this wait, since the browser thread appends to it.
  browser.finish();
  EXPECT_EQ(browser.reply.rfind("HTTP/1.1 200 OK\r\n", 0), 0U) << browser.reply;
}

TEST(DesktopConnect, MicrosoftSignInAnswersTheStatusAndFocusesTheWindow) {
  FakeProvider provider;
  TestApp app(provider.base() + "/v1", 5000);
  auto window = add_main_window(app);
  ScriptedBrowser browser;
  SettingsScope scope({10s, browser.opener()});
  auto outcome = call(app.app, "murtavine_microsoft_integration_desktop_connect", {{"accessToken", "tok"}}).wait(20s);
  ASSERT_TRUE(outcome);
  ASSERT_TRUE(outcome->ok) << outcome->value.dump();
  // Comparing the whole text also pins the key order and the two nulls for connected_at and
  // updated_at, which kAccount does not contain.
  EXPECT_EQ(
      outcome->value.dump(),
      R"({"connected":true,"provider":"microsoft","email":"u@x","scopes":["Mail.Read"],"has_refresh_token":true,"connected_at":null,"updated_at":null})");
  // unminimize fails in this window, yet it is counted, and show and set_focus are still called
  // once each.
  EXPECT_EQ(window->count("set_focus"), 1);
  EXPECT_EQ(window->count("show"), 1);
  EXPECT_EQ(window->count("unminimize"), 1);
  EXPECT_NE(json::parse(provider.start_body)["redirect_uri"].get<std::string>().find("/oauth/microsoft/callback"),
            std::string::npos);
}

TEST(DesktopConnect, MicrosoftExchangeRefusalKeepsCodeAndStatus) {
  FakeProvider provider;
  provider.exchange_status = 401;
  TestApp app(provider.base() + "/v1", 5000);
  auto window = add_main_window(app);
  ScriptedBrowser browser;
  SettingsScope scope({10s, browser.opener()});
  auto outcome = call(app.app, "murtavine_microsoft_integration_desktop_connect", {{"accessToken", "tok"}}).wait(20s);
  ASSERT_TRUE(outcome);
  // The service's detail becomes the message and its 401 stays in status. The window is still
  // brought forward after the failure.
  EXPECT_EQ(outcome->value.dump(), R"({"code":"unauthorized","message":"exchange refused","status":401})");
  EXPECT_EQ(window->count("set_focus"), 1);
}

TEST(DesktopConnect, BrowserFailureStillFocusesAndNamesTheUrl) {
  FakeProvider provider;
  TestApp app(provider.base() + "/v1", 5000);
  auto window = add_main_window(app);
  const char* old_path = std::getenv("PATH");
  // Copied into a string because the pointer from getenv may become invalid once setenv changes
  // the variable.
  const std::string saved = old_path ? old_path : "";
  ::setenv("PATH", "/nonexistent-murtavine", 1);
  // The system opener fails here, and with PATH naming a missing directory none of the fallback
  // launchers can be found either. Both commands therefore run out of ways to open the URL without
  // starting a real browser.
  SettingsScope scope({2s, [](const std::string&) -> Result<void, std::string> { return std::string("no handler"); }});
  auto ms = call(app.app, "murtavine_microsoft_integration_desktop_connect", {{"accessToken", "tok"}}).wait(20s);
  ::testing::internal::CaptureStderr();
  auto google = call(app.app, "murtavine_google_integration_desktop_connect", {{"accessToken", "tok"}}).wait(20s);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ::setenv("PATH", saved.c_str(), 1);
  ASSERT_TRUE(ms && google);
  // rfind with position 0 tests for a prefix. The comparison stops at redirect_uri= because the
  // value after it contains a callback port that differs from run to run.
  EXPECT_EQ(ms->value["message"].get<std::string>().rfind(
                "Failed to open browser for Microsoft sign-in. Open this URL manually: " + provider.base() +
                    "/authorize?client_id=x&state=st-42&redirect_uri=",
                0),
            0U)
      << ms->value.dump();
  // The Google URL is fixed, so the full text can be compared, including the order of the
  // attempts: the system opener first, then the five launchers.
  EXPECT_EQ(google->value["message"],
            "Failed to open browser for Google sign-in. Open this URL manually: https://accounts.example/o/auth?x=1. "
            "Launch attempts: system opener failed: no handler; wslview failed: No such file or directory; xdg-open "
            "failed: No such file or directory; gio failed: No such file or directory; explorer.exe failed: No such "
            "file or directory; powershell.exe failed: No such file or directory");
  // The third progress line, "browser launch attempted", is absent because no launch succeeded.
  EXPECT_EQ(err, "murtavine google oauth: starting web connect\nmurtavine google oauth: received authorization URL\n");
  EXPECT_EQ(window->count("set_focus"), 2);
}

TEST(DesktopConnect, GoogleOpensTheServiceUrlAndAnswersNull) {
  FakeProvider provider;
  TestApp app(provider.base() + "/v1", 5000);
  auto window = add_main_window(app);
  std::vector<std::string> opened;
  SettingsScope scope({2s, [&](const std::string& url) -> Result<void, std::string> {
                         opened.push_back(url);
                         return {};
                       }});
  ::testing::internal::CaptureStderr();
  auto outcome = call(app.app, "murtavine_google_integration_desktop_connect", {{"accessToken", "tok"}}).wait();
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(outcome && outcome->ok);
  EXPECT_EQ(outcome->value, nullptr);
  EXPECT_EQ(opened, (std::vector<std::string>{"https://accounts.example/o/auth?x=1"}));
  // Unlike the desktop flows, this one names the service's own callback address and sends no PKCE
  // challenge. No loopback callback is awaited, so the command answers null once the browser has
  // been launched.
  EXPECT_EQ(provider.start_body,
            R"({"runtime":"web","redirect_uri":")" + provider.base() +
                R"(/v1/integrations/google/callback","code_challenge":null,"code_challenge_method":null})");
  EXPECT_EQ(err,
            "murtavine google oauth: starting web connect\nmurtavine google oauth: received authorization "
            "URL\nmurtavine google oauth: browser launch attempted\n");
  EXPECT_EQ(window->count("set_focus"), 1);

  // A URL that is not http(s) is never handed to an opener.
  provider.google_url = "file:///etc/passwd";
  auto refused = call(app.app, "murtavine_google_integration_desktop_connect", {{"accessToken", "tok"}}).wait();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->value["message"], "Refused to open Google sign-in URL: only http and https addresses are opened");
  // Still one entry: the opener saw the first URL and was not called for the file: one.
  EXPECT_EQ(opened.size(), 1U);
}

TEST(DesktopConnect, AbandonedSignInEndsAtTheTimeLimit) {
  FakeProvider provider;
  TestApp app(provider.base() + "/v1", 5000);
  // The opener claims success but nobody visits the URL, so only the 300 ms limit can end the
  // command.
  SettingsScope scope({300ms, [](const std::string&) -> Result<void, std::string> { return {}; }});
  auto outcome =
      call(app.app, "murtavine_mcp_desktop_connect", {{"accessToken", "tok"}, {"connectionId", "c1"}}).wait(10s);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->value["code"], "backend_error");
  EXPECT_EQ(outcome->value["message"].get<std::string>().rfind("Failed to receive MCP callback: ", 0), 0U);
}

TEST(DesktopConnect, MissingUrlInTheStartAnswerFails) {
  httplib::Server server;
  // The pattern matches any POST path, so the start request succeeds with an object that has no
  // url.
  server.Post(".*", [](const httplib::Request&, httplib::Response& res) { res.set_content("{}", "application/json"); });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread t([&] { server.listen_after_bind(); });
  for (int i = 0; i < 500 && !server.is_running(); ++i) std::this_thread::sleep_for(2ms);
  TestApp app("http://127.0.0.1:" + std::to_string(port) + "/v1", 5000);
  auto outcome = call(app.app, "murtavine_mcp_desktop_connect", {{"accessToken", "t"}, {"connectionId", "c1"}}).wait();
  // The server is stopped and joined before the assertions. A failing ASSERT returns from the
  // test, and destroying a thread that is still joinable ends the whole program.
  server.stop();
  t.join();
  ASSERT_TRUE(outcome);
  // status is null because the HTTP answer itself was fine and the failure came from reading its
  // body, in contrast to the refused exchange with its 401.
  EXPECT_EQ(
      outcome->value.dump(),
      R"({"code":"backend_error","message":"Murtavine returned invalid integration JSON: missing field `url`","status":null})");
}
