// Every chat command against a recording loopback server: the request as sent (method, raw
// target, bearer header, body bytes) and the answer handed back to the page.
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "murtavine/app/dispatch/decode_args.hpp"
#include "murtavine/app/dispatch/dispatcher.hpp"
#include "murtavine/app/dispatch/recording_service.hpp"
#include "murtavine/app/dispatch/testing.hpp"
#include "murtavine/app/chat/commands.hpp"
#include "murtavine/app/chat/endpoints.hpp"

namespace murtavine::app::chat {
namespace {

using dispatch::testing::RecordedRequest;
using dispatch::testing::RecordingService;
using dispatch::testing::TestApp;
using nlohmann::json;

constexpr std::uint64_t kTestTimeoutMs = 3000;

// Separates two kinds of failure. When `refusal` is filled, the command never ran and `value` is
// empty; when the handler ran, `value` holds its JSON, be it a result or an error object, and `ok`
// tells which.
struct Outcome {
  bool ok = false;
  std::string value;    // the answer as JSON text
  std::string refusal;  // the dispatcher's plain refusal text, when the arguments did not decode
};

// Runs one row of the chat module as the dispatcher does: decode, then the sync handler.
Outcome run(const TestApp& t, const std::string& name, const json& args) {
  // Points at the row itself, not at a copy, so the table behind commands() has to outlive the
  // loop. Should two rows share a name, the last one wins.
  const dispatch::CommandSpec* spec = nullptr;
  for (const auto& row : commands()) {
    if (row.name == name) spec = &row;
  }
  // A mistyped command name comes back as a refusal, so the caller's check on the refusal text
  // reports it and the null pointer is never followed.
  if (spec == nullptr) return {false, "", "no such chat command " + name};
  auto decoded = dispatch::decode_args(*spec, args);
  // Bad arguments end here, before a context exists or the handler is called, so nothing can have
  // been sent.
  if (!decoded) return {false, "", decoded.error()};
  const dispatch::CommandContext ctx(t.app, name);
  const dispatch::Answer answer = spec->sync(ctx, decoded.value());
  // The value is dumped for failures too, which is how the tests get to see the error object. The
  // dump is compact text, so later comparisons also cover key order.
  return {answer.ok(), answer.value().dump(), ""};
}

// Builds the error object as the handlers print it, with the keys in the order code, message,
// status. Without a status the key stays and holds null: `error_text("backend_error", "x")` gives
// `{"code":"backend_error","message":"x","status":null}`.
std::string error_text(std::string_view code, std::string_view message, std::optional<int> status = std::nullopt) {
  nlohmann::ordered_json e;
  e["code"] = code;
  e["message"] = message;
  // Both branches are wrapped in json because the conditional needs one common type for an integer
  // and a null.
  e["status"] = status ? json(*status) : json(nullptr);
  return e.dump();
}

// These fixtures are compared as text with dumped answers and sent bodies, so they must stay
// compact, with no blanks between tokens and with the keys in the order of the record tables.
const std::string kProject = R"({"id":"p1","user_id":"u","name":"N","created_at":"a","updated_at":"b"})";
const std::string kConversation =
    R"({"id":"c1","project_id":null,"title":"T","created_at":"a","updated_at":"b","messages":[]})";
// Serves in three roles: as an attachment argument, as the expected body of an attachment delete,
// and as the server's reply to an upload.
const std::string kRef =
    R"({"kind":"file_asset","file_id":"f1","pointer_id":"p1","path":"~/u/a.pdf","filename":"a.pdf","content_type":"application/pdf","size_bytes":3,"status":"ready"})";
const std::string kRecovery =
    R"({"status":"recovered","retry_after_seconds":0,"recover_after_seconds":0,"server_recovery_active":false,"conversation_id":"c1","turn_id":"t1","assistant_message_id":"m9","recovered_characters":12})";
// The body expected when the payload was given as an array: the positions have turned into named
// keys, and the nulls are written out.
const std::string kRecoveryPayload =
    R"({"idempotency_key":"k","reason":"client_idle_timeout","observed_answer_text":"Hel","observed_conversation_seq":4,"observed_turn_seq":null,"observed_generation":1,"last_reset_event_id":null,"last_client_event_id":"e7"})";
// The expected answer for several shorter replies. `{"id":"r1","status":"queued"}` gains its four
// other keys on the way through, with null for three of them and `[]` for `events`.
const std::string kRun =
    R"({"id":"r1","status":"queued","output_summary":null,"error_details":null,"generated_documents":null,"events":[]})";

// One row of the table test. `command` and `args` go in, `status` and `reply` are what the server
// is told to answer, and the members after them are the expected request and the expected outcome.
struct CommandCase {
  std::string name;
  std::string command;
  json args;
  int status;
  std::string reply;
  std::string method;
  std::string target;
  std::optional<std::string> body;  // nullopt: no body may be sent
  bool ok;
  // Compared with the dumped answer character by character; a delete that succeeds is expected as
  // the text `null`.
  std::string answer;
};

// Takes its argument by value, so the key is added to a copy. `with_token({})` passes a null json,
// which the string index turns into an object, giving `{"accessToken":"tok-1"}`.
json with_token(json args) {
  args["accessToken"] = "tok-1";
  return args;
}

// The failing rows pin two rules. An error status keeps the backend's message but maps its code,
// so a 404 with `conversation_not_found` is answered as `not_found` with status 404. A 200 whose
// body does not decode becomes `backend_error` with a null status. For deletes, an empty body and
// a JSON body both give `null`, while the plain text `deleted` is an error.
std::vector<CommandCase> command_cases() {
  // Parsing into plain json sorts the keys by name. A sent body equal to kRef therefore shows that
  // the order was restored from the record table and not carried over from the arguments.
  const json ref = json::parse(kRef);
  // Ids are percent-encoded into one path segment: `p/1 x` becomes `p%2F1%20x`, so its slash
  // cannot split the path. The update rows cover how `projectId` and `setProjectId` combine: an id
  // without the flag is sent, an id with the flag false is dropped and leaves `{}`, and a null id
  // with the flag true is sent as null.
  return {
      {"project list", "murtavine_chat_project_list", with_token({}), 200, "[" + kProject + "]", "GET",
       "/v1/chat-projects", std::nullopt, true, "[" + kProject + "]"},
      {"project list not an array", "murtavine_chat_project_list", with_token({}), 200, kProject, "GET",
       "/v1/chat-projects", std::nullopt, false,
       error_text("backend_error",
                  "Murtavine returned invalid integration JSON: invalid type: map, expected a sequence")},
      {"project create, empty name sent", "murtavine_chat_project_create", with_token({{"name", ""}}), 201, kProject,
       "POST", "/v1/chat-projects", R"({"name":""})", true, kProject},
      {"project rename, id encoded", "murtavine_chat_project_update",
       with_token({{"projectId", "p/1 x"}, {"name", "New"}}), 200, kProject, "PATCH", "/v1/chat-projects/p%2F1%20x",
       R"({"name":"New"})", true, kProject},
      {"project delete 204", "murtavine_chat_project_delete", with_token({{"projectId", "p1"}}), 204, "", "DELETE",
       "/v1/chat-projects/p1", std::nullopt, true, "null"},
      {"project delete with JSON body", "murtavine_chat_project_delete", with_token({{"projectId", "p1"}}), 200,
       R"({"deleted":true})", "DELETE", "/v1/chat-projects/p1", std::nullopt, true, "null"},
      {"project delete with text body", "murtavine_chat_project_delete", with_token({{"projectId", "p1"}}), 200,
       "deleted", "DELETE", "/v1/chat-projects/p1", std::nullopt, false,
       error_text("backend_error", "Murtavine returned invalid JSON")},
      {"conversation list", "murtavine_chat_conversation_list", with_token({}), 200,
       R"({"conversations":[{"id":"c","title":"T","created_at":"a","updated_at":"b"}]})", "GET",
       "/v1/chat-conversations", std::nullopt, true,
       R"({"conversations":[{"id":"c","project_id":null,"title":"T","created_at":"a","updated_at":"b"}]})"},
      {"conversation create, minimal", "murtavine_chat_conversation_create", with_token({{"message", "Hi"}}), 200,
       kConversation, "POST", "/v1/chat-conversations",
       R"({"title":null,"message":"Hi","attachments":null,"project_id":null,"scoped_murtavine_path":null})", true,
       kConversation},
      {"conversation create, full", "murtavine_chat_conversation_create",
       with_token({{"message", ""},
                   {"title", "T"},
                   {"attachments", json::array({ref})},
                   {"projectId", "p1"},
                   {"scopedMurtavinePath", "~/raw"}}),
       200, kConversation, "POST", "/v1/chat-conversations",
       R"({"title":"T","message":"","attachments":[)" + kRef +
           R"(],"project_id":"p1","scoped_murtavine_path":"~/raw"})",
       true, kConversation},
      {"conversation get, id with blank", "murtavine_chat_conversation_get", with_token({{"conversationId", "c 1"}}),
       200, kConversation, "GET", "/v1/chat-conversations/c%201", std::nullopt, true, kConversation},
      {"conversation get 404", "murtavine_chat_conversation_get", with_token({{"conversationId", "c1"}}), 404,
       R"({"error":{"code":"conversation_not_found","message":"Conversation not found"}})", "GET",
       "/v1/chat-conversations/c1", std::nullopt, false, error_text("not_found", "Conversation not found", 404)},
      {"conversation get 401", "murtavine_chat_conversation_get", with_token({{"conversationId", "c1"}}), 401,
       R"({"detail":"Token expired"})", "GET", "/v1/chat-conversations/c1", std::nullopt, false,
       error_text("unauthorized", "Token expired", 401)},
      {"update: project id alone moves", "murtavine_chat_conversation_update",
       with_token({{"conversationId", "c1"}, {"projectId", "p1"}}), 200, kConversation, "PATCH",
       "/v1/chat-conversations/c1", R"({"project_id":"p1"})", true, kConversation},
      {"update: flag false keeps project", "murtavine_chat_conversation_update",
       with_token({{"conversationId", "c1"}, {"projectId", "p1"}, {"setProjectId", false}}), 200, kConversation,
       "PATCH", "/v1/chat-conversations/c1", "{}", true, kConversation},
      {"update: flag true without id unfiles", "murtavine_chat_conversation_update",
       with_token({{"conversationId", "c1"}, {"projectId", nullptr}, {"setProjectId", true}}), 200, kConversation,
       "PATCH", "/v1/chat-conversations/c1", R"({"project_id":null})", true, kConversation},
      {"update: title alone", "murtavine_chat_conversation_update",
       with_token({{"conversationId", "c1"}, {"title", "New"}}), 200, kConversation, "PATCH",
       "/v1/chat-conversations/c1", R"({"title":"New"})", true, kConversation},
      {"update: both, project first", "murtavine_chat_conversation_update",
       with_token({{"title", "New"}, {"setProjectId", true}, {"conversationId", "c1"}, {"projectId", "p2"}}), 200,
       kConversation, "PATCH", "/v1/chat-conversations/c1", R"({"project_id":"p2","title":"New"})", true,
       kConversation},
      {"conversation delete", "murtavine_chat_conversation_delete", with_token({{"conversationId", "c1"}}), 204, "",
       "DELETE", "/v1/chat-conversations/c1", std::nullopt, true, "null"},
      {"message append without attachments", "murtavine_chat_message_append",
       with_token({{"conversationId", "c1"}, {"message", "More"}}), 200, kConversation, "POST",
       "/v1/chat-conversations/c1/messages", R"({"message":"More","attachments":null})", true, kConversation},
      {"recovery status, extra key dropped", "murtavine_chat_partial_recovery_status",
       with_token({{"conversationId", "c1"}, {"turnId", "t1"}}), 200,
       R"({"server_executing":true,"status":"recovered","retry_after_seconds":0,"recover_after_seconds":0,"server_recovery_active":false,"conversation_id":"c1","turn_id":"t1","assistant_message_id":"m9","recovered_characters":12})",
       "GET", "/v1/chat-conversations/c1/turns/t1/recover-partial-status", std::nullopt, true, kRecovery},
      {"recovery status missing flag", "murtavine_chat_partial_recovery_status",
       with_token({{"conversationId", "c1"}, {"turnId", "t1"}}), 200,
       R"({"status":"wait","retry_after_seconds":2,"recover_after_seconds":5})", "GET",
       "/v1/chat-conversations/c1/turns/t1/recover-partial-status", std::nullopt, false,
       error_text("backend_error",
                  "Murtavine returned invalid integration JSON: missing field `server_recovery_active`")},
      {"recovery status fractional retry", "murtavine_chat_partial_recovery_status",
       with_token({{"conversationId", "c1"}, {"turnId", "t1"}}), 200,
       R"({"status":"wait","retry_after_seconds":2.5,"recover_after_seconds":5,"server_recovery_active":true})", "GET",
       "/v1/chat-conversations/c1/turns/t1/recover-partial-status", std::nullopt, false,
       error_text("backend_error",
                  "Murtavine returned invalid integration JSON: invalid type: floating point `2.5`, expected i64")},
      {"recover, payload as array", "murtavine_chat_partial_recover",
       with_token({{"conversationId", "c1"},
                   {"turnId", "t1"},
                   {"payload", json::parse(R"(["k","client_idle_timeout","Hel",4,null,1,null,"e7"])")}}),
       200, kRecovery, "POST", "/v1/chat-conversations/c1/turns/t1/recover-partial", kRecoveryPayload, true, kRecovery},
      {"attachment delete 204", "murtavine_chat_attachment_delete", with_token({{"attachment", ref}}), 204, "",
       "DELETE", "/v1/chat/uploads", kRef, true, "null"},
      {"attachment delete, array form written as object", "murtavine_chat_attachment_delete",
       with_token({{"attachment",
                    json::parse(R"(["file_asset","f1","p1","~/u/a.pdf","a.pdf","application/pdf",3,"ready"])")}}),
       200, "", "DELETE", "/v1/chat/uploads", kRef, true, "null"},
      {"agent run create without path", "murtavine_agent_run_create", with_token({{"task", "Research X"}}), 200,
       R"({"id":"r1","status":"queued"})", "POST", "/v1/agent-runs",
       R"({"mode":"deep_research","task":"Research X","scoped_murtavine_path":null})", true, kRun},
      {"agent run create with path", "murtavine_agent_run_create",
       with_token({{"task", "T"}, {"scopedMurtavinePath", "~/raw/a"}}), 200, R"(["r1","queued",null,null])", "POST",
       "/v1/agent-runs", R"({"mode":"deep_research","task":"T","scoped_murtavine_path":"~/raw/a"})", true, kRun},
      {"agent run get, id encoded", "murtavine_agent_run_get", with_token({{"runId", "a/b c"}}), 200,
       R"({"id":"r1","status":"queued"})", "GET", "/v1/agent-runs/a%2Fb%20c", std::nullopt, true, kRun},
      {"agent run get, events null", "murtavine_agent_run_get", with_token({{"runId", "r1"}}), 200,
       R"({"id":"r1","status":"queued","events":null})", "GET", "/v1/agent-runs/r1", std::nullopt, false,
       error_text("backend_error",
                  "Murtavine returned invalid integration JSON: invalid type: null, expected a sequence")},
      {"agent run get, seven values", "murtavine_agent_run_get", with_token({{"runId", "r1"}}), 200,
       R"(["r1","queued",null,null,null,[],null])", "GET", "/v1/agent-runs/r1", std::nullopt, false,
       error_text("backend_error",
                  "Murtavine returned invalid integration JSON: invalid length 7, expected fewer elements in array")},
  };
}

// One server and one app serve the whole table, so each row has to collect its own request before
// the next row starts. The trace carries the row's name into a failure message.
TEST(ChatCommands, RequestsAndAnswers) {
  // Declared before the app, which needs its address; locals are destroyed in reverse, so the
  // server also outlives the app.
  RecordingService server;
  TestApp t(server.base_url(), kTestTimeoutMs);
  for (const auto& c : command_cases()) {
    SCOPED_TRACE(c.name);
    // Must come before run(), which makes the call and waits for the answer.
    server.answer(c.status, c.reply);
    const Outcome out = run(t, c.command, c.args);
    // Checked first because a refusal explains the rest: with arguments that did not decode, `ok`
    // is false and `value` is empty.
    EXPECT_EQ(out.refusal, "");
    EXPECT_EQ(out.ok, c.ok);
    EXPECT_EQ(out.value, c.answer);
    const auto requests = server.take();
    // A hard stop, since front() on an empty list is undefined. It ends the whole test, so the
    // rows after a failing one are not tried.
    ASSERT_EQ(requests.size(), 1u);
    const RecordedRequest& r = requests.front();
    EXPECT_EQ(r.method, c.method);
    EXPECT_EQ(r.target, c.target);
    // Expected in each row, which shows that `accessToken` travels as the bearer header; the exact
    // body comparison below would reveal it if it leaked there.
    EXPECT_EQ(r.header("Authorization"), "Bearer tok-1");
    if (c.body) {
      EXPECT_EQ(r.header("Content-Type"), "application/json");
      EXPECT_EQ(r.body, *c.body);
    } else {
      // Keeps "no body" apart from a body of `null` or `{}`, which would also be wrong for these
      // rows.
      EXPECT_EQ(r.body, "");
    }
  }
}

// Ids are checked before anything is sent; arguments that do not decode never reach the lock.
TEST(ChatCommands, RefusedBeforeAnyRequest) {
  // No answer is prepared in this test, because no request is supposed to arrive.
  RecordingService server;
  TestApp t(server.base_url(), kTestTimeoutMs);
  struct Refusal {
    std::string command;
    json args;
    std::string refusal;  // the dispatcher's plain text
  };
  // Each row fails on one argument, and the text names that argument and the command. Nine payload
  // values are one more than the record's eight fields, 0.5 is not an integer, and 300 is above
  // 255, the largest value a byte can hold.
  const std::vector<Refusal> cases = {
      {"murtavine_chat_conversation_create", with_token({{"message", "m"}, {"attachments", json::object()}}),
       "invalid args `attachments` for command `murtavine_chat_conversation_create`: invalid type: map, expected a "
       "sequence"},
      {"murtavine_chat_project_list", json::object(),
       "invalid args `accessToken` for command `murtavine_chat_project_list`: command murtavine_chat_project_list "
       "missing required key accessToken"},
      {"murtavine_chat_partial_recover",
       with_token({{"conversationId", "c"},
                   {"turnId", "t"},
                   {"payload", json::parse(R"(["k","r","",null,null,0,null,null,null])")}}),
       "invalid args `payload` for command `murtavine_chat_partial_recover`: invalid length 9, expected fewer "
       "elements in array"},
      {"murtavine_chat_partial_recover",
       with_token(
           {{"conversationId", "c"},
            {"turnId", "t"},
            {"payload",
             json::parse(
                 R"({"idempotency_key":"k","reason":"r","observed_answer_text":"","observed_generation":0.5})")}}),
       "invalid args `payload` for command `murtavine_chat_partial_recover`: invalid type: floating point `0.5`, "
       "expected i64"},
      {"murtavine_chat_attachment_delete", with_token({{"attachment", {{"kind", "link"}}}}),
       "invalid args `attachment` for command `murtavine_chat_attachment_delete`: unknown variant `link`, expected "
       "`murtavine_document` or `file_asset`"},
      {"murtavine_chat_attachment_upload",
       with_token({{"file", {{"name", "a"}, {"contentType", ""}, {"bytes", {1, 300}}}}}),
       "invalid args `file` for command `murtavine_chat_attachment_upload`: invalid value: integer `300`, expected u8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args.dump());
    const Outcome out = run(t, c.command, c.args);
    EXPECT_FALSE(out.ok);
    // A filled refusal shows that decoding stopped the call; the ids further down decode well and
    // fail later, inside the handler.
    EXPECT_EQ(out.refusal, c.refusal);
    EXPECT_TRUE(server.take().empty());
  }
  // Ids that would change the path's meaning are refused as invalid_path.
  const std::vector<std::pair<std::string, json>> bad_ids = {
      {"murtavine_chat_conversation_get", with_token({{"conversationId", ".."}})},
      {"murtavine_chat_conversation_delete", with_token({{"conversationId", ""}})},
      {"murtavine_chat_project_update", with_token({{"projectId", "."}, {"name", "n"}})},
      {"murtavine_chat_project_delete", with_token({{"projectId", ".."}})},
      {"murtavine_chat_message_append", with_token({{"conversationId", ".."}, {"message", "m"}})},
      {"murtavine_chat_partial_recovery_status", with_token({{"conversationId", "c"}, {"turnId", ".."}})},
      {"murtavine_agent_run_get", with_token({{"runId", "."}})},
  };
  // `.` and `..` are path segments with a meaning of their own, and an empty id would leave the
  // segment blank. Percent-encoding changes none of the three, so they are refused where `p/1 x`
  // is merely encoded.
  for (const auto& [command, args] : bad_ids) {
    SCOPED_TRACE(command + " " + args.dump());
    const Outcome out = run(t, command, args);
    EXPECT_FALSE(out.ok);
    // This error comes from the handler as JSON, not as a refusal. If decoding had refused the
    // call, `value` would be empty and the parse would throw, which fails the test as well.
    EXPECT_EQ(json::parse(out.value).at("code"), "invalid_path");
    // Null because no server reply exists to take a status from.
    EXPECT_TRUE(json::parse(out.value).at("status").is_null());
    EXPECT_TRUE(server.take().empty());
  }
}

// Sends three uploads through one server: the first compares the whole body, the other two look at
// how awkward names and content types are written into the part's headers.
TEST(ChatAttachmentUpload, MultipartBodyByteForByte) {
  RecordingService server;
  TestApp t(server.base_url(), kTestTimeoutMs);
  // The reply carries an additional key `x`, which must not show up in the answer, and uses 201 to
  // show that success is not tied to 200.
  server.answer(
      201,
      R"({"kind":"file_asset","file_id":"f1","pointer_id":"p1","path":"~/u/a.pdf","filename":"a.pdf","content_type":"application/pdf","size_bytes":3,"status":"processing","x":1})");
  // The name holds a quote, a carriage return and a line feed, the type has blanks around it, and
  // the bytes include a zero, a line break and 255, which is not valid UTF-8. Treating the content
  // as text anywhere would alter it.
  const json file = {{"name", "re\"port\r\n.md"}, {"contentType", "  text/markdown  "}, {"bytes", {0, 13, 10, 255}}};
  const Outcome out = run(t, "murtavine_chat_attachment_upload", with_token({{"file", file}}));
  EXPECT_TRUE(out.ok);
  EXPECT_EQ(
      out.value,
      R"({"kind":"file_asset","file_id":"f1","pointer_id":"p1","path":"~/u/a.pdf","filename":"a.pdf","content_type":"application/pdf","size_bytes":3,"status":"processing"})");
  const auto requests = server.take();
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests.front();
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/v1/chat/uploads");
  EXPECT_EQ(r.header("Authorization"), "Bearer tok-1");
  // Kept in a named string because the match results hold iterators into it; they would dangle if
  // the header were a temporary.
  const std::string type = r.header("Content-Type");
  std::smatch m;
  // The boundary differs per request, so it is matched by shape, a fixed prefix and 64 lowercase
  // hex digits, and captured for building the expected body. On a mismatch the header itself is
  // printed.
  ASSERT_TRUE(
      std::regex_match(type, m, std::regex("multipart/form-data; boundary=(murtavine-chat-attachment-[0-9a-f]{64})")))
      << type;
  const std::string boundary = m[1];
  // The quote is escaped with a backslash, and the carriage return and the line feed become one
  // underscore each, hence `port__.md`. The content is built with an explicit length of 4, since
  // its first byte is zero and a plain C string would end there.
  const std::string expected = "--" + boundary +
                               "\r\n"
                               "Content-Disposition: form-data; name=\"file\"; filename=\"re\\\"port__.md\"\r\n"
                               "Content-Type: text/markdown\r\n"
                               "\r\n" +
                               std::string("\x00\x0D\x0A\xFF", 4) + "\r\n--" + boundary + "--\r\n";
  EXPECT_EQ(r.body, expected);

  // A fresh boundary per request; a type that could break the header falls back.
  server.answer(200, kRef);
  // The quotes inside the type are what makes it fall back, and the empty byte list checks an
  // upload without content.
  const json quoted = {{"name", "a.txt"}, {"contentType", "text/plain; charset=\"utf-8\""}, {"bytes", json::array()}};
  ASSERT_TRUE(run(t, "murtavine_chat_attachment_upload", with_token({{"file", quoted}})).ok);
  const auto second = server.take();
  ASSERT_EQ(second.size(), 1u);
  // The rest of the header is fixed, so a difference here can only come from the boundary.
  EXPECT_NE(second.front().header("Content-Type"), type);
  // Three line breaks in a row: the end of the type line, the blank line that closes the headers,
  // and the break before the closing boundary, with zero content bytes in between.
  EXPECT_NE(second.front().body.find("Content-Type: application/octet-stream\r\n\r\n\r\n"), std::string::npos);
  const json injected = {
      {"name", "x\r\nContent-Type: text/html"}, {"contentType", "image/png\r\nX-Evil: 1"}, {"bytes", {65}}};
  // No new answer is set for this upload; the test counts on the server still replying with kRef.
  ASSERT_TRUE(run(t, "murtavine_chat_attachment_upload", with_token({{"file", injected}})).ok);
  const auto third = server.take();
  ASSERT_EQ(third.size(), 1u);
  // Looks for the text at the start of a line. The words themselves may remain inside the quoted
  // file name, where they are no header.
  EXPECT_EQ(third.front().body.find("\r\nContent-Type: text/html"), std::string::npos);
  EXPECT_EQ(third.front().body.find("X-Evil"), std::string::npos);
  // The name `x`, line break, `Content-Type: text/html` stays on one line as `x__Content-Type:
  // text/html`, and the type with a line break in it is replaced as a whole, not cut at the break.
  EXPECT_NE(
      third.front().body.find("filename=\"x__Content-Type: text/html\"\r\nContent-Type: application/octet-stream\r\n"),
      std::string::npos);
}

// Here the upload does go out and the trouble lies in the reply, unlike the refused arguments
// above.
TEST(ChatAttachmentUpload, AnswerThatDoesNotDecode) {
  RecordingService server;
  TestApp t(server.base_url(), kTestTimeoutMs);
  const json file = {{"name", "a.zip"}, {"contentType", ""}, {"bytes", {1}}};
  server.answer(
      200,
      R"({"kind":"file_asset","file_id":"f","path":"p","filename":"a","content_type":"t","size_bytes":1,"status":"ready"})");
  // The reply has no `pointer_id`. The message says "chat attachment JSON" where the other
  // commands say "integration JSON", so uploads have a wording of their own to keep.
  EXPECT_EQ(run(t, "murtavine_chat_attachment_upload", with_token({{"file", file}})).value,
            error_text("backend_error", "Murtavine returned invalid chat attachment JSON: missing field `pointer_id`"));
  // The backend's own code `archive_rejected` is replaced by `validation_failed` for a 422, while
  // its message and the status pass through.
  server.answer(422, R"({"error":{"code":"archive_rejected","message":"Archives are not accepted"}})");
  EXPECT_EQ(run(t, "murtavine_chat_attachment_upload", with_token({{"file", file}})).value,
            error_text("validation_failed", "Archives are not accepted", 422));
  // Collected once at the end, so the count covers both uploads: neither was held back, and
  // neither was sent again after its error.
  EXPECT_EQ(server.take().size(), 2u);
}

// Covers the case where no HTTP reply comes at all: the handler must still answer with an error
// object instead of letting the failure escape.
TEST(ChatCommands, TransportFailureIsABackendError) {
  std::string base;
  {
    // The inner block ends the server's life before the command runs. Its address is copied to the
    // outer string first, because the server object is gone by then.
    RecordingService gone;  // a port that was just free and is closed again
    base = gone.base_url();
  }
  TestApp t(base, kTestTimeoutMs);
  const Outcome out = run(t, "murtavine_chat_project_list", with_token({}));
  EXPECT_FALSE(out.ok);
  const json e = json::parse(out.value);
  EXPECT_EQ(e.at("code"), "backend_error");
  // rfind with position 0 tests for a prefix only. The text after it depends on the system's
  // network error, so it is left open and printed on failure.
  EXPECT_EQ(e.at("message").get<std::string>().rfind("Murtavine request failed: ", 0), 0u) << e;
  // The message reaches the page, so the access token must not appear in it.
  EXPECT_EQ(e.at("message").get<std::string>().find("tok-1"), std::string::npos);
}

}  // namespace
}  // namespace murtavine::app::chat
