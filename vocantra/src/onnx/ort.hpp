#pragma once

#include <onnxruntime_c_api.h>

#include <memory>
#include <string>

#include "vocantra/error.hpp"

namespace vocantra::onnx {

// The API table of the newest version both this header and the design know.
inline constexpr std::uint32_t kOrtApiVersion = ORT_API_VERSION < 24 ? ORT_API_VERSION : 24;

// The runtime's API table, the runtime loaded on the first call. Null when it cannot be loaded
// or is older than the header; runtime_failure() then says which.
const OrtApi* api() noexcept;
const std::string& runtime_failure() noexcept;

// Takes ownership of a status; gives its code and message.
OrtFailure take_status(OrtStatus* status);

struct StatusDeleter {
  void operator()(OrtStatus* s) const noexcept;
};
struct ValueDeleter {
  void operator()(OrtValue* v) const noexcept;
};
struct MemoryInfoDeleter {
  void operator()(OrtMemoryInfo* m) const noexcept;
};
using ValuePtr = std::unique_ptr<OrtValue, ValueDeleter>;
using MemoryInfoPtr = std::unique_ptr<OrtMemoryInfo, MemoryInfoDeleter>;

}  // namespace vocantra::onnx
