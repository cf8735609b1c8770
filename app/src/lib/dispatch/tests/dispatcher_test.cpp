// The dispatcher over the real command table, on a headless application and test threads.
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>

#include "murtavine/app/dispatch/dispatcher.hpp"
#include "murtavine/app/dispatch/testing.hpp"
#include "murtavine/app/session/window_state.hpp"

namespace murtavine::app::dispatch {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using testing::TestApp;

// Key order counts in this comparison: an ordered_json object keeps its keys as a sequence, so an
// answer with the same three keys in another order would not be equal.
ordered_json unavailable() {
  return ordered_json::parse(
      R"({"code":"backend_error","message":"Murtavine service state is unavailable","status":null})");
}

// Walks the table twice: once over each row for rules that hold for the table as a whole, then
// over a fixed list that pins names and the way they run. Rows missing from the fixed list are
// still held to the general rules.
TEST(CommandTable, EveryNameOnceAndSubsystemOneComplete) {
  std::set<std::string_view> names;
  for (const auto& spec : command_table()) {
    EXPECT_TRUE(names.insert(spec.name).second) << spec.name;
    // The equality works in both directions: a sync row without its function fails, and so does an
    // async row that also carries a sync one.
    EXPECT_EQ(spec.runs == Runs::sync, spec.sync != nullptr) << spec.name;
    EXPECT_EQ(spec.runs == Runs::async, spec.async != nullptr) << spec.name;
    // The set is new for each row, so two commands may share a key such as accessToken, while one
    // command that declares it twice fails.
    std::set<std::string_view> keys;
    for (const auto& a : spec.args) EXPECT_TRUE(keys.insert(a.key).second) << spec.name << " " << a.key;
  }
  const std::pair<const char*, Runs> subsystem_one[] = {
      {"murtavine_health", Runs::async},
      {"murtavine_auth_config", Runs::async},
      {"murtavine_auth_login", Runs::async},
      {"murtavine_auth_register", Runs::async},
      {"murtavine_auth_refresh", Runs::async},
      {"murtavine_auth_logout", Runs::async},
      {"murtavine_auth_update_current_user", Runs::sync},
      {"murtavine_auth_change_password", Runs::sync},
      {"murtavine_auth_store_refresh_token", Runs::sync},
      {"murtavine_auth_read_refresh_token", Runs::sync},
      {"murtavine_auth_clear_refresh_token", Runs::sync},
      {"murtavine_set_base_url", Runs::sync},
      {"murtavine_save_main_window_state", Runs::sync},
      {"murtavine_restore_main_window_state", Runs::sync},
      {"murtavine_set_main_window_state_persistence", Runs::sync},
  };
  for (auto [name, runs] : subsystem_one) {
    const CommandSpec* spec = find_command(name);
    // ASSERT and not EXPECT, because the next line dereferences the pointer.
    ASSERT_NE(spec, nullptr) << name;
    EXPECT_EQ(spec->runs, runs) << name;
  }
}

// Tries near misses of real names: other letter case, a space before or after, a cut name, a
// longer one and the empty name. Each must be refused with the shell's own not-found text, which
// quotes the name as it was sent.
TEST(Dispatcher, NamesMatchByteForByte) {
  TestApp t;
  for (const char* name :
       {"Murtavine_health", "MURTAVINE_SET_BASE_URL", " murtavine_set_base_url", "murtavine_set_base_url ",
        "murtavine_set_base", "murtavine_set_base_url_x", "", "shell:window.innerSize"}) {
    // The arguments are the ones murtavine_set_base_url takes, so a lookup that trimmed or ignored
    // case would really move the client to port 1, and the check after the loop would see it.
    auto pending = testing::call(t.app, name, json{{"baseUrl", "http://127.0.0.1:1"}});
    EXPECT_FALSE(pending.dispatched()) << '"' << name << '"';
    auto outcome = pending.wait();
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->ok);
    EXPECT_EQ(outcome->value, ordered_json(shell::command_not_found_message(name)));
  }
  // Nothing ran: the client still points where it did.
  auto client = copy_service_client(*t.state);
  // A poisoned or locked-out state would fail here before the base URL is read.
  ASSERT_TRUE(client.ok());
  EXPECT_EQ(client.value().base_url(), "http://127.0.0.1:9/v1");
}

TEST(Dispatcher, RefusedArgumentsChangeNothing) {
  TestApp t;
  // The flag is reached without the TestApp, so a new TestApp can't be relied on to reset it. It
  // starts from a known true here and is put back to true once the test has turned it off.
  session::window_state_persistence().store(true);
  auto refused = testing::call(t.app, "murtavine_set_main_window_state_persistence", json::object());
  auto outcome = refused.wait();
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(outcome->ok);
  EXPECT_EQ(outcome->value, ordered_json("invalid args `enabled` for command "
                                         "`murtavine_set_main_window_state_persistence`: command "
                                         "murtavine_set_main_window_state_persistence missing required key enabled"));
  EXPECT_TRUE(session::window_state_persistence().load());

  // The number 1 is not converted to a boolean. The flag is true already, so the ok check is what
  // tells a refusal from a 1 taken as true.
  auto wrong = testing::call(t.app, "murtavine_set_main_window_state_persistence", json{{"enabled", 1}});
  ASSERT_TRUE(wrong.wait());
  EXPECT_FALSE(wrong.wait()->ok);
  EXPECT_TRUE(session::window_state_persistence().load());

  // The accepted call comes last and sends false, the opposite of the starting value, which proves
  // that the command does reach the flag the refused calls left alone.
  auto off = testing::call(t.app, "murtavine_set_main_window_state_persistence", json{{"enabled", false}});
  ASSERT_TRUE(off.wait());
  EXPECT_TRUE(off.wait()->ok);
  EXPECT_EQ(off.wait()->value, ordered_json(nullptr));
  EXPECT_FALSE(session::window_state_persistence().load());
  session::window_state_persistence().store(true);

  // An async command is refused by its task, after dispatch returned.
  auto login = testing::call(t.app, "murtavine_auth_login", json{{"email", "a@b"}});
  EXPECT_TRUE(login.dispatched());
  auto answer = login.wait();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->value, ordered_json("invalid args `password` for command `murtavine_auth_login`: command "
                                        "murtavine_auth_login missing required key password"));
  // Joining first lets the task finish, so a second answer sent late would be in the count.
  t.runtime->join_all();
  EXPECT_EQ(login.answers(), 1);
}

TEST(Dispatcher, PoisonedStateFailsOnlyTheCommandsThatLockIt) {
  TestApp t;
  try {
    // The guard has to be alive when the exception leaves the block: its destruction during
    // unwinding is what marks the state as poisoned.
    auto guard = lock_service(*t.state);
    ASSERT_TRUE(guard.ok());
    throw std::runtime_error("fault while holding the service lock");
  } catch (const std::runtime_error&) {
  }
  ASSERT_TRUE(t.state->poisoned());

  // Each entry has complete arguments, so the refusal comes from the lock and not from the
  // argument check. The list mixes sync and async commands, which must give the same answer.
  const std::pair<const char*, json> locking[] = {
      {"murtavine_set_base_url", json{{"baseUrl", "http://127.0.0.1:1"}}},
      {"murtavine_auth_update_current_user", json{{"accessToken", "t"}}},
      {"murtavine_auth_change_password", json{{"accessToken", "t"}, {"currentPassword", ""}, {"newPassword", "n"}}},
      {"murtavine_health", json::object()},
      {"murtavine_auth_config", json::object()},
      {"murtavine_auth_refresh", json{{"refreshToken", "r"}}},
  };
  for (const auto& [name, args] : locking) {
    for (int round = 0; round < 2; ++round) {  // the mark stays
      auto pending = testing::call(t.app, name, args);
      auto outcome = pending.wait();
      ASSERT_TRUE(outcome) << name;
      EXPECT_FALSE(outcome->ok) << name;
      EXPECT_EQ(outcome->value, unavailable()) << name;
    }
  }
  // Commands without AppState keep working.
  auto persistence = testing::call(t.app, "murtavine_set_main_window_state_persistence", json{{"enabled", true}});
  ASSERT_TRUE(persistence.wait());
  EXPECT_TRUE(persistence.wait()->ok);
  auto restore = testing::call(t.app, "murtavine_restore_main_window_state", json::object());
  ASSERT_TRUE(restore.wait());
  // The value false, in place of the unavailable record, shows that the command got past the
  // poisoned state.
  EXPECT_EQ(restore.wait()->value, ordered_json(false));
}

TEST(Dispatcher, LockServiceWithoutFaultLeavesStateUsable) {
  TestApp t;
  {
    auto guard = lock_service(*t.state);
    ASSERT_TRUE(guard.ok());
  }
  {
    auto guard = lock_service(*t.state);
    ASSERT_TRUE(guard.ok());
    // The exception is caught while the guard is still held, so the guard is later destroyed in
    // normal flow and leaves no mark. Poisoning depends on unwinding through the guard, not on a
    // throw having happened.
    try {
      throw std::runtime_error("caught inside the holder");
    } catch (const std::runtime_error&) {
    }
  }
  EXPECT_FALSE(t.state->poisoned());
}

TEST(Dispatcher, DroppedBlockingJobAnswersWorkerStopped) {
  TestApp t;
  // Must be set before the call, since it decides what happens to the blocking job that the health
  // command hands over. The caller still gets an error in place of waiting for a job that won't
  // run.
  t.runtime->drop_blocking_jobs(true);
  auto pending = testing::call(t.app, "murtavine_health", json::object());
  auto outcome = pending.wait();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(
      outcome->value,
      ordered_json::parse(R"({"code":"backend_error","message":"Murtavine request worker stopped","status":null})"));
  t.runtime->join_all();
  EXPECT_EQ(pending.answers(), 1);
}

TEST(Responder, AnswersExactlyOnce) {
  int answers = 0;
  ordered_json last;
  {
    // The inner scope ends before the checks, so the count also covers the destructor: after
    // resolve(1) it must stay silent, as must resolve(2) and reject("x").
    Responder r(
        [&](bool, ordered_json v) {
          ++answers;
          last = std::move(v);
        },
        "cmd");
    r.resolve(1);
    r.resolve(2);
    r.reject("x");
  }
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(last, ordered_json(1));
  {
    Responder dropped(
        [&](bool ok, ordered_json v) {
          ++answers;
          EXPECT_FALSE(ok);
          last = std::move(v);
        },
        "cmd");
    // The duty to answer moves along with the object. At the end of the scope `moved` answers with
    // the dropped text and the emptied `dropped` says nothing, which takes the count from 1 to 2;
    // a moved-from object that still answered would make it 3.
    Responder moved = std::move(dropped);
  }
  EXPECT_EQ(answers, 2);
  EXPECT_EQ(last, ordered_json(dropped_answer_message("cmd")));
}

TEST(InvokeHandler, AnswersThroughTheShellsReply) {
  TestApp t;
  struct Got {
    int count = 0;
    bool ok = false;
    json value;
  };
  // Shared by both replies, so the count runs on across the two calls: 1 after the unknown
  // command, 2 after the known one.
  auto got = std::make_shared<Got>();
  auto sink = [got](bool ok, json v) {
    ++got->count;
    got->ok = ok;
    got->value = std::move(v);
  };

  invoke_handler(t.app,
                 shell::Invocation{"murtavine_nope", json::object(), "main", shell::Reply(sink, "murtavine_nope")});
  EXPECT_EQ(got->count, 1);
  EXPECT_FALSE(got->ok);
  EXPECT_EQ(got->value, json(shell::command_not_found_message("murtavine_nope")));

  // The reply is built with the name "x", yet the command runs: the lookup goes by the
  // invocation's own command field.
  invoke_handler(t.app, shell::Invocation{"murtavine_set_main_window_state_persistence", json{{"enabled", true}},
                                          "main", shell::Reply(sink, "x")});
  EXPECT_EQ(got->count, 2);
  EXPECT_TRUE(got->ok);
  EXPECT_EQ(got->value, json(nullptr));
}

}  // namespace
}  // namespace murtavine::app::dispatch
