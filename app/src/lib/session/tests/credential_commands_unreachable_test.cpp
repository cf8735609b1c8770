// The refresh-token commands with no reachable Secret Service (CTest points the bus at nothing).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "murtavine/app/dispatch/testing.hpp"

namespace murtavine::app::session {
namespace {

using nlohmann::json;

// Store, read and clear all have to fail with the same error object, so a caller can tell broken
// storage from an absent token, which the read command answers with a successful null.
TEST(RefreshTokenCommandsUnreachable, EveryCommandAnswersTheStorageFailure) {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // Without the marker in the address the store and clear calls could reach a real keyring and
  // change its entry.
  if (bus == nullptr || std::string(bus).find("murtavine-no-bus") == std::string::npos) {
    GTEST_SKIP() << "run through ctest";
  }
  dispatch::testing::TestApp t;
  const std::pair<const char*, json> calls[] = {
      {"murtavine_auth_store_refresh_token", json{{"refreshToken", "secret-token-value"}}},
      {"murtavine_auth_read_refresh_token", json::object()},
      {"murtavine_auth_clear_refresh_token", json::object()},
  };
  for (const auto& [name, args] : calls) {
    auto pending = dispatch::testing::call(t.app, name, args);
    auto outcome = pending.wait();
    ASSERT_TRUE(outcome) << name;
    EXPECT_FALSE(outcome->ok) << name;
    EXPECT_EQ(outcome->value["code"], "backend_error");
    EXPECT_TRUE(outcome->value["status"].is_null());
    const auto message = outcome->value["message"].get<std::string>();
    // rfind from position 0 can match only at the start, so this is a prefix test. The size check
    // then demands a cause after the prefix.
    EXPECT_EQ(message.rfind("Failed to initialize secure storage: ", 0), 0u) << message;
    EXPECT_GT(message.size(), std::string("Failed to initialize secure storage: ").size());
    // The store call carries this value, and its failure text must not quote it.
    EXPECT_EQ(message.find("secret-token-value"), std::string::npos);
    std::cout << name << " -> " << message << "\n";
  }
}

}  // namespace
}  // namespace murtavine::app::session
