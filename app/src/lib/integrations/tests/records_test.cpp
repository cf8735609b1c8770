// Reading and writing the integration records: the reader's exact texts, case by case.
#include <gtest/gtest.h>

#include "murtavine/app/integrations/records.hpp"

using namespace murtavine;
using namespace murtavine::app::integrations;
using nlohmann::json;

namespace {

// The reader's text for the input, or "ok " and the record written back.
template <class T>
std::string read_text(const std::string& input) {
  // json::parse throws on malformed text, so inputs here must be valid JSON. Only the shape of the
  // record is under test.
  auto r = read_value<T>(json::parse(input));
  if (!r) return r.error().message;
  return "ok " + write_value(r.value()).dump();
}

// The same through a parsed document (records that refuse repeated keys see them).
template <class T>
std::string read_doc_text(const std::string& input) {
  // Passing the document along with its value lets the reader see what a json object has already
  // lost, since that keeps one value per key.
  auto doc = parse_json_document(input);
  if (!doc) return "parse error";
  auto r = read_value<T>(doc.value().value(), &doc.value());
  if (!r) return r.error().message;
  return "ok " + write_value(r.value()).dump();
}

constexpr const char* kConnMin =
    R"({"id":"c1","label":"L","transport":"stdio","enabled":true,"has_headers":false,"has_env":false,"auth_required":false,"created_at":"t0","updated_at":"t1"})";
// The written form has all 20 keys in the record's own order, with null for the eleven that
// kConnMin leaves out.
constexpr const char* kConnMinOut =
    R"({"id":"c1","app_key":null,"label":"L","transport":"stdio","url":null,"command":null,"args":null,"cwd":null,"bearer_token_env_var":null,"header_env":null,"env_passthrough":null,"enabled":true,"has_headers":false,"has_env":false,"header_keys":null,"env_keys":null,"auth_required":false,"last_error":null,"created_at":"t0","updated_at":"t1"})";

// kConnMin with one key replaced (or added).
std::string conn_with(const std::string& key, const json& value) {
  // Changing one key of a valid record leaves a single fault in it, so the expected text does not
  // depend on which field is checked first. That json sorts the keys on dump does not matter, as
  // the writer uses its own order.
  json j = json::parse(kConnMin);
  j[key] = value;
  return j.dump();
}
std::string conn_without(const std::string& key) {
  json j = json::parse(kConnMin);
  j.erase(key);
  return j.dump();
}

}  // namespace

TEST(McpRecords, ConnectionReading) {
  // An optional field may be null or absent, but a value of the wrong kind is still refused.
  // Errors inside a list or map name only the value and the expected type, not the field: a 5
  // under header_env reads like a 5 anywhere else. An empty array is refused for its length, not
  // its type, because a record may also be given as an array.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {kConnMin, std::string("ok ") + kConnMinOut},
      {conn_without("has_headers"), "missing field `has_headers`"},
      {conn_with("enabled", "true"), R"(invalid type: string "true", expected a boolean)"},
      {conn_with("header_env", {{"X-A", 5}}), "invalid type: integer `5`, expected a string"},
      {conn_with("args", json::array({"a", nullptr})), "invalid type: null, expected a string"},
      {conn_with("header_keys", nullptr), std::string("ok ") + kConnMinOut},
      {conn_with("unknown_key", {{"deep", {1, 2}}}), std::string("ok ") + kConnMinOut},
      {conn_with("args", "a b"), R"(invalid type: string "a b", expected a sequence)"},
      {conn_with("header_env", json::array()), "invalid type: sequence, expected a map"},
      {conn_with("enabled", 1.5), "invalid type: floating point `1.5`, expected a boolean"},
      {"null", "invalid type: null, expected struct McpConnection"},
      {"[]", "invalid length 0, expected struct McpConnection with 20 elements"},
  };
  // The input is added to the failure message, since all the cases share this line.
  for (const auto& [input, expected] : cases) EXPECT_EQ(read_text<McpConnection>(input), expected) << input;

  // The positional form and its length limits.
  json positional = json::array({"c1",
                                 nullptr,
                                 "L",
                                 "stdio",
                                 nullptr,
                                 nullptr,
                                 json::array({"x"}),
                                 nullptr,
                                 nullptr,
                                 json::object({{"A", "V"}}),
                                 nullptr,
                                 true,
                                 false,
                                 false,
                                 nullptr,
                                 nullptr,
                                 false,
                                 nullptr,
                                 "t0",
                                 "t1"});
  // The array follows the order of kConnMinOut, with null for optional fields that have no value.
  // The seventh element is args, so ["x"] must end up there.
  auto r = read_value<McpConnection>(positional);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->args, (TextList{"x"}));
  positional.push_back(1);
  // The two length errors differ: a short array names the struct and the 20 elements it needs,
  // while one with 21 elements only says that fewer were expected.
  EXPECT_EQ(read_text<McpConnection>(positional.dump()), "invalid length 21, expected fewer elements in array");
  EXPECT_EQ(read_text<std::vector<McpConnection>>("{}"), "invalid type: map, expected a sequence");
  EXPECT_EQ(read_text<std::vector<McpConnection>>("[]"), "ok []");
}

TEST(McpRecords, ManagedAppReading) {
  EXPECT_EQ(read_text<ManagedMcpApp>(R"({"app_key":"notion","label":"N","transport":"t","url":"u","connection":null})"),
            R"(ok {"app_key":"notion","label":"N","transport":"t","url":"u","connection":null})");
  // Both url and connection are missing here, and the text names url.
  EXPECT_EQ(read_text<ManagedMcpApp>(R"({"app_key":"notion","label":"N","transport":"t"})"), "missing field `url`");
  // The nested connection goes through the same reader and writer as a standalone one, so its nine
  // keys also come back as 20.
  EXPECT_EQ(
      read_text<ManagedMcpApp>(std::string(R"({"app_key":"a","label":"N","transport":"t","url":"u","connection":)") +
                               kConnMin + "}"),
      std::string(R"(ok {"app_key":"a","label":"N","transport":"t","url":"u","connection":)") + kConnMinOut + "}");
  // An empty object is not the same as null: it is read as a connection and fails on its first
  // required field. The text does not say that the fault lies inside connection.
  EXPECT_EQ(read_text<ManagedMcpApp>(R"({"app_key":"a","label":"N","transport":"t","url":"u","connection":{}})"),
            "missing field `id`");
  EXPECT_EQ(read_text<ManagedMcpApp>("null"), "invalid type: null, expected struct ManagedMcpApp");
  // Elements are checked in turn, so the wrong type of the first one is reported before the array
  // is found too short. With ["a"] on the next line the first element passes and the length error
  // appears.
  EXPECT_EQ(read_text<ManagedMcpApp>("[1]"), "invalid type: integer `1`, expected a string");
  EXPECT_EQ(read_text<ManagedMcpApp>(R"(["a"])"), "invalid length 1, expected struct ManagedMcpApp with 5 elements");
}

TEST(McpRecords, CreateAndUpdateBodies) {
  // Create: every key, absent ones null; unknown keys dropped.
  EXPECT_EQ(
      read_text<McpConnectionRequest>(R"({"label":"L","transport":"stdio","enabled":true,"id":"x"})"),
      R"(ok {"label":"L","transport":"stdio","url":null,"command":null,"args":null,"cwd":null,"bearer_token_env_var":null,"headers":null,"header_env":null,"env":null,"env_passthrough":null,"enabled":true})");
  // enabled has no default: leaving it out is an error, not false.
  EXPECT_EQ(read_text<McpConnectionRequest>(R"({"label":"L","transport":"stdio"})"), "missing field `enabled`");
  EXPECT_EQ(read_text<McpConnectionRequest>(R"({"label":"L","enabled":true})"), "missing field `transport`");
  EXPECT_EQ(read_text<McpConnectionRequest>("null"), "invalid type: null, expected struct McpConnectionRequest");
  EXPECT_EQ(read_text<McpConnectionRequest>("[]"),
            "invalid length 0, expected struct McpConnectionRequest with 12 elements");
  // Update: only keys with a value; null counts as not given.
  EXPECT_EQ(read_text<McpConnectionUpdateRequest>("{}"), "ok {}");
  EXPECT_EQ(read_text<McpConnectionUpdateRequest>(R"({"enabled":false})"), R"(ok {"enabled":false})");
  // Because null is dropped when writing, an update cannot carry a request to clear a field; the
  // url here simply vanishes from the body.
  EXPECT_EQ(read_text<McpConnectionUpdateRequest>(R"({"url":null,"enabled":true})"), R"(ok {"enabled":true})");
  // The output starts with label although the input starts with headers: the order comes from the
  // record. The unknown id is dropped.
  EXPECT_EQ(read_text<McpConnectionUpdateRequest>(R"({"headers":{"A":"s"},"label":"x","id":"c"})"),
            R"(ok {"label":"x","headers":{"A":"s"}})");
  // An empty object is a valid update with no changes, but null is not taken as one.
  EXPECT_EQ(read_text<McpConnectionUpdateRequest>("null"),
            "invalid type: null, expected struct McpConnectionUpdateRequest");
  // All fields are optional in the object form, yet the array form still needs its 12 elements, so
  // [] fails where {} succeeds.
  EXPECT_EQ(read_text<McpConnectionUpdateRequest>("[]"),
            "invalid length 0, expected struct McpConnectionUpdateRequest with 12 elements");
  // The spaces around the token are written as they are, so any trimming has to happen before the
  // record is written.
  EXPECT_EQ(write_value(GithubMcpTokenRequest{" ghp x "}).dump(), R"({"token":" ghp x "})");
}

TEST(StatusRecords, Reading) {
  // configured alone is enough for a service that is not set up; the other eight fields come back
  // as null.
  EXPECT_EQ(
      read_text<NotionConnectionStatus>(R"({"configured":false})"),
      R"(ok {"configured":false,"id":null,"credential_scope":null,"label":null,"status":null,"last_validated_at":null,"last_validation_error":null,"created_at":null,"updated_at":null})");
  EXPECT_EQ(
      read_text<SlackConnectionStatus>(R"({"configured":false,"x":[1]})"),
      R"(ok {"configured":false,"id":null,"label":null,"status":null,"team_id":null,"team_name":null,"bot_user_id":null,"last_validated_at":null,"last_validation_error":null,"created_at":null,"updated_at":null})");
  const std::string google = R"({"connected":true,"provider":"google","scopes":[],"has_refresh_token":false})";
  const std::string google_out =
      R"({"connected":true,"provider":"google","email":null,"scopes":[],"has_refresh_token":false,"connected_at":null,"updated_at":null})";
  EXPECT_EQ(read_text<GoogleIntegrationStatus>(google), "ok " + google_out);
  // The Microsoft reader accepts a record whose provider is "google": provider is read as plain
  // text and not compared with the record type.
  EXPECT_EQ(read_text<MicrosoftIntegrationStatus>(google), "ok " + google_out);
  // scopes is required and must be a list, so null and absence both fail, with different texts.
  // email may be absent, but a 5 in its place is still an error. In "[true]" the first element is
  // valid, so the complaint is about the length: 1 instead of 7.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"connected":true,"provider":"g","scopes":null,"has_refresh_token":false})",
       "invalid type: null, expected a sequence"},
      {R"({"connected":true,"provider":"g","has_refresh_token":false})", "missing field `scopes`"},
      {R"({"connected":true,"provider":"g","scopes":[1],"has_refresh_token":false})",
       "invalid type: integer `1`, expected a string"},
      {R"({"connected":true,"provider":"g","scopes":[],"has_refresh_token":false,"email":5})",
       "invalid type: integer `5`, expected a string"},
      {R"({"connected":"true","provider":"g","scopes":[],"has_refresh_token":false})",
       R"(invalid type: string "true", expected a boolean)"},
      {"null", "invalid type: null, expected struct GoogleIntegrationStatus"},
      {"[true]", "invalid length 1, expected struct GoogleIntegrationStatus with 7 elements"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(read_text<GoogleIntegrationStatus>(input), expected) << input;
  EXPECT_EQ(read_text<MicrosoftIntegrationStatus>("null"),
            "invalid type: null, expected struct MicrosoftIntegrationStatus");
  EXPECT_EQ(read_text<NotionConnectionStatus>("[]"),
            "invalid length 0, expected struct NotionConnectionStatus with 9 elements");
  EXPECT_EQ(read_text<SlackConnectionStatus>("{}"), "missing field `configured`");
  EXPECT_EQ(read_text<SlackConnectionStatus>("[]"),
            "invalid length 0, expected struct SlackConnectionStatus with 11 elements");

  // One account text serves for both google and microsoft, as the two records have the same
  // fields.
  const std::string all = R"({"google":)" + google + R"(,"microsoft":)" + google +
                          R"(,"notion":{"configured":true},"slack":{"configured":false}})";
  auto settings = read_value<IntegrationSettingsStatus>(json::parse(all));
  ASSERT_TRUE(settings);
  // Eleven characters reach just past the opening brace of the google section, which shows that it
  // is written first and as an object.
  EXPECT_EQ(write_value(settings.value()).dump().substr(0, 11), R"({"google":{)");
  // Each section is required: a missing one is an error and is not treated as "not configured".
  json without_notion = json::parse(all);
  without_notion.erase("notion");
  EXPECT_EQ(read_text<IntegrationSettingsStatus>(without_notion.dump()), "missing field `notion`");
  json bad_notion = json::parse(all);
  // The fault lies one level down, and its text is the same as for a standalone Notion record,
  // with no mention of the section.
  bad_notion["notion"] = {{"configured", "no"}};
  EXPECT_EQ(read_text<IntegrationSettingsStatus>(bad_notion.dump()),
            R"(invalid type: string "no", expected a boolean)");
  EXPECT_EQ(read_text<IntegrationSettingsStatus>("null"),
            "invalid type: null, expected struct IntegrationSettingsStatus");
  EXPECT_EQ(read_text<IntegrationSettingsStatus>("[]"),
            "invalid length 0, expected struct IntegrationSettingsStatus with 4 elements");
  // An empty label is written as an empty string, not left out or turned into null, and the token
  // keeps its spaces.
  EXPECT_EQ(write_value(SlackBotTokenRequest{"", " xoxb "}).dump(), R"({"label":"","bot_token":" xoxb "})");
  EXPECT_EQ(write_value(NotionTokenRequest{"l", "secret_x"}).dump(), R"({"label":"l","notion_token":"secret_x"})");
}

TEST(SignInRecords, AuthUrlAnswersAndBodies) {
  EXPECT_EQ(read_doc_text<McpIntegrationAuthUrlResponse>(R"({"url":"https://a","x":1})"), R"(ok {"url":"https://a"})");
  // The array form works for a record with one field too: the single element is the url, and it is
  // written back as an object.
  EXPECT_EQ(read_doc_text<McpIntegrationAuthUrlResponse>(R"(["https://a"])"), R"(ok {"url":"https://a"})");
  EXPECT_EQ(read_doc_text<McpIntegrationAuthUrlResponse>("[]"),
            "invalid length 0, expected struct McpIntegrationAuthUrlResponse with 1 element");
  EXPECT_EQ(read_doc_text<McpIntegrationAuthUrlResponse>(R"(["a","b"])"),
            "invalid length 2, expected fewer elements in array");
  EXPECT_EQ(read_doc_text<McpIntegrationAuthUrlResponse>("{}"), "missing field `url`");
  // A repeated key is refused instead of one value being picked. This needs read_doc_text:
  // json::parse would keep only one url, and the plain reader would accept it.
  EXPECT_EQ(read_doc_text<GoogleIntegrationAuthUrlResponse>(R"({"url":"a","url":"b"})"), "duplicate field `url`");
  EXPECT_EQ(read_doc_text<MicrosoftIntegrationAuthUrlResponse>(R"({"url":5})"),
            "invalid type: integer `5`, expected a string");
  EXPECT_EQ(read_doc_text<GoogleIntegrationAuthUrlResponse>("null"),
            "invalid type: null, expected struct GoogleIntegrationAuthUrlResponse");
  // The input is the JSON string "u" with its quotes. A bare string is not accepted as a short
  // form of the record, although url is its only field.
  EXPECT_EQ(read_doc_text<MicrosoftIntegrationAuthUrlResponse>("\"u\""),
            R"(invalid type: string "u", expected struct MicrosoftIntegrationAuthUrlResponse)");

  EXPECT_EQ(
      write_value(OAuthStartRequest{"desktop", "http://localhost:1/p", "c", "S256"}).dump(),
      R"({"runtime":"desktop","redirect_uri":"http://localhost:1/p","code_challenge":"c","code_challenge_method":"S256"})");
  // Absent values are written as null here, while McpConnectionUpdateRequest leaves them out. The
  // desktop test for Google compares the sent body with these same nulls.
  EXPECT_EQ(
      write_value(GoogleOAuthStartRequest{"web", "b/integrations/google/callback", std::nullopt, std::nullopt}).dump(),
      R"({"runtime":"web","redirect_uri":"b/integrations/google/callback","code_challenge":null,"code_challenge_method":null})");
  // The values are given by position and are all text, so swapping two would still compile. The
  // distinct letters show that each one lands under its own key.
  EXPECT_EQ(write_value(OAuthExchangeRequest{"desktop", "c", "s", "r", "v"}).dump(),
            R"({"runtime":"desktop","code":"c","state":"s","redirect_uri":"r","code_verifier":"v"})");
}
