#include "murtavine/shell/runtime.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace murtavine::shell {
namespace {

// A FIFO queue served by a set of threads; `max_threads` > `min_threads` lets it grow when
// every thread is busy (the blocking pool).
class Pool {
 public:
  Pool(std::size_t min_threads, std::size_t max_threads) : max_(max_threads) {
    std::lock_guard lock(m_);
    for (std::size_t i = 0; i < min_threads; ++i) add_thread_locked();
  }
  ~Pool() { shutdown(); }

  void push(std::function<void()> job) {
    std::unique_lock lock(m_);
    if (stopping_) {
      lock.unlock();
      job();  // late work runs on the caller rather than being lost
      return;
    }
    q_.push_back(std::move(job));
    if (idle_ == 0 && threads_.size() < max_) add_thread_locked();
    cv_.notify_one();
  }

  void shutdown() {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(m_);
      if (stopping_ && threads_.empty()) return;
      stopping_ = true;
      threads.swap(threads_);
    }
    cv_.notify_all();
    for (auto& t : threads) {
      if (t.get_id() == std::this_thread::get_id())
        t.detach();
      else
        t.join();
    }
  }

 private:
  void add_thread_locked() {
    threads_.emplace_back([this] { loop(); });
  }
  void loop() {
    std::unique_lock lock(m_);
    for (;;) {
      ++idle_;
      cv_.wait(lock, [&] { return stopping_ || !q_.empty(); });
      --idle_;
      if (q_.empty()) return;  // stopping and drained
      auto job = std::move(q_.front());
      q_.pop_front();
      lock.unlock();
      try {
        job();
      } catch (...) {
        // A failing job must not take the pool down; its reply reports the loss.
      }
      lock.lock();
    }
  }

  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> q_;
  std::vector<std::thread> threads_;
  std::size_t max_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace

struct ThreadRuntime::Impl {
  std::function<void(std::function<void()>)> main_poster;
  Pool tasks{kTaskWorkers, kTaskWorkers};
  Pool blocking{0, kBlockingPoolMax};
};

ThreadRuntime::ThreadRuntime(std::function<void(std::function<void()>)> main_poster) : impl_(std::make_unique<Impl>()) {
  impl_->main_poster = std::move(main_poster);
}

ThreadRuntime::~ThreadRuntime() { shutdown(); }

void ThreadRuntime::post_main(std::function<void()> fn) { impl_->main_poster(std::move(fn)); }
void ThreadRuntime::spawn_blocking(std::function<void()> job) { impl_->blocking.push(std::move(job)); }
void ThreadRuntime::spawn(std::function<void()> task) { impl_->tasks.push(std::move(task)); }

void ThreadRuntime::shutdown() {
  impl_->tasks.shutdown();
  impl_->blocking.shutdown();
}

}  // namespace murtavine::shell
