#pragma once
// Failures as values: Result<T, E> holds either a T or an E (MurtavineError by default).

#include <concepts>
#include <cstdio>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace murtavine {

struct MurtavineError;

namespace detail {
[[noreturn]] inline void bad_result_access(const char* what) {
  std::fputs(what, stderr);
  std::fputc('\n', stderr);
  std::terminate();
}
}  // namespace detail

/// Either a value or an error; accessing the wrong side ends the process.
template <class T, class E = MurtavineError>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  template <class U = T>
  requires(std::constructible_from<T, U&&> && !std::same_as<std::remove_cvref_t<U>, E> &&
           !std::same_as<std::remove_cvref_t<U>, Result>) Result(U&& value)
      : v_(std::in_place_index<0>, std::forward<U>(value)) {}        // NOLINT(implicit)
  Result(E error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT(implicit)

  bool ok() const noexcept { return v_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }

  T& value() & {
    check();
    return std::get<0>(v_);
  }
  const T& value() const& {
    check();
    return std::get<0>(v_);
  }
  T&& value() && {
    check();
    return std::get<0>(std::move(v_));
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const E& error() const& {
    if (ok()) detail::bad_result_access("Result::error() called on a value");
    return std::get<1>(v_);
  }
  E&& error() && {
    if (ok()) detail::bad_result_access("Result::error() called on a value");
    return std::get<1>(std::move(v_));
  }

 private:
  void check() const {
    if (!ok()) detail::bad_result_access("Result::value() called on an error");
  }
  std::variant<T, E> v_;
};

/// Result without a value: success or an error.
template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  Result() = default;
  Result(E error) : e_(std::move(error)) {}  // NOLINT(implicit)

  bool ok() const noexcept { return !e_.has_value(); }
  explicit operator bool() const noexcept { return ok(); }
  const E& error() const& {
    if (ok()) detail::bad_result_access("Result::error() called on success");
    return *e_;
  }
  E&& error() && {
    if (ok()) detail::bad_result_access("Result::error() called on success");
    return std::move(*e_);
  }

 private:
  std::optional<E> e_;
};

}  // namespace murtavine
