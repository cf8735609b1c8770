// Decode and write tables of the knowledge records, with the reader's exact texts.
#include <gtest/gtest.h>

#include "murtavine/app/knowledge/records.hpp"

namespace murtavine::app::knowledge {
namespace {

using nlohmann::json;

// The pointers are not owned: text built at run time must outlive the run_cases call that reads
// it.
struct Case {
  const char* name;
  const char* input;
  const char* expected;  // written JSON (compact, key order kept) or "!" + the decode failure
};

// Reads as the endpoints do: a fault becomes backend_error(prefix + the reader's text).
template <class T>
Result<T> decode(const json& value, std::string_view prefix = kInvalidIntegrationJson) {
  auto r = read_value<T>(value);
  // The reader's message is appended unchanged to the prefix, so the tables can pin both parts
  // exactly.
  if (!r) return backend_error(std::string(prefix) + r.error().message);
  return std::move(r).value();
}

// Decodes each input and compares either the failure or the value written back as JSON. Writing
// back also shows what absent keys turned into, which a check on success alone would miss. A
// failed ASSERT leaves this function, so the remaining cases of that table are skipped, while
// later run_cases calls in the same test still run.
template <class T>
void run_cases(std::string_view prefix, const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Parsing comes before the reader, so a repeated key is already settled here:
    // {"id":"1","id":"2"} reaches decode with only "2".
    auto r = decode<T>(json::parse(c.input), prefix);
    std::string expected = c.expected;
    // No JSON text starts with '!', so the marker cannot be mistaken for an expected output.
    if (!expected.empty() && expected[0] == '!') {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().code, "backend_error");
      EXPECT_EQ(r.error().message, std::string(prefix) + expected.substr(1));
      // A decode fault must carry no status, even though its code is backend_error.
      EXPECT_FALSE(r.error().status.has_value());
    } else {
      ASSERT_TRUE(r.ok()) << r.error().message;
      // The comparison is on text, so a changed key order or an optional written differently fails
      // the case even when the values are equal.
      EXPECT_EQ(write_value(r.value()).dump(), expected);
    }
  }
}

// This is the same prefix decode() uses by default, so a call that leaves the argument out can
// still be checked against it.
const std::string_view kPrefix = kInvalidIntegrationJson;

// A missing list and a null list differ: without "entries" the result is [], while null is a type
// error. Optional entry fields treat both alike and are written as null. A record may also come as
// an array in field order: ["r"] fills root and leaves the trailing list empty, [] lacks root and
// fails, and a third element is one too many. For size_bytes, 12.5 is reported as a wrong type but
// -1 as a wrong value.
TEST(KnowledgeRecords, Tree) {
  run_cases<KnowledgeTree>(
      kPrefix,
      {
          {"entries missing", R"({"root":"~/raw"})", R"({"root":"~/raw","entries":[]})"},
          {"entries null", R"({"root":"~/raw","entries":null})", "!invalid type: null, expected a sequence"},
          {"entry optional keys null",
           R"({"root":"r","entries":[{"name":"a","path":"r/a","type":"file","size_bytes":null}]})",
           R"({"root":"r","entries":[{"name":"a","path":"r/a","type":"file","size_bytes":null,"updated_at":null,"content_type":null}]})"},
          {"size fraction", R"({"root":"r","entries":[{"name":"a","path":"p","type":"f","size_bytes":12.5}]})",
           "!invalid type: floating point `12.5`, expected u64"},
          {"size negative", R"({"root":"r","entries":[{"name":"a","path":"p","type":"f","size_bytes":-1}]})",
           "!invalid value: integer `-1`, expected u64"},
          {"array form without entries", R"(["r"])", R"({"root":"r","entries":[]})"},
          {"array form too long", R"(["r",[],1])", "!invalid length 3, expected fewer elements in array"},
          {"array form empty", R"([])", "!invalid length 0, expected struct KnowledgeTree with 2 elements"},
          {"not a record", R"("x")", "!invalid type: string \"x\", expected struct KnowledgeTree"},
          {"root missing", R"({"entries":[]})", "!missing field `root`"},
      });
}

// The time keys are camel case here, so created_at counts as an unknown key and createdAt stays
// null instead of taking "x". Metadata is free-form JSON that comes back with its nested values
// intact.
TEST(KnowledgeRecords, Document) {
  run_cases<Document>(
      kPrefix,
      {
          {"snake case time keys ignored",
           R"({"id":"1","path":"p","title":"t","content":"c","revision":"r","created_at":"x"})",
           R"({"id":"1","path":"p","title":"t","content":"c","revision":"r","createdAt":null,"updatedAt":null,"metadata":null})"},
          {"metadata kept",
           R"({"id":"1","path":"p","title":"t","content":"c","revision":"r","metadata":{"live_sync":true,"x":[1]}})",
           R"({"id":"1","path":"p","title":"t","content":"c","revision":"r","createdAt":null,"updatedAt":null,"metadata":{"live_sync":true,"x":[1]}})"},
          {"revision missing", R"({"id":"1","path":"p","title":"t","content":"c"})", "!missing field `revision`"},
          {"blank body", "null", "!invalid type: null, expected struct Document"},
          {"duplicate key last wins", R"({"id":"1","id":"2","path":"p","title":"t","content":"c","revision":"r"})",
           R"({"id":"2","path":"p","title":"t","content":"c","revision":"r","createdAt":null,"updatedAt":null,"metadata":null})"},
      });
}

// These results use snake case keys, unlike the time keys of Document. An absent metadata is
// written as null, whereas an absent source is a failure.
TEST(KnowledgeRecords, DocumentResults) {
  run_cases<KnowledgeDocumentUpdateResult>(
      kPrefix,
      {{"update", R"({"id":"1","path":"p","revision":"2","content_sha256":"ab","source":"user"})",
        R"({"id":"1","path":"p","revision":"2","content_sha256":"ab","source":"user","metadata":null})"},
       {"source missing", R"({"id":"1","path":"p","revision":"2","content_sha256":"ab"})", "!missing field `source`"}});
  // The positional form follows field order: id, path, revision, live_sync. The text "yes" is not
  // coerced to a boolean.
  run_cases<KnowledgeDocumentToggleLiveSyncResult>(
      kPrefix, {{"live sync", R"(["1","p","r",true])", R"({"id":"1","path":"p","revision":"r","live_sync":true})"},
                {"wrong type", R"({"id":"1","path":"p","revision":"r","live_sync":"yes"})",
                 "!invalid type: string \"yes\", expected a boolean"}});
  // The unknown key "other" is dropped, so it does not come back in the written form.
  run_cases<KnowledgeDocumentBrainHandoffResult>(
      kPrefix, {{"handoff", R"({"conversation_id":"c1","other":1})", R"({"conversation_id":"c1"})"}});
}

// Request bodies leave out an unset optional altogether, whereas the records read in the tests
// above write it as null. The braces fill fields by position, so reordering a struct's fields
// changes what these lines mean.
TEST(KnowledgeRecords, RequestBodiesLeaveOutWhatWasNotGiven) {
  EXPECT_EQ(write_value(KnowledgeDocumentUpdateRequest{"text", "r1", std::nullopt, std::nullopt}).dump(),
            R"({"content":"text","revision":"r1"})");
  EXPECT_EQ(write_value(KnowledgeDocumentUpdateRequest{"text", "r1", json{{"a", 1}}, "win"}).dump(),
            R"({"content":"text","revision":"r1","metadata":{"a":1},"origin":"win"})");
  EXPECT_EQ(write_value(KnowledgeDocumentBrainHandoffRequest{"/abs", std::nullopt}).dump(), R"({"path":"/abs"})");
  // The omission applies inside nested members too: the first member has no userId and the second
  // no email, and neither key appears as null.
  EXPECT_EQ(write_value(KnowledgeFolderCreateRequest{
                            "Team", {{std::nullopt, "a@b.c", "reader"}, {"u1", std::nullopt, "admin"}}})
                .dump(),
            R"({"name":"Team","members":[{"email":"a@b.c","role":"reader"},{"userId":"u1","role":"admin"}]})");
  EXPECT_EQ(write_value(PinnedApplicationUpsertRequest{std::nullopt, "p", "t", "map", std::nullopt}).dump(),
            R"({"path":"p","title":"t","icon":"map"})");
  // A given position is written even when negative; only an unset one drops the key.
  EXPECT_EQ(write_value(PinnedApplicationUpsertRequest{"d", "p", "t", "map", -3}).dump(),
            R"({"document_id":"d","path":"p","title":"t","icon":"map","position":-3})");
}

// Folder fields without the enclosing braces, so that a case can append a key and then close the
// object. It leaves out murtavineProjectId, trashedAt, purgeAfter and members, which decoding must
// accept as absent.
constexpr const char* kFolder =
    R"("id":"f1","name":"N","code":"~/secret/n","path":"p","role":"admin","status":"active","murtavineStoragePrefix":"s")";

// Covers the defaults of a folder and its members. A member read from a folder must have userId,
// while a missing email becomes null.
TEST(KnowledgeRecords, Folders) {
  // The written form up to the members key, with the three absent optionals as null. It ends in a
  // comma so that each expectation only adds its members list.
  const std::string written_prefix =
      R"({"id":"f1","name":"N","code":"~/secret/n","path":"p","role":"admin","status":"active","murtavineProjectId":null,"murtavineStoragePrefix":"s","trashedAt":null,"purgeAfter":null,)";
  // These strings are named locals because the table keeps only their c_str() pointers, which must
  // stay valid until run_cases returns.
  const std::string no_members = std::string("{") + kFolder + "}";
  const std::string null_members = std::string("{") + kFolder + R"(,"members":null})";
  const std::string snake = std::string("{") + kFolder + R"(,"trashed_at":"x"})";
  // The snake case user_id is ignored as unknown, so the failure names the missing userId and not
  // the key that was sent.
  const std::string member_snake = std::string("{") + kFolder + R"(,"members":[{"user_id":"u","role":"r"}]})";
  // Spelled out in full because kFolder already contains the storage prefix this case has to lack.
  const std::string no_prefix = R"({"id":"f1","name":"N","code":"c","path":"p","role":"admin","status":"active"})";
  const std::string with_member = std::string("{") + kFolder + R"(,"members":[{"userId":"u","role":"reader"}]})";
  const std::string expect_empty = written_prefix + R"("members":[]})";
  const std::string expect_member = written_prefix + R"("members":[{"userId":"u","email":null,"role":"reader"}]})";
  // The array case gives ten values in field order, with null for the project id in seventh place
  // and "s" for the storage prefix in eighth. Only the trailing members list is left out, and it
  // reads as empty.
  run_cases<KnowledgeFolder>(
      kPrefix, {
                   {"members missing", no_members.c_str(), expect_empty.c_str()},
                   {"members null", null_members.c_str(), "!invalid type: null, expected a sequence"},
                   {"snake case trashed_at ignored", snake.c_str(), expect_empty.c_str()},
                   {"member with user_id", member_snake.c_str(), "!missing field `userId`"},
                   {"storage prefix missing", no_prefix.c_str(), "!missing field `murtavineStoragePrefix`"},
                   {"member", with_member.c_str(), expect_member.c_str()},
                   {"array form without members", R"(["f1","N","~/secret/n","p","admin","active",null,"s",null,null])",
                    expect_empty.c_str()},
               });
  // The joined strings in the last case are temporaries that live until the end of this whole
  // statement. Moving the table into a variable of its own would leave its pointers dangling.
  run_cases<KnowledgeFoldersResponse>(
      kPrefix, {{"empty object", "{}", R"({"folders":[]})"},
                {"folders null", R"({"folders":null})", "!invalid type: null, expected a sequence"},
                {"nested folder without members", (R"({"folders":[)" + no_members + "]}").c_str(),
                 (R"({"folders":[)" + expect_empty + "]}").c_str()}});
}

// Unlike the members inside a folder, a member input may lack userId: the first element gives only
// an email and a role. Both forms can be mixed in one list, and [null,null,"admin"] puts the role
// third, after userId and email.
TEST(KnowledgeRecords, MemberInputArgument) {
  auto r = read_value<std::vector<KnowledgeFolderMemberInput>>(
      json::parse(R"([{"email":"a@b","role":"reader"},[null,null,"admin"]])"));
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r.value().size(), 2u);
  EXPECT_EQ(r.value()[1].role, "admin");
  // This calls read_value directly, not decode(), so the expected message has no prefix.
  auto bad = read_value<std::vector<KnowledgeFolderMemberInput>>(json::parse(R"([{"email":"a@b"}])"));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message, "missing field `role`");
}

// File drops report decode faults under their own prefix, so the table passes drop_prefix in place
// of kPrefix.
TEST(KnowledgeRecords, FileDrops) {
  const std::string_view drop_prefix = kInvalidFileDropJson;
  // The written form of a file that gave only its status: the other eleven fields are optional and
  // come out as null.
  const char* status_only_file =
      R"({"id":null,"filename":null,"original_filename":null,"name":null,"status":"queued","path":null,"raw_path":null,"error":null,"error_message":null,"error_code":null,"size_bytes":null,"content_type":null})";
  // As with a tree's entries, missing files read as [] and null files fail. Scope is a plain text,
  // so null is refused there as well. The nested expectation is again a temporary, valid only for
  // this statement.
  run_cases<FileDropBatch>(
      drop_prefix,
      {
          {"files missing",
           R"({"batch_id":"b","status":"queued","scope":"private","destination_path":"~/raw","created_at":"c","updated_at":"u"})",
           R"({"batch_id":"b","status":"queued","scope":"private","destination_path":"~/raw","files":[],"created_at":"c","updated_at":"u"})"},
          {"file with status only",
           R"({"batch_id":"b","status":"queued","scope":"s","destination_path":"d","files":[{"status":"queued"}],"created_at":"c","updated_at":"u"})",
           (std::string(R"({"batch_id":"b","status":"queued","scope":"s","destination_path":"d","files":[)") +
            status_only_file + R"(],"created_at":"c","updated_at":"u"})")
               .c_str()},
          {"file without status",
           R"({"batch_id":"b","status":"q","scope":"s","destination_path":"d","files":[{"id":"1"}],"created_at":"c","updated_at":"u"})",
           "!missing field `status`"},
          {"negative size",
           R"({"batch_id":"b","status":"q","scope":"s","destination_path":"d","files":[{"status":"x","size_bytes":-4}],"created_at":"c","updated_at":"u"})",
           "!invalid value: integer `-4`, expected u64"},
          {"files null",
           R"({"batch_id":"b","status":"q","scope":"s","destination_path":"d","files":null,"created_at":"c","updated_at":"u"})",
           "!invalid type: null, expected a sequence"},
          {"scope null",
           R"({"batch_id":"b","status":"q","scope":null,"destination_path":"d","created_at":"c","updated_at":"u"})",
           "!invalid type: null, expected a string"},
          // Only a trailing list may be left out of the positional form; here the last is a text.
          {"array form short by one", R"(["b","q","s","d",[],"c"])",
           "!invalid length 6, expected struct FileDropBatch with 7 elements"},
      });
  // The outer array is the list and the inner one a single file in field order: name, content
  // type, then the bytes as a list of numbers.
  auto upload = read_value<std::vector<FileDropUploadFile>>(json::parse(R"([["a.md","text/markdown",[104,105]]])"));
  ASSERT_TRUE(upload.ok());
  EXPECT_EQ(upload.value()[0].bytes, (std::vector<std::uint8_t>{104, 105}));
  // 256 is one past the largest u8, 255, and must be refused rather than wrapped to 0. The object
  // form takes contentType in camel case.
  auto big =
      read_value<std::vector<FileDropUploadFile>>(json::parse(R"([{"name":"a","contentType":"","bytes":[256]}])"));
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error().message, "invalid value: integer `256`, expected u8");
}

// Position is signed, so -2 is kept where a size_bytes of -1 would fail, but 1.5 is still refused.
// An absent document_id is written as null here, while the upsert request leaves the key out.
TEST(KnowledgeRecords, PinnedApplications) {
  run_cases<PinnedApplicationDto>(
      kPrefix,
      {
          {"document id missing",
           R"({"id":"1","path":"p","title":"t","icon":"map","position":-2,"created_at":"c","updated_at":"u"})",
           R"({"id":"1","document_id":null,"path":"p","title":"t","icon":"map","position":-2,"created_at":"c","updated_at":"u"})"},
          {"fractional position",
           R"({"id":"1","path":"p","title":"t","icon":"map","position":1.5,"created_at":"c","updated_at":"u"})",
           "!invalid type: floating point `1.5`, expected i64"},
      });
  // Leaves the prefix argument out, which also checks that decode() falls back to the integration
  // prefix.
  auto list = decode<PinnedApplicationListResponse>(json::parse(R"({"applications":null})"));
  ASSERT_FALSE(list.ok());
  EXPECT_EQ(list.error().message, std::string(kPrefix) + "invalid type: null, expected a sequence");
}

}  // namespace
}  // namespace murtavine::app::knowledge
