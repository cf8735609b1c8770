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

// The adjuster rewrites an error on its way out and is never called on success.
struct Wrapped {
  int code = 0;
  int layer = 0;
};

Result<std::string, Wrapped> describe_wrapped(const std::string& text, int& adjusted) {
  const auto wrap = [&adjusted](Error e) {
    ++adjusted;
    return Wrapped{e.code, 1};
  };
  ASSIGN_OR_RETURN(const int n, parse(text), wrap);
  // Commas inside the adjuster's braces are its own.
  RETURN_IF_ERROR(check(n), [&adjusted](const Error& e) {
    ++adjusted;
    return Wrapped{e.code, 2};
  });
  return std::string(static_cast<std::size_t>(n), '*');
}

TEST(Result, AdjusterRewritesOnlyTheError) {
  struct Case {
    std::string text;
    int code;
    int layer;
  };
  for (const auto& c : {Case{"", 1, 1}, Case{"long", 2, 2}}) {
    int adjusted = 0;
    auto r = describe_wrapped(c.text, adjusted);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().code, c.code) << c.text;
    EXPECT_EQ(r.error().layer, c.layer) << c.text;
    EXPECT_EQ(adjusted, 1) << c.text;
  }
  int adjusted = 0;
  EXPECT_EQ(describe_wrapped("ab", adjusted).value(), "**");
  EXPECT_EQ(adjusted, 0);
}

// A plain function adjusts too, and the error type may change on the way (here to one equal to
// the value type, where only Failure makes an error).
std::string error_text(Error e) { return "error " + std::to_string(e.code); }

Result<std::string, std::string> describe_as_text(const std::string& text) {
  RETURN_IF_ERROR(check(static_cast<int>(text.size())), error_text);
  ASSIGN_OR_RETURN(auto stars, describe(text), error_text);
  return stars;
}

TEST(Result, AdjusterMayChangeTheErrorType) {
  EXPECT_EQ(describe_as_text("abc").value(), "***");
  EXPECT_EQ(describe_as_text("").error(), "error 1");
  EXPECT_EQ(describe_as_text("long").error(), "error 2");
}

// The expression runs once, and its error reaches the adjuster moved, not copied.
Result<int, std::unique_ptr<int>> owned_failure(int& runs) {
  ++runs;
  return std::make_unique<int>(5);
}

Result<int, int> unwrap(int& runs) {
  ASSIGN_OR_RETURN(const int n, owned_failure(runs), [](std::unique_ptr<int> e) { return *e + 1; });
  return n;
}

Result<void, int> unwrap_void(int& runs) {
  RETURN_IF_ERROR(owned_failure(runs), [](std::unique_ptr<int>&& e) { return *e + 2; });
  return {};
}

TEST(Result, AdjusterTakesTheErrorOnceAndByMove) {
  int runs = 0;
  EXPECT_EQ(unwrap(runs).error(), 6);
  EXPECT_EQ(unwrap_void(runs).error(), 7);
  EXPECT_EQ(runs, 2);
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
