// Health and authentication commands through the dispatcher against loopback servers.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "murtavine/app/dispatch/loopback_server.hpp"
#include "murtavine/app/dispatch/raw_capture_server.hpp"
#include "murtavine/app/dispatch/testing.hpp"

namespace murtavine::app::session {
namespace {

using dispatch::testing::LoopbackServer;
using dispatch::testing::TestApp;
using nlohmann::json;
using nlohmann::ordered_json;

constexpr const char* kUserJson =
    R"({"id":"u1","email":"a@b.c","full_name":"Ann","role":"member","is_active":true,"created_at":"2024-01-01"})";
constexpr const char* kTokensJson =
    R"({"access_token":"acc","refresh_token":"ref","expires_in":3600,"token_type":"bearer"})";

// Joins raw JSON texts, so a case can replace one half, for example with an expires_in of 3600.5,
// and keep the other half valid.
std::string auth_body(const std::string& tokens = kTokensJson, const std::string& user = kUserJson) {
  return R"({"tokens":)" + tokens + R"(,"user":)" + user + "}";
}

// Without a number the status key is still there, as null, so a comparison with this object also
// checks that the error carries the key.
ordered_json error_json(const std::string& code, const std::string& message, std::optional<int> status) {
  ordered_json e = ordered_json::object();
  e["code"] = code;
  e["message"] = message;
  e["status"] = status ? ordered_json(*status) : ordered_json(nullptr);
  return e;
}

// Runs one command to its end. The runtime is joined before the answers are counted, so that a
// second answer from background work would be noticed. A command that doesn't answer records a
// failure and yields a default outcome, so the caller can go on.
dispatch::testing::Outcome run(TestApp& t, const std::string& name, const json& args) {
  auto pending = dispatch::testing::call(t.app, name, args);
  auto outcome = pending.wait();
  EXPECT_TRUE(outcome.has_value()) << name << " did not answer";
  t.runtime->join_all();
  EXPECT_EQ(pending.answers(), 1) << name;
  return outcome.value_or(dispatch::testing::Outcome{});
}

// A door a server handler waits at until the test opens it. Waits are bounded so that a failing
// test ends instead of hanging.
class Gate {
 public:
  // Setting the flag under the mutex keeps a waiter from missing it between its check and its
  // sleep. The gate stays open, so opening it early or twice does no harm.
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    cv_.notify_all();
  }
  // Returns true once the gate is open, at once if it already was, and false when the limit passes
  // first. The predicate absorbs spurious wake-ups.
  bool wait(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, limit, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

// What reached the service, in order.
class EventLog {
 public:
  void add(std::string event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }
  // Returns a copy taken under the lock, so the caller can compare it while handlers may still be
  // adding.
  std::vector<std::string> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
};

// A server answering one path with a fixed status and body.
struct Fixed {
  LoopbackServer server;
  Fixed(const std::string& method, const std::string& path, int status, const std::string& body) {
    // Captures by value because the handler is called after the constructor and its reference
    // parameters are gone.
    auto handler = [status, body](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content(body, "application/json");
    };
    if (method == "GET") server.server().Get(path, handler);
    if (method == "POST") server.server().Post(path, handler);
    if (method == "PATCH") server.server().Patch(path, handler);
    // The route is registered before the server starts, so no request can arrive ahead of it.
    server.start();
  }
};

// Only two exact spellings count as healthy. Every row is a successful command, even with an empty
// or unexpected body, since the fallback is a status and not an error.
TEST(HealthCommand, StatusTable) {
  struct Case {
    const char* body;
    const char* status;
    bool ok;
  };
  const Case cases[] = {
      {R"({"status":"healthy"})", "healthy", true},
      {R"({"status":"ok"})", "ok", true},
      {R"({"status":"Healthy"})", "Healthy", false},
      {R"({"status":""})", "", false},
      {R"({"status":5})", "unknown", false},
      {R"({})", "unknown", false},
      {"", "unknown", false},
      {"[]", "unknown", false},
      {"null", "unknown", false},
  };
  for (const auto& c : cases) {
    // Each row gets its own server and application, which is why exactly one request is expected
    // below.
    Fixed f("GET", "/v1/health", 200, c.body);
    TestApp t(f.server.base());
    auto out = run(t, "murtavine_health", json::object());
    ASSERT_TRUE(out.ok) << c.body << out.value.dump();
    ordered_json expected = ordered_json::object();
    expected["ok"] = c.ok;
    expected["status"] = c.status;
    expected["baseUrl"] = f.server.base();
    expected["root"] = "";
    // Comparing the serialised text checks the order of the keys as well as their values.
    EXPECT_EQ(out.value.dump(), expected.dump()) << c.body;
    ASSERT_EQ(f.server.seen().size(), 1u);
    EXPECT_FALSE(f.server.seen()[0].authorization.has_value());
  }
}

TEST(HealthCommand, FailuresKeepTheirOwnWording) {
  {
    TestApp t("http://127.0.0.1:1/v1");  // nothing listens on port 1
    auto out = run(t, "murtavine_health", json::object());
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.value["code"], "backend_error");
    EXPECT_TRUE(out.value["status"].is_null());
    // rfind from position 0 can match only at the start, so this tests the prefix and leaves the
    // transport's own wording open.
    EXPECT_EQ(out.value["message"].get<std::string>().rfind("Murtavine health check failed: ", 0), 0u) << out.value;
  }
  {
    // The answer waits until the request has timed out.
    Gate timed_out;
    // Declared after the gate, so it is destroyed before the gate its handler refers to.
    LoopbackServer slow;
    slow.server().Get("/v1/health", [&](const httplib::Request&, httplib::Response& res) {
      timed_out.wait();
      res.set_content("{}", "application/json");
    });
    slow.start();
    // The second argument is the client's timeout in milliseconds: 150 runs out well before the
    // handler's ten-second limit at the gate.
    TestApp t(slow.base(), 150);
    auto out = run(t, "murtavine_health", json::object());
    // Releases the handler once the outcome is known, so that the server need not sit out the rest
    // of that limit.
    timed_out.open();
    EXPECT_FALSE(out.ok);
    const auto message = out.value["message"].get<std::string>();
    EXPECT_EQ(message.rfind("Murtavine health check failed: ", 0), 0u) << message;
    // Health maps its own send errors, so the general timeout wording must not show up.
    EXPECT_EQ(message.find("Murtavine request timed out"), std::string::npos);
  }
  {
    // An answer with an error status is not a send failure: the service's detail comes through
    // without the health prefix and with its status.
    Fixed f("GET", "/v1/health", 503, R"({"detail":"down for maintenance"})");
    TestApp t(f.server.base());
    auto out = run(t, "murtavine_health", json::object());
    EXPECT_EQ(out.value, error_json("backend_error", "down for maintenance", 503));
  }
}

TEST(LoginCommand, AnswerShapesAndDecodeRules) {
  const std::string user_without_name =
      R"({"id":"u1","email":"a@b.c","role":"member","is_active":true,"created_at":"t","extra":{"x":1}})";
  struct Case {
    std::string body;
    bool ok;
  };
  // Unknown keys and an absent full_name are accepted. A negative, fractional or text expires_in,
  // a numeric id, a missing user and a body that is no object are refused.
  const Case cases[] = {
      {auth_body(), true},
      {auth_body(R"({"access_token":"a","refresh_token":"r","expires_in":1,"token_type":"t","more":[]})",
                 user_without_name),
       true},
      {auth_body(R"({"access_token":"a","refresh_token":"r","expires_in":-1,"token_type":"t"})"), false},
      {auth_body(R"({"access_token":"a","refresh_token":"r","expires_in":3600.5,"token_type":"t"})"), false},
      {auth_body(R"({"access_token":"a","refresh_token":"r","expires_in":"3600","token_type":"t"})"), false},
      {auth_body(kTokensJson, R"({"id":1,"email":"a","role":"m","is_active":true,"created_at":"t"})"), false},
      {R"({"tokens":)" + std::string(kTokensJson) + "}", false},
      {"[]", false},
      {"", false},
  };
  for (const auto& c : cases) {
    Fixed f("POST", "/v1/auth/login", 200, c.body);
    TestApp t(f.server.base());
    auto out = run(t, "murtavine_auth_login", json{{"email", " a@b.c "}, {"password", "pw"}});
    EXPECT_EQ(out.ok, c.ok) << c.body << " -> " << out.value.dump();
    if (!c.ok) {
      // Each misfit gives the same text, and the status is null although the service answered 200.
      EXPECT_EQ(out.value, error_json("backend_error", "Murtavine returned invalid auth JSON", std::nullopt));
    }
    ASSERT_EQ(f.server.seen().size(), 1u);
    const auto seen = f.server.seen().at(0);
    EXPECT_EQ(seen.body, R"({"email":" a@b.c ","password":"pw"})");  // sent exactly as received
    EXPECT_EQ(seen.content_type, "application/json");
    EXPECT_FALSE(seen.authorization.has_value());
  }
  // An absent full_name must come back as an explicit null, in its usual place among the keys.
  Fixed f("POST", "/v1/auth/login", 200,
          auth_body(kTokensJson, R"({"id":"u1","email":"a@b.c","role":"member","is_active":true,"created_at":"t"})"));
  TestApp t(f.server.base());
  auto out = run(t, "murtavine_auth_login", json{{"email", "a@b.c"}, {"password", "pw"}});
  EXPECT_EQ(
      out.value.dump(),
      R"({"tokens":{"access_token":"acc","refresh_token":"ref","expires_in":3600,"token_type":"bearer"},)"
      R"("user":{"id":"u1","email":"a@b.c","full_name":null,"role":"member","is_active":true,"created_at":"t"}})");
}

TEST(LoginCommand, ServiceErrorsKeepTheirStatus) {
  Fixed f("POST", "/v1/auth/login", 401,
          R"({"error":{"code":"bad_credentials","message":"Wrong e-mail or password"}})");
  TestApp t(f.server.base());
  auto out = run(t, "murtavine_auth_login", json{{"email", "a"}, {"password", "b"}});
  // The code follows from the HTTP status, so the service's own "bad_credentials" isn't passed on;
  // the message comes from the nested error object.
  EXPECT_EQ(out.value, error_json("unauthorized", "Wrong e-mail or password", 401));
}

// Absent and null both go out as null, while an empty name stays an empty string. The arguments
// use camelCase and the request body snake_case.
TEST(RegisterCommand, FullNameAbsentNullOrEmpty) {
  const std::pair<json, std::string> cases[] = {
      {json{{"email", "e"}, {"inviteKey", "K"}, {"password", "p"}},
       R"({"email":"e","invite_key":"K","password":"p","full_name":null})"},
      {json{{"email", "e"}, {"inviteKey", "K"}, {"password", "p"}, {"fullName", nullptr}},
       R"({"email":"e","invite_key":"K","password":"p","full_name":null})"},
      {json{{"email", "e"}, {"inviteKey", "K"}, {"password", "p"}, {"fullName", ""}},
       R"({"email":"e","invite_key":"K","password":"p","full_name":""})"},
  };
  for (const auto& [args, body] : cases) {
    Fixed f("POST", "/v1/auth/register", 200, auth_body());
    TestApp t(f.server.base());
    auto out = run(t, "murtavine_auth_register", args);
    EXPECT_TRUE(out.ok) << out.value.dump();
    ASSERT_EQ(f.server.seen().size(), 1u);
    EXPECT_EQ(f.server.seen()[0].body, body);
  }
}

TEST(RefreshAndLogout, NoAuthorizationHeaderAndNullResults) {
  {
    Fixed f("POST", "/v1/auth/refresh", 200, auth_body());
    TestApp t(f.server.base());
    // The additional accessToken argument must appear neither in the body nor as a header.
    auto out = run(t, "murtavine_auth_refresh", json{{"refreshToken", "r1"}, {"accessToken", "acc"}});
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(f.server.seen()[0].body, R"({"refresh_token":"r1"})");
    EXPECT_FALSE(f.server.seen()[0].authorization.has_value());
  }
  // Logout drops what a success carries, so an empty 204 and a 200 with JSON both end as null.
  for (const auto& [status, body] : {std::pair{204, std::string()}, std::pair{200, std::string(R"({"a":1})")}}) {
    Fixed f("POST", "/v1/auth/logout", status, body);
    TestApp t(f.server.base());
    auto out = run(t, "murtavine_auth_logout", json{{"refreshToken", "r1"}});
    EXPECT_TRUE(out.ok) << status;
    EXPECT_EQ(out.value, ordered_json(nullptr));
    EXPECT_FALSE(f.server.seen()[0].authorization.has_value());
  }
  // Only success values are dropped: an error status still fails the command, with the message
  // taken from detail.
  Fixed f("POST", "/v1/auth/logout", 401, R"({"detail":"expired"})");
  TestApp t(f.server.base());
  EXPECT_EQ(run(t, "murtavine_auth_logout", json{{"refreshToken", "r1"}}).value,
            error_json("unauthorized", "expired", 401));
}

TEST(AuthConfigCommand, CamelCaseResultAndStrictDecoding) {
  {
    Fixed f(
        "GET", "/v1/auth/config", 200,
        R"({"registration_enabled":true,"allowed_registration_domains":["x.org"],"knowledge_events_enabled":false,"z":1})");
    TestApp t(f.server.base());
    auto out = run(t, "murtavine_auth_config", json::object());
    // The unknown key z is gone and the names have changed to camelCase.
    EXPECT_EQ(out.value.dump(),
              R"({"registrationEnabled":true,"allowedRegistrationDomains":["x.org"],"knowledgeEventsEnabled":false})");
  }
  // knowledge_events_enabled is missing here, and the answer is refused rather than filled with a
  // default.
  Fixed f("GET", "/v1/auth/config", 200, R"({"registration_enabled":true,"allowed_registration_domains":[]})");
  TestApp t(f.server.base());
  EXPECT_EQ(run(t, "murtavine_auth_config", json::object()).value,
            error_json("backend_error", "Murtavine returned invalid auth JSON", std::nullopt));
}

TEST(AccountCommands, BearerBodiesAndDecodeFailures) {
  {
    Fixed f("PATCH", "/v1/auth/me", 200, kUserJson);
    TestApp t(f.server.base());
    auto out = run(t, "murtavine_auth_update_current_user", json{{"accessToken", "tok"}, {"fullName", nullptr}});
    EXPECT_TRUE(out.ok);
    // Parsing into ordered_json keeps the constant's key order, so equal text means the same keys
    // and values in the same order.
    EXPECT_EQ(out.value.dump(), ordered_json::parse(kUserJson).dump());
    EXPECT_EQ(f.server.seen()[0].body, R"({"full_name":null})");
    EXPECT_EQ(f.server.seen()[0].authorization, std::optional<std::string>("Bearer tok"));
  }
  {
    Fixed f("PATCH", "/v1/auth/me", 200, R"({"id":"u","email":"e","is_active":true,"created_at":"t"})");
    TestApp t(f.server.base());
    auto out = run(t, "murtavine_auth_update_current_user", json{{"accessToken", "tok"}, {"fullName", "N"}});
    // Unlike login, the profile update names the missing field, and it uses the integration
    // wording instead of the auth one.
    EXPECT_EQ(out.value, error_json("backend_error",
                                    "Murtavine returned invalid integration JSON: missing field `role`", std::nullopt));
  }
  {
    // Read from the raw bytes: an HTTP library would trim the blank after "Bearer".
    dispatch::testing::RawCaptureServer server("", "204 No Content");
    TestApp t(server.base_url());
    // An empty token still produces a header, and the passwords go out untrimmed, even when empty.
    auto out = run(t, "murtavine_auth_change_password",
                   json{{"accessToken", ""}, {"currentPassword", ""}, {"newPassword", " n "}});
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(out.value, ordered_json(nullptr));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].rfind("POST /v1/auth/me/password HTTP/1.1\r\n", 0), 0U) << requests[0];
    EXPECT_NE(requests[0].find("\r\nAuthorization: Bearer \r\n"), std::string::npos) << requests[0];
    // The empty line ends the headers, so this match ties the JSON to the very start of the body.
    EXPECT_NE(requests[0].find("\r\n\r\n{\"current_password\":\"\",\"new_password\":\" n \"}"), std::string::npos)
        << requests[0];
  }
}

TEST(SetBaseUrl, ReplacesTheClientOrKeepsTheOldOne) {
  Fixed f("GET", "/health", 200, R"({"status":"ok"})");
  TestApp t("http://127.0.0.1:9/api", 1234);
  auto bad = run(t, "murtavine_set_base_url", json{{"baseUrl", "http://127.0.0.1:1/path"}});
  EXPECT_EQ(bad.value,
            error_json("backend_error", "Enter the base URL only, without a path, query, or hash", std::nullopt));
  // The refused address must leave the earlier client in use.
  EXPECT_EQ(copy_service_client(*t.state).value().base_url(), "http://127.0.0.1:9/api");

  const std::string address = "  HTTP://127.0.0.1:" + std::to_string(f.server.port()) + "/ ";
  auto good = run(t, "murtavine_set_base_url", json{{"baseUrl", address}});
  EXPECT_TRUE(good.ok) << good.value.dump();
  auto client = copy_service_client(*t.state).value();
  EXPECT_EQ(client.base_url(), "http://127.0.0.1:" + std::to_string(f.server.port()) + "/v1");
  // The timeout given at the start carries over to the new client.
  EXPECT_EQ(client.timeout_ms(), 1234u);
}

// Sync commands hold the lock for their whole request; async ones only copy under it.
TEST(Concurrency, SlowSyncCommandHoldsTheLockWhileAsyncOnesRunApart) {
  // Handlers open the "arrived" gates to report that a request has reached the service; the test
  // opens the "release" gates to let them answer. Gates and log are declared before the server
  // because its handlers refer to them.
  Gate update_arrived, release_update, password_arrived, health_arrived, release_health;
  EventLog log;
  LoopbackServer server;
  server.server().Patch("/v1/auth/me", [&](const httplib::Request&, httplib::Response& res) {
    log.add("update arrived");
    update_arrived.open();
    release_update.wait();
    log.add("update answered");
    res.set_content(kUserJson, "application/json");
  });
  server.server().Post("/v1/auth/me/password", [&](const httplib::Request&, httplib::Response& res) {
    log.add("password");
    password_arrived.open();
    res.status = 204;
  });
  server.server().Get("/v1/health", [&](const httplib::Request&, httplib::Response& res) {
    health_arrived.open();
    release_health.wait();
    res.set_content(R"({"status":"ok"})", "application/json");
  });
  server.server().Get("/v1/auth/config", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(
        R"({"registration_enabled":false,"allowed_registration_domains":[],"knowledge_events_enabled":true})",
        "application/json");
  });
  server.start();
  // Whatever ends the test, no handler is left waiting.
  struct OpenAll {
    Gate& a;
    Gate& b;
    // The guard is declared after the server, so it opens the gates before the server is torn
    // down. Opening a gate again changes nothing.
    ~OpenAll() {
      a.open();
      b.open();
    }
  } open_all{release_update, release_health};
  // The minute-long timeout exceeds the ten seconds a handler can wait at a gate, so holding a
  // request back doesn't turn into a timeout.
  TestApp t(server.base(), 60000);

  // Needs its own thread: the command holds on until the service answers, and the test has to go
  // on to release that answer.
  std::thread main_like([&] {
    dispatch::testing::call(t.app, "murtavine_auth_update_current_user", json{{"accessToken", "t"}})
        .wait(std::chrono::seconds(60));
  });
  ASSERT_TRUE(update_arrived.wait());  // the first sync command now holds the lock
  std::thread second([&] {
    dispatch::testing::call(t.app, "murtavine_auth_change_password",
                            json{{"accessToken", "t"}, {"currentPassword", "a"}, {"newPassword", "b"}})
        .wait(std::chrono::seconds(60));
  });
  // An async command returns from dispatch while the lock is held.
  Gate dispatch_returned;
  // Filled by async_caller and used here only after that thread is joined, which keeps the two
  // accesses apart.
  dispatch::testing::PendingCall async_call;
  std::thread async_caller([&] {
    async_call = dispatch::testing::call(t.app, "murtavine_auth_config", json::object());
    dispatch_returned.open();
  });
  EXPECT_TRUE(dispatch_returned.wait()) << "dispatching an async command waited for the lock";
  // The second sync command must not reach the service while the first holds the lock. Waiting
  // can only show a fault, never invent one.
  EXPECT_FALSE(password_arrived.wait(std::chrono::milliseconds(500))) << "the second sync command did not wait";
  release_update.open();
  main_like.join();
  second.join();
  async_caller.join();
  EXPECT_TRUE(async_call.dispatched());
  // "update answered" is logged inside the first handler, before its response goes out and thus
  // while the lock is still held. Finding "password" after it shows that the second command
  // waited.
  EXPECT_EQ(log.events(), (std::vector<std::string>{"update arrived", "update answered", "password"}));
  auto config = async_call.wait();
  ASSERT_TRUE(config);
  EXPECT_TRUE(config->ok);

  // Two async commands: answered in the order their work finishes.
  auto health = dispatch::testing::call(t.app, "murtavine_health", json::object());
  // Makes sure the health request is already at the service before the second command starts, so
  // the later one overtakes it.
  ASSERT_TRUE(health_arrived.wait());
  auto config2 = dispatch::testing::call(t.app, "murtavine_auth_config", json::object());
  ASSERT_TRUE(config2.wait());  // answered while the health request is still held at the service
  // A wait of zero only polls. The health handler is still at its gate, so there can be no outcome
  // yet.
  EXPECT_FALSE(health.wait(std::chrono::milliseconds(0)).has_value());
  release_health.open();
  ASSERT_TRUE(health.wait());
  // Waiting again on an answered call returns the same outcome.
  EXPECT_TRUE(health.wait()->ok);
  // Background work ends here, before the objects it may use go out of scope.
  t.runtime->join_all();
}

}  // namespace
}  // namespace murtavine::app::session
