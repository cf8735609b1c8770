#pragma once
// Call-and-check helpers for command tests: calls go through the dispatcher, requests land in a
// RecordingService. They assert with GoogleTest, so only test binaries include this.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "murtavine/app/dispatch/recording_service.hpp"
#include "murtavine/app/dispatch/testing.hpp"

namespace murtavine::app::dispatch::testing {

inline constexpr const char* kNoBody = "<none>";

// One call: the service's reply, the request the command must send and the page's answer.
struct CommandCase {
  std::string command;
  nlohmann::json args;  // holds "accessToken", expected back as the bearer
  int status;
  std::string reply;
  std::string method;
  std::string target;
  std::string body;  // kNoBody when the request carries none
  bool ok;
  std::string answer;  // the JSON answered to the page, as text
};

// Each case on its own: exactly one request as the case names it, and the case's answer.
inline void expect_requests_and_answers(RecordingService& service, const TestApp& app,
                                        const std::vector<CommandCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args.dump() + " <- " + std::to_string(c.status) + " " + c.reply);
    service.clear();
    service.answer(c.status, c.reply);
    auto outcome = call(app.app, c.command, c.args).wait();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->ok, c.ok);
    EXPECT_EQ(outcome->value.dump(), c.answer);
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1U);
    const auto& r = requests[0];
    EXPECT_EQ(r.method, c.method);
    EXPECT_EQ(r.target, c.target);
    EXPECT_EQ(r.header("Authorization"), "Bearer " + c.args.at("accessToken").get<std::string>());
    if (c.body == kNoBody) {
      EXPECT_EQ(r.body, "");
      EXPECT_NE(r.header("Content-Type"), "application/json");
    } else {
      EXPECT_EQ(r.body, c.body);
      EXPECT_EQ(r.header("Content-Type"), "application/json");
    }
  }
}

// Each command answers at once that the (poisoned) service state is unavailable.
inline void expect_state_unavailable(const TestApp& app, const std::vector<std::string>& commands,
                                     const nlohmann::json& args) {
  for (const auto& name : commands) {
    auto outcome = call(app.app, name, args).wait();
    ASSERT_TRUE(outcome) << name;
    EXPECT_EQ(outcome->value.dump(),
              R"({"code":"backend_error","message":"Murtavine service state is unavailable","status":null})")
        << name;
  }
}

}  // namespace murtavine::app::dispatch::testing
