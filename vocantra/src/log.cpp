/*
 * Keeps one process-wide log receiver and passes records to it. set_receiver swaps the receiver
 * and its installed flag under a mutex, enabled() reads the flag without locking, and write()
 * takes its own reference under the mutex before calling.
 */
#include "vocantra/log.hpp"

#include <atomic>
#include <memory>
#include <mutex>

namespace vocantra::log {
namespace {

struct Slot {
  std::mutex mutex;
  // Shared so that a write already under way keeps its receiver alive after a swap; that receiver
  // may therefore still be called once set_receiver has returned.
  std::shared_ptr<const Receiver> receiver;
  std::atomic<bool> installed{false};
};

Slot& slot() {
  static Slot instance;
  return instance;
}

}  // namespace

Receiver set_receiver(Receiver receiver) {
  auto& s = slot();
  std::shared_ptr<const Receiver> next;
  if (receiver) {
    next = std::make_shared<const Receiver>(std::move(receiver));
  }
  std::lock_guard lock(s.mutex);
  auto previous = std::move(s.receiver);
  s.receiver = std::move(next);
  s.installed.store(s.receiver != nullptr, std::memory_order_release);
  // Copied, not moved, because a concurrent write may still be using the same const object.
  return previous ? *previous : Receiver{};
}

bool enabled() noexcept { return slot().installed.load(std::memory_order_acquire); }

void write(Level level, std::string_view target, std::string_view message) {
  if (!enabled()) {
    return;
  }
  std::shared_ptr<const Receiver> receiver;
  {
    auto& s = slot();
    std::lock_guard lock(s.mutex);
    receiver = s.receiver;
  }
  // Called outside the lock so a receiver may itself log or swap receivers.
  if (receiver) {
    (*receiver)(level, target, message);
  }
}

std::string_view level_name(Level level) noexcept {
  switch (level) {
    case Level::Error:
      return "error";
    case Level::Warn:
      return "warn";
    case Level::Info:
      return "info";
    case Level::Debug:
      return "debug";
    case Level::Trace:
      return "trace";
  }
  return "unknown";
}

}  // namespace vocantra::log
