// Administration records and commands against a recording stand-in service on loopback.
#include <gtest/gtest.h>

#include "murtavine/app/admin/endpoints.hpp"
#include "murtavine/app/dispatch/command_checks.hpp"
#include "murtavine/app/dispatch/dispatcher.hpp"
#include "murtavine/app/dispatch/recording_service.hpp"
#include "murtavine/app/dispatch/testing.hpp"

using namespace murtavine;
using namespace murtavine::app::admin;
using murtavine::app::dispatch::testing::call;
using murtavine::app::dispatch::testing::CommandCase;
using murtavine::app::dispatch::testing::kNoBody;
using murtavine::app::dispatch::testing::RecordingService;
using murtavine::app::dispatch::testing::TestApp;
using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// Leaves out the three optional fields, so that reading it and writing it back shows them turning
// into nulls.
constexpr const char* kUser =
    R"({"id":"u1","email":"a@example.com","role":"member","is_active":true,"joined_at":"2024-01-01","can_manage":false})";
// The expected text is compared byte for byte, so key order counts as well as the values.
constexpr const char* kUserOut =
    R"({"id":"u1","email":"a@example.com","full_name":null,"role":"member","is_active":true,"joined_at":"2024-01-01","last_active_at":null,"invited_by":null,"can_manage":false})";
constexpr const char* kInvite =
    R"({"id":"i1","invite_key":"K","invited_email":"b@example.com","created_by":"u1","created_at":"c","expires_at":"e","status":"revoked"})";
constexpr const char* kInviteOut =
    R"({"id":"i1","invite_key":"K","invited_email":"b@example.com","created_by":"u1","created_at":"c","expires_at":"e","revoked_at":null,"used_at":null,"used_by":null,"status":"revoked"})";
// Only the two booleans are required in a setup record; the other seven fields may be absent.
constexpr const char* kSetup = R"({"configured":false,"has_api_key":false})";
constexpr const char* kSetupOut =
    R"({"configured":false,"provider":null,"sender_name":null,"from_address":null,"status":null,"last_validated_at":null,"last_validation_error":null,"has_api_key":false,"updated_at":null})";

// The reader's text for one JSON input, or "ok" and the record written back.
template <class T>
std::string read_text(const std::string& input) {
  // The input must be valid JSON, since json::parse throws on anything else. What is tested is the
  // step after it, where a well-formed value may still not fit the record.
  auto r = read_value<T>(json::parse(input));
  if (!r) return r.error().message;
  // Writing the record back lets one string comparison cover each field, the nulls and the key
  // order.
  return "ok " + write_value(r.value()).dump();
}

struct DecodeCase {
  std::string input;
  std::string expected;
};

}  // namespace

TEST(AdminRecords, AdminUserReading) {
  // The rows cover objects, positional arrays and values that are neither. Unknown keys such as
  // "extra" are skipped, and null is accepted for full_name but not for id. Among missing fields
  // the first declared one is named: with id, joined_at and can_manage all absent, the message
  // says `id`. An array needs exactly 9 elements, and 3 and 10 get different messages.
  const std::vector<DecodeCase> cases = {
      {kUser, std::string("ok ") + kUserOut},
      {R"({"id":"u1","email":"a@example.com","full_name":null,"role":"x","is_active":false,"joined_at":"j","can_manage":true,"extra":{"a":[1]}})",
       R"(ok {"id":"u1","email":"a@example.com","full_name":null,"role":"x","is_active":false,"joined_at":"j","last_active_at":null,"invited_by":null,"can_manage":true})"},
      {R"({"id":null,"email":"a","role":"m","is_active":true,"joined_at":"j","can_manage":true})",
       "invalid type: null, expected a string"},
      {R"({"id":"u","email":"a","role":"m","is_active":"true","joined_at":"j","can_manage":true})",
       R"(invalid type: string "true", expected a boolean)"},
      {R"({"id":"u","email":"a","role":"m","is_active":true,"joined_at":"j"})", "missing field `can_manage`"},
      {R"({"email":"a","role":"m","is_active":true})", "missing field `id`"},
      // Keys are visited in byte order: a wrong type wins over an earlier missing field.
      {R"({"role":5})", "invalid type: integer `5`, expected a string"},
      {R"({"full_name":1.5,"id":"u"})", "invalid type: floating point `1.5`, expected a string"},
      {R"(["u","a",null,"m",true,"j",null,null,false])",
       R"(ok {"id":"u","email":"a","full_name":null,"role":"m","is_active":true,"joined_at":"j","last_active_at":null,"invited_by":null,"can_manage":false})"},
      {R"(["u","a",null])", "invalid length 3, expected struct AdminUser with 9 elements"},
      {R"(["u","a",null,"m",true,"j",null,null,false,1])", "invalid length 10, expected fewer elements in array"},
      {"null", "invalid type: null, expected struct AdminUser"},
      {"true", "invalid type: boolean `true`, expected struct AdminUser"},
      {R"("u1")", R"(invalid type: string "u1", expected struct AdminUser)"},
  };
  // The input is printed on failure because the rows have no names; EXPECT lets the remaining rows
  // run.
  for (const auto& c : cases) EXPECT_EQ(read_text<AdminUser>(c.input), c.expected) << c.input;
}

TEST(AdminRecords, InviteAndEmailSetupReading) {
  EXPECT_EQ(read_text<AdminInvite>(kInvite), std::string("ok ") + kInviteOut);
  EXPECT_EQ(read_text<AdminInvite>(R"({"id":"i"})"), "missing field `invite_key`");
  // An empty array counts as a record with no elements, so the error is about length and not about
  // type.
  EXPECT_EQ(read_text<AdminInvite>("[]"), "invalid length 0, expected struct AdminInvite with 10 elements");
  EXPECT_EQ(read_text<AdminInvite>("5"), "invalid type: integer `5`, expected struct AdminInvite");
  EXPECT_EQ(read_text<WorkspaceEmailSetup>(kSetup), std::string("ok ") + kSetupOut);
  EXPECT_EQ(read_text<WorkspaceEmailSetup>(R"({"configured":true})"), "missing field `has_api_key`");
  // Both elements fit their fields, true for configured and null for provider, so reading gets as
  // far as the missing third and reports length 2.
  EXPECT_EQ(read_text<WorkspaceEmailSetup>(R"([true,null])"),
            "invalid length 2, expected struct WorkspaceEmailSetup with 9 elements");
  // Here the first element already has the wrong type, and that is reported before the array is
  // found to be too short.
  EXPECT_EQ(read_text<WorkspaceEmailSetup>("[1]"), "invalid type: integer `1`, expected a boolean");
  EXPECT_EQ(read_text<std::vector<AdminUser>>("{}"), "invalid type: map, expected a sequence");
  EXPECT_EQ(read_text<std::vector<AdminUser>>("[]"), "ok []");
  // One bad element fails the whole list: the valid first user is not returned, and the message
  // does not say which element was at fault.
  EXPECT_EQ(read_text<std::vector<AdminUser>>(std::string("[") + kUser + ",{}]"), "missing field `id`");
}

TEST(AdminRecords, EmailSetupBodyKeysInByteOrder) {
  // The empty key and the padded name show that the writer neither drops empty strings nor trims.
  const WorkspaceEmailSetupRequest body{"", "from@x", "resend", " Name "};
  EXPECT_EQ(write_value(body).dump(),
            R"({"api_key":"","from_address":"from@x","provider":"resend","sender_name":" Name "})");
}

// Checks the rows through the dispatcher's own lookup, so it also fails if the module's rows are
// not part of the full table.
TEST(AdminCommands, TableNamesElevenSyncCommandsWithTheirArguments) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
      {"murtavine_admin_user_list", {"accessToken"}},
      {"murtavine_admin_user_update_role", {"accessToken", "userId", "role"}},
      {"murtavine_admin_user_deactivate", {"accessToken", "userId"}},
      {"murtavine_admin_user_delete", {"accessToken", "userId"}},
      {"murtavine_admin_user_send_password_reset", {"accessToken", "userId"}},
      {"murtavine_admin_invite_list", {"accessToken"}},
      {"murtavine_admin_invite_create", {"accessToken", "email"}},
      {"murtavine_admin_invite_revoke", {"accessToken", "inviteId"}},
      {"murtavine_admin_email_setup_get", {"accessToken"}},
      {"murtavine_admin_email_setup_save", {"accessToken", "provider", "senderName", "fromAddress", "apiKey"}},
      {"murtavine_admin_email_setup_verify", {"accessToken"}},
  };
  for (const auto& [name, keys] : expected) {
    const auto* spec = app::dispatch::find_command(name);
    // ASSERT ends the test here because the lines below dereference spec.
    ASSERT_NE(spec, nullptr) << name;
    EXPECT_EQ(spec->runs, app::dispatch::Runs::sync) << name;
    std::vector<std::string> got;
    for (const auto& a : spec->args) {
      got.emplace_back(a.key);
      EXPECT_EQ(a.type, app::dispatch::ArgType::text) << name << " " << a.key;
      EXPECT_FALSE(a.optional) << name << " " << a.key;
    }
    // Comparing vectors makes the order of the arguments part of the check, along with their
    // number.
    EXPECT_EQ(got, keys) << name;
  }
}

namespace {

// The same token goes into each case through the helper below.
const json kToken = "tok-1";

std::vector<CommandCase> command_cases() {
  // Adds the access token to a case's own arguments. For a({}) the value starts as null, and
  // indexing it with a key turns it into an object.
  auto a = [](json extra) {
    extra["accessToken"] = kToken;
    return extra;
  };
  // Each row gives the command and its arguments, the status and body the service replies with,
  // the expected method, target and request body, whether the command succeeds, and its expected
  // answer. Among the edge cases, an empty 200 fails for a list but not for a deletion. For the
  // 403, the nested error message is used rather than detail "x"; the 404 has only a detail, so
  // that becomes the message.
  return {
      {"murtavine_admin_user_list", a({}), 200, std::string("[") + kUser + "]", "GET", "/v1/admin/users", kNoBody, true,
       std::string("[") + kUserOut + "]"},
      {"murtavine_admin_user_list", a({}), 200, "", "GET", "/v1/admin/users", kNoBody, false,
       R"({"code":"backend_error","message":"Murtavine returned invalid integration JSON: invalid type: null, expected a sequence","status":null})"},
      {"murtavine_admin_user_update_role", a({{"userId", "a/b?c"}, {"role", " admin "}}), 200, kUser, "PATCH",
       "/v1/admin/users/a%2Fb%3Fc/role", R"({"role":" admin "})", true, kUserOut},
      {"murtavine_admin_user_deactivate", a({{"userId", "u-1"}}), 200, kUser, "POST", "/v1/admin/users/u-1/deactivate",
       kNoBody, true, kUserOut},
      {"murtavine_admin_user_delete", a({{"userId", "u 1"}}), 204, "", "DELETE", "/v1/admin/users/u%201", kNoBody, true,
       "null"},
      {"murtavine_admin_user_delete", a({{"userId", "u1"}}), 200, R"({"ok":true})", "DELETE", "/v1/admin/users/u1",
       kNoBody, true, "null"},
      {"murtavine_admin_user_delete", a({{"userId", "u1"}}), 200, "OK", "DELETE", "/v1/admin/users/u1", kNoBody, false,
       R"({"code":"backend_error","message":"Murtavine returned invalid JSON","status":null})"},
      {"murtavine_admin_user_send_password_reset", a({{"userId", "u1"}}), 202, "", "POST",
       "/v1/admin/users/u1/password-reset", kNoBody, true, "null"},
      {"murtavine_admin_invite_list", a({}), 200, "[]", "GET", "/v1/admin/invites", kNoBody, true, "[]"},
      {"murtavine_admin_invite_create", a({{"email", " B@Example.com"}}), 201, kInvite, "POST", "/v1/admin/invites",
       R"({"email":" B@Example.com"})", true, kInviteOut},
      {"murtavine_admin_invite_revoke", a({{"inviteId", "i1"}}), 200, kInvite, "POST", "/v1/admin/invites/i1/revoke",
       kNoBody, true, kInviteOut},
      {"murtavine_admin_email_setup_get", a({}), 200, kSetup, "GET", "/v1/admin/email-setup", kNoBody, true, kSetupOut},
      {"murtavine_admin_email_setup_save",
       a({{"provider", "resend"}, {"senderName", "  Team "}, {"fromAddress", "no-reply@x"}, {"apiKey", ""}}), 200,
       kSetup, "PUT", "/v1/admin/email-setup",
       R"({"api_key":"","from_address":"no-reply@x","provider":"resend","sender_name":"  Team "})", true, kSetupOut},
      {"murtavine_admin_email_setup_verify", a({}), 200, kSetup, "POST", "/v1/admin/email-setup/verify", kNoBody, true,
       kSetupOut},
      {"murtavine_admin_user_deactivate", a({{"userId", "u1"}}), 403,
       R"({"detail":"x","error":{"code":"forbidden","message":"Not allowed"}})", "POST",
       "/v1/admin/users/u1/deactivate", kNoBody, false,
       R"({"code":"unauthorized","message":"Not allowed","status":403})"},
      {"murtavine_admin_invite_revoke", a({{"inviteId", "gone"}}), 404, R"({"detail":"Invite not found"})", "POST",
       "/v1/admin/invites/gone/revoke", kNoBody, false,
       R"({"code":"not_found","message":"Invite not found","status":404})"},
  };
}

}  // namespace

TEST(AdminCommands, EachCommandSendsItsRequestAndAnswersItsRecord) {
  // The service is built first because the app needs its port. Locals are destroyed in reverse
  // order, so the app goes away while the service is still listening.
  RecordingService service;
  TestApp app(service.base_url());
  app::dispatch::testing::expect_requests_and_answers(service, app, command_cases());
}

TEST(AdminCommands, RefusalsSendNothing) {
  RecordingService service;
  TestApp app(service.base_url());
  // The third element is the exact refusal text; an empty one means that only the kind of answer
  // is checked. The rows omit role, pass a number as the token, and omit apiKey.
  const std::vector<std::tuple<std::string, json, std::string>> cases = {
      {"murtavine_admin_user_update_role",
       {{"accessToken", "t"}, {"userId", "u"}},
       "invalid args `role` for command `murtavine_admin_user_update_role`: command "
       "murtavine_admin_user_update_role missing required key role"},
      {"murtavine_admin_user_list", {{"accessToken", 5}}, ""},
      {"murtavine_admin_email_setup_save",
       {{"accessToken", "t"}, {"provider", "p"}, {"senderName", "s"}, {"fromAddress", "f"}},
       ""},
  };
  for (const auto& [name, args, text] : cases) {
    auto outcome = call(app.app, name, args).wait();
    // Guards the dereferences below, since wait() may come back without an outcome.
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->ok);
    // Refused arguments answer with a plain string, unlike failures inside a handler, which answer
    // with an object holding a code.
    ASSERT_TRUE(outcome->value.is_string()) << outcome->value.dump();
    if (!text.empty()) {
      EXPECT_EQ(outcome->value.get<std::string>(), text);
    }
  }
  // Identifiers that cannot name one path segment.
  for (const char* id : {"", ".", ".."}) {
    // These arguments decode well, so the refusal comes later, from the id check while the path is
    // built. That is why the answer has a code.
    auto outcome = call(app.app, "murtavine_admin_user_delete", {{"accessToken", "t"}, {"userId", id}}).wait();
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->ok);
    EXPECT_EQ(outcome->value["code"], "invalid_path") << id;
  }
  // Covers both loops above: neither a decoding refusal nor a path refusal reached the service.
  EXPECT_TRUE(service.requests().empty());
}

TEST(AdminCommands, PoisonedServiceStateAnswersAtOnce) {
  RecordingService service;
  TestApp app(service.base_url());
  // Must come before the commands run, as it is the lock on this state that they are expected to
  // fail on.
  app::dispatch::testing::poison_service_state(*app.state);
  // The two commands stand for the two ways of taking the lock: the list goes through
  // with_service, the save calls lock_service itself. They share one argument object that holds
  // all the save needs; the list only declares accessToken.
  app::dispatch::testing::expect_state_unavailable(
      app, {"murtavine_admin_user_list", "murtavine_admin_email_setup_save"},
      {{"accessToken", "t"}, {"provider", "p"}, {"senderName", "s"}, {"fromAddress", "f"}, {"apiKey", "k"}});
  // An unavailable state has to stop the command before the request, not merely change its answer.
  EXPECT_TRUE(service.requests().empty());
}

TEST(AdminCommands, ApiKeyNeverReachesALogOrAnError) {
  RecordingService service;
  TestApp app(service.base_url());
  // A distinctive text, so that finding it in the output can only mean this argument got there.
  const std::string key = "re_SECRET_api_key_123";
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  // The failing reply comes first, because error handling is where request details could end up in
  // a message. The second reply covers the successful path.
  service.answer(500, "internal failure");
  auto failed =
      call(app.app, "murtavine_admin_email_setup_save",
           {{"accessToken", "t"}, {"provider", "resend"}, {"senderName", "s"}, {"fromAddress", "f"}, {"apiKey", key}})
          .wait();
  service.answer(200, kSetup);
  auto saved =
      call(app.app, "murtavine_admin_email_setup_save",
           {{"accessToken", "t"}, {"provider", "resend"}, {"senderName", "s"}, {"fromAddress", "f"}, {"apiKey", key}})
          .wait();
  // Both streams are taken back before the first ASSERT; an early return with a capture still open
  // would swallow the output of later tests.
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(failed && saved);
  // The whole answer is compared, so there is no room for the key in it. The plain-text body of
  // the 500 becomes the message.
  EXPECT_EQ(failed->value.dump(), R"({"code":"backend_error","message":"internal failure","status":500})");
  EXPECT_EQ(saved->value.dump(), kSetupOut);
  // npos means the key was not found in anything printed during the two calls.
  EXPECT_EQ(err.find(key), std::string::npos);
  EXPECT_EQ(out.find(key), std::string::npos);
  // The key went to the service in the body only.
  for (const auto& r : service.requests()) {
    // Holds for both requests, the one answered with 500 and the one answered with 200.
    EXPECT_NE(r.body.find(key), std::string::npos);
    // The target is the raw path and query, so this rules out the key being sent as part of the
    // URL.
    EXPECT_EQ(r.target.find(key), std::string::npos);
  }
}

TEST(AdminCommands, TransportFailuresAreWordedByTheRequestCore) {
  // A port nothing listens on.
  TestApp app("http://127.0.0.1:9/v1", 2000);
  // The arguments are valid, so the command gets as far as connecting and fails there.
  auto outcome = call(app.app, "murtavine_admin_invite_list", {{"accessToken", "t"}}).wait();
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(outcome->ok);
  EXPECT_EQ(outcome->value["code"], "backend_error");
  // No HTTP answer arrived, so there is no status to report; compare the 500 case, where status is
  // a number.
  EXPECT_EQ(outcome->value["status"], nullptr);
  // rfind with position 0 can only match at the start, so 0 means the message begins with this
  // prefix. The rest is left open because it depends on the transport error.
  EXPECT_EQ(outcome->value["message"].get<std::string>().rfind("Murtavine request failed: ", 0), 0U)
      << outcome->value.dump();
}
