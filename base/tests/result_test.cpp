#include "murtavine/base/result.hpp"

#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace murtavine::base {
namespace {

struct Error {
  int code = 0;
};

Result<int, Error> parse(const std::string& text) {
  if (text.empty()) return Error{1};
  return static_cast<int>(text.size());
}

Result<void, Error> check(int n) {
  if (n > 3) return Error{2};
  return {};
}

Result<std::string, Error> describe(const std::string& text) {
  ASSIGN_OR_RETURN(const int n, parse(text));
  RETURN_IF_ERROR(check(n));
  return std::string(static_cast<std::size_t>(n), '*');
}

Result<void, Error> check_all(const std::string& a, const std::string& b) {
  RETURN_IF_ERROR(describe(a));
  ASSIGN_OR_RETURN(auto stars, describe(b));
  if (stars.size() == 3) return Error{3};
  return {};
}

TEST(Result, PropagatesTheFirstError) {
  EXPECT_EQ(describe("ab").value(), "**");
  EXPECT_EQ(describe("").error().code, 1);
  EXPECT_EQ(describe("long").error().code, 2);
  EXPECT_TRUE(check_all("a", "b").ok());
  EXPECT_EQ(check_all("", "long").error().code, 1);
  EXPECT_EQ(check_all("a", "long").error().code, 2);
  EXPECT_EQ(check_all("a", "abc").error().code, 3);
}

// When the value and error types are the same, a bare value is a value and Failure is an error.
Result<std::string, std::string> greet(const std::string& name) {
  if (name.empty()) return Failure{"no name"};
  return "hello " + name;
}

Result<std::string, std::string> greet_twice(const std::string& name) {
  ASSIGN_OR_RETURN(auto once, greet(name));
  return once + "!";
}

TEST(Result, SameValueAndErrorTypesStayApart) {
  EXPECT_EQ(greet("a").value(), "hello a");
  EXPECT_EQ(greet("").error(), "no name");
  EXPECT_EQ(greet_twice("a").value(), "hello a!");
  EXPECT_EQ(greet_twice("").error(), "no name");
}

TEST(Result, HoldsMoveOnlyValues) {
  Result<std::unique_ptr<int>, Error> r = std::make_unique<int>(7);
  ASSERT_TRUE(r);
  auto p = std::move(r).value();
  EXPECT_EQ(*p, 7);
  Result<std::unique_ptr<int>, Error> e = fail(Error{4});
  EXPECT_FALSE(e);
  EXPECT_EQ(e.error().code, 4);
}

TEST(ResultDeathTest, WrongSideEndsTheProcess) {
  Result<int, Error> r = Error{1};
  EXPECT_DEATH((void)r.value(), "value\\(\\) called on an error");
  Result<void, Error> ok;
  EXPECT_DEATH((void)ok.error(), "called on success");
}

}  // namespace
}  // namespace murtavine::base
