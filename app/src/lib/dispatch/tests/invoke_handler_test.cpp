// The handler start-up installs, seen from the page: what text each call's answer becomes.
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "murtavine/app/dispatch/dispatcher.hpp"
#include "murtavine/app/dispatch/recording_service.hpp"
#include "murtavine/app/dispatch/testing.hpp"
#include "murtavine/client/request.hpp"
#include "murtavine/json_limits.hpp"

namespace murtavine::app::dispatch {
namespace {

using nlohmann::ordered_json;
using testing::RecordingService;
using testing::TestApp;

// One answer as the shell's reply receives it: ok and the value's text.
struct PageAnswer {
  bool ok = false;
  // Kept as text because comparing parsed values with sorted keys would hide a change in key
  // order.
  std::string text;
};

class PageCalls {
 public:
  explicit PageCalls(const TestApp& t) : app_(t.app) {}

  // Calls through invoke_handler and waits (bounded) for the one answer.
  std::optional<PageAnswer> call(const std::string& command, ordered_json args) {
    // Held by both this call and the sink, so an answer that comes after the wait has given up
    // still writes to a live slot.
    auto shared = std::make_shared<Slot>();
    shell::ReplySink sink = [shared](bool ok, const ordered_json& value) {
      std::lock_guard lock(shared->mutex);
      shared->answer = PageAnswer{ok, value.dump()};
      shared->cv.notify_all();
    };
    invoke_handler(app_, shell::Invocation{command, std::move(args), "main", shell::Reply(sink, command)});
    std::unique_lock lock(shared->mutex);
    // The predicate is tested before the first sleep, so a command that answered inside
    // invoke_handler returns at once. After ten seconds without an answer the slot is still empty
    // and the caller gets nullopt, which the tests catch with ASSERT_TRUE.
    shared->cv.wait_for(lock, std::chrono::seconds(10), [&] { return shared->answer.has_value(); });
    // The copy is made while the lock is still held, so a late answer can't change the slot
    // halfway through.
    return shared->answer;
  }

 private:
  struct Slot {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<PageAnswer> answer;
  };
  shell::AppHandle app_;
};

// A value `depth` arrays deep around 0.
std::string nested_array(std::size_t depth) { return std::string(depth, '[') + "0" + std::string(depth, ']'); }

// The service's replies list their keys in a different order from the records, or leave some out.
// In the document case updatedAt comes first in the reply but after createdAt in the answer, and
// the missing createdAt is written as null.
TEST(InvokeHandlerAnswers, RecordsKeepTheirDeclaredKeyOrder) {
  RecordingService service;
  TestApp t(service.base_url());
  PageCalls page(t);
  const struct {
    const char* command;
    const char* args;
    const char* reply;
    const char* answer;
  } cases[] = {
      {"murtavine_health", "{}", R"({"status":"healthy"})", R"({"ok":true,"status":"healthy","baseUrl":")"},
      {"murtavine_read_document_by_path", R"({"accessToken":"t","path":"a.md"})",
       R"({"updatedAt":"u","revision":"r1","path":"a.md","metadata":{"k":1},"id":"d1","content":"# A","title":"A"})",
       R"({"id":"d1","path":"a.md","title":"A","content":"# A","revision":"r1","createdAt":null,"updatedAt":"u",)"
       R"("metadata":{"k":1}})"},
      {"murtavine_chat_attachment_upload",
       R"({"accessToken":"t","file":{"name":"a.txt","contentType":"text/plain","bytes":[104,105]}})",
       R"({"status":"ready","size_bytes":2,"path":"p","pointer_id":"q","kind":"file_asset","filename":"a.txt",)"
       R"("file_id":"f1","content_type":"text/plain"})",
       R"({"kind":"file_asset","file_id":"f1","pointer_id":"q","path":"p","filename":"a.txt",)"
       R"("content_type":"text/plain","size_bytes":2,"status":"ready"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    // Set before the call, because the command sends its request while it is being handled.
    service.answer(200, c.reply);
    auto got = page.call(c.command, ordered_json::parse(c.args));
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->ok) << got->text;
    // Compares only as much text as the case gives. The health case stops right after the opening
    // quote of baseUrl, since the address that follows belongs to the service started for this
    // run.
    EXPECT_EQ(got->text.substr(0, std::string(c.answer).size()), c.answer) << got->text;
  }
}

// The metadata has zeta before alpha and d before c, so passing it through a map that sorts its
// keys would change the body. The outer keys are checked too: accessToken and path must not turn
// up in the body.
TEST(InvokeHandlerAnswers, JsonValueArgumentsReachTheServiceAsThePageSentThem) {
  RecordingService service;
  TestApp t(service.base_url());
  PageCalls page(t);
  service.answer(200, R"({"id":"d","path":"a.html","revision":"r2","content_sha256":"x","source":"user"})");
  auto got = page.call("murtavine_knowledge_document_update_content",
                       ordered_json::parse(R"({"accessToken":"t","path":"a.html","content":"c","revision":"r1",)"
                                           R"("metadata":{"zeta":1,"alpha":{"y":2,"b":[3,{"d":4,"c":5}]}}})"));
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->ok) << got->text;
  // Exactly one request, checked before last() is read.
  ASSERT_EQ(service.count(), 1U);
  EXPECT_EQ(service.last().body,
            R"({"content":"c","revision":"r1","metadata":{"zeta":1,"alpha":{"y":2,"b":[3,{"d":4,"c":5}]}}})");
  EXPECT_EQ(got->text, R"({"id":"d","path":"a.html","revision":"r2","content_sha256":"x","source":"user",)"
                       R"("metadata":null})");
}

// A free-form field nested far beyond any real record is refused when read, before any copy of
// it could run out of stack; the nesting that real records use still passes.
TEST(InvokeHandlerAnswers, ServiceAnswersNestedTooDeeplyAreInvalidJson) {
  RecordingService service;
  TestApp t(service.base_url());
  PageCalls page(t);
  // Pastes the details into the reply as raw text, so the test never has to build or copy the deep
  // value as a JSON object itself.
  const auto conversation = [](const std::string& details) {
    return R"({"id":"c","title":"T","created_at":"a","updated_at":"b","messages":[{"id":"m","conversation_id":"c",)"
           R"("role":"assistant","content":"x","attachments":[],"recovery_details":)" +
           details + "}]}";
  };
  const ordered_json args = {{"accessToken", "t"}, {"conversationId", "c"}};

  // Far over the limit. The HTTP status is 200, so the failure comes from reading the body, and
  // the error the page sees has a null status.
  service.answer(200, conversation(nested_array(100'000)));
  auto deep = page.call("murtavine_chat_conversation_get", args);
  ASSERT_TRUE(deep);
  EXPECT_FALSE(deep->ok);
  EXPECT_EQ(deep->text, R"({"code":"backend_error","message":")" + std::string(kInvalidJson) + R"(","status":null})");

  // The conversation, its list of messages and the message take 3 levels of the limit.
  service.answer(200, conversation(nested_array(kMaxJsonDepth - 3)));
  auto deepest_allowed = page.call("murtavine_chat_conversation_get", args);
  ASSERT_TRUE(deepest_allowed);
  // Cuts the failure message to 200 characters, as the answer holds the whole nested array.
  EXPECT_TRUE(deepest_allowed->ok) << deepest_allowed->text.substr(0, 200);

  // Together with the three outer levels this makes kMaxJsonDepth + 1, the first depth to be
  // refused. With the case before it, the limit is pinned from both sides.
  service.answer(200, conversation(nested_array(kMaxJsonDepth - 2)));
  auto one_more = page.call("murtavine_chat_conversation_get", args);
  ASSERT_TRUE(one_more);
  EXPECT_FALSE(one_more->ok);
}

}  // namespace
}  // namespace murtavine::app::dispatch
