#pragma once
// The client's Result: a value or a MurtavineError (by default).
#include "murtavine/base/result.hpp"

namespace murtavine {

struct MurtavineError;

template <class T, class E = MurtavineError>
using Result = base::Result<T, E>;

}  // namespace murtavine
