#pragma once
// The managed service state: one ServiceClient behind one lock that can be poisoned.
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <string_view>

#include "murtavine/client/error.hpp"
#include "murtavine/client/service_client.hpp"

namespace murtavine::app::dispatch {

inline constexpr std::string_view kServiceStateUnavailable = "Murtavine service state is unavailable";

class ServiceGuard;

// AppState: the ServiceClient behind a non-re-entrant mutex. A holder that leaves by an
// exception marks the state poisoned for the rest of the process; from then on lock_service
// fails with backend_error kServiceStateUnavailable.
class AppState {
 public:
  explicit AppState(ServiceClient client) : client_(std::move(client)) {}
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  bool poisoned() const { return poisoned_.load(std::memory_order_acquire); }

 private:
  friend class ServiceGuard;
  friend Result<ServiceGuard> lock_service(AppState& state);
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  ServiceClient client_;
};

// The locked client; releases the lock when destroyed, and poisons the state when it is
// destroyed while an exception unwinds through its holder.
class ServiceGuard {
 public:
  ServiceGuard(ServiceGuard&& other) noexcept
      : state_(other.state_), lock_(std::move(other.lock_)), exceptions_(other.exceptions_) {
    other.state_ = nullptr;
  }
  ServiceGuard& operator=(ServiceGuard&&) = delete;
  ServiceGuard(const ServiceGuard&) = delete;
  ServiceGuard& operator=(const ServiceGuard&) = delete;
  ~ServiceGuard() {
    if (state_ != nullptr && std::uncaught_exceptions() > exceptions_) {
      state_->poisoned_.store(true, std::memory_order_release);
    }
  }

  ServiceClient& client() { return state_->client_; }
  const ServiceClient& client() const { return state_->client_; }
  ServiceClient* operator->() { return &state_->client_; }
  ServiceClient& operator*() { return state_->client_; }
  // Replaces the client whole (the old one is released).
  void replace(ServiceClient client) { state_->client_ = std::move(client); }

 private:
  friend Result<ServiceGuard> lock_service(AppState& state);
  ServiceGuard(AppState& state, std::unique_lock<std::mutex> lock)
      : state_(&state), lock_(std::move(lock)), exceptions_(std::uncaught_exceptions()) {}
  AppState* state_;
  std::unique_lock<std::mutex> lock_;
  int exceptions_;
};

// Locks AppState (waiting while another thread holds it). Poisoned: releases at once and fails
// with backend_error "Murtavine service state is unavailable"; the mark is never cleared.
Result<ServiceGuard> lock_service(AppState& state);

// A copy of the client taken under the lock and released at once (the asynchronous commands).
Result<ServiceClient> copy_service_client(AppState& state);

}  // namespace murtavine::app::dispatch
