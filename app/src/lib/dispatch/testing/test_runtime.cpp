/*
 * Lets tests run commands on real threads and wait for their answers. call() dispatches with a
 * Responder that stores the first answer in a block shared with the PendingCall, and wait() sleeps
 * on that block until the answer is there. Blocking jobs can be held, released or dropped in
 * between, and teardown joins the threads before the state they may use goes away.
 */
#include <stdexcept>

#include "murtavine/app/dispatch/testing.hpp"
#include "murtavine/client/settings.hpp"

namespace murtavine::app::dispatch::testing {

// Held jobs are started first so the join covers them too. A std::thread destroyed while still
// joinable would terminate the process.
TestRuntime::~TestRuntime() {
  release_blocking_jobs();
  join_all();
}

void TestRuntime::join_all() {
  // Repeats because a job being joined may spawn further threads. Each batch is swapped out so
  // that the joins run without the mutex, which spawning needs. Must not be called from one of
  // these threads, since a thread cannot join itself.
  for (;;) {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mutex_);
      threads.swap(threads_);
    }
    if (threads.empty()) return;
    for (auto& t : threads) t.join();
  }
}

void TestRuntime::spawn_blocking(std::function<void()> job) {
  if (drop_blocking_) return;  // the job (and what it owns) is destroyed unrun
  std::lock_guard lock(mutex_);
  if (holding_) {
    held_.push_back(std::move(job));
    return;
  }
  threads_.emplace_back(std::move(job));
}

void TestRuntime::hold_blocking_jobs() {
  std::lock_guard lock(mutex_);
  holding_ = true;
}

void TestRuntime::release_blocking_jobs() {
  // One lock covers both clearing the flag and starting the jobs, so no job can be queued in
  // between and left behind.
  std::lock_guard lock(mutex_);
  holding_ = false;
  for (auto& job : held_) threads_.emplace_back(std::move(job));
  held_.clear();
}

// Holding stays on, so blocking jobs that arrive later are still queued.
void TestRuntime::drop_held_jobs() {
  std::vector<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(held_);
  }  // destroyed outside the lock: their destructors may answer calls
}

std::size_t TestRuntime::held_jobs() {
  std::lock_guard lock(mutex_);
  return held_.size();
}

// Neither holding nor dropping applies here; those affect blocking jobs alone.
void TestRuntime::spawn(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  threads_.emplace_back(std::move(task));
}

std::optional<Outcome> PendingCall::wait(std::chrono::milliseconds limit) const {
  std::unique_lock lock(shared_->mutex);
  // The predicate returns at once if the answer came earlier and ignores spurious wakeups. After a
  // timeout the outcome is still empty, and a later wait can pick up a late answer.
  shared_->cv.wait_for(lock, limit, [&] { return shared_->outcome.has_value(); });
  return shared_->outcome;
}

int PendingCall::answers() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->answers;
}

PendingCall call(const shell::AppHandle& app, const std::string& command, const nlohmann::json& args) {
  PendingCall pending;
  // The callback owns a share of the block, so an answer that arrives after the PendingCall is
  // gone still has somewhere to go.
  auto shared = pending.shared_;
  Call c{command, args,
         Responder(
             [shared](bool ok, nlohmann::ordered_json value) {
               std::lock_guard lock(shared->mutex);
               // Counted even when the outcome is already set, so a test can notice a second
               // answer while wait() keeps returning the first.
               ++shared->answers;
               if (!shared->outcome) shared->outcome = Outcome{ok, std::move(value)};
               shared->cv.notify_all();
             },
             command)};
  pending.dispatched_ = dispatch(app, c);
  if (!pending.dispatched_) {
    // Unknown: the shell rejects; here the test sees a failure naming the command.
    c.reply.reject(nlohmann::ordered_json(shell::command_not_found_message(command)));
  }
  return pending;
}

void poison_service_state(AppState& state) {
  try {
    auto guard = lock_service(state);
    // Thrown while the guard is alive, so the lock is released by unwinding; leaving the scope
    // normally would be an ordinary unlock.
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
}

TestApp::TestApp(std::string base_url, std::uint64_t timeout_ms, std::string identifier)
    : runtime(std::make_shared<TestRuntime>()),
      headless(std::make_shared<shell::HeadlessApp>(runtime, shell::Paths(std::move(identifier)))),
      app(headless) {
  auto client = build_client(ServiceSettings{std::move(base_url), "", timeout_ms});
  if (!client) throw std::runtime_error("cannot build the test client");
  state = std::make_shared<AppState>(std::move(client).value());
  app.manage(state);
}

// Joins while the members still exist, because running jobs may use the app and its state.
TestApp::~TestApp() { runtime->join_all(); }

}  // namespace murtavine::app::dispatch::testing
