#pragma once
// Test support: a runtime on test threads, a headless application and a call helper.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "murtavine/app/dispatch/app_state.hpp"
#include "murtavine/app/dispatch/dispatcher.hpp"
#include "murtavine/shell/app.hpp"
#include "murtavine/shell/runtime.hpp"

namespace murtavine::app::dispatch::testing {

// Every task and blocking job on a thread of its own; post_main runs on the caller's thread.
// The destructor joins everything.
class TestRuntime final : public shell::Runtime {
 public:
  ~TestRuntime() override;
  void post_main(std::function<void()> fn) override { fn(); }
  void spawn_blocking(std::function<void()> job) override;
  void spawn(std::function<void()> task) override;
  // Blocking jobs are discarded unrun (as a pool that shuts down would).
  void drop_blocking_jobs(bool drop) { drop_blocking_ = drop; }
  // While held, blocking jobs wait unrun, so a test can act while one is pending.
  void hold_blocking_jobs();
  void release_blocking_jobs();
  // Destroys the held jobs unrun, as a pool that shuts down would.
  void drop_held_jobs();
  std::size_t held_jobs();
  void join_all();

 private:
  std::mutex mutex_;
  std::vector<std::thread> threads_;
  std::atomic<bool> drop_blocking_{false};
  bool holding_ = false;
  std::vector<std::function<void()>> held_;
};

// What the page got back, and how many answers arrived.
struct Outcome {
  bool ok = false;
  nlohmann::ordered_json value;
};

class PendingCall {
 public:
  // The answer, waiting at most `limit`; nullopt when none came in time.
  std::optional<Outcome> wait(std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  int answers() const;
  bool dispatched() const { return dispatched_; }

 private:
  friend PendingCall call(const shell::AppHandle&, const std::string&, const nlohmann::json&);
  struct Shared {
    mutable std::mutex mutex;
    std::condition_variable cv;
    std::optional<Outcome> outcome;
    int answers = 0;
  };
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  bool dispatched_ = false;
};

// Dispatches one call as the shell would (without the shell's not-found rejection).
PendingCall call(const shell::AppHandle& app, const std::string& command, const nlohmann::json& args);

// Marks the state poisoned, as a holder of the service lock that threw would.
void poison_service_state(AppState& state);

// A headless application with a TestRuntime, paths under `config_home` and an AppState
// pointing at `base_url` (timeout `timeout_ms`).
struct TestApp {
  explicit TestApp(std::string base_url = "http://127.0.0.1:9/v1", std::uint64_t timeout_ms = 2000,
                   std::string identifier = "com.murtavine.test");
  ~TestApp();
  std::shared_ptr<TestRuntime> runtime;
  std::shared_ptr<shell::HeadlessApp> headless;
  shell::AppHandle app;
  std::shared_ptr<AppState> state;
};

}  // namespace murtavine::app::dispatch::testing
