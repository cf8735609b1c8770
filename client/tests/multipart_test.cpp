/*
 * Checks how multipart/form-data bodies are built, from escaping single header characters up to
 * the finished bytes. Names, file names and content types are cleaned before they enter a part's
 * header, while file contents go in unchanged. Parts appear in the order they were added, and
 * finish() closes the body with the boundary that content_type() announces. Tests that compare
 * whole bodies set a fixed boundary, since the usual one is different each time.
 */
#include "murtavine/client/multipart.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace murtavine {
namespace {

TEST(MultipartEscape, HeaderValuesCannotBreakOutOfTheirQuotes) {
  struct Case {
    std::string input;
    std::string expected;
  };
  // Quotes and backslashes gain a backslash, while CR and LF each become an underscore, so "\r\n"
  // gives two. Escaping is a single pass: a backslash followed by a quote grows from two
  // characters to four, and no added backslash is escaped again. Tabs, other control bytes and
  // UTF-8 stay as they are.
  const std::vector<Case> cases = {
      {"", ""},
      {"plain.md", "plain.md"},
      {"re\"port\r\n.md", "re\\\"port__.md"},
      {"a\\b", "a\\\\b"},
      {"\\\"", R"(\\\")"},
      {"line\nbreak", "line_break"},
      {"tab\there\x01", "tab\there\x01"},
      {"r\xC3\xA9sum\xC3\xA9.pdf", "r\xC3\xA9sum\xC3\xA9.pdf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(escape_header_value(c.input), c.expected) << c.input;
  }
  EXPECT_EQ(escape_header_char('\r'), "_");
  EXPECT_EQ(escape_header_char('\n'), "_");
  EXPECT_EQ(escape_header_char('"'), "\\\"");
  EXPECT_EQ(escape_header_char('\\'), "\\\\");
  EXPECT_EQ(escape_header_char('x'), "x");
}

TEST(MultipartEscape, ContentTypeIsTrimmedOrReplaced) {
  struct Case {
    std::string input;
    std::string expected;
  };
  // A quote or an inner line break replaces the whole value with the default and not just the
  // offending character, so a quoted charset loses its text/plain too.
  const std::vector<Case> cases = {
      {"", "application/octet-stream"},
      {"   ", "application/octet-stream"},
      {"  text/plain \t", "text/plain"},
      {"text/plain; charset=utf-8", "text/plain; charset=utf-8"},
      {"text/plain; charset=\"utf-8\"", "application/octet-stream"},
      {"text/plain\r\nX-Injected: 1", "application/octet-stream"},
      {"text/plain\nX: 1", "application/octet-stream"},
      {"text/plain\r", "text/plain"},  // trimmed before the check
      {"\xC2\xA0image/png\xE3\x80\x80", "image/png"},
      {"image/\xC3\xA9", "image/\xC3\xA9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sanitize_content_type(c.input), c.expected) << c.input;
  }
}

TEST(MultipartBoundary, PrefixPlus64LowercaseHexFreshEachTime) {
  std::set<std::string> seen;
  for (int i = 0; i < 16; ++i) {
    const std::string b = make_multipart_boundary(kChatAttachmentBoundaryPrefix);
    ASSERT_EQ(b.rfind("murtavine-chat-attachment-", 0), 0u);
    // What follows the prefix must be exactly 64 lowercase hex digits; the set then shows that 16
    // boundaries in a row were all different.
    const std::string digits = b.substr(kChatAttachmentBoundaryPrefix.size());
    ASSERT_EQ(digits.size(), 64u);
    EXPECT_EQ(digits.find_first_not_of("0123456789abcdef"), std::string::npos) << b;
    seen.insert(b);
  }
  EXPECT_EQ(seen.size(), 16u);
  const MultipartBody drop(kMultipartBoundaryPrefix);
  EXPECT_EQ(drop.boundary().size(), std::string("murtavine-").size() + 64);
  // The header must name the same boundary the body uses, or the receiver cannot find the parts.
  EXPECT_EQ(drop.content_type(), "multipart/form-data; boundary=" + drop.boundary());
}

TEST(MultipartBody, FilePartByteForByte) {
  auto body = MultipartBody::with_boundary("B");
  // These bytes include a zero, a line break and two dashes, which would be altered if contents
  // were treated as text or escaped like header values.
  const std::vector<std::uint8_t> bytes = {0x00, 0x0D, 0x0A, 0xFF, '-', '-'};
  body.add_file("file", "re\"port\r\n.md", " text/markdown ", bytes);
  // The length of 6 is needed because the content starts with a zero byte, and without it that
  // piece would be empty.
  const std::string expected = std::string("--B\r\n") +
                               "Content-Disposition: form-data; name=\"file\"; filename=\"re\\\"port__.md\"\r\n"
                               "Content-Type: text/markdown\r\n"
                               "\r\n" +
                               std::string("\x00\x0D\x0A\xFF--", 6) + "\r\n--B--\r\n";
  EXPECT_EQ(body.finish(), expected);
}

TEST(MultipartBody, TextPartsEmptyValuesAndPartOrder) {
  auto body = MultipartBody::with_boundary("murtavine-x");
  // The empty content type falls back to application/octet-stream in the output.
  body.add_file("files", "a.txt", "", std::string_view("A"));
  body.add_field("scope", "private");
  // An empty value still makes a part: its header, the blank line, then an empty line for the
  // value.
  body.add_field("instructions", "");
  body.add_field("na\"me\r\n", "v");
  EXPECT_EQ(body.finish(),
            "--murtavine-x\r\n"
            "Content-Disposition: form-data; name=\"files\"; filename=\"a.txt\"\r\n"
            "Content-Type: application/octet-stream\r\n"
            "\r\n"
            "A\r\n"
            "--murtavine-x\r\n"
            "Content-Disposition: form-data; name=\"scope\"\r\n"
            "\r\n"
            "private\r\n"
            "--murtavine-x\r\n"
            "Content-Disposition: form-data; name=\"instructions\"\r\n"
            "\r\n"
            "\r\n"
            "--murtavine-x\r\n"
            "Content-Disposition: form-data; name=\"na\\\"me__\"\r\n"
            "\r\n"
            "v\r\n"
            "--murtavine-x--\r\n");
}

TEST(MultipartBody, NoPartsStillCloses) {
  std::string raw;
  // The free function and the class must write the same closing line, even when no part came
  // before it.
  finish_multipart(raw, "B");
  EXPECT_EQ(raw, "--B--\r\n");
  auto body = MultipartBody::with_boundary("B");
  EXPECT_EQ(body.finish(), "--B--\r\n");
}

}  // namespace
}  // namespace murtavine
