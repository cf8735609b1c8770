// Argument decoding by the declared rows: one table of the edge cases.
#include <gtest/gtest.h>

#include <string>

#include "murtavine/app/dispatch/decode_args.hpp"
#include "murtavine/client/auth_records.hpp"

namespace murtavine::app::dispatch {
namespace {

using nlohmann::json;

// Rows shaped like the real ones (the real handlers live in their modules).
constexpr ArgSpec kListArgs[] = {arg::text("accessToken")};
// Several required rows come before the optional one, so a case can leave out more than one key
// and check which is reported.
constexpr ArgSpec kRegisterArgs[] = {arg::text("email"), arg::text("inviteKey"), arg::text("password"),
                                     arg::opt_text("fullName")};
// The u32 row gives the cases a range to test: 0 to 4294967295 is accepted, and anything outside
// is refused.
constexpr ArgSpec kTreeArgs[] = {arg::text("accessToken"), arg::text("path"), arg::opt_u32("depth")};
// An optional row sits between two required ones, so leaving out documentId must not disturb the
// decoding of path.
constexpr ArgSpec kUpsertArgs[] = {arg::text("accessToken"), arg::opt_text("documentId"), arg::text("path"),
                                   arg::opt_i64("position")};
// All rows are optional, so a case can pass just the argument under test and no missing key gets
// in the way.
constexpr ArgSpec kMixedArgs[] = {arg::opt_json_value("metadata"), arg::opt_text_list("tags"),
                                  arg::opt_boolean("enabled"), arg::opt_record_of<LoginRequest>("login")};

// Fills the handler slot of the specs below. The tests only decode and never run a command, so its
// answer is not looked at.
Answer no_op(const CommandContext&, const Args&) { return nullptr; }
// The command name is part of the expected messages, so changing it here means changing the cases
// too.
constexpr CommandSpec kList = sync_command("murtavine_chat_project_list", kListArgs, no_op);
constexpr CommandSpec kRegister = sync_command("murtavine_auth_register", kRegisterArgs, no_op);
constexpr CommandSpec kTree = sync_command("murtavine_knowledge_tree", kTreeArgs, no_op);
constexpr CommandSpec kUpsert = sync_command("murtavine_pinned_apps_upsert", kUpsertArgs, no_op);
constexpr CommandSpec kMixed = sync_command("mixed", kMixedArgs, no_op);

// `args` is JSON text, parsed in the loop, and `message` is compared in full, so any change of
// wording in the decoder shows up here.
struct Refusal {
  const CommandSpec* spec;
  const char* args;
  const char* message;
};

TEST(DecodeArgs, RefusalsNameTheKeyAndCommand) {
  // The cases separate three kinds of refusal. A key that is absent, spelled in another case or
  // looked for in an array is "missing required key". A value of the wrong kind, such as depth 1.5
  // or "2", is an "invalid type". An integer that does not fit is an "invalid value": depth -1 and
  // 4294967296 lie just outside u32, and position 9223372036854775808 is one above the largest
  // i64. For a list the message describes the bad element, and for a record the missing field.
  const Refusal cases[] = {
      {&kList, R"({})",
       "invalid args `accessToken` for command `murtavine_chat_project_list`: command "
       "murtavine_chat_project_list missing required key accessToken"},
      {&kList, R"({"accessToken": 5})",
       "invalid args `accessToken` for command `murtavine_chat_project_list`: invalid type: integer `5`, "
       "expected a string"},
      {&kList, R"({"accessToken": null})",
       "invalid args `accessToken` for command `murtavine_chat_project_list`: invalid type: null, expected a "
       "string"},
      {&kList, R"({"AccessToken": "t"})",
       "invalid args `accessToken` for command `murtavine_chat_project_list`: command "
       "murtavine_chat_project_list missing required key accessToken"},
      {&kList, R"(["t"])",
       "invalid args `accessToken` for command `murtavine_chat_project_list`: command "
       "murtavine_chat_project_list missing required key accessToken"},
      // The first missing argument in declaration order.
      {&kRegister, R"({"inviteKey": "K"})",
       "invalid args `email` for command `murtavine_auth_register`: command murtavine_auth_register missing "
       "required key email"},
      {&kRegister, R"({"email": "a@b", "inviteKey": "K", "password": "p", "fullName": 7})",
       "invalid args `fullName` for command `murtavine_auth_register`: invalid type: integer `7`, expected a "
       "string"},
      {&kTree, R"({"accessToken": "t", "path": "", "depth": -1})",
       "invalid args `depth` for command `murtavine_knowledge_tree`: invalid value: integer `-1`, expected u32"},
      {&kTree, R"({"accessToken": "t", "path": "", "depth": 4294967296})",
       "invalid args `depth` for command `murtavine_knowledge_tree`: invalid value: integer `4294967296`, "
       "expected u32"},
      {&kTree, R"({"accessToken": "t", "path": "", "depth": 1.5})",
       "invalid args `depth` for command `murtavine_knowledge_tree`: invalid type: floating point `1.5`, "
       "expected u32"},
      {&kTree, R"({"accessToken": "t", "path": "", "depth": "2"})",
       "invalid args `depth` for command `murtavine_knowledge_tree`: invalid type: string \"2\", expected u32"},
      {&kUpsert, R"({"accessToken": "t", "path": "p", "position": 2.5})",
       "invalid args `position` for command `murtavine_pinned_apps_upsert`: invalid type: floating point "
       "`2.5`, expected i64"},
      {&kUpsert, R"({"accessToken": "t", "path": "p", "position": 9223372036854775808})",
       "invalid args `position` for command `murtavine_pinned_apps_upsert`: invalid value: integer "
       "`9223372036854775808`, expected i64"},
      {&kMixed, R"({"tags": ["a", 1]})",
       "invalid args `tags` for command `mixed`: invalid type: integer `1`, expected a string"},
      {&kMixed, R"({"enabled": "true"})",
       "invalid args `enabled` for command `mixed`: invalid type: string \"true\", expected a boolean"},
      {&kMixed, R"({"login": {"email": "a"}})", "invalid args `login` for command `mixed`: missing field `password`"},
  };
  for (const auto& c : cases) {
    auto decoded = decode_args(*c.spec, json::parse(c.args));
    // ASSERT leaves the test at the first case that is wrongly accepted, since there would be no
    // error to compare.
    ASSERT_FALSE(decoded.ok()) << c.args;
    EXPECT_EQ(decoded.error(), c.message) << c.args;
  }
}

TEST(DecodeArgs, AcceptedValuesAreHandedOnAsGiven) {
  // The null depth counts as absent, and the undeclared keys state, app and extra are ignored
  // instead of refused.
  auto tree = decode_args(kTree, json::parse(R"({"accessToken": "t", "path": "a/b", "depth": null, "state": 1,
                                                 "app": "x", "extra": [1]})"));
  ASSERT_TRUE(tree.ok());
  EXPECT_EQ(tree.value().text("path"), "a/b");
  EXPECT_FALSE(tree.value().opt_u32("depth").has_value());
  // The decoder puts in no default of its own; the fallback of 1 comes from the caller.
  EXPECT_EQ(tree.value().opt_u32("depth").value_or(1), 1u);

  // Both ends of the u32 range must pass. The number is spliced into the JSON text unquoted, so it
  // is parsed as an integer; one more than the upper end is among the refusals above.
  for (auto [text, depth] : {std::pair{"0", 0u}, std::pair{"4294967295", 4294967295u}}) {
    auto d = decode_args(kTree, json::parse(std::string(R"({"accessToken": "t", "path": "", "depth": )") + text + "}"));
    ASSERT_TRUE(d.ok()) << text;
    EXPECT_EQ(d.value().opt_u32("depth"), std::optional<std::uint32_t>(depth));
  }

  // Decoding checks presence and type, not content: an empty accessToken satisfies a required
  // text, and a negative position fits i64.
  auto upsert = decode_args(kUpsert, json::parse(R"({"accessToken": "", "documentId": "", "path": "p",
                                                     "position": -3})"));
  ASSERT_TRUE(upsert.ok());
  const auto& u = upsert.value();
  EXPECT_EQ(u.text("accessToken"), "");
  EXPECT_EQ(u.opt_text("documentId"), std::optional<std::string>(""));  // "" is given, not absent
  EXPECT_EQ(u.opt_i64("position"), std::optional<std::int64_t>(-3));

  // Here the optional keys are left out altogether, which must read the same as the null depth
  // above.
  auto no_position = decode_args(kUpsert, json::parse(R"({"accessToken": "t", "path": "p"})"));
  ASSERT_TRUE(no_position.ok());
  EXPECT_FALSE(no_position.value().opt_i64("position").has_value());
  EXPECT_FALSE(no_position.value().opt_text("documentId").has_value());

  // The login record comes as an array, whose values fill the fields by position, so "p" becomes
  // the password. The empty list and false must arrive as given values, not be taken for absent
  // ones.
  auto mixed = decode_args(kMixed, json::parse(R"({"metadata": {"a": [1, null]}, "tags": [], "enabled": false,
                                                   "login": ["e", "p"]})"));
  ASSERT_TRUE(mixed.ok());
  const auto& m = mixed.value();
  // The null nested inside metadata is kept; only a null in place of the whole argument means
  // absent.
  EXPECT_EQ(m.opt_json_value("metadata"), std::optional(nlohmann::ordered_json::parse(R"({"a": [1, null]})")));
  EXPECT_EQ(m.opt_text_list("tags"), std::optional<std::vector<std::string>>(std::vector<std::string>{}));
  EXPECT_EQ(m.opt_boolean("enabled"), std::optional<bool>(false));
  ASSERT_TRUE(m.opt_record<LoginRequest>("login").has_value());
  EXPECT_EQ(m.opt_record<LoginRequest>("login")->password, "p");

  // Even for an argument that takes any JSON, a top-level null reads as not given, so a handler
  // cannot tell it from a key that was left out.
  auto nulls = decode_args(kMixed, json::parse(R"({"metadata": null, "tags": null, "login": null})"));
  ASSERT_TRUE(nulls.ok());
  EXPECT_FALSE(nulls.value().given("metadata"));
  EXPECT_FALSE(nulls.value().given("login"));
}

}  // namespace
}  // namespace murtavine::app::dispatch
