#pragma once
// Failures as values: Result<T, E> holds either a T or an E. Each library keeps its own error
// type E (the client's MurtavineError, the shell's plain text, the speech engine's errors) and
// names its Result as an alias of this one.
//
//   Result<Config, Error> load(...) {
//     ASSIGN_OR_RETURN(auto text, read_file(path));    // returns the error on failure
//     RETURN_IF_ERROR(check(text));
//     RETURN_IF_ERROR(check(text), [](Error e) { return Error{"checking: " + e.text}; });  // adjusted on its way out
//     if (text.empty()) return Failure{Error{"empty"}};  // or `return Error{...}` when T is not E
//     return Config{...};
//   }
#include <concepts>
#include <cstdio>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace murtavine::base {

// An error on its way into a Result; needed where the value and error types could be confused
// (Result<std::string, std::string>) and by the propagation macros.
template <class E>
struct Failure {
  E error;
};
template <class E>
Failure(E) -> Failure<E>;

template <class E>
Failure<std::decay_t<E>> fail(E&& error) {
  return Failure<std::decay_t<E>>{std::forward<E>(error)};
}

namespace detail {
[[noreturn]] inline void bad_result_access(const char* what) {
  std::fputs(what, stderr);
  std::fputc('\n', stderr);
  std::terminate();
}
template <class U>
inline constexpr bool is_failure = false;
template <class E>
inline constexpr bool is_failure<Failure<E>> = true;

// The error a propagation macro returns: the one it caught, or what the adjuster makes of it.
template <class E>
E&& adjust_error(E&& error) {
  return std::forward<E>(error);
}
template <class E, class Adjust>
decltype(auto) adjust_error(E&& error, Adjust&& adjust) {
  return std::invoke(std::forward<Adjust>(adjust), std::forward<E>(error));
}
}  // namespace detail

template <class T, class E>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  // A bare E is an error unless E is also the value type; then only Failure makes an error.
  template <class U = T>
  requires(std::constructible_from<T, U&&> && !detail::is_failure<std::remove_cvref_t<U>> &&
           !std::same_as<std::remove_cvref_t<U>, Result> &&
           (std::same_as<T, E> || !std::same_as<std::remove_cvref_t<U>, E>)) Result(U&& value)  // NOLINT
      : v_(std::in_place_index<0>, std::forward<U>(value)) {}
  Result(E error) requires(!std::same_as<T, E>)  // NOLINT(google-explicit-constructor)
      : v_(std::in_place_index<1>, std::move(error)) {}
  template <class F>
  requires std::constructible_from<E, F&&> Result(Failure<F> failure)  // NOLINT(google-explicit-constructor)
      : v_(std::in_place_index<1>, std::move(failure.error)) {}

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

  E& error() & {
    check_error();
    return std::get<1>(v_);
  }
  const E& error() const& {
    check_error();
    return std::get<1>(v_);
  }
  E&& error() && {
    check_error();
    return std::get<1>(std::move(v_));
  }

 private:
  void check() const {
    if (!ok()) detail::bad_result_access("Result::value() called on an error");
  }
  void check_error() const {
    if (ok()) detail::bad_result_access("Result::error() called on a value");
  }
  std::variant<T, E> v_;
};

// Success without a value, or an error.
template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  Result() = default;
  Result(E error) : e_(std::move(error)) {}  // NOLINT(google-explicit-constructor)
  template <class F>
  requires std::constructible_from<E, F&&> Result(Failure<F> failure)  // NOLINT(google-explicit-constructor)
      : e_(std::move(failure.error)) {}

  bool ok() const noexcept { return !e_.has_value(); }
  explicit operator bool() const noexcept { return ok(); }

  E& error() & {
    check_error();
    return *e_;
  }
  const E& error() const& {
    check_error();
    return *e_;
  }
  E&& error() && {
    check_error();
    return std::move(*e_);
  }

 private:
  void check_error() const {
    if (ok()) detail::bad_result_access("Result::error() called on success");
  }
  std::optional<E> e_;
};

}  // namespace murtavine::base

#define MURTAVINE_BASE_CONCAT_INNER(a, b) a##b
#define MURTAVINE_BASE_CONCAT(a, b) MURTAVINE_BASE_CONCAT_INNER(a, b)

// Returns the error of `expr` (a Result) from the enclosing function, which returns a Result whose
// error type can be made from it. An optional adjuster, a callable taking the error and giving the
// one to return, rewrites it on the way out: `RETURN_IF_ERROR(save(x), add_context)`.
#define RETURN_IF_ERROR(expr, ...)                                                \
  do {                                                                            \
    auto&& murtavine_base_result_ = (expr);                                       \
    if (!murtavine_base_result_.ok()) {                                           \
      return ::murtavine::base::fail(::murtavine::base::detail::adjust_error(     \
          std::move(murtavine_base_result_).error() __VA_OPT__(, ) __VA_ARGS__)); \
    }                                                                             \
  } while (false)

// `ASSIGN_OR_RETURN(auto x, f());` declares x from f()'s value, or returns f()'s error; an optional
// third argument adjusts that error as RETURN_IF_ERROR's does.
// lhs is a declaration and tmp a name: neither can take parentheses.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define ASSIGN_OR_RETURN(lhs, expr, ...)                                                             \
  MURTAVINE_BASE_ASSIGN_OR_RETURN_IMPL(MURTAVINE_BASE_CONCAT(murtavine_base_result_, __LINE__), lhs, \
                                       expr __VA_OPT__(, ) __VA_ARGS__)
#define MURTAVINE_BASE_ASSIGN_OR_RETURN_IMPL(tmp, lhs, expr, ...)                                    \
  auto tmp = (expr);                                                                                 \
  if (!tmp.ok()) {                                                                                   \
    return ::murtavine::base::fail(                                                                  \
        ::murtavine::base::detail::adjust_error(std::move(tmp).error() __VA_OPT__(, ) __VA_ARGS__)); \
  }                                                                                                  \
  lhs = std::move(tmp).value()
// NOLINTEND(bugprone-macro-parentheses)
