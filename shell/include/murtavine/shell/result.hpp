#pragma once
// The shell's own result type: a value or a plain error text. The shell does not depend on the
// service client library, so its failures are short English texts, not MurtavineError records.
#include <string>
#include <utility>
#include <variant>

namespace murtavine::shell {

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  static Result failure(std::string error) { return Result(std::in_place_index<1>, std::move(error)); }
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const std::string& error() const { return std::get<1>(v_); }

 private:
  template <std::size_t I, class A>
  Result(std::in_place_index_t<I> i, A&& a) : v_(i, std::forward<A>(a)) {}
  std::variant<T, std::string> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  static Result failure(std::string error) {
    Result r;
    r.failed_ = true;
    r.error_ = std::move(error);
    return r;
  }
  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return error_; }

 private:
  bool failed_ = false;
  std::string error_;
};

// Shorthand for a failed result of any type: `return Failure{"text"};`
struct Failure {
  std::string error;
  template <class T>
  operator Result<T>() const {  // NOLINT: implicit by design
    return Result<T>::failure(error);
  }
};

}  // namespace murtavine::shell
