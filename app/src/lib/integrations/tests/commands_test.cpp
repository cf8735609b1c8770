// Every integration command against a recording stand-in service: the raw request it sends
// and the answer the page gets.
#include <gtest/gtest.h>

#include "murtavine/app/dispatch/command_checks.hpp"
#include "murtavine/app/dispatch/dispatcher.hpp"
#include "murtavine/app/dispatch/raw_capture_server.hpp"
#include "murtavine/app/dispatch/recording_service.hpp"
#include "murtavine/app/dispatch/testing.hpp"

using namespace murtavine;
using murtavine::app::dispatch::testing::call;
using murtavine::app::dispatch::testing::kNoBody;
using murtavine::app::dispatch::testing::RecordingService;
using murtavine::app::dispatch::testing::TestApp;
using nlohmann::json;

namespace {

// A reply with the required keys and one extra, "secret_echo". It is missing from kConnOut, which
// proves that unknown keys are dropped before the answer reaches the page.
constexpr const char* kConn =
    R"({"id":"c1","label":"L","transport":"stdio","enabled":true,"has_headers":false,"has_env":false,"auth_required":false,"created_at":"t0","updated_at":"t1","secret_echo":"x"})";
// What the page gets for kConn: the full key list of the McpConnection record, with the fields the
// reply left out shown as null. A field added to that record must be added here too.
constexpr const char* kConnOut =
    R"({"id":"c1","app_key":null,"label":"L","transport":"stdio","url":null,"command":null,"args":null,"cwd":null,"bearer_token_env_var":null,"header_env":null,"env_passthrough":null,"enabled":true,"has_headers":false,"has_env":false,"header_keys":null,"env_keys":null,"auth_required":false,"last_error":null,"created_at":"t0","updated_at":"t1"})";
// Leaves out "connection", which kAppOut then shows as null.
constexpr const char* kApp = R"({"app_key":"github","label":"GitHub","transport":"t","url":"u"})";
constexpr const char* kAppOut = R"({"app_key":"github","label":"GitHub","transport":"t","url":"u","connection":null})";
// Gives only two keys, so that kNotionOut shows the other seven filled in as null.
constexpr const char* kNotion = R"({"configured":true,"label":"n"})";
constexpr const char* kNotionOut =
    R"({"configured":true,"id":null,"credential_scope":null,"label":"n","status":null,"last_validated_at":null,"last_validation_error":null,"created_at":null,"updated_at":null})";
// The smallest Slack reply that is accepted.
constexpr const char* kSlack = R"({"configured":true})";
constexpr const char* kSlackOut =
    R"({"configured":true,"id":null,"label":null,"status":null,"team_id":null,"team_name":null,"bot_user_id":null,"last_validated_at":null,"last_validation_error":null,"created_at":null,"updated_at":null})";
// Serves both Google and Microsoft, whose records share their fields. It leaves out the three
// optional ones, which come back as null in kAccountOut.
constexpr const char* kAccount = R"({"connected":false,"provider":"p","scopes":["a"],"has_refresh_token":true})";
constexpr const char* kAccountOut =
    R"({"connected":false,"provider":"p","email":null,"scopes":["a"],"has_refresh_token":true,"connected_at":null,"updated_at":null})";

// Builds the error expected when a reply does not fit its record, an empty one included. The
// status is null although the service answered with 200 or 201, because the failure lies in the
// decoding. Text that is not JSON at all gives the shorter "Murtavine returned invalid JSON"
// instead.
std::string invalid(const std::string& reader_text) {
  return json({{"code", "backend_error"},
               {"message", "Murtavine returned invalid integration JSON: " + reader_text},
               {"status", nullptr}})
      .dump();
}

// Each row holds the command, its arguments, the status and body the service replies with, then
// the method, path and body it should have received, and last whether the command succeeds and the
// exact answer. kNoBody stands for a request without a body, which differs from the "{}" of an
// empty update.
std::vector<app::dispatch::testing::CommandCase> cases() {
  // Adds the access token that each command needs. For a({}) the json starts out as null, and the
  // assignment through operator[] turns it into an object.
  auto a = [](json extra) {
    extra["accessToken"] = "tok";
    return extra;
  };
  // Joins the single replies into one, so the combined status is held to the same field rules as
  // the separate endpoints.
  const std::string settings = std::string(R"({"google":)") + kAccount + R"(,"microsoft":)" + kAccount +
                               R"(,"notion":)" + kNotion + R"(,"slack":)" + kSlack + "}";
  // Must list the providers in the same order as the IntegrationSettingsStatus table.
  const std::string settings_out = std::string(R"({"google":)") + kAccountOut + R"(,"microsoft":)" + kAccountOut +
                                   R"(,"notion":)" + kNotionOut + R"(,"slack":)" + kSlackOut + "}";
  // Several rows pin down edge cases. Blanks around labels and tokens and empty labels are sent
  // unchanged. A disconnect accepts an empty 204 or any JSON, but not the text "OK". Ids are
  // encoded into one segment, so "a/b?c" arrives as "a%2Fb%3Fc" and "c 1" as "c%201". An update
  // drops a null url. Error replies keep their HTTP status, and the message comes from either
  // "error.message" or "detail".
  return {
      {"murtavine_integration_settings_status", a({}), 200, settings, "GET", "/v1/integrations/status", kNoBody, true,
       settings_out},
      {"murtavine_integration_settings_status", a({}), 200,
       std::string(R"({"google":)") + kAccount + R"(,"microsoft":)" + kAccount + R"(,"notion":{},"slack":)" + kSlack +
           "}",
       "GET", "/v1/integrations/status", kNoBody, false, invalid("missing field `configured`")},
      {"murtavine_google_integration_status", a({}), 200, kAccount, "GET", "/v1/integrations/google", kNoBody, true,
       kAccountOut},
      {"murtavine_google_integration_status", a({}), 200, "", "GET", "/v1/integrations/google", kNoBody, false,
       invalid("invalid type: null, expected struct GoogleIntegrationStatus")},
      {"murtavine_google_integration_disconnect", a({}), 204, "", "DELETE", "/v1/integrations/google", kNoBody, true,
       "null"},
      {"murtavine_microsoft_integration_status", a({}), 200, kAccount, "GET", "/v1/integrations/microsoft", kNoBody,
       true, kAccountOut},
      {"murtavine_microsoft_integration_disconnect", a({}), 200, R"({"ok":true})", "DELETE",
       "/v1/integrations/microsoft", kNoBody, true, "null"},
      {"murtavine_notion_connection_status", a({}), 200, kNotion, "GET", "/v1/integrations/notion/status", kNoBody,
       true, kNotionOut},
      {"murtavine_notion_personal_connection_status", a({}), 200, kNotion, "GET",
       "/v1/integrations/notion/personal/status", kNoBody, true, kNotionOut},
      {"murtavine_notion_configure_token", a({{"label", " L "}, {"notionToken", " secret_1 "}}), 200, kNotion, "POST",
       "/v1/integrations/notion/internal-token", R"({"label":" L ","notion_token":" secret_1 "})", true, kNotionOut},
      {"murtavine_notion_configure_personal_token", a({{"label", ""}, {"notionToken", "s"}}), 200, kNotion, "POST",
       "/v1/integrations/notion/personal-token", R"({"label":"","notion_token":"s"})", true, kNotionOut},
      {"murtavine_notion_disconnect", a({}), 204, "", "DELETE", "/v1/integrations/notion", kNoBody, true, "null"},
      {"murtavine_notion_personal_disconnect", a({}), 200, "OK", "DELETE", "/v1/integrations/notion/personal", kNoBody,
       false, R"({"code":"backend_error","message":"Murtavine returned invalid JSON","status":null})"},
      {"murtavine_slack_connection_status", a({}), 200, kSlack, "GET", "/v1/integrations/slack/status", kNoBody, true,
       kSlackOut},
      {"murtavine_slack_configure_bot_token", a({{"label", ""}, {"botToken", "xoxb-1"}}), 200, kSlack, "POST",
       "/v1/integrations/slack/bot-token", R"({"label":"","bot_token":"xoxb-1"})", true, kSlackOut},
      {"murtavine_slack_configure_bot_token", a({{"label", "l"}, {"botToken", "x"}}), 401,
       R"({"error":{"code":"expired","message":"Token expired"}})", "POST", "/v1/integrations/slack/bot-token",
       R"({"label":"l","bot_token":"x"})", false, R"({"code":"unauthorized","message":"Token expired","status":401})"},
      {"murtavine_mcp_connection_list", a({}), 200, std::string("[") + kConn + "]", "GET", "/v1/integrations/mcp",
       kNoBody, true, std::string("[") + kConnOut + "]"},
      {"murtavine_mcp_connection_list", a({}), 200, "{}", "GET", "/v1/integrations/mcp", kNoBody, false,
       invalid("invalid type: map, expected a sequence")},
      {"murtavine_mcp_connection_create",
       a({{"payload", {{"label", "L"}, {"transport", "stdio"}, {"enabled", true}, {"id", "ignored"}}}}), 201, kConn,
       "POST", "/v1/integrations/mcp",
       R"({"label":"L","transport":"stdio","url":null,"command":null,"args":null,"cwd":null,"bearer_token_env_var":null,"headers":null,"header_env":null,"env":null,"env_passthrough":null,"enabled":true})",
       true, kConnOut},
      {"murtavine_mcp_connection_create", a({{"payload", {{"label", "L"}, {"transport", "t"}, {"enabled", false}}}}),
       201, "", "POST", "/v1/integrations/mcp",
       R"({"label":"L","transport":"t","url":null,"command":null,"args":null,"cwd":null,"bearer_token_env_var":null,"headers":null,"header_env":null,"env":null,"env_passthrough":null,"enabled":false})",
       false, invalid("invalid type: null, expected struct McpConnection")},
      {"murtavine_mcp_connection_update", a({{"connectionId", "a/b?c"}, {"payload", {{"enabled", false}}}}), 200, kConn,
       "PATCH", "/v1/integrations/mcp/a%2Fb%3Fc", R"({"enabled":false})", true, kConnOut},
      {"murtavine_mcp_connection_update", a({{"connectionId", "c-1"}, {"payload", json::object()}}), 200, kConn,
       "PATCH", "/v1/integrations/mcp/c-1", "{}", true, kConnOut},
      {"murtavine_mcp_connection_update",
       a({{"connectionId", "c-1"}, {"payload", {{"url", nullptr}, {"enabled", true}}}}), 200, kConn, "PATCH",
       "/v1/integrations/mcp/c-1", R"({"enabled":true})", true, kConnOut},
      {"murtavine_mcp_connection_delete", a({{"connectionId", "c 1"}}), 204, "", "DELETE", "/v1/integrations/mcp/c%201",
       kNoBody, true, "null"},
      {"murtavine_mcp_connection_delete", a({{"connectionId", "gone"}}), 404, R"({"detail":"No such connection"})",
       "DELETE", "/v1/integrations/mcp/gone", kNoBody, false,
       R"({"code":"not_found","message":"No such connection","status":404})"},
      {"murtavine_managed_mcp_app_list", a({}), 200, std::string("[") + kApp + "]", "GET", "/v1/integrations/mcp/apps",
       kNoBody, true, std::string("[") + kAppOut + "]"},
      {"murtavine_managed_mcp_app_connect", a({{"appKey", "notion"}}), 200, kApp, "POST",
       "/v1/integrations/mcp/apps/notion", kNoBody, true, kAppOut},
      {"murtavine_managed_mcp_app_disconnect", a({{"appKey", "li near"}}), 204, "", "DELETE",
       "/v1/integrations/mcp/apps/li%20near", kNoBody, true, "null"},
      {"murtavine_managed_github_mcp_token", a({{"token", " ghp_1 "}}), 200, kApp, "POST",
       "/v1/integrations/mcp/apps/github/token", R"({"token":" ghp_1 "})", true, kAppOut},
  };
}

}  // namespace

// Checks the registered commands against the list below: name, thread mode and argument keys.
// Lookups go from this list to the command table, so a new command is covered only once it has a
// row here.
TEST(IntegrationCommands, TableNamesTheTwentyFourCommands) {
  // What is expected of one command; keys are in declared order, since the vectors are compared
  // element by element.
  struct Row {
    std::string name;
    app::dispatch::Runs runs;
    std::vector<std::string> keys;
  };
  // Short name for the common case. Only the MCP and Microsoft desktop connects are async, as they
  // wait for the browser to come back. The Google one is sync because connect_google_desktop
  // returns after the launch.
  const auto sync = app::dispatch::Runs::sync;
  // Keys are spelled as the page sends them, in camel case, unlike the snake case of the request
  // bodies.
  const std::vector<Row> rows = {
      {"murtavine_integration_settings_status", sync, {"accessToken"}},
      {"murtavine_google_integration_status", sync, {"accessToken"}},
      {"murtavine_google_integration_disconnect", sync, {"accessToken"}},
      {"murtavine_google_integration_desktop_connect", sync, {"accessToken"}},
      {"murtavine_microsoft_integration_status", sync, {"accessToken"}},
      {"murtavine_microsoft_integration_disconnect", sync, {"accessToken"}},
      // Waits for the browser off the main thread (see the command).
      {"murtavine_microsoft_integration_desktop_connect", app::dispatch::Runs::async, {"accessToken"}},
      {"murtavine_notion_connection_status", sync, {"accessToken"}},
      {"murtavine_notion_personal_connection_status", sync, {"accessToken"}},
      {"murtavine_notion_configure_token", sync, {"accessToken", "label", "notionToken"}},
      {"murtavine_notion_configure_personal_token", sync, {"accessToken", "label", "notionToken"}},
      {"murtavine_notion_disconnect", sync, {"accessToken"}},
      {"murtavine_notion_personal_disconnect", sync, {"accessToken"}},
      {"murtavine_slack_connection_status", sync, {"accessToken"}},
      {"murtavine_slack_configure_bot_token", sync, {"accessToken", "label", "botToken"}},
      {"murtavine_mcp_connection_list", sync, {"accessToken"}},
      {"murtavine_mcp_connection_create", sync, {"accessToken", "payload"}},
      {"murtavine_mcp_connection_update", sync, {"accessToken", "connectionId", "payload"}},
      {"murtavine_mcp_connection_delete", sync, {"accessToken", "connectionId"}},
      {"murtavine_mcp_desktop_connect", app::dispatch::Runs::async, {"accessToken", "connectionId"}},
      {"murtavine_managed_mcp_app_list", sync, {"accessToken"}},
      {"murtavine_managed_mcp_app_connect", sync, {"accessToken", "appKey"}},
      {"murtavine_managed_mcp_app_disconnect", sync, {"accessToken", "appKey"}},
      {"murtavine_managed_github_mcp_token", sync, {"accessToken", "token"}},
  };
  // The row's name is attached to each check, because otherwise a failure inside the loop would
  // not tell which command it concerns.
  for (const auto& row : rows) {
    const auto* spec = app::dispatch::find_command(row.name);
    // Must be an ASSERT: the pointer is dereferenced on the next line, and an EXPECT would go on
    // with null.
    ASSERT_NE(spec, nullptr) << row.name;
    EXPECT_EQ(spec->runs, row.runs) << row.name;
    // Collects the declared keys in order while the loop checks each argument's other properties.
    std::vector<std::string> keys;
    for (const auto& a : spec->args) {
      keys.emplace_back(a.key);
      // None of these commands has an optional argument, so leaving one out is refused before any
      // request; RefusalsSendNothing relies on this.
      EXPECT_FALSE(a.optional) << row.name;
      // "payload" is the one argument read as a record; ids, labels and tokens are text, which is
      // why a number for appKey is refused.
      EXPECT_EQ(a.type, a.key == "payload" ? app::dispatch::ArgType::record : app::dispatch::ArgType::text) << row.name;
    }
    // Catches a missing, extra or reordered argument in one comparison.
    EXPECT_EQ(keys, row.keys) << row.name;
  }
}

// Runs the rows of cases() through the real dispatcher. The three desktop connect commands have no
// row there, because they hand over to a browser.
TEST(IntegrationCommands, EachCommandSendsItsRequestAndAnswersItsRecord) {
  RecordingService service;
  // Declared after the service, so it is destroyed first and does not outlive the server it talks
  // to.
  TestApp app(service.base_url());
  app::dispatch::testing::expect_requests_and_answers(service, app, cases());
}

// Read from the raw bytes: an HTTP library would trim the blank after "Bearer".
TEST(IntegrationCommands, EmptyTokenIsSentAsIs) {
  // The canned 401 is enough here, as the test is about the request; its "detail" text should come
  // back as the message.
  app::dispatch::testing::RawCaptureServer service(R"({"detail":"Not authenticated"})", "401 Unauthorized");
  TestApp app(service.base_url());
  // The empty token must pass argument checking: a missing accessToken is refused, an empty one is
  // not.
  auto outcome = call(app.app, "murtavine_mcp_connection_list", {{"accessToken", ""}}).wait();
  ASSERT_TRUE(outcome);
  // The code "unauthorized" goes with status 401, and the message is taken from the reply's
  // "detail".
  EXPECT_EQ(outcome->value.dump(), R"({"code":"unauthorized","message":"Not authenticated","status":401})");
  const auto requests = service.requests();
  // Stops the test if the count is wrong, since requests[0] is read next.
  ASSERT_EQ(requests.size(), 1U);
  // With position 0, rfind can match only at the very start, so the result 0 means that the
  // request begins with this line.
  EXPECT_EQ(requests[0].rfind("GET /v1/integrations/mcp HTTP/1.1\r\n", 0), 0U) << requests[0];
  // The line breaks on both sides make this a match of the whole header line, including the blank
  // that follows "Bearer" when the token is empty.
  EXPECT_NE(requests[0].find("\r\nAuthorization: Bearer \r\n"), std::string::npos) << requests[0];
}

// Covers two kinds of refusal that end before the network: arguments that cannot be read, and ids
// that cannot form a path segment.
TEST(IntegrationCommands, RefusalsSendNothing) {
  RecordingService service;
  TestApp app(service.base_url());
  // In order: a payload without "transport", a null payload, a missing notionToken, and a number
  // where appKey must be text.
  const std::vector<std::pair<std::string, json>> refused = {
      {"murtavine_mcp_connection_create", {{"accessToken", "t"}, {"payload", {{"label", "L"}, {"enabled", true}}}}},
      {"murtavine_mcp_connection_update", {{"accessToken", "t"}, {"connectionId", "c"}, {"payload", nullptr}}},
      {"murtavine_notion_configure_token", {{"accessToken", "t"}, {"label", "l"}}},
      {"murtavine_managed_mcp_app_connect", {{"accessToken", "t"}, {"appKey", 3}}},
  };
  for (const auto& [name, args] : refused) {
    auto outcome = call(app.app, name, args).wait();
    // Ends the test if no outcome arrived, because the lines below dereference it.
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->ok);
    // An argument refusal reaches the page as a plain string, whereas errors from the endpoint
    // calls are objects with code, message and status.
    EXPECT_TRUE(outcome->value.is_string()) << name << " " << outcome->value.dump();
  }
  // Repeats the first refused call to check its text: the message has to name the missing field.
  auto create = call(app.app, "murtavine_mcp_connection_create",
                     {{"accessToken", "t"}, {"payload", {{"label", "L"}, {"enabled", true}}}})
                    .wait();
  EXPECT_NE(create->value.get<std::string>().find("missing field `transport`"), std::string::npos);
  // These ids are valid text, so they pass the argument check and fail in path_id. As a segment
  // they would change which resource is addressed: an empty id would leave "/integrations/mcp/",
  // and ".." would stand for the parent path.
  for (const char* id : {"", ".", ".."}) {
    auto outcome =
        call(app.app, "murtavine_mcp_connection_delete", {{"accessToken", "t"}, {"connectionId", id}}).wait();
    ASSERT_TRUE(outcome);
    // Here the value is an object with a code, which shows that the refusal came from the path
    // check and not from reading the arguments.
    EXPECT_EQ(outcome->value["code"], "invalid_path") << id;
  }
  // Checked once at the end: the service was shared by all calls above, so a single request from
  // any of them would show up here.
  EXPECT_TRUE(service.requests().empty());
}

// Commands must report unusable service state as an error and not go on with it. The sample has
// one plain request and the three desktop connects, two of which run async.
TEST(IntegrationCommands, PoisonedServiceStateRefusesEveryServiceCommand) {
  RecordingService service;
  TestApp app(service.base_url());
  // Has to come after the app is built, as it acts on that app's state, and before the first
  // command.
  app::dispatch::testing::poison_service_state(*app.state);
  // One argument set serves all four commands, although only murtavine_mcp_desktop_connect
  // declares connectionId.
  app::dispatch::testing::expect_state_unavailable(
      app,
      {"murtavine_slack_connection_status", "murtavine_mcp_desktop_connect",
       "murtavine_microsoft_integration_desktop_connect", "murtavine_google_integration_desktop_connect"},
      {{"accessToken", "t"}, {"connectionId", "c"}});
  // Shows that the state is checked before any request, including the start request with which a
  // desktop sign-in begins.
  EXPECT_TRUE(service.requests().empty());
}
