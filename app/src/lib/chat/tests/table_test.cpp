// The chat commands as the joined command table holds them: names, kind and argument keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "murtavine/app/dispatch/dispatcher.hpp"
#include "murtavine/app/chat/commands.hpp"

namespace murtavine::app::chat {
namespace {

using dispatch::command_table;
using dispatch::CommandSpec;
using dispatch::find_command;
using dispatch::Runs;

// One expected command, with its argument keys in declared order.
struct Row {
  std::string name;
  std::vector<std::string> args;  // "?" suffix: optional
};

// Folds the key and the optional flag into one string, so a single vector comparison covers names,
// order and optionality. An optional `title` becomes "title?".
std::vector<std::string> keys_of(const CommandSpec& spec) {
  std::vector<std::string> keys;
  for (const auto& a : spec.args) keys.push_back(std::string(a.key) + (a.optional ? "?" : ""));
  return keys;
}

TEST(ChatCommandTable, SixteenSyncCommandsWithTheirArguments) {
  const std::vector<Row> expected = {
      {"murtavine_chat_project_list", {"accessToken"}},
      {"murtavine_chat_project_create", {"accessToken", "name"}},
      {"murtavine_chat_project_update", {"accessToken", "projectId", "name"}},
      {"murtavine_chat_project_delete", {"accessToken", "projectId"}},
      {"murtavine_chat_conversation_list", {"accessToken"}},
      {"murtavine_chat_conversation_create",
       {"accessToken", "message", "title?", "attachments?", "projectId?", "scopedMurtavinePath?"}},
      {"murtavine_chat_conversation_get", {"accessToken", "conversationId"}},
      {"murtavine_chat_conversation_update",
       {"accessToken", "conversationId", "projectId?", "setProjectId?", "title?"}},
      {"murtavine_chat_conversation_delete", {"accessToken", "conversationId"}},
      {"murtavine_chat_message_append", {"accessToken", "conversationId", "message", "attachments?"}},
      {"murtavine_chat_partial_recovery_status", {"accessToken", "conversationId", "turnId"}},
      {"murtavine_chat_partial_recover", {"accessToken", "conversationId", "turnId", "payload"}},
      {"murtavine_chat_attachment_upload", {"accessToken", "file"}},
      {"murtavine_chat_attachment_delete", {"accessToken", "attachment"}},
      {"murtavine_agent_run_create", {"accessToken", "task", "scopedMurtavinePath?"}},
      {"murtavine_agent_run_get", {"accessToken", "runId"}},
  };
  // Catches a command added to the chat list without a row here, which the loop below would not
  // notice because it walks the expected rows alone.
  EXPECT_EQ(chat::commands().size(), expected.size());
  for (const auto& row : expected) {
    SCOPED_TRACE(row.name);
    const CommandSpec* spec = find_command(row.name);
    // This one is ASSERT because the next lines dereference the pointer; the trace above tells
    // which row stopped the test.
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec->runs, Runs::sync);
    // Being marked sync is not enough: the spec must also carry the function to run.
    EXPECT_NE(spec->sync, nullptr);
    EXPECT_EQ(keys_of(*spec), row.args);
  }
  // Each name once in the joined table.
  for (const auto& row : expected) {
    // find_command returns a single spec and so cannot reveal a repeated name. Scanning the whole
    // joined table does: a name also registered by another command group would give a count of 2.
    int count = 0;
    for (const auto& spec : command_table()) count += spec.name == row.name ? 1 : 0;
    EXPECT_EQ(count, 1) << row.name;
  }
}

}  // namespace
}  // namespace murtavine::app::chat
