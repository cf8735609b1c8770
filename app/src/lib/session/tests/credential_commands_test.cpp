// The refresh-token commands against a real Secret Service (scripts/with-test-env).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "murtavine/app/dispatch/testing.hpp"

namespace murtavine::app::session {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

class RefreshTokenCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // The entry is the program's real one: never touch a developer's own keyring.
    const char* inner = std::getenv("MURTAVINE_TEST_ENV_INNER");
    if (inner == nullptr || std::string(inner) != "1") GTEST_SKIP() << "needs scripts/with-test-env";
  }
  dispatch::testing::Outcome run(const std::string& name, const json& args = json::object()) {
    auto pending = dispatch::testing::call(t_.app, name, args);
    auto outcome = pending.wait();
    EXPECT_TRUE(outcome) << name;
    return outcome.value_or(dispatch::testing::Outcome{});
  }
  dispatch::testing::TestApp t_;
};

TEST_F(RefreshTokenCommands, StoreReadClearAcrossTheCommands) {
  auto cleared = run("murtavine_auth_clear_refresh_token");
  EXPECT_TRUE(cleared.ok) << cleared.value.dump();
  EXPECT_EQ(run("murtavine_auth_clear_refresh_token").value, ordered_json(nullptr));  // twice: still null
  EXPECT_EQ(run("murtavine_auth_read_refresh_token").value, ordered_json(nullptr));

  EXPECT_EQ(run("murtavine_auth_store_refresh_token", json{{"refreshToken", "first"}}).value, ordered_json(nullptr));
  const std::string second = "zweites-Tökén-🙂";
  EXPECT_TRUE(run("murtavine_auth_store_refresh_token", json{{"refreshToken", second}}).ok);
  auto read = run("murtavine_auth_read_refresh_token");
  EXPECT_TRUE(read.ok);
  EXPECT_EQ(read.value, ordered_json(second));

  // A refused store leaves the stored token as it was.
  auto refused = run("murtavine_auth_store_refresh_token", json{{"refreshToken", nullptr}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, ordered_json("invalid args `refreshToken` for command `murtavine_auth_store_refresh_token`: "
                                        "invalid type: null, expected a string"));
  auto missing = run("murtavine_auth_store_refresh_token");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(run("murtavine_auth_read_refresh_token").value, ordered_json(second));

  // A new process sees the same entry: nothing is kept in the program.
  dispatch::testing::TestApp other;
  auto pending = dispatch::testing::call(other.app, "murtavine_auth_read_refresh_token", json::object());
  ASSERT_TRUE(pending.wait());
  EXPECT_EQ(pending.wait()->value, ordered_json(second));

  EXPECT_EQ(run("murtavine_auth_clear_refresh_token").value, ordered_json(nullptr));
  EXPECT_EQ(run("murtavine_auth_read_refresh_token").value, ordered_json(nullptr));
}

}  // namespace
}  // namespace murtavine::app::session
