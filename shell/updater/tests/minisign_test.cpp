/*
 * Checks key parsing, signature parsing and verification against files signed by the real minisign
 * tool. One temporary folder with two key pairs, a and b, is made for the whole suite.
 * Verification always uses key a, so b supplies signatures from a wrong key. Most bad inputs are
 * made by changing one part of a valid signature and encoding it again, so that the parts before
 * it still pass.
 */
#include "murtavine/updater/minisign.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "test_support.hpp"

namespace murtavine::updater {
namespace {

using namespace testing;

// A final newline adds no empty element, so join_lines(lines_of(x)) gives back a text whose lines
// all end in a newline.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// Re-encodes line `index` after `edit` changed its decoded bytes.
std::string edit_binary_line(const std::string& sig, std::size_t index, void (*edit)(std::string&)) {
  auto lines = lines_of(sig);
  auto raw = base64_decode(lines.at(index));
  EXPECT_TRUE(raw.ok());
  std::string bytes = raw.value();
  edit(bytes);
  lines.at(index) = base64(bytes);
  return join_lines(lines);
}

class MinisignTest : public ::testing::Test {
 protected:
  // `dir` is declared before the keys because members are initialised in that order and generating
  // the keys writes into it. It is also destroyed last.
  struct Shared {
    TempDir dir;
    MinisignKeys a, b;
    Shared() : a(MinisignKeys::generate(dir, "a")), b(MinisignKeys::generate(dir, "b")) {}
  };
  static void SetUpTestSuite() { shared_ = std::make_unique<Shared>(); }
  static void TearDownTestSuite() { shared_.reset(); }

  static std::string sign_data(const std::string& data, const MinisignKeys& keys, bool legacy = false,
                               const std::string& comment = {}) {
    // Numbers the data files so that each call signs its own file and no signature file is
    // overwritten by a later call.
    static int counter = 0;
    const auto file = shared_->dir / ("data" + std::to_string(counter++));
    write_file(file, data);
    return keys.sign(file, legacy, comment);
  }
  static MinisignPublicKey key_a() { return MinisignPublicKey::parse(shared_->a.pub_text()).value(); }
  static Result<void> check(const std::string& data, const std::string& sig_text) {
    auto sig = MinisignSignature::parse(sig_text);
    // A parse error and a verification error leave through the same Result, so the table can
    // compare one message whichever step refused the input.
    if (!sig) return Failure{sig.error()};
    return verify(key_a(), sig.value(), {reinterpret_cast<const uint8_t*>(data.data()), data.size()});
  }

  static inline std::unique_ptr<Shared> shared_;
};

TEST_F(MinisignTest, PublicKeyIsReadInEachFormAndRefusedOtherwise) {
  const std::string file = shared_->a.pub_text();
  const auto expected = key_a();
  const std::string key_line = lines_of(file).at(1);
  for (const std::string& good : {file, base64(file), key_line, "\n" + base64(file) + "\n"}) {
    auto key = MinisignPublicKey::parse(good);
    ASSERT_TRUE(key.ok()) << good;
    EXPECT_EQ(key.value().key_id, expected.key_id);
    EXPECT_EQ(key.value().key, expected.key);
  }
  auto lines = lines_of(file);
  auto raw = base64_decode(lines[1]).value();
  // Turns the leading "Ed" into "EX" but keeps the length at 42, so the algorithm check must
  // refuse it and not the size check.
  raw[1] = 'X';
  lines[1] = base64(raw);
  // base64("hello") is valid base64 but neither a 42-byte record nor a key file, the single-line
  // file lacks its key, and 40 characters of the key line decode to just 30 bytes.
  for (const std::string& bad : {std::string(), std::string("not base64 at all!"), base64("hello"), join_lines(lines),
                                 base64(join_lines({lines_of(file)[0]})), key_line.substr(0, 40)}) {
    EXPECT_FALSE(MinisignPublicKey::parse(bad).ok()) << bad;
  }
}

TEST_F(MinisignTest, SignaturesVerifyOnlyForTheSignedDataKeyAndComment) {
  const std::string data = "the new program\n";
  const std::string prehashed = sign_data(data, shared_->a);
  const std::string legacy = sign_data(data, shared_->a, true, "release 1.7.2");
  ASSERT_TRUE(MinisignSignature::parse(prehashed).value().prehashed);
  ASSERT_FALSE(MinisignSignature::parse(legacy).value().prehashed);

  std::string changed = data;
  // Flips one bit: the space after "the" becomes "!". The length stays the same, so only the
  // content differs.
  changed[3] ^= 1;
  auto comment_lines = lines_of(prehashed);
  comment_lines[2] += " extra";
  struct Case {
    const char* name;
    std::string data, sig;
    bool ok;
    std::string error;
  };
  const Case cases[] = {
      {"prehashed, default trusted comment", data, prehashed, true, ""},
      {"legacy, own trusted comment", data, legacy, true, ""},
      {"changed byte, prehashed", changed, prehashed, false, "does not verify"},
      {"changed byte, legacy", changed, legacy, false, "does not verify"},
      {"empty data", "", prehashed, false, "does not verify"},
      {"other key", data, sign_data(data, shared_->b), false, "another key"},
      {"changed trusted comment", data, join_lines(comment_lines), false, "trusted comment"},
      {"changed global signature", data, edit_binary_line(prehashed, 3, [](std::string& b) { b[10] ^= 1; }), false,
       "trusted comment"},
      {"changed file signature", data, edit_binary_line(prehashed, 1, [](std::string& b) { b[20] ^= 1; }), false,
       "does not verify"},
      {"key id changed to match nothing", data, edit_binary_line(prehashed, 1, [](std::string& b) { b[2] ^= 1; }),
       false, "another key"},
  };
  for (const auto& c : cases) {
    auto r = check(c.data, c.sig);
    EXPECT_EQ(r.ok(), c.ok) << c.name << ": " << (r.ok() ? "" : r.error());
    if (!c.ok && !r.ok()) {
      // Matches part of the message, so that a row refused for an unrelated reason, such as a
      // parse error, does not pass.
      EXPECT_NE(r.error().find(c.error), std::string::npos) << c.name << ": " << r.error();
    }
  }
}

TEST_F(MinisignTest, MalformedSignaturesAreRefused) {
  const std::string good = sign_data("x", shared_->a);
  auto lines = lines_of(good);
  const std::string other_alg = edit_binary_line(good, 1, [](std::string& b) { b[0] = 'X'; });
  // One byte less than the 74 the record needs; the size check runs before the algorithm is looked
  // at.
  const std::string short_record = edit_binary_line(good, 1, [](std::string& b) { b.pop_back(); });
  const std::string bad_prefix = join_lines({lines[0], lines[1], "comment: " + lines[2], lines[3]});
  for (const std::string& bad : {std::string(), join_lines({lines[0], lines[1]}), other_alg, short_record, bad_prefix,
                                 join_lines({lines[0], "!!!", lines[2], lines[3]})}) {
    EXPECT_FALSE(MinisignSignature::parse(bad).ok()) << bad;
  }
  // An unknown algorithm has its own message, apart from the general "malformed" one.
  EXPECT_NE(MinisignSignature::parse(other_alg).error().find("unsupported algorithm"), std::string::npos);
  // The manifest's form is base64 of the file; the file text itself is not base64.
  EXPECT_TRUE(MinisignSignature::parse_base64(base64(good)).ok());
  EXPECT_FALSE(MinisignSignature::parse_base64(good).ok());
  // Decodes without error to "garbage", which then fails for not having four lines.
  EXPECT_FALSE(MinisignSignature::parse_base64(base64("garbage")).ok());
}

TEST_F(MinisignTest, FilesAreVerifiedFromDiskAcrossManyReads) {
  // 307207 bytes are more than four 64 KiB chunks: four full ones and a rest of 45063. A mistake
  // in joining chunks or in handling the short last one would change the digest.
  std::string data(300 * 1024 + 7, '\0');
  // The values repeat every 251 bytes, which does not divide the chunk size, so chunks differ and
  // swapped or repeated ones would be noticed.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 131 % 251);
  const auto path = shared_->dir / "big";
  write_file(path, data);
  for (bool legacy : {false, true}) {
    const auto sig = MinisignSignature::parse(shared_->a.sign(path, legacy)).value();
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(verify_fd(key_a(), sig, fd, data.size()).ok()) << legacy;
    // One byte under the size must fail, while the exact size passed above. Reusing `fd` also
    // shows that verify_fd rewinds, since the first call left it at the end.
    auto too_large = verify_fd(key_a(), sig, fd, data.size() - 1);
    ASSERT_FALSE(too_large.ok());
    EXPECT_NE(too_large.error().find("too large"), std::string::npos);
    close(fd);
  }
}

}  // namespace
}  // namespace murtavine::updater
