// Run with DBUS_SESSION_BUS_ADDRESS pointing at nothing (set by CTest): no Secret Service.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "murtavine/shell/credentials.hpp"

namespace murtavine::shell {
namespace {

TEST(CredentialEntryUnreachable, OpenFailsWithTheStoresDescription) {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  ASSERT_NE(bus, nullptr);
  ASSERT_NE(std::string(bus).find("murtavine-no-bus"), std::string::npos) << "run through ctest";
  auto entry = CredentialEntry::open("murtavine-app", "refresh-token");
  ASSERT_FALSE(entry.ok());
  EXPECT_FALSE(entry.error().empty());
}

}  // namespace
}  // namespace murtavine::shell
