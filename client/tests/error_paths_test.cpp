/*
 * Checks the client's error value in its JSON and diagnostic forms, the Result type that carries
 * either a value or that error, and the helpers that clean and encode paths and text. Expected
 * outputs are written out in full, so a change in wording, key order or escaping fails a test. The
 * path tests take their expected errors from the same builder that the first test checks. No state
 * is shared, so the tests can run in any order.
 */
#include <gtest/gtest.h>

#include "murtavine/client/error.hpp"
#include "murtavine/client/paths.hpp"
#include "murtavine/client/text.hpp"

namespace murtavine {
namespace {

TEST(MurtavineError, JsonFormKeepsKeyOrderAndNullStatus) {
  // A missing status is written as null and not left out, so the key is present in both forms.
  EXPECT_EQ(to_json_text(backend_error("boom")), R"({"code":"backend_error","message":"boom","status":null})");
  EXPECT_EQ(to_json_text(MurtavineError{"not_found", "gone", 404}),
            R"({"code":"not_found","message":"gone","status":404})");
  EXPECT_EQ(invalid_path("x").code, "invalid_path");
  EXPECT_FALSE(invalid_path("x").status.has_value());
}

TEST(MurtavineError, DiagnosticForm) {
  EXPECT_EQ(
      to_diagnostic(backend_error("Failed to initialize Murtavine client")),
      R"(MurtavineError { code: "backend_error", message: "Failed to initialize Murtavine client", status: None })");
  EXPECT_EQ(to_diagnostic(MurtavineError{"unauthorized", "say \"no\"", 401}),
            R"(MurtavineError { code: "unauthorized", message: "say \"no\"", status: Some(401) })");
}

TEST(Result, HoldsValueOrError) {
  Result<std::string> ok = "abc";
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, "abc");
  Result<std::string> bad = backend_error("no");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "no");
  // A default-built Result<void> means success; failure has to be assigned from an error.
  Result<void> done;
  EXPECT_TRUE(done.ok());
  Result<void> failed = backend_error("x");
  EXPECT_EQ(failed.error().code, "backend_error");
}

struct EncodeCase {
  std::string input, segment, path;
};

TEST(PathEncoding, Table) {
  // The two encoders differ only in the slash, which a segment turns into %2F and a path keeps.
  // Encoding works on bytes, so ü becomes %C3%BC. A percent sign is itself encoded, so encoding
  // twice would change the result.
  const std::vector<EncodeCase> cases = {
      {"a b/c", "a%20b%2Fc", "a%20b/c"},
      {"\xC3\xBC.txt", "%C3%BC.txt", "%C3%BC.txt"},
      {"~user.name_1-2", "~user.name_1-2", "~user.name_1-2"},
      {"50%+x", "50%25%2Bx", "50%25%2Bx"},
      {"/a//b/", "%2Fa%2F%2Fb%2F", "/a//b/"},
      {"", "", ""},
      {"~/raw/Q&A 1.md", "~%2Fraw%2FQ%26A%201.md", "~/raw/Q%26A%201.md"},
      {"(copy).md", "%28copy%29.md", "%28copy%29.md"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode_path_segment(c.input), c.segment) << c.input;
    EXPECT_EQ(encode_path(c.input), c.path) << c.input;
  }
}

TEST(ScopedPath, NormalizerTable) {
  // Segments are trimmed one by one and empty ones dropped: "a/ /b" splits into "a", " " and "b"
  // and gives "a/b". An empty result is valid. Only exact "." and ".." count as dot segments, and
  // a backslash is an ordinary character.
  const std::vector<std::pair<std::string, std::string>> ok = {
      {"  notes/plan.md  ", "notes/plan.md"},
      {"a / b", "a/b"},
      {"a//b/", "a/b"},
      {"a/ /b", "a/b"},
      {"", ""},
      {"   ", ""},
      {".../a", ".../a"},
      {".hidden/a", ".hidden/a"},
      {"a\\b", "a\\b"},
      {"\xC2\xA0x\xE3\x80\x80/y", "x/y"},  // Unicode white space is trimmed too
  };
  for (const auto& [in, out] : ok) {
    auto r = normalize_scoped_path(in);
    ASSERT_TRUE(r) << in;
    EXPECT_EQ(*r, out) << in;
  }
  // Trimming comes before the checks, so blanks cannot hide a leading slash or a ".." segment.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"/notes", "Absolute paths are not allowed"},    {"  /notes", "Absolute paths are not allowed"},
      {"./a", "Dot path segments are not allowed"},    {"a/.", "Dot path segments are not allowed"},
      {"a/../b", "Dot path segments are not allowed"}, {"a/ .. /b", "Dot path segments are not allowed"},
  };
  for (const auto& [in, message] : refused) {
    auto r = normalize_scoped_path(in);
    ASSERT_FALSE(r) << in;
    EXPECT_EQ(r.error(), invalid_path(message)) << in;
  }
}

TEST(PathId, RefusesDotsEmptyAndControlCharacters) {
  for (const char* id : {"", ".", ".."}) {
    auto r = path_id(id);
    ASSERT_FALSE(r) << id;
    EXPECT_EQ(r.error().code, "invalid_path");
  }
  // The explicit length keeps the zero byte, which would otherwise end the string after "a".
  // Control characters give a different error code from the dot and empty ids above.
  for (const std::string& id :
       {std::string("a\nb"), std::string("a\rb"), std::string("a\0b", 3), std::string("a\x7f")}) {
    auto r = path_id(id);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, "backend_error");
    EXPECT_EQ(r.error().message.rfind("Murtavine request failed: ", 0), 0u);
  }
  // The id is encoded as one segment, so a slash inside it cannot add a path level.
  EXPECT_EQ(*path_id("a/b"), "a%2Fb");
  EXPECT_EQ(*path_id("..."), "...");
}

TEST(Text, TrimAndLossyUtf8) {
  EXPECT_EQ(text::trim_unicode("\xE2\x80\x83 x y\t\n"), "x y");
  // The literal is split because "\xFFb" would be read as one longer hex escape.
  EXPECT_EQ(text::to_utf8_lossy("a\xFF"
                                "b"),
            "a\xEF\xBF\xBD"
            "b");
  // A sequence cut short gives one replacement character, not one for each byte.
  EXPECT_EQ(text::to_utf8_lossy("\xE2\x82"), "\xEF\xBF\xBD");
  EXPECT_TRUE(text::is_valid_utf8("\xC3\xBC"));
  EXPECT_FALSE(text::is_valid_utf8("\xED\xA0\x80"));  // surrogate
}

}  // namespace
}  // namespace murtavine
