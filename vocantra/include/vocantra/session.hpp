#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vocantra/error.hpp"
#include "vocantra/result.hpp"

struct OrtSession;

namespace vocantra {

// Element types carry ONNX Runtime's numbering (ONNXTensorElementDataType).
enum class ElementType : int {
  Undefined = 0,
  Float = 1,
  Uint8 = 2,
  Int8 = 3,
  Uint16 = 4,
  Int16 = 5,
  Int32 = 6,
  Int64 = 7,
  String = 8,
  Bool = 9,
  Float16 = 10,
  Double = 11,
};

std::string element_type_name(ElementType type);

struct SessionPort {
  std::string name;
  bool is_tensor = false;
  ElementType element_type = ElementType::Undefined;
  std::vector<std::int64_t> dims;          // a symbolic dimension is -1
  std::vector<std::string> symbolic_dims;  // one per dimension, "" where fixed

  std::string type_text() const;
};

class ModelSession {
 public:
  ModelSession() = default;
  ModelSession(ModelSession&&) noexcept = default;
  ModelSession& operator=(ModelSession&&) noexcept = default;
  ModelSession(const ModelSession&) = delete;
  ModelSession& operator=(const ModelSession&) = delete;
  ~ModelSession() = default;

  OrtSession* handle() const noexcept { return session_.get(); }
  const std::vector<SessionPort>& inputs() const noexcept { return inputs_; }
  const std::vector<SessionPort>& outputs() const noexcept { return outputs_; }
  const SessionPort* find_input(std::string_view name) const noexcept;

  // Sessions alive in this process; lets tests see that failed loads release what they made.
  static long live_count() noexcept;
  // Runtime environments made in this process: one at most, shared by every load.
  static long environments_made() noexcept;

 private:
  struct Release {
    void operator()(OrtSession* session) const noexcept;
  };
  friend class SessionFactory;

  std::unique_ptr<OrtSession, Release> session_;
  std::vector<SessionPort> inputs_;
  std::vector<SessionPort> outputs_;
};

Result<ModelSession, OrtFailure> create_onnx_session(const std::filesystem::path& model_path,
                                                     std::optional<std::size_t> intra_op_threads = std::nullopt);

namespace detail {

enum class ExecutionMode { Sequential = 0, Parallel = 1 };

// Same as create_onnx_session with another execution mode; only for measurements.
Result<ModelSession, OrtFailure> create_onnx_session_with_mode(const std::filesystem::path& model_path,
                                                               std::optional<std::size_t> intra_op_threads,
                                                               ExecutionMode mode);

}  // namespace detail
}  // namespace vocantra
