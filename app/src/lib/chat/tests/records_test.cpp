// Decode and write tables of the chat records: exact reader texts, null vs missing, array forms,
// integer ranges, unknown keys and `any` values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "murtavine/app/chat/records.hpp"

namespace murtavine::app::chat {
namespace {

// Reads `text` as T; "" on success (then `written` holds the record written back), else the reader's text.
template <class T>
std::string round_trip(const std::string& text, std::string* written = nullptr) {
  // Malformed text throws here, so a typo in a row's input fails the test as an exception and
  // never looks like a reader error. The parser also settles repeated keys, keeping the last
  // value, before read_value sees the object.
  auto r = read_value<T>(nlohmann::json::parse(text));
  // The message is returned whole and compared as a whole, so the reader's wording is part of what
  // the tables pin down. On this path `written` is left untouched.
  if (!r) return r.error().message;
  // dump() gives compact text in the order the writer holds its keys. The expected texts are not
  // alphabetical, so a writer that returned a key-sorted object would fail them even with the
  // right values.
  if (written != nullptr) *written = write_value(r.value()).dump();
  return "";
}

// One row of a table. A row with an error expects the read to fail with exactly that text; a row
// with both `error` and `written` empty checks just that the value is accepted.
struct Case {
  std::string name;
  std::string input;
  std::string error;    // "" when the value must read
  std::string written;  // expected text written back ("" to skip)
};

// Runs every row against one record type. The checks are EXPECT, not ASSERT, so a failing row does
// not hide the ones after it, and the row's name is printed with the failure.
template <class T>
void run_cases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    std::string written;
    EXPECT_EQ(round_trip<T>(c.input, &written), c.error) << c.name;
    // Rows that expect an error have nothing written to compare, and rows such as "largest size"
    // leave the text out on purpose.
    if (c.error.empty() && !c.written.empty()) {
      EXPECT_EQ(written, c.written) << c.name;
    }
  }
}

// Holds the fields without braces and without `kind`, so that a row can put `kind` in front, put
// it last, give it a wrong value or leave it out.
const std::string kFile =
    R"("file_id":"f1","pointer_id":"p1","path":"~/up/a.pdf","filename":"a.pdf","content_type":"application/pdf","size_bytes":12,"status":"ready")";
// Must stay below kFile: namespace-scope strings in one source file are initialized from top to
// bottom, and this one is built from kFile.
const std::string kFileWritten = R"({"kind":"file_asset",)" + kFile + "}";

// `kind` picks the variant wherever it stands in the object, and it is written first again. An
// unknown kind is refused by name along with the accepted ones, while other unknown keys are
// dropped silently.
TEST(ChatAttachmentRefRecord, Table) {
  // In the array form the first element is the kind, and the lengths in the errors count what
  // follows it. Seven elements are the kind plus six fields, hence "invalid length 6"; nine give
  // "invalid length 8". An empty array has no kind to choose by, so its error names the enum
  // instead of a variant. For the size, -1 is an integer out of range ("invalid value") but 1.5 is
  // the wrong type ("invalid type"), and 18446744073709551615, the largest u64, must still read.
  run_cases<ChatAttachmentRef>({
      {"file asset", R"({"kind":"file_asset",)" + kFile + "}", "", kFileWritten},
      {"kind last is written first", "{" + kFile + R"(,"kind":"file_asset"})", "", kFileWritten},
      {"unknown key dropped", R"({"kind":"file_asset","extra":[1],)" + kFile + "}", "", kFileWritten},
      {"document",
       R"({"kind":"murtavine_document","document_id":"d","path":"p","filename":"n","content_type":"t","size_bytes":0,"status":"processing"})",
       "",
       R"({"kind":"murtavine_document","document_id":"d","path":"p","filename":"n","content_type":"t","size_bytes":0,"status":"processing"})"},
      {"array form", R"(["file_asset","f1","p1","~/up/a.pdf","a.pdf","application/pdf",12,"ready"])", "", kFileWritten},
      {"array one short", R"(["file_asset","f1","p1","~/up/a.pdf","a.pdf","application/pdf",12])",
       "invalid length 6, expected struct variant ChatAttachmentRef::FileAsset with 7 elements", ""},
      {"array one long", R"(["file_asset","f1","p1","~/up/a.pdf","a.pdf","application/pdf",12,"ready",1])",
       "invalid length 8, expected fewer elements in array", ""},
      {"empty array", "[]", "invalid length 0, expected internally tagged enum ChatAttachmentRef", ""},
      {"no pointer_id",
       R"({"kind":"file_asset","file_id":"f1","path":"x","filename":"a","content_type":"t","size_bytes":1,"status":"ready"})",
       "missing field `pointer_id`", ""},
      {"no kind", "{" + kFile + "}", "missing field `kind`", ""},
      {"unknown kind", R"({"kind":"link",)" + kFile + "}",
       "unknown variant `link`, expected `murtavine_document` or `file_asset`", ""},
      {"kind not a string", "{\"kind\":5," + kFile + "}", "invalid type: integer `5`, expected variant identifier", ""},
      {"size -1",
       R"({"kind":"file_asset","file_id":"f1","pointer_id":"p1","path":"x","filename":"a","content_type":"t","size_bytes":-1,"status":"ready"})",
       "invalid value: integer `-1`, expected u64", ""},
      {"size 1.5",
       R"({"kind":"file_asset","file_id":"f1","pointer_id":"p1","path":"x","filename":"a","content_type":"t","size_bytes":1.5,"status":"ready"})",
       "invalid type: floating point `1.5`, expected u64", ""},
      {"largest size", R"(["file_asset","f","p","x","a","t",18446744073709551615,"ready"])", "", ""},
      {"status null",
       R"({"kind":"file_asset","file_id":"f1","pointer_id":"p1","path":"x","filename":"a","content_type":"t","size_bytes":1,"status":null})",
       "invalid type: null, expected a string", ""},
      {"not an object", "\"file_asset\"",
       "invalid type: string \"file_asset\", expected internally tagged enum ChatAttachmentRef", ""},
  });
}

// The fields that come first in a message, again without braces, so rows can append optional keys
// after them.
const std::string kMessage = R"("id":"m1","conversation_id":"c1","role":"assistant","content":"Hi")";
// The nine optional fields in the order they are written. With the four in kMessage they make the
// 13 elements that the array form asks for.
const std::string kMessageNulls =
    R"("attachments":null,"activities":null,"citations":null,"tool_call_summaries":null,"error_details":null,"completion_status":null,"recovery_details":null,"generated_documents":null,"feedback":null)";

// A missing optional and an explicit null read alike and are both written as null, but an empty
// attachments list must come back as [] and not turn into null. An error inside an attachment
// fails the whole message and is passed up with its text unchanged.
TEST(ChatMessageRecord, Table) {
  // The free-form fields must survive untouched: `false` in recovery_details is a value and not an
  // absence, and null or 7 may stand beside objects in generated_documents. The array form is
  // stricter than the object form. Four elements are refused even though the nine left out are
  // optional, so a full array spells its nulls; there the tenth element, "incomplete", lands in
  // completion_status and the eleventh in recovery_details.
  run_cases<ChatMessage>({
      {"missing optionals written as null", "{" + kMessage + "}", "", "{" + kMessage + "," + kMessageNulls + "}"},
      {"null attachments", "{" + kMessage + ",\"attachments\":null}", "", "{" + kMessage + "," + kMessageNulls + "}"},
      {"empty attachments stay empty", "{" + kMessage + ",\"attachments\":[]}", "",
       "{" + kMessage +
           R"(,"attachments":[],"activities":null,"citations":null,"tool_call_summaries":null,"error_details":null,"completion_status":null,"recovery_details":null,"generated_documents":null,"feedback":null})"},
      {"unknown key dropped", "{" + kMessage + R"(,"created_at":"2024"})", "",
       "{" + kMessage + "," + kMessageNulls + "}"},
      {"recovery_details false kept", "{" + kMessage + ",\"recovery_details\":false}", "",
       "{" + kMessage +
           R"(,"attachments":null,"activities":null,"citations":null,"tool_call_summaries":null,"error_details":null,"completion_status":null,"recovery_details":false,"generated_documents":null,"feedback":null})"},
      {"any values unchanged",
       "{" + kMessage +
           R"(,"generated_documents":[{"estimatedPages":3,"title":"T"},null,7],"citations":["x",{"a":[1.5]}]})",
       "",
       "{" + kMessage +
           R"(,"attachments":null,"activities":null,"citations":["x",{"a":[1.5]}],"tool_call_summaries":null,"error_details":null,"completion_status":null,"recovery_details":null,"generated_documents":[{"estimatedPages":3,"title":"T"},null,7],"feedback":null})"},
      {"other role kept", R"({"id":"m","conversation_id":"c","role":"tool","content":""})", "", ""},
      {"content null", R"({"id":"m","conversation_id":"c","role":"user","content":null})",
       "invalid type: null, expected a string", ""},
      {"content missing", R"({"id":"m","conversation_id":"c","role":"user"})", "missing field `content`", ""},
      {"activities not a list", "{" + kMessage + ",\"activities\":{}}", "invalid type: map, expected a sequence", ""},
      {"bad attachment fails the message", "{" + kMessage + R"(,"attachments":[{"kind":"link"}]})",
       "unknown variant `link`, expected `murtavine_document` or `file_asset`", ""},
      {"array form", R"(["m","c","user","x",null,null,null,null,null,"incomplete",{"k":1},null,"up"])", "",
       R"({"id":"m","conversation_id":"c","role":"user","content":"x","attachments":null,"activities":null,"citations":null,"tool_call_summaries":null,"error_details":null,"completion_status":"incomplete","recovery_details":{"k":1},"generated_documents":null,"feedback":"up"})"},
      {"array too short", R"(["m","c","user","x"])", "invalid length 4, expected struct ChatMessage with 13 elements",
       ""},
      {"feedback number", "{" + kMessage + ",\"feedback\":1}", "invalid type: integer `1`, expected a string", ""},
  });
}

TEST(ChatConversationRecords, Table) {
  // Leaves out project_id and messages: the first shows up as null between id and title when
  // written, and the second is what the rows vary.
  const std::string conv = R"("id":"c1","title":"T","created_at":"a","updated_at":"b")";
  // Unlike the lists inside a message, `messages` is required. Null, a string and a missing key
  // each fail, with different texts, and one unreadable message fails the whole conversation.
  run_cases<ChatConversation>({
      {"empty messages", "{" + conv + ",\"messages\":[]}", "",
       R"({"id":"c1","project_id":null,"title":"T","created_at":"a","updated_at":"b","messages":[]})"},
      {"messages null", "{" + conv + ",\"messages\":null}", "invalid type: null, expected a sequence", ""},
      {"messages string", "{" + conv + R"(,"messages":"x"})", "invalid type: string \"x\", expected a sequence", ""},
      {"messages missing", "{" + conv + "}", "missing field `messages`", ""},
      {"bad message fails all",
       "{" + conv + R"(,"messages":[{"id":"m","conversation_id":"c","role":"user","content":null}]})",
       "invalid type: null, expected a string", ""},
      {"number", "5", "invalid type: integer `5`, expected struct ChatConversation", ""},
  });
  // In the array form project_id is the second element. A sixth element is refused even when it is
  // null, since the length is checked and not just the content.
  run_cases<ChatConversationSummary>({
      {"no project written null", R"({"id":"c","title":"T","created_at":"a","updated_at":"b"})", "",
       R"({"id":"c","project_id":null,"title":"T","created_at":"a","updated_at":"b"})"},
      {"array form", R"(["c","p","T","a","b"])", "",
       R"({"id":"c","project_id":"p","title":"T","created_at":"a","updated_at":"b"})"},
      {"array long", R"(["c","p","T","a","b",null])", "invalid length 6, expected fewer elements in array", ""},
  });
  // The bad row lacks created_at and updated_at as well, yet the expected error is about the
  // title, so a wrong type is reported ahead of missing fields.
  run_cases<ChatConversationList>({
      {"empty", R"({"conversations":[]})", "", R"({"conversations":[]})"},
      {"missing", R"({})", "missing field `conversations`", ""},
      {"bad row", R"({"conversations":[{"id":"c","title":1}]})", "invalid type: integer `1`, expected a string", ""},
  });
  // The projects come as a bare list with no wrapping object, so an object at the top level is an
  // error. With "id" given as "p" and then "q", the record holds "q".
  run_cases<std::vector<ChatProject>>({
      {"list", R"([{"id":"p","user_id":"u","name":"N","created_at":"a","updated_at":"b","x":1}])", "",
       R"([{"id":"p","user_id":"u","name":"N","created_at":"a","updated_at":"b"}])"},
      {"object instead of list", R"({"id":"p"})", "invalid type: map, expected a sequence", ""},
      {"duplicate key keeps last",
       R"([{"id":"p","id":"q","user_id":"u","name":"N","created_at":"a","updated_at":"b"}])", "",
       R"([{"id":"q","user_id":"u","name":"N","created_at":"a","updated_at":"b"}])"},
  });
}

// The written form with all eight keys. The object row and the eight-element array row must both
// arrive at this same text.
const std::string kRecoveryRequest =
    R"({"idempotency_key":"k","reason":"socket_closed","observed_answer_text":"par","observed_conversation_seq":null,"observed_turn_seq":null,"observed_generation":0,"last_reset_event_id":null,"last_client_event_id":null})";

// The object row gives one sequence number as null and omits the other, along with both event ids;
// all four are written as null. In the array form each of the eight positions has to be present,
// so dropping just the trailing null already fails.
TEST(PartialRecoveryRecords, Table) {
  // The generation is a signed 64-bit value: -9223372036854775808 and 9223372036854775807 are the
  // ends of the range and must read. One more, 9223372036854775808, still parses as an unsigned
  // JSON integer, so the reader itself has to refuse it rather than let it wrap to a negative
  // number.
  run_cases<ChatPartialRecoveryRequest>({
      {"null and absent seq written null",
       R"({"idempotency_key":"k","reason":"socket_closed","observed_answer_text":"par","observed_turn_seq":null,"observed_generation":0})",
       "", kRecoveryRequest},
      {"array of eight", R"(["k","socket_closed","par",null,null,0,null,null])", "", kRecoveryRequest},
      {"array of seven", R"(["k","socket_closed","par",null,null,0,null])",
       "invalid length 7, expected struct ChatPartialRecoveryRequest with 8 elements", ""},
      {"array of nine", R"(["k","socket_closed","par",null,null,0,null,null,null])",
       "invalid length 9, expected fewer elements in array", ""},
      {"missing reason", R"({"idempotency_key":"k","observed_answer_text":"","observed_generation":0})",
       "missing field `reason`", ""},
      {"fractional generation",
       R"({"idempotency_key":"k","reason":"r","observed_answer_text":"","observed_generation":1.5})",
       "invalid type: floating point `1.5`, expected i64", ""},
      {"i64 limits",
       R"({"idempotency_key":"k","reason":"r","observed_answer_text":"","observed_generation":-9223372036854775808,"observed_turn_seq":9223372036854775807})",
       "", ""},
      {"beyond i64",
       R"({"idempotency_key":"k","reason":"r","observed_answer_text":"","observed_generation":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64", ""},
  });
  // The three ids are absent from the input that yields this text, so their nulls come from the
  // writer.
  const std::string response =
      R"({"status":"wait","retry_after_seconds":2,"recover_after_seconds":30,"server_recovery_active":true,"conversation_id":null,"turn_id":null,"assistant_message_id":null,"recovered_characters":-4})";
  // The count is signed and -4 passes through without being clamped. Whole seconds are required,
  // so 2.5 is refused instead of rounded, and the text "yes" is not converted to a boolean.
  run_cases<ChatPartialRecoveryResponse>({
      {"extra key dropped, negative count kept",
       R"({"server_executing":true,"status":"wait","retry_after_seconds":2,"recover_after_seconds":30,"server_recovery_active":true,"recovered_characters":-4})",
       "", response},
      {"missing server_recovery_active", R"({"status":"wait","retry_after_seconds":2,"recover_after_seconds":30})",
       "missing field `server_recovery_active`", ""},
      {"fractional retry",
       R"({"status":"wait","retry_after_seconds":2.5,"recover_after_seconds":30,"server_recovery_active":true})",
       "invalid type: floating point `2.5`, expected i64", ""},
      {"flag as text",
       R"({"status":"wait","retry_after_seconds":2,"recover_after_seconds":30,"server_recovery_active":"yes"})",
       "invalid type: string \"yes\", expected a boolean", ""},
  });
}

// `events` has a default where the other lists have null: leaving it out gives an empty list, but
// an explicit null is an error.
TEST(AgentRunRecords, Table) {
  // The object form of the one event that the six-value row supplies as a nested array, with its
  // null metadata kept.
  const std::string event =
      R"({"id":"e","run_id":"r","event_type":"step_started","message":"m","event_metadata":null,"created_at":"t"})";
  // The array form of a run may stop early. Four values end at error_details, a fifth fills
  // generated_documents and a sixth fills events; three are too few, although the error still
  // speaks of 6 elements. A nested event has no such leeway and needs all six of its values. With
  // both id and events absent, the error names id, since events falls back to its default.
  run_cases<AgentRun>({
      {"events absent gives empty", R"({"id":"r","status":"queued"})", "",
       R"({"id":"r","status":"queued","output_summary":null,"error_details":null,"generated_documents":null,"events":[]})"},
      {"events null refused", R"({"id":"r","status":"queued","events":null})",
       "invalid type: null, expected a sequence", ""},
      {"four values", R"(["r","succeeded","sum",null])", "",
       R"({"id":"r","status":"succeeded","output_summary":"sum","error_details":null,"generated_documents":null,"events":[]})"},
      {"five values", R"(["r","failed",null,"boom",[{"estimatedPages":1}]])", "",
       R"({"id":"r","status":"failed","output_summary":null,"error_details":"boom","generated_documents":[{"estimatedPages":1}],"events":[]})"},
      {"six values", R"(["r","running",null,null,null,[["e","r","step_started","m",null,"t"]]])", "",
       R"({"id":"r","status":"running","output_summary":null,"error_details":null,"generated_documents":null,"events":[)" +
           event + "]}"},
      {"three values", R"(["r","running",null])", "invalid length 3, expected struct AgentRun with 6 elements", ""},
      {"seven values", R"(["r","running",null,null,null,[],1])", "invalid length 7, expected fewer elements in array",
       ""},
      {"event metadata kept",
       R"({"id":"r","status":"s","events":[{"id":"e","run_id":"r","event_type":"t","message":"m","created_at":"c","event_metadata":{"b":[true]}}]})",
       "", ""},
      {"event missing created_at",
       R"({"id":"r","status":"s","events":[{"id":"e","run_id":"r","event_type":"t","message":"m"}]})",
       "missing field `created_at`", ""},
      {"event array of five", R"({"id":"r","status":"s","events":[["e","r","t","m",null]]})",
       "invalid length 5, expected struct AgentRunEvent with 6 elements", ""},
      {"missing id with events absent", R"({"status":"s"})", "missing field `id`", ""},
  });
}

// The key is `contentType` in camel case, unlike the snake case keys of the other records. An
// empty content type is accepted, but a missing one is not.
TEST(ChatUploadFileRecord, Table) {
  // The bytes are a JSON array of numbers from 0 to 255, so 255 reads while 256 and -1 are refused
  // one by one as u8 values. Text in their place is refused too. The accepted rows leave `written`
  // empty, so just the reading is checked here.
  run_cases<ChatAttachmentUploadFile>({
      {"object", R"({"name":"a.txt","contentType":"","bytes":[0,255],"x":1})", "", ""},
      {"array of three", R"(["a.txt","text/plain",[1,2]])", "", ""},
      {"array of two", R"(["a.txt","text/plain"])",
       "invalid length 2, expected struct ChatAttachmentUploadFile with 3 elements", ""},
      {"byte 256", R"({"name":"a","contentType":"","bytes":[256]})", "invalid value: integer `256`, expected u8", ""},
      {"byte -1", R"({"name":"a","contentType":"","bytes":[-1]})", "invalid value: integer `-1`, expected u8", ""},
      {"bytes not a list", R"({"name":"a","contentType":"","bytes":"AAE="})",
       "invalid type: string \"AAE=\", expected a sequence", ""},
      {"missing contentType", R"({"name":"a","bytes":[]})", "missing field `contentType`", ""},
  });
}

// These bodies are compared as text, so a change in key order fails here as well as a change in
// value.
TEST(ChatRequestBodies, WrittenKeysAndOrder) {
  // A create body always carries its optional keys, as null when unset; the update body below
  // leaves unset ones out instead.
  EXPECT_EQ(write_create_request({std::nullopt, "hi", std::nullopt, std::nullopt, std::nullopt}).dump(),
            R"({"title":null,"message":"hi","attachments":null,"project_id":null,"scoped_murtavine_path":null})");
  struct UpdateCase {
    ChatConversationUpdateRequest request;
    std::string body;
  };
  // The flag in the middle decides whether project_id is written at all. With it set, an empty
  // project becomes null, which differs from {}; without it, even "p1" is ignored. The title has
  // no flag, so an unset title is simply omitted and cannot be sent as null.
  const std::vector<UpdateCase> updates = {
      {{"p1", true, std::nullopt}, R"({"project_id":"p1"})"},
      {{std::nullopt, true, std::nullopt}, R"({"project_id":null})"},
      {{"p1", false, std::nullopt}, "{}"},
      {{std::nullopt, false, "New"}, R"({"title":"New"})"},
      {{"p1", true, "New"}, R"({"project_id":"p1","title":"New"})"},
      {{std::nullopt, false, std::nullopt}, "{}"},
  };
  for (const auto& u : updates) EXPECT_EQ(write_update_request(u.request).dump(), u.body);
  // No list and an empty list stay apart in the body: the first is written as null, the second as
  // [].
  EXPECT_EQ(write_append_request({"m", std::nullopt}).dump(), R"({"message":"m","attachments":null})");
  EXPECT_EQ(write_append_request({"m", std::vector<ChatAttachmentRef>{}}).dump(),
            R"({"message":"m","attachments":[]})");
  // The request supplies just the task and the path; the mode is added by the writer.
  EXPECT_EQ(write_agent_run_create_request({"t", std::nullopt}).dump(),
            R"({"mode":"deep_research","task":"t","scoped_murtavine_path":null})");
}

}  // namespace
}  // namespace murtavine::app::chat
