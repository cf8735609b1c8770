#pragma once
// The speech engine's Result: a value or one of its own errors (`return fail(error);`).
#include "murtavine/base/result.hpp"

namespace vocantra {

template <class T, class E>
using Result = murtavine::base::Result<T, E>;
using murtavine::base::fail;
using murtavine::base::Failure;

// For operations that give nothing on success.
struct Unit {};

}  // namespace vocantra
