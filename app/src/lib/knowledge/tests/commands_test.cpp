// Every knowledge command through the dispatcher against a recording loopback server.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "murtavine/app/dispatch/raw_capture_server.hpp"
#include "murtavine/app/dispatch/recording_service.hpp"
#include "murtavine/app/dispatch/testing.hpp"
#include "murtavine/app/knowledge/endpoints.hpp"

namespace murtavine::app::knowledge {
namespace {

using dispatch::CommandSpec;
using dispatch::find_command;
using dispatch::Runs;

using nlohmann::json;
using testing_support = murtavine::app::dispatch::testing::TestApp;
using murtavine::app::dispatch::testing::RecordingService;

// Comes back in the request checks as the header value Bearer tok-123.
constexpr const char* kToken = "tok-123";
// Has no createdAt, updatedAt or metadata, so reading it also proves that a document may lack
// them.
constexpr const char* kDocument = R"({"id":"d1","path":"docs/a b.md","title":"A","content":"# A","revision":"r1"})";
// Has no members, murtavineProjectId, trashedAt or purgeAfter; a folder this short still has to
// decode.
constexpr const char* kFolder =
    R"({"id":"f1","name":"N","code":"c","path":"p","role":"admin","status":"active","murtavineStoragePrefix":"s"})";
// Has no files key, which the multipart test uses to see the empty list appear in the outcome.
constexpr const char* kBatch =
    R"({"batch_id":"b1","status":"queued","scope":"private","destination_path":"~/raw","created_at":"c","updated_at":"u"})";
// Has no document_id and a negative position, two values the pin record has to accept.
constexpr const char* kPin =
    R"({"id":"p1","path":"a.html","title":"A","icon":"map","position":-1,"created_at":"c","updated_at":"u"})";

// gtest builds a new fixture for each test, so the server and its request count are not shared
// between tests.
struct Fixture : ::testing::Test {
  // Has to stay above app. Members are initialized in the order they are declared and app needs
  // the base URL of the server; on the way out app is destroyed first, while the server still
  // exists.
  RecordingService server;
  testing_support app{server.base_url()};

  // Runs one command and waits for its answer. When none comes, the failure is recorded and a
  // default Outcome returned, so the caller can go on without reading an empty optional.
  murtavine::app::dispatch::testing::Outcome run(const std::string& command, const json& args) {
    auto pending = murtavine::app::dispatch::testing::call(app.app, command, args);
    auto outcome = pending.wait();
    EXPECT_TRUE(outcome.has_value()) << command << " was not answered";
    return outcome.value_or(murtavine::app::dispatch::testing::Outcome{});
  }
};

// Request shape per command: method, raw target below the base URL, body.
struct RequestCase {
  // Printed through SCOPED_TRACE, so a failure inside the loop names its row.
  const char* name;
  const char* command;
  const char* args;    // accessToken is added
  const char* answer;  // canned 200 body
  const char* method;
  const char* target;  // below "/v1"
  const char* body;    // exact body text, or "" for none
};

// Targets and bodies are compared as text, so escapes, key order and left out keys are all fixed
// by the rows. A new request field therefore needs its row changed as well.
TEST_F(Fixture, CommandsSendTheExactRequest) {
  // The pins row keeps just the c_str() of this string, so it must outlive the table; a temporary
  // would leave that pointer dangling.
  static const std::string pin_list = std::string(R"({"applications":[)") + kPin + "]}";
  // Paths are cleaned and then escaped segment by segment: " docs//a b.md " loses its outer blanks
  // and the doubled slash and becomes docs/a%20b.md, and é becomes %C3%A9 while ~ stays. Ids count
  // as one segment, so the slash in a/b is escaped to a%2Fb. A null depth counts as a missing one
  // and gives 1, whereas 0 is sent as 0. Null optionals such as metadata or documentId do not
  // appear in the body.
  const RequestCase cases[] = {
      {"tree default depth", "murtavine_knowledge_tree", R"({"path":"~/raw"})", R"({"root":"~/raw"})", "GET",
       "/knowledge/tree?path=~/raw&depth=1", ""},
      {"tree null depth", "murtavine_knowledge_tree", R"({"path":"","depth":null})", R"({"root":""})", "GET",
       "/knowledge/tree?path=&depth=1", ""},
      {"tree depth 0 and query escapes", "murtavine_knowledge_tree", R"({"path":" a/Q&A=?#+ 1/ ","depth":0})",
       R"({"root":"a"})", "GET", "/knowledge/tree?path=a/Q%26A%3D%3F%23%2B%201&depth=0", ""},
      {"read trims and encodes", "murtavine_read_document_by_path", R"({"path":" docs//a b.md "})", kDocument, "GET",
       "/knowledge/documents/docs/a%20b.md", ""},
      {"read of the root", "murtavine_read_document_by_path", R"({"path":""})", kDocument, "GET",
       "/knowledge/documents/", ""},
      {"read encodes segments", "murtavine_read_document_by_path", R"({"path":"~/raw/Q&A 1.md/é.md/(copy).md"})",
       kDocument, "GET", "/knowledge/documents/~/raw/Q%26A%201.md/%C3%A9.md/%28copy%29.md", ""},
      {"update without origin", "murtavine_knowledge_document_update_content",
       R"({"path":"a.html","content":"<p>","revision":"r1","metadata":null})",
       R"({"id":"d","path":"a.html","revision":"r2","content_sha256":"x","source":"user"})", "PUT",
       "/knowledge/documents/a.html/update", R"({"content":"<p>","revision":"r1"})"},
      {"update with origin and metadata", "murtavine_knowledge_document_update_content",
       R"({"path":"a.html","content":"c","revision":"r1","metadata":{"k":1},"origin":"w1"})",
       R"({"id":"d","path":"a.html","revision":"r2","content_sha256":"x","source":"user"})", "PUT",
       "/knowledge/documents/a.html/update", R"({"content":"c","revision":"r1","metadata":{"k":1},"origin":"w1"})"},
      {"live sync", "murtavine_knowledge_document_toggle_live_sync", R"({"path":"a.html","enabled":true})",
       R"({"id":"d","path":"a.html","revision":"r","live_sync":true})", "PUT", "/knowledge/documents/a.html/live-sync",
       R"({"enabled":true})"},
      {"handoff keeps the path", "murtavine_knowledge_document_brain_handoff", R"({"path":"/abs/path"})",
       R"({"conversation_id":"c"})", "POST", "/knowledge/documents/brain-handoff", R"({"path":"/abs/path"})"},
      {"handoff with html", "murtavine_knowledge_document_brain_handoff", R"({"path":"p","syncRootHtml":"<b>"})",
       R"({"conversation_id":"c"})", "POST", "/knowledge/documents/brain-handoff",
       R"({"path":"p","sync_root_html":"<b>"})"},
      {"folders", "murtavine_knowledge_folders", "{}", "{}", "GET", "/knowledge/folders", ""},
      {"folder create", "murtavine_knowledge_folder_create",
       R"({"name":"Team","members":[{"email":"a@b.c","role":"reader"}]})", kFolder, "POST", "/knowledge/folders",
       R"({"name":"Team","members":[{"email":"a@b.c","role":"reader"}]})"},
      {"folder rename encodes the id", "murtavine_knowledge_folder_update", R"({"folderId":"a/b","name":"X"})", kFolder,
       "PATCH", "/knowledge/folders/a%2Fb", R"({"name":"X"})"},
      {"folder delete with empty answer", "murtavine_knowledge_folder_delete", R"({"folderId":"f 1"})", "", "DELETE",
       "/knowledge/folders/f%201", ""},
      {"member role", "murtavine_knowledge_folder_member_update", R"({"folderId":"f1","userId":"u/1","role":"writer"})",
       kFolder, "PUT", "/knowledge/folders/f1/members/u%2F1", R"({"role":"writer"})"},
      {"member by e-mail", "murtavine_knowledge_folder_member_add_by_email",
       R"({"folderId":"f1","email":"A@B.c","role":"reader"})", kFolder, "PUT", "/knowledge/folders/f1/members/by-email",
       R"({"email":"A@B.c","role":"reader"})"},
      {"member delete", "murtavine_knowledge_folder_member_delete", R"({"folderId":"f1","userId":"u1"})", "", "DELETE",
       "/knowledge/folders/f1/members/u1", ""},
      {"drop status encodes the id", "murtavine_file_drop_status", R"({"batchId":"b/1"})", kBatch, "GET",
       "/file-drops/b%2F1", ""},
      {"pins list", "murtavine_pinned_apps_list", "{}", pin_list.c_str(), "GET", "/pinned-applications", ""},
      {"pin upsert without optionals", "murtavine_pinned_apps_upsert",
       R"({"documentId":null,"path":"a.html","title":"A","icon":"map"})", kPin, "PUT", "/pinned-applications/by-target",
       R"({"path":"a.html","title":"A","icon":"map"})"},
      {"pin upsert with optionals", "murtavine_pinned_apps_upsert",
       R"({"documentId":"d1","path":"a.html","title":"A","icon":"map","position":-3})", kPin, "PUT",
       "/pinned-applications/by-target",
       R"({"document_id":"d1","path":"a.html","title":"A","icon":"map","position":-3})"},
      {"pin delete", "murtavine_pinned_apps_delete", R"({"id":"p 1"})", "", "DELETE", "/pinned-applications/p%201", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Has to be set before the command runs, because run returns only once the answer is there.
    server.answer(200, c.answer);
    json args = json::parse(c.args);
    // Added here, so that the rows show nothing but the arguments they are about.
    args["accessToken"] = kToken;
    const auto before = server.count();
    auto outcome = run(c.command, args);
    EXPECT_TRUE(outcome.ok) << outcome.value.dump();
    // Exactly one more request rules out both a missing and a repeated one. It is an ASSERT
    // because server.last() would otherwise return the request of an earlier row; a failure ends
    // the whole test, not just this row.
    ASSERT_EQ(server.count(), before + 1);
    auto req = server.last();
    EXPECT_EQ(req.method, c.method);
    // The raw target is compared with its escapes still in place, since decoding would hide a
    // slash that should have been escaped.
    EXPECT_EQ(req.target, std::string("/v1") + c.target);
    EXPECT_EQ(req.header("Authorization"), std::string("Bearer ") + kToken);
    EXPECT_EQ(req.body, c.body);
    // GET and DELETE rows have no body and must not announce a content type either.
    if (std::string(c.body).empty()) {
      EXPECT_TRUE(req.header("Content-Type").empty());
    } else {
      EXPECT_EQ(req.header("Content-Type"), "application/json");
    }
  }
}

// Looks at the caller's side: the answer has been read into a record and written out again, so
// keys the service left out can appear here.
TEST_F(Fixture, AnswersAreWrittenWithEveryKeyAndNullResults) {
  server.answer(200, kDocument);
  auto doc = run("murtavine_read_document_by_path", {{"accessToken", kToken}, {"path", "a"}});
  ASSERT_TRUE(doc.ok);
  EXPECT_EQ(doc.value["createdAt"], nullptr);
  // Asked with contains because [] on a JSON object that can be changed adds a missing key as
  // null, so a null from [] alone would not prove that the key was written.
  EXPECT_TRUE(doc.value.contains("metadata"));
  EXPECT_EQ(doc.value["revision"], "r1");

  server.answer(200, std::string(R"({"applications":[)") + kPin + "]}");
  auto pins = run("murtavine_pinned_apps_list", {{"accessToken", kToken}});
  ASSERT_TRUE(pins.ok);
  // The service wraps the pins in an applications object; the caller gets the bare array.
  ASSERT_TRUE(pins.value.is_array());
  EXPECT_EQ(pins.value[0]["document_id"], nullptr);

  // A command without a result answers null. An empty 204 is used here, while the request table
  // has an empty 200 for the same command.
  server.answer(204, "");
  auto deleted = run("murtavine_knowledge_folder_delete", {{"accessToken", kToken}, {"folderId", "f"}});
  ASSERT_TRUE(deleted.ok);
  EXPECT_EQ(deleted.value, nullptr);
}

// Covers three kinds of failure: paths and ids refused before sending, error statuses from the
// service, and successful answers that do not decode.
TEST_F(Fixture, FailuresCarryTheirCodesAndNothingIsSentForBadPaths) {
  struct Failure {
    const char* name;
    const char* command;
    const char* args;
    // What the server answers with. It differs from expected_status when a 200 arrives whose body
    // can't be decoded, because that failure carries no status.
    int status;
    const char* answer;
    const char* code;
    // A nullptr leaves the text unchecked, and the row then compares the code alone.
    const char* message;
    int expected_status;  // 0: none
    // False means that the command must fail before a request goes out.
    bool sent;
  };
  // The code in the body does not reach the caller: stale with a 409 becomes stale_revision, and
  // email_invalid with a 422 becomes validation_failed. The message does, whether it stands under
  // error, under detail or is plain text like boom. Blanks hide nothing: "  /notes" still counts
  // as absolute and " .. " as a dot segment. The rows refused before sending have a 200 waiting,
  // so their invalid_path can't stem from an error status. A body of one blank is read as null,
  // which is no folder.
  const Failure cases[] = {
      {"absolute path", "murtavine_read_document_by_path", R"({"path":"  /notes"})", 200, kDocument, "invalid_path",
       "Absolute paths are not allowed", 0, false},
      {"dot segment", "murtavine_knowledge_tree", R"({"path":"a/ .. /b"})", 200, "{}", "invalid_path",
       "Dot path segments are not allowed", 0, false},
      {"dot id", "murtavine_knowledge_folder_delete", R"({"folderId":".."})", 200, "", "invalid_path", nullptr, 0,
       false},
      {"empty pin id", "murtavine_pinned_apps_delete", R"({"id":""})", 200, "", "invalid_path", nullptr, 0, false},
      {"stale revision", "murtavine_knowledge_document_update_content",
       R"({"path":"a","content":"c","revision":"old"})", 409, R"({"error":{"code":"stale","message":"moved on"}})",
       "stale_revision", "moved on", 409, true},
      {"missing revision in answer", "murtavine_read_document_by_path", R"({"path":"a"})", 200,
       R"({"id":"d","path":"a","title":"t","content":"c"})", "backend_error",
       "Murtavine returned invalid integration JSON: missing field `revision`", 0, true},
      {"blank success body", "murtavine_knowledge_folder_create", R"({"name":"n","members":[]})", 200, " ",
       "backend_error",
       "Murtavine returned invalid integration JSON: invalid type: null, expected struct KnowledgeFolder", 0, true},
      {"status decode prefix", "murtavine_file_drop_status", R"({"batchId":"b"})", 200, R"({"batch_id":"b"})",
       "backend_error", "Murtavine returned invalid integration JSON: missing field `status`", 0, true},
      {"unknown batch", "murtavine_file_drop_status", R"({"batchId":"b"})", 404, R"({"detail":"no batch"})",
       "not_found", "no batch", 404, true},
      {"pin delete other failure", "murtavine_pinned_apps_delete", R"({"id":"p"})", 500, "boom", "backend_error",
       "boom", 500, true},
      {"member path error code", "murtavine_knowledge_folder_member_add_by_email",
       R"({"folderId":"f","email":"x","role":"r"})", 422, R"({"error":{"code":"email_invalid","message":"bad"}})",
       "validation_failed", "bad", 422, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.answer(c.status, c.answer);
    json args = json::parse(c.args);
    args["accessToken"] = kToken;
    const auto before = server.count();
    auto outcome = run(c.command, args);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.value["code"], c.code);
    // Without this guard a row with nullptr would compare the message with a null pointer.
    if (c.message) {
      EXPECT_EQ(outcome.value["message"], c.message);
    }
    if (c.expected_status) {
      EXPECT_EQ(outcome.value["status"], c.expected_status);
    } else {
      // Failures found on this side have a null status, even if the service answered 200.
      EXPECT_EQ(outcome.value["status"], nullptr);
    }
    // Both directions are checked: a refused path must leave the count alone, and a failed answer
    // must not lead to a second request.
    EXPECT_EQ(server.count(), before + (c.sent ? 1 : 0));
  }
}

// The detail text is dropped and the caller sees the same null as after a real deletion. The 500
// row above shows that other error statuses still fail.
TEST_F(Fixture, PinDeleteAnsweredNotFoundSucceeds) {
  server.answer(404, R"({"detail":"gone"})");
  auto outcome = run("murtavine_pinned_apps_delete", {{"accessToken", kToken}, {"id", "p1"}});
  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(outcome.value, nullptr);
}

// No canned answer is set, because none of these calls may get as far as the server.
TEST_F(Fixture, ArgumentRefusalsSendNothing) {
  // depth has to fit 32 bits without a sign, so -1, 1.5 and 4294967296, one more than the largest
  // value 4294967295, are refused. position may be negative but must be whole, so 2.5 fails. A
  // null member list and a byte of 300 fail as well, and the last case has no accessToken.
  const std::pair<const char*, json> cases[] = {
      {"murtavine_knowledge_tree", {{"accessToken", kToken}, {"path", "a"}, {"depth", -1}}},
      {"murtavine_knowledge_tree", {{"accessToken", kToken}, {"path", "a"}, {"depth", 4294967296LL}}},
      {"murtavine_knowledge_tree", {{"accessToken", kToken}, {"path", "a"}, {"depth", 1.5}}},
      {"murtavine_pinned_apps_upsert",
       {{"accessToken", kToken}, {"path", "p"}, {"title", "t"}, {"icon", "i"}, {"position", 2.5}}},
      {"murtavine_knowledge_folder_create", {{"accessToken", kToken}, {"name", "n"}, {"members", nullptr}}},
      {"murtavine_create_file_drop",
       {{"accessToken", kToken},
        {"files", json::array({{{"name", "a"}, {"contentType", ""}, {"bytes", {300}}}})},
        {"scope", "s"}}},
      {"murtavine_read_document_by_path", {{"path", "a"}}},
  };
  for (const auto& [command, args] : cases) {
    SCOPED_TRACE(std::string(command) + " " + args.dump());
    auto outcome = run(command, args);
    EXPECT_FALSE(outcome.ok);
    // These refusals are plain text and not the object with code, message and status seen above.
    // It is an ASSERT because get would throw on another type.
    ASSERT_TRUE(outcome.value.is_string());
    EXPECT_NE(outcome.value.get<std::string>().find(command), std::string::npos);
  }
  // One check after the loop is enough: the server is new in this test, so a request from any case
  // would still be counted.
  EXPECT_EQ(server.count(), 0u);
}

// The body of a file drop, byte for byte, against the boundary the request names.
struct Split {
  // Request line and headers, without the blank line that ends them. The last header therefore has
  // no line break of its own.
  std::string head;
  std::string body;
};
// Expects a whole request that has its blank line.
Split split_request(const std::string& raw) {
  // Takes the first blank line, so those inside the multipart body can't move the cut. The 4 below
  // steps over its four characters.
  const auto at = raw.find("\r\n\r\n");
  return {raw.substr(0, at), raw.substr(at + 4)};
}

TEST(KnowledgeFileDrop, MultipartBodyByteForByte) {
  // Returns whole requests as text, which is what lets the header and body be compared byte by
  // byte. It is declared before the app, which needs its base URL.
  murtavine::app::dispatch::testing::RawCaptureServer server(kBatch);
  murtavine::app::dispatch::testing::TestApp app(server.base_url());
  // The numbers 35, 32, 104, 105 are the text "# hi". The second file brings the hard cases
  // together: a quote and a line break in the name, an empty content type, and the bytes 0 and
  // 255.
  json files = json::array({
      {{"name", "notes.md"}, {"contentType", "text/markdown"}, {"bytes", {35, 32, 104, 105}}},
      {{"name", "re\"port\r\n.txt"}, {"contentType", ""}, {"bytes", {0, 255}}},
  });
  // instructions is null and must leave no part, while idempotencyKey is an empty string and must
  // leave a part with an empty value.
  auto outcome = murtavine::app::dispatch::testing::call(app.app, "murtavine_create_file_drop",
                                                         {{"accessToken", kToken},
                                                          {"files", files},
                                                          {"scope", "private"},
                                                          {"destinationPath", "~/raw"},
                                                          {"instructions", nullptr},
                                                          {"idempotencyKey", ""}})
                     .wait();
  ASSERT_TRUE(outcome && outcome->ok) << (outcome ? outcome->value.dump() : "no answer");
  EXPECT_EQ(outcome->value["files"], nlohmann::ordered_json::array());
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  auto [head, body] = split_request(requests[0]);
  // rfind with position 0 can match only at the very start, so this tests how the request begins.
  EXPECT_EQ(head.rfind("POST /v1/file-drops HTTP/1.1\r\n", 0), 0u) << head;
  EXPECT_NE(head.find("Authorization: Bearer tok-123\r\n"), std::string::npos);
  std::smatch m;
  // The boundary differs from run to run, so it is taken from the header and put into the expected
  // body. The pattern fixes its form: murtavine- and 64 lowercase hex digits.
  ASSERT_TRUE(std::regex_search(
      head, m, std::regex("Content-Type: multipart/form-data; boundary=(murtavine-[0-9a-f]{64})\r\n")));
  // Copied into a string, because a match result only points into head.
  const std::string b = m[1];
  // In the file name the quote gets a backslash, and CR and LF turn into one underscore each, so
  // re"port, CR, LF, .txt is sent as re\"port__.txt and stays on one header line. The empty
  // content type becomes application/octet-stream. The two raw bytes are given with their length
  // because a string built from the literal alone would end at the zero. The last delimiter has
  // two more dashes, which closes the body.
  const std::string expected =
      "--" + b + "\r\nContent-Disposition: form-data; name=\"scope\"\r\n\r\nprivate\r\n" + "--" + b +
      "\r\nContent-Disposition: form-data; name=\"destination_path\"\r\n\r\n~/raw\r\n" + "--" + b +
      "\r\nContent-Disposition: form-data; name=\"idempotency_key\"\r\n\r\n\r\n" + "--" + b +
      "\r\nContent-Disposition: form-data; name=\"files\"; filename=\"notes.md\"\r\n"
      "Content-Type: text/markdown\r\n\r\n# hi\r\n" +
      "--" + b +
      "\r\nContent-Disposition: form-data; name=\"files\"; filename=\"re\\\"port__.txt\"\r\n"
      "Content-Type: application/octet-stream\r\n\r\n" +
      std::string("\0\xff", 2) + "\r\n--" + b + "--\r\n";
  EXPECT_EQ(body, expected);

  // A new boundary for every request; an empty file list still closes the body.
  auto again =
      murtavine::app::dispatch::testing::call(app.app, "murtavine_create_file_drop",
                                              {{"accessToken", kToken}, {"files", json::array()}, {"scope", "s"}})
          .wait();
  ASSERT_TRUE(again && again->ok);
  // Fetched again because the first list was taken before this call; the new request is the second
  // entry.
  requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  auto [head2, body2] = split_request(requests[1]);
  std::smatch m2;
  ASSERT_TRUE(std::regex_search(head2, m2, std::regex("boundary=(murtavine-[0-9a-f]{64})")));
  const std::string b2 = m2[1];
  EXPECT_NE(b2, b);
  // The optional arguments were not given at all here, and like a null they leave no part, so
  // scope is followed directly by the closing delimiter.
  EXPECT_EQ(body2, "--" + b2 + "\r\nContent-Disposition: form-data; name=\"scope\"\r\n\r\ns\r\n--" + b2 + "--\r\n");
}

// The same missing status is reported with "integration JSON" when it comes from
// murtavine_file_drop_status; the upload alone says "file drop JSON".
TEST(KnowledgeFileDrop, CreateDecodeFailureHasItsOwnPrefix) {
  murtavine::app::dispatch::testing::RawCaptureServer server(R"({"batch_id":"b"})");
  murtavine::app::dispatch::testing::TestApp app(server.base_url());
  auto outcome =
      murtavine::app::dispatch::testing::call(app.app, "murtavine_create_file_drop",
                                              {{"accessToken", kToken}, {"files", json::array()}, {"scope", "s"}})
          .wait();
  // Stops here when there was no answer, since the lines below read through the optional.
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(outcome->ok);
  EXPECT_EQ(outcome->value["message"], "Murtavine returned invalid file drop JSON: missing field `status`");
}

// Goes from the expected names to the table, so a new command is covered only once it has a row
// here.
TEST(KnowledgeCommandTable, ListsTheSeventeenCommandsWithTheirArguments) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
      {"murtavine_knowledge_tree", {"accessToken", "path", "depth"}},
      {"murtavine_read_document_by_path", {"accessToken", "path"}},
      {"murtavine_knowledge_document_update_content",
       {"accessToken", "path", "content", "revision", "metadata", "origin"}},
      {"murtavine_knowledge_document_toggle_live_sync", {"accessToken", "path", "enabled"}},
      {"murtavine_knowledge_document_brain_handoff", {"accessToken", "path", "syncRootHtml"}},
      {"murtavine_knowledge_folders", {"accessToken"}},
      {"murtavine_knowledge_folder_create", {"accessToken", "name", "members"}},
      {"murtavine_knowledge_folder_update", {"accessToken", "folderId", "name"}},
      {"murtavine_knowledge_folder_delete", {"accessToken", "folderId"}},
      {"murtavine_knowledge_folder_member_update", {"accessToken", "folderId", "userId", "role"}},
      {"murtavine_knowledge_folder_member_add_by_email", {"accessToken", "folderId", "email", "role"}},
      {"murtavine_knowledge_folder_member_delete", {"accessToken", "folderId", "userId"}},
      {"murtavine_create_file_drop",
       {"accessToken", "files", "scope", "destinationPath", "instructions", "idempotencyKey"}},
      {"murtavine_file_drop_status", {"accessToken", "batchId"}},
      {"murtavine_pinned_apps_list", {"accessToken"}},
      {"murtavine_pinned_apps_upsert", {"accessToken", "documentId", "path", "title", "icon", "position"}},
      {"murtavine_pinned_apps_delete", {"accessToken", "id"}},
  };
  for (const auto& [name, keys] : expected) {
    SCOPED_TRACE(name);
    const CommandSpec* spec = find_command(name);
    // An unknown name gives a null pointer, and the lines below read through it.
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec->runs, Runs::sync);
    std::vector<std::string> got;
    for (const auto& a : spec->args) got.emplace_back(a.key);
    // Vectors are compared element by element, so the order of the arguments counts as well as
    // their names.
    EXPECT_EQ(got, keys);
  }
}

}  // namespace
}  // namespace murtavine::app::knowledge
