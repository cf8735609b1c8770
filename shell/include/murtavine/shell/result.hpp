#pragma once
// The shell's Result: a value or a plain error text. The shell does not depend on the service
// client library, so its failures are short English texts, not MurtavineError records.
// `return Failure{"text"};` makes a failed result of any type.
#include <string>

#include "murtavine/base/result.hpp"

namespace murtavine::shell {

template <class T>
using Result = base::Result<T, std::string>;
using base::Failure;

}  // namespace murtavine::shell
