#include <gtest/gtest.h>

#include "murtavine/client/auth_records.hpp"
#include "murtavine/client/record.hpp"

namespace murtavine {
namespace test_records {

struct Inner {
  std::string name;
  std::optional<bool> flag;
};
inline const Record<Inner>& murtavine_record(const Inner*) {
  static const Record<Inner> r{"Inner", {field("name", &Inner::name), field("flag", &Inner::flag)}};
  return r;
}

struct Sample {
  std::string id;
  std::optional<std::string> label;
  bool enabled = false;
  std::uint32_t count = 0;
  std::optional<std::int64_t> position;
  std::vector<std::string> tags;
  std::optional<std::map<std::string, std::string>> headers;
  std::optional<Inner> inner;
  nlohmann::json extra;
};
inline const Record<Sample>& murtavine_record(const Sample*) {
  static const Record<Sample> r{
      "Sample",
      {field("id", &Sample::id), field("label", &Sample::label), field("enabled", &Sample::enabled),
       field("count", &Sample::count), field("position", &Sample::position), field("tags", &Sample::tags),
       field("headers", &Sample::headers), field("inner", &Sample::inner), field("extra", &Sample::extra)}};
  return r;
}
const Record<Sample>& sample() { return murtavine_record(static_cast<const Sample*>(nullptr)); }

}  // namespace test_records

namespace {
using test_records::sample;
using test_records::Sample;

const char* kComplete = R"({"id":"a","enabled":true,"count":5,"tags":["x"],"extra":{"k":[1]}})";

std::string read_error(std::string_view text) {
  auto doc = parse_json_document(text);
  if (!doc) return "parse: " + doc.error().message;
  auto r = read_record(sample(), *doc);
  return r ? std::string("ok") : r.error().message;
}

TEST(RecordReader, CompleteObjectAndWriterOrder) {
  auto r = read_record(sample(), nlohmann::json::parse(kComplete));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->id, "a");
  EXPECT_EQ(r->count, 5u);
  EXPECT_EQ(r->extra, nlohmann::json::parse(R"({"k":[1]})"));
  EXPECT_EQ(
      write_record(sample(), *r).dump(),
      R"({"id":"a","label":null,"enabled":true,"count":5,"position":null,"tags":["x"],"headers":null,"inner":null,"extra":{"k":[1]}})");
}

TEST(RecordReader, FaultTable) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      // missing fields are looked for in field order, after all keys were read
      {R"({"count":1})", "missing field `id`"},
      {R"({"id":"a","count":1,"tags":[],"extra":null})", "missing field `enabled`"},
      // wrong types, with the reader's description of what was found
      {R"({"id":5})", "invalid type: integer `5`, expected a string"},
      {R"({"id":null})", "invalid type: null, expected a string"},
      {R"({"id":"a","enabled":"true"})", "invalid type: string \"true\", expected a boolean"},
      {R"({"id":"a","enabled":1.5})", "invalid type: floating point `1.5`, expected a boolean"},
      {R"({"id":"a","enabled":[]})", "invalid type: sequence, expected a boolean"},
      {R"({"id":{}})", "invalid type: map, expected a string"},
      {R"({"id":true})", "invalid type: boolean `true`, expected a string"},
      {R"({"id":"a","enabled":true,"count":1,"tags":{},"extra":1})", "invalid type: map, expected a sequence"},
      {R"({"id":"a","enabled":true,"count":1,"tags":[null],"extra":1})", "invalid type: null, expected a string"},
      {R"({"id":"a","enabled":true,"count":1,"tags":[],"extra":1,"headers":{"h":5}})",
       "invalid type: integer `5`, expected a string"},
      {R"({"id":"a","enabled":true,"count":1,"tags":[],"extra":1,"headers":[]})",
       "invalid type: sequence, expected a map"},
      {R"({"id":"a","enabled":true,"count":1,"tags":[],"extra":1,"inner":5})",
       "invalid type: integer `5`, expected struct Inner"},
      {R"({"id":"a","enabled":true,"count":1,"tags":[],"extra":1,"inner":{}})", "missing field `name`"},
      // integer ranges and fractions
      {R"({"id":"a","enabled":true,"count":-1,"tags":[],"extra":1})", "invalid value: integer `-1`, expected u32"},
      {R"({"id":"a","enabled":true,"count":4294967296,"tags":[],"extra":1})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"id":"a","enabled":true,"count":1.5,"tags":[],"extra":1})",
       "invalid type: floating point `1.5`, expected u32"},
      {R"({"id":"a","enabled":true,"count":1e3,"tags":[],"extra":1})",
       "invalid type: floating point `1000.0`, expected u32"},
      {R"({"id":"a","enabled":true,"count":1,"position":9223372036854775808,"tags":[],"extra":1})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      // the first fault in ascending key order wins
      {R"({"id":1,"count":"x"})", "invalid type: string \"x\", expected u32"},
      // positional form
      {R"(["a",null,true])", "invalid length 3, expected struct Sample with 9 elements"},
      {R"(["a",null,true,1,null,[],null,null,1,"more"])", "invalid length 10, expected fewer elements in array"},
      {R"(["a",null,true,1,null,[],null,null,1])", "ok"},
      {R"([5])", "invalid type: integer `5`, expected a string"},
      // other top-level values
      {"null", "invalid type: null, expected struct Sample"},
      {R"("x")", "invalid type: string \"x\", expected struct Sample"},
      // null optional, unknown keys and repeated keys (last wins here)
      {R"({"id":"a","label":null,"enabled":true,"count":1,"tags":[],"extra":1,"unknown":{"deep":[]}})", "ok"},
      {R"({"id":5,"id":"a","enabled":true,"count":1,"tags":[],"extra":1})", "ok"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(read_error(text), expected) << text;
  }
}

TEST(RecordReader, FoundTextQuotesStrings) {
  EXPECT_EQ(describe_found(nlohmann::json("q\"\n\\")), R"(string "q\"\n\\")");
  EXPECT_EQ(describe_found(nlohmann::json(-0.5)), "floating point `-0.5`");
  EXPECT_EQ(describe_found(nlohmann::json(1e20)), "floating point `100000000000000000000.0`");
  EXPECT_EQ(describe_found(nlohmann::json(false)), "boolean `false`");
}

TEST(RecordReader, NestedOptionalRecordAndMap) {
  auto r = read_record(sample(), nlohmann::json::parse(
                                     R"({"id":"a","enabled":false,"count":0,"tags":[],"extra":null,
                                         "inner":{"name":"n","flag":null},"headers":{"b":"2","a":"1"}})"));
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_TRUE(r->inner);
  EXPECT_EQ(r->inner->name, "n");
  EXPECT_FALSE(r->inner->flag);
  EXPECT_EQ(r->headers->at("a"), "1");
}

TEST(RecordReader, ListsAndSkippedAbsentFields) {
  auto list = read_value<std::vector<test_records::Inner>>(nlohmann::json::parse(R"([{"name":"x"},{"name":"y"}])"));
  ASSERT_TRUE(list);
  EXPECT_EQ(list->size(), 2u);
  auto not_list = read_value<std::vector<test_records::Inner>>(nlohmann::json::object());
  ASSERT_FALSE(not_list);
  EXPECT_EQ(not_list.error().message, "invalid type: map, expected a sequence");

  static const Record<test_records::Inner> change{
      "InnerChange",
      {field("name", &test_records::Inner::name), field("flag", &test_records::Inner::flag)},
      DuplicateKeys::kLastWins,
      AbsentFields::kSkip};
  EXPECT_EQ(write_record(change, test_records::Inner{"n", std::nullopt}).dump(), R"({"name":"n"})");
}

// Fields read as a value when missing: in the positional form a run of them at the end may be
// left out; one followed by a field without such a value may not.
TEST(RecordReader, MissingAsFieldsInBothForms) {
  struct Run {
    std::string id;
    std::vector<std::string> tags;
    std::optional<std::string> note;
    std::vector<std::string> more;
  };
  static const Record<Run> trailing{
      "Run",
      {field("id", &Run::id), field("tags", &Run::tags), field("note", &Run::note).missing_as(nullptr),
       field("more", &Run::more).missing_as(nlohmann::json::array())}};
  static const Record<Run> inner{"Inner",
                                 {field("id", &Run::id), field("tags", &Run::tags).missing_as(nlohmann::json::array()),
                                  field("note", &Run::note), field("more", &Run::more)}};
  struct Case {
    const Record<Run>* record;
    std::string text;
    std::string outcome;  // the written record, or the reader's text
  };
  const std::vector<Case> cases = {
      {&trailing, R"({"id":"a","tags":[]})", R"({"id":"a","tags":[],"note":null,"more":[]})"},
      {&trailing, R"({"id":"a","tags":[],"more":null})", "invalid type: null, expected a sequence"},
      {&trailing, R"(["a",[]])", R"({"id":"a","tags":[],"note":null,"more":[]})"},
      {&trailing, R"(["a",[],"n"])", R"({"id":"a","tags":[],"note":"n","more":[]})"},
      {&trailing, R"(["a",[],"n",["m"]])", R"({"id":"a","tags":[],"note":"n","more":["m"]})"},
      {&trailing, R"(["a"])", "invalid length 1, expected struct Run with 4 elements"},
      {&inner, R"({"id":"a","more":[]})", R"({"id":"a","tags":[],"note":null,"more":[]})"},
      {&inner, R"(["a"])", "invalid length 1, expected struct Inner with 4 elements"},
      {&inner, R"(["a",[],null])", "invalid length 3, expected struct Inner with 4 elements"},
  };
  for (const auto& c : cases) {
    Run out;
    auto err = c.record->read_into(nlohmann::json::parse(c.text), ReadContext{}, out);
    EXPECT_EQ(err ? err->message : write_record(*c.record, out).dump(), c.outcome) << c.text;
  }
}

TEST(AuthRecords, DecodeRules) {
  const std::string user = R"("user":{"id":"u1","email":"e@x","role":"member","is_active":true,"created_at":"t"})";
  auto decode = [](const std::string& text) -> std::string {
    auto doc = parse_json_document(text);
    if (!doc) return "parse";
    auto r = read_record(auth_response_record(), *doc);
    return r ? "ok" : r.error().message;
  };
  auto tokens = [](const std::string& expires) {
    return R"("tokens":{"access_token":"a","refresh_token":"r","expires_in":)" + expires + R"(,"token_type":"bearer"})";
  };
  EXPECT_EQ(decode("{" + tokens("3600") + "," + user + "}"), "ok");
  EXPECT_EQ(decode("{" + tokens("3600") + "," + user + R"(,"x":{"y":1})" + "}"), "ok");
  EXPECT_EQ(decode("{" + tokens("-1") + "," + user + "}"), "invalid value: integer `-1`, expected u64");
  EXPECT_EQ(decode("{" + tokens("3600.5") + "," + user + "}"), "invalid type: floating point `3600.5`, expected u64");
  EXPECT_EQ(decode("{" + tokens("\"3600\"") + "," + user + "}"), "invalid type: string \"3600\", expected u64");
  // a field key given twice fails for these records; an unknown key twice does not
  EXPECT_EQ(decode("{" + tokens("1") + "," + tokens("1") + "," + user + "}"), "duplicate field `tokens`");
  EXPECT_EQ(decode("{" + tokens("1") + "," + user + R"(,"z":1,"z":2})"), "ok");
  const std::string numeric_id = R"("user":{"id":5,"email":"e@x","role":"member","is_active":true,"created_at":"t"})";
  EXPECT_EQ(decode("{" + tokens("1") + "," + numeric_id + "}"), "invalid type: integer `5`, expected a string");

  auto doc = parse_json_document("{" + tokens("7") + "," + user + "}");
  auto r = read_record(auth_response_record(), *doc);
  ASSERT_TRUE(r);
  EXPECT_EQ(write_record(auth_response_record(), *r).dump(),
            R"({"tokens":{"access_token":"a","refresh_token":"r","expires_in":7,"token_type":"bearer"},)"
            R"("user":{"id":"u1","email":"e@x","full_name":null,"role":"member","is_active":true,"created_at":"t"}})");
}

TEST(AuthRecords, ConfigWrittenCamelCaseAndRequestsWriteEveryKey) {
  auto cfg =
      read_record(auth_config_response_record(),
                  nlohmann::json::parse(R"({"registration_enabled":true,"allowed_registration_domains":["a.b"]})"));
  ASSERT_FALSE(cfg);
  EXPECT_EQ(cfg.error().message, "missing field `knowledge_events_enabled`");
  auto ok = read_record(auth_config_response_record(),
                        nlohmann::json::parse(R"({"registration_enabled":true,"allowed_registration_domains":[],
                                                 "knowledge_events_enabled":false})"));
  ASSERT_TRUE(ok);
  EXPECT_EQ(write_record(auth_config_response_record(), *ok).dump(),
            R"({"registrationEnabled":true,"allowedRegistrationDomains":[],"knowledgeEventsEnabled":false})");
  EXPECT_EQ(write_value(RegisterRequest{"e", "K", "p", std::nullopt}).dump(),
            R"({"email":"e","invite_key":"K","password":"p","full_name":null})");
  EXPECT_EQ(write_value(UpdateCurrentUserRequest{}).dump(), R"({"full_name":null})");
}

TEST(JsonDocument, ParserRules) {
  EXPECT_TRUE(parse_json_document(" {\"a\":1}\n"));
  EXPECT_FALSE(parse_json_document("\xEF\xBB\xBF{}"));
  EXPECT_FALSE(parse_json_document("{} x"));
  EXPECT_FALSE(parse_json_document("{\"a\":1,}"));
  EXPECT_FALSE(parse_json_document("{/*c*/}"));
  EXPECT_FALSE(parse_json_document(""));
  // a repeated key whose earlier value was an object does not leave a stale mark behind
  auto doc = parse_json_document(R"({"a":{"x":1,"x":2},"a":{"x":3}})");
  ASSERT_TRUE(doc);
  EXPECT_TRUE(doc->is_duplicated(doc->value(), "a"));
  EXPECT_FALSE(doc->is_duplicated(doc->value()["a"], "x"));
  EXPECT_EQ(doc->value()["a"]["x"], 3);
}

}  // namespace
}  // namespace murtavine
