#pragma once
// The task runtime: the main (GTK) thread, async task workers and a blocking pool.
#include <cstddef>
#include <functional>
#include <memory>

namespace murtavine::shell {

// Abstract so tests (and the dispatcher's tests) can run everything on threads of their own.
class Runtime {
 public:
  virtual ~Runtime() = default;
  virtual void post_main(std::function<void()> fn) = 0;        // run on the main thread, in order
  virtual void spawn_blocking(std::function<void()> job) = 0;  // run on the blocking pool
  // Async tasks: a task is just a function run on the runtime's worker(s); a task that waits for
  // blocking work hands it to spawn_blocking and continues from its completion callback.
  virtual void spawn(std::function<void()> task) = 0;
};

// Limits of the thread pools.
inline constexpr std::size_t kTaskWorkers = 2;
inline constexpr std::size_t kBlockingPoolMax = 64;

// A runtime built on the standard library: `kTaskWorkers` task threads and a blocking pool that
// grows up to `kBlockingPoolMax` threads. post_main forwards to `main_poster` (the GTK backend
// gives one that schedules on the GLib main loop). Destruction drains queued work and joins.
class ThreadRuntime final : public Runtime {
 public:
  explicit ThreadRuntime(std::function<void(std::function<void()>)> main_poster);
  ~ThreadRuntime() override;
  ThreadRuntime(const ThreadRuntime&) = delete;
  ThreadRuntime& operator=(const ThreadRuntime&) = delete;

  void post_main(std::function<void()> fn) override;
  void spawn_blocking(std::function<void()> job) override;
  void spawn(std::function<void()> task) override;
  void shutdown();  // stops accepting work, finishes queued work, joins every thread

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace murtavine::shell
