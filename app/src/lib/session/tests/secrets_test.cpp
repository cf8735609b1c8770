// Tokens and passwords that pass through the commands never reach the log or an error text.
#include <gtest/gtest.h>

#include <string>

#include "murtavine/app/dispatch/loopback_server.hpp"
#include "murtavine/app/dispatch/testing.hpp"

namespace murtavine::app::session {
namespace {

using dispatch::testing::LoopbackServer;
using dispatch::testing::TestApp;
using nlohmann::json;

// The three values start differently, so a hit in the log or an answer tells which kind of secret
// got out.
const std::string kAccess = "acc-7f3e9b1c-SECRET";
const std::string kRefresh = "ref-51d0aa42-SECRET";
const std::string kPassword = "pw-c0ffee-SECRET";

TEST(Secrets, NeverLoggedNorEchoed) {
  LoopbackServer server;
  // A failure status with an HTML body makes the client build its error from a response that is
  // not JSON.
  server.server().Post(R"(/v1/auth/.*)", [](const httplib::Request&, httplib::Response& res) {
    res.status = 500;
    res.set_content("<html>boom</html>", "text/html");
  });
  // The body holds just an id, so the update command is expected to fail although the server
  // accepted the request.
  server.server().Patch("/v1/auth/me", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"id":5})", "application/json");
  });
  server.start();

  const json calls[][2] = {
      {"murtavine_auth_login", json{{"email", "a@b"}, {"password", kPassword}}},
      {"murtavine_auth_register", json{{"email", "a@b"}, {"inviteKey", "K"}, {"password", kPassword}}},
      {"murtavine_auth_refresh", json{{"refreshToken", kRefresh}}},
      {"murtavine_auth_logout", json{{"refreshToken", kRefresh}}},
      {"murtavine_auth_update_current_user", json{{"accessToken", kAccess}}},
      {"murtavine_auth_change_password",
       json{{"accessToken", kAccess}, {"currentPassword", kPassword}, {"newPassword", kPassword}}},
      // A token that cannot go into a header, and a refusal after decoding.
      {"murtavine_auth_update_current_user", json{{"accessToken", kAccess + "\r\nX: y"}}},
      {"murtavine_auth_change_password", json{{"accessToken", kAccess}, {"currentPassword", kPassword}}},
  };
  std::vector<std::string> answers;
  ::testing::internal::CaptureStderr();
  // The first pass gets HTTP answers. Port 1 on loopback normally has no listener, so the second
  // pass goes through the connection failure path with the same calls.
  for (const std::string& base : {server.base(), std::string("http://127.0.0.1:1/v1")}) {
    TestApp t(base, 1000);
    for (const auto& c : calls) {
      auto pending = dispatch::testing::call(t.app, c[0].get<std::string>(), c[1]);
      auto outcome = pending.wait();
      ASSERT_TRUE(outcome) << c[0];
      EXPECT_FALSE(outcome->ok) << c[0];
      answers.push_back(outcome->value.dump());
    }
  }
  // Ends the capture and returns what both passes wrote to stderr, so one search covers every
  // call.
  const std::string log = ::testing::internal::GetCapturedStderr();
  // A substring search also works inside the dumped JSON, because none of the three values holds a
  // character that JSON would escape.
  for (const auto& secret : {kAccess, kRefresh, kPassword}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    for (const auto& answer : answers) EXPECT_EQ(answer.find(secret), std::string::npos) << answer;
  }
}

}  // namespace
}  // namespace murtavine::app::session
