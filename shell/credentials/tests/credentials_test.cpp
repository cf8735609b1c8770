// Runs against a real Secret Service (scripts/with-test-env starts an unlocked gnome-keyring).
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "murtavine/shell/credentials.hpp"

namespace murtavine::shell {
namespace {

// A service name of this test run, so parallel runs and a real keyring are left alone.
std::string test_service() { return "murtavine-credentials-test-" + std::to_string(::getpid()); }

CredentialEntry open_entry(const std::string& user) {
  auto entry = CredentialEntry::open(test_service(), user);
  if (!entry) ADD_FAILURE() << "open failed: " << entry.error();
  return std::move(entry).value();
}

TEST(CredentialEntry, StoreReadReplaceClearCycle) {
  auto entry = open_entry("cycle");
  ASSERT_TRUE(entry.remove().ok());

  auto nothing = entry.get_secret();
  ASSERT_TRUE(nothing.ok()) << nothing.error();
  EXPECT_FALSE(nothing.value().has_value());

  ASSERT_TRUE(entry.set_secret("first").ok());
  ASSERT_TRUE(entry.set_secret("second").ok());
  auto second = entry.get_secret();
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(second.value(), std::optional<std::string>("second"));

  // A fresh handle sees the same entry: nothing is cached in the handle.
  auto again = open_entry("cycle").get_secret();
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.value(), std::optional<std::string>("second"));

  auto removed = entry.remove();
  ASSERT_TRUE(removed.ok());
  EXPECT_TRUE(removed.value());
  auto removed_twice = entry.remove();
  ASSERT_TRUE(removed_twice.ok());
  EXPECT_FALSE(removed_twice.value());
  EXPECT_FALSE(entry.get_secret().value().has_value());
}

TEST(CredentialEntry, TextIsKeptExactly) {
  auto entry = open_entry("exact");
  for (const std::string& token :
       {std::string("Äpfel-トークン-🙂"), std::string("  spaced\ttoken\n"), std::string("")}) {
    ASSERT_TRUE(entry.set_secret(token).ok());
    auto read = entry.get_secret();
    ASSERT_TRUE(read.ok());
    ASSERT_TRUE(read.value().has_value());
    EXPECT_EQ(*read.value(), token);
  }
  EXPECT_TRUE(entry.remove().ok());
}

TEST(CredentialEntry, UsersAreSeparateEntries) {
  auto a = open_entry("user-a");
  auto b = open_entry("user-b");
  ASSERT_TRUE(a.set_secret("a-secret").ok());
  ASSERT_TRUE(b.remove().ok());
  EXPECT_FALSE(b.get_secret().value().has_value());
  EXPECT_EQ(a.get_secret().value(), std::optional<std::string>("a-secret"));
  EXPECT_TRUE(a.remove().ok());
}

TEST(CredentialEntry, EmptyNamesAreRefused) {
  EXPECT_FALSE(CredentialEntry::open("", "user").ok());
  EXPECT_FALSE(CredentialEntry::open("service", "").ok());
}

}  // namespace
}  // namespace murtavine::shell
