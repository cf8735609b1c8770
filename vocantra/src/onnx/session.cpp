/*
 * Loads ONNX Runtime on first use and opens model files as sessions whose inputs and outputs are
 * described up front. Both creation functions lead to SessionFactory::create, which checks that
 * the runtime loaded, fetches the one environment shared by the process, sets the options, opens
 * the model and reads its ports. The other helpers use the api() pointer unchecked, so they may
 * run only after that check has passed. Failures travel back as OrtFailure values, and the
 * runtime's log messages are passed on to the program's own log.
 */
#include "vocantra/session.hpp"

#include <dlfcn.h>

#include <atomic>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>

#include "onnx/ort.hpp"
#include "text/unicode.hpp"
#include "vocantra/log.hpp"

namespace vocantra {
namespace onnx {

namespace {

// Found through the program's run path, as a linked library would be.
constexpr const char* kRuntimeLibrary = "libonnxruntime.so.1";

// Holds one of two states: a usable api with an empty failure, or a null api with the reason in
// failure.
struct LoadedRuntime {
  const OrtApi* api = nullptr;
  std::string failure;
};

// Loaded on first use, not with the program: most runs never transcribe, and mapping and
// relocating the runtime at start-up costs time and memory. Never unloaded.
const LoadedRuntime& loaded_runtime() noexcept {
  // A static local is initialised once, and other threads wait for it meanwhile. A failure is kept
  // as well, so a runtime that did not load is not tried again in this process.
  static const LoadedRuntime runtime = [] {
    LoadedRuntime loaded;
    // RTLD_NOW resolves the library's functions here, so a missing one shows up as a load failure
    // and not in the middle of a later call. RTLD_LOCAL keeps its symbols from being used to
    // resolve those of libraries loaded later.
    void* library = ::dlopen(kRuntimeLibrary, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      // A sanitizer's dlopen interceptor makes the loader search the sanitizer's run path, not
      // the program's: the folder the program was linked against is the same place.
      const std::string linked_path = std::string(VOCANTRA_ORT_LIBRARY_DIR) + "/" + kRuntimeLibrary;
      library = ::dlopen(linked_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    if (library == nullptr) {
      // Describes the latest failed attempt, here the one with the full path. It must be copied
      // before another dl call can replace it.
      const char* reason = ::dlerror();
      loaded.failure = "ONNX Runtime could not be loaded: " + std::string(reason != nullptr ? reason : kRuntimeLibrary);
      return loaded;
    }
    using GetApiBase = const OrtApiBase* (*)();
    // A missing symbol, a null base and an unsupported version all end as a null api and share one
    // message. GetApi returns null when the library is older than the API version asked for.
    const auto get_api_base = reinterpret_cast<GetApiBase>(::dlsym(library, "OrtGetApiBase"));
    const OrtApiBase* base = get_api_base != nullptr ? get_api_base() : nullptr;
    loaded.api = base != nullptr ? base->GetApi(kOrtApiVersion) : nullptr;
    if (loaded.api == nullptr) {
      loaded.failure = "ONNX Runtime does not offer API version " + std::to_string(kOrtApiVersion);
    }
    return loaded;
  }();
  return runtime;
}

}  // namespace

// Null when the runtime could not be loaded; runtime_failure() then says why.
const OrtApi* api() noexcept { return loaded_runtime().api; }

const std::string& runtime_failure() noexcept { return loaded_runtime().failure; }

// Takes ownership of a non-null status. The message belongs to the status, so it is copied into
// the failure before the status is released.
OrtFailure take_status(OrtStatus* status) {
  const OrtApi* ort = api();
  OrtFailure failure{static_cast<int>(ort->GetErrorCode(status)), ort->GetErrorMessage(status)};
  ort->ReleaseStatus(status);
  return failure;
}

// These deleters need no null check on api(): an object to free can only exist if the runtime was
// loaded.
void StatusDeleter::operator()(OrtStatus* s) const noexcept { api()->ReleaseStatus(s); }
void ValueDeleter::operator()(OrtValue* v) const noexcept { api()->ReleaseValue(v); }
void MemoryInfoDeleter::operator()(OrtMemoryInfo* m) const noexcept { api()->ReleaseMemoryInfo(m); }

}  // namespace onnx

namespace {

constexpr std::string_view kLogTarget = "vocantra::onnx::session";
// The runtime's own messages get a target of their own, so receivers can filter them.
constexpr std::string_view kRuntimeTarget = "onnxruntime";

// The counters guard no other data, so relaxed ordering is enough throughout.
std::atomic<long> g_live_sessions{0};
std::atomic<long> g_environments_made{0};

// Null becomes empty text, and text that is not valid UTF-8 is replaced as a whole. The view
// points into the caller's buffer, so it must be used before the log callback returns.
std::string_view checked_text(const char* text) {
  if (text == nullptr) {
    return {};
  }
  std::string_view view(text);
  return text::is_valid_utf8(view) ? view : std::string_view("<decode error>");
}

void ORT_API_CALL forward_runtime_log(void* /*param*/, OrtLoggingLevel severity, const char* /*category*/,
                                      const char* /*logid*/, const char* /*code_location*/, const char* message) {
  // Leaves before the UTF-8 check, so messages cost little while logging is off.
  if (!log::enabled()) {
    return;
  }
  const auto text = checked_text(message);
  switch (severity) {
    case ORT_LOGGING_LEVEL_VERBOSE:
      log::write(log::Level::Trace, kRuntimeTarget, text);
      break;
    case ORT_LOGGING_LEVEL_INFO:
      log::write(log::Level::Info, kRuntimeTarget, text);
      break;
    case ORT_LOGGING_LEVEL_WARNING:
      log::write(log::Level::Warn, kRuntimeTarget, text);
      break;
    case ORT_LOGGING_LEVEL_ERROR:
      log::write(log::Level::Error, kRuntimeTarget, text);
      break;
    // The log gets no separate fatal level here, so the prefix keeps such messages apart from
    // plain errors. Unknown severities take the same path.
    case ORT_LOGGING_LEVEL_FATAL:
    default:
      log::write(log::Level::Error, kRuntimeTarget, "(FATAL): " + std::string(text));
      break;
  }
}

struct EnvironmentSlot {
  std::mutex mutex;
  OrtEnv* env = nullptr;  // never released while the process runs
};

EnvironmentSlot& environment_slot() {
  static EnvironmentSlot slot;
  return slot;
}

// Holds the lock during creation, so two first callers cannot each make an environment. The slot
// is filled last: after a failure it is still null and the next call starts again.
Result<OrtEnv*, OrtFailure> shared_environment() {
  const OrtApi* ort = onnx::api();
  auto& slot = environment_slot();
  std::lock_guard lock(slot.mutex);
  if (slot.env != nullptr) {
    return slot.env;
  }
  OrtEnv* env = nullptr;
  // Asks for the lowest severity, so filtering is left to forward_runtime_log and the log's
  // receivers.
  if (OrtStatus* s =
          ort->CreateEnvWithCustomLogger(forward_runtime_log, nullptr, ORT_LOGGING_LEVEL_VERBOSE, "default", &env)) {
    return fail(onnx::take_status(s));
  }
  // Counts environments created, including one that is released again just below.
  g_environments_made.fetch_add(1, std::memory_order_relaxed);
  if (OrtStatus* s = ort->EnableTelemetryEvents(env)) {
    ort->ReleaseEnv(env);
    return fail(onnx::take_status(s));
  }
  slot.env = env;
  return env;
}

struct OptionsDeleter {
  void operator()(OrtSessionOptions* o) const noexcept { onnx::api()->ReleaseSessionOptions(o); }
};
struct TypeInfoDeleter {
  void operator()(OrtTypeInfo* t) const noexcept { onnx::api()->ReleaseTypeInfo(t); }
};

// Reads the name first, then the element type and shape if the port is a tensor. Other kinds, such
// as sequences and maps, come back with the name alone and is_tensor unset.
Result<SessionPort, OrtFailure> describe_port(OrtSession* session, std::size_t index, bool input,
                                              OrtAllocator* allocator) {
  const OrtApi* ort = onnx::api();
  SessionPort port;
  char* name = nullptr;
  OrtStatus* s = input ? ort->SessionGetInputName(session, index, allocator, &name)
                       : ort->SessionGetOutputName(session, index, allocator, &name);
  if (s != nullptr) {
    return fail(onnx::take_status(s));
  }
  // The runtime allocated this string, so it is copied and then given back through the same
  // allocator.
  port.name = name;
  if (OrtStatus* freed = ort->AllocatorFree(allocator, name)) {
    // A failed free does not spoil the port, but its status is still owned here and has to be
    // released.
    ort->ReleaseStatus(freed);
  }

  OrtTypeInfo* raw_info = nullptr;
  s = input ? ort->SessionGetInputTypeInfo(session, index, &raw_info)
            : ort->SessionGetOutputTypeInfo(session, index, &raw_info);
  if (s != nullptr) {
    return fail(onnx::take_status(s));
  }
  // The tensor pointer and the symbolic names below are borrowed from this object. It must live
  // until the names are copied, and they must not be freed separately.
  std::unique_ptr<OrtTypeInfo, TypeInfoDeleter> info(raw_info);
  ONNXType onnx_type = ONNX_TYPE_UNKNOWN;
  if ((s = ort->GetOnnxTypeFromTypeInfo(info.get(), &onnx_type)) != nullptr) {
    return fail(onnx::take_status(s));
  }
  if (onnx_type != ONNX_TYPE_TENSOR) {
    return port;
  }
  const OrtTensorTypeAndShapeInfo* tensor = nullptr;
  if ((s = ort->CastTypeInfoToTensorInfo(info.get(), &tensor)) != nullptr) {
    return fail(onnx::take_status(s));
  }
  if (tensor == nullptr) {
    return port;
  }
  port.is_tensor = true;
  ONNXTensorElementDataType element = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
  std::size_t rank = 0;
  // The || stops at the first failure, so s holds the one status that needs taking.
  if ((s = ort->GetTensorElementType(tensor, &element)) != nullptr ||
      (s = ort->GetDimensionsCount(tensor, &rank)) != nullptr) {
    return fail(onnx::take_status(s));
  }
  port.element_type = static_cast<ElementType>(element);
  // The runtime writes into these buffers, so both need their full length beforehand. A dimension
  // without a fixed size is reported as -1, and a scalar has rank 0 and leaves both empty.
  port.dims.assign(rank, 0);
  std::vector<const char*> symbolic(rank, nullptr);
  if ((s = ort->GetDimensions(tensor, port.dims.data(), rank)) != nullptr ||
      (s = ort->GetSymbolicDimensions(tensor, symbolic.data(), rank)) != nullptr) {
    return fail(onnx::take_status(s));
  }
  for (const char* dim : symbolic) {
    // An empty string marks a dimension without a name, which keeps this list in step with dims.
    port.symbolic_dims.emplace_back(dim != nullptr ? dim : "");
  }
  return port;
}

}  // namespace

// Builds a ModelSession in one pass and fills its members directly. A failure at a required step
// returns at once, and what has been acquired by then is released by its owner.
class SessionFactory {
 public:
  static Result<ModelSession, OrtFailure> create(const std::filesystem::path& model_path,
                                                 std::optional<std::size_t> intra_op_threads,
                                                 detail::ExecutionMode mode) {
    const OrtApi* ort = onnx::api();
    if (ort == nullptr) {
      return fail(OrtFailure{ORT_FAIL, onnx::runtime_failure()});
    }
    ASSIGN_OR_RETURN(auto env, shared_environment());

    OrtSessionOptions* raw_options = nullptr;
    if (OrtStatus* s = ort->CreateSessionOptions(&raw_options)) {
      return fail(onnx::take_status(s));
    }
    std::unique_ptr<OrtSessionOptions, OptionsDeleter> options(raw_options);

#if ORT_API_VERSION >= 22
    // Best effort: the runtime chooses providers itself when the policy is refused.
    if (OrtStatus* s =
            ort->SessionOptionsSetEpSelectionPolicy(options.get(), OrtExecutionProviderDevicePolicy_MAX_EFFICIENCY)) {
      ort->ReleaseStatus(s);
    }
#endif
    if (OrtStatus* s = ort->SetSessionGraphOptimizationLevel(options.get(), ORT_ENABLE_LAYOUT)) {
      return fail(onnx::take_status(s));
    }
    // No value, or zero, leaves the thread count to the runtime.
    if (intra_op_threads && *intra_op_threads > 0) {
      if (OrtStatus* s = ort->SetIntraOpNumThreads(options.get(), static_cast<int>(*intra_op_threads))) {
        return fail(onnx::take_status(s));
      }
    }
    // Parallel lets independent branches of the model's graph run at the same time; sequential
    // runs one operator after another.
    const auto execution_mode = mode == detail::ExecutionMode::Parallel ? ORT_PARALLEL : ORT_SEQUENTIAL;
    if (OrtStatus* s = ort->SetSessionExecutionMode(options.get(), execution_mode)) {
      return fail(onnx::take_status(s));
    }
    // Without the arena, memory is not held back in a pool for reuse. A session works either way,
    // so a refusal is logged and creation goes on.
    if (OrtStatus* s = ort->DisableCpuMemArena(options.get())) {
      const auto failure = onnx::take_status(s);
      log::write(log::Level::Warn, kLogTarget, "Could not disable the CPU memory arena: " + failure.message);
    }

    // The error_code overload reports trouble with the path without throwing, so it cannot escape
    // past the Result.
    std::error_code ec;
    if (!std::filesystem::exists(model_path, ec)) {
      return fail(OrtFailure{ORT_NO_SUCHFILE, "File at `" + model_path.string() + "` does not exist"});
    }

    OrtSession* raw_session = nullptr;
    if (OrtStatus* s = ort->CreateSession(env, model_path.c_str(), options.get(), &raw_session)) {
      return fail(onnx::take_status(s));
    }
    ModelSession session;
    // Ownership passes to the session before anything else can fail, so the early returns below
    // release it. The count goes up at once because Release takes one off.
    session.session_.reset(raw_session);
    g_live_sessions.fetch_add(1, std::memory_order_relaxed);

    // This default allocator belongs to the runtime and must not be released.
    OrtAllocator* allocator = nullptr;
    if (OrtStatus* s = ort->GetAllocatorWithDefaultOptions(&allocator)) {
      return fail(onnx::take_status(s));
    }
    std::size_t input_count = 0;
    std::size_t output_count = 0;
    if (OrtStatus* s = ort->SessionGetInputCount(raw_session, &input_count)) {
      return fail(onnx::take_status(s));
    }
    if (OrtStatus* s = ort->SessionGetOutputCount(raw_session, &output_count)) {
      return fail(onnx::take_status(s));
    }
    // Ports are stored in the runtime's index order, so inputs_[i] describes the model's input i.
    // One unreadable port fails the whole session.
    for (std::size_t i = 0; i < input_count; ++i) {
      ASSIGN_OR_RETURN(auto port, describe_port(raw_session, i, true, allocator));
      session.inputs_.push_back(std::move(port));
    }
    for (std::size_t i = 0; i < output_count; ++i) {
      ASSIGN_OR_RETURN(auto port, describe_port(raw_session, i, false, allocator));
      session.outputs_.push_back(std::move(port));
    }

    // Checked first so that the texts are not built when logging is off.
    if (log::enabled()) {
      for (const auto& port : session.inputs_) {
        log::write(log::Level::Info, kLogTarget, "Model input: name=" + port.name + ", type=" + port.type_text());
      }
      for (const auto& port : session.outputs_) {
        log::write(log::Level::Info, kLogTarget, "Model output: name=" + port.name + ", type=" + port.type_text());
      }
    }
    return session;
  }
};

void ModelSession::Release::operator()(OrtSession* session) const noexcept {
  onnx::api()->ReleaseSession(session);
  // Counted down after the release, so live_count() does not drop while the runtime is still
  // freeing the session.
  g_live_sessions.fetch_sub(1, std::memory_order_relaxed);
}

long ModelSession::live_count() noexcept { return g_live_sessions.load(std::memory_order_relaxed); }
long ModelSession::environments_made() noexcept { return g_environments_made.load(std::memory_order_relaxed); }

// Compares whole names, case included, and returns null when none matches. The pointer refers to
// an element of inputs_, so it must not outlive the session's ports.
const SessionPort* ModelSession::find_input(std::string_view name) const noexcept {
  for (const auto& port : inputs_) {
    if (port.name == name) {
      return &port;
    }
  }
  return nullptr;
}

std::string element_type_name(ElementType type) {
  switch (type) {
    case ElementType::Float:
      return "float32";
    case ElementType::Uint8:
      return "uint8";
    case ElementType::Int8:
      return "int8";
    case ElementType::Uint16:
      return "uint16";
    case ElementType::Int16:
      return "int16";
    case ElementType::Int32:
      return "int32";
    case ElementType::Int64:
      return "int64";
    case ElementType::String:
      return "string";
    case ElementType::Bool:
      return "bool";
    case ElementType::Float16:
      return "float16";
    case ElementType::Double:
      return "float64";
    case ElementType::Undefined:
      break;
  }
  // Reached for Undefined and for values the enum does not list, which can occur because
  // describe_port casts the runtime's number directly. Leaving out a default case lets the
  // compiler warn about a new enumerator.
  return "element type " + std::to_string(static_cast<int>(type));
}

// Shows a dimension's name where it has one and its number otherwise: float data with dims -1 and
// 80 and names "batch" and "" gives tensor<float32>[batch,80]. A scalar gives empty brackets.
std::string SessionPort::type_text() const {
  if (!is_tensor) {
    return "non-tensor";
  }
  std::ostringstream out;
  out << "tensor<" << element_type_name(element_type) << ">[";
  for (std::size_t i = 0; i < dims.size(); ++i) {
    if (i > 0) {
      out << ',';
    }
    // The length check covers a port whose list of names is shorter than its dims.
    if (i < symbolic_dims.size() && !symbolic_dims[i].empty()) {
      out << symbolic_dims[i];
    } else {
      out << dims[i];
    }
  }
  out << ']';
  return out.str();
}

// Uses parallel execution; callers that need to choose the mode go through
// detail::create_onnx_session_with_mode.
Result<ModelSession, OrtFailure> create_onnx_session(const std::filesystem::path& model_path,
                                                     std::optional<std::size_t> intra_op_threads) {
  return SessionFactory::create(model_path, intra_op_threads, detail::ExecutionMode::Parallel);
}

namespace detail {
Result<ModelSession, OrtFailure> create_onnx_session_with_mode(const std::filesystem::path& model_path,
                                                               std::optional<std::size_t> intra_op_threads,
                                                               ExecutionMode mode) {
  return SessionFactory::create(model_path, intra_op_threads, mode);
}
}  // namespace detail

}  // namespace vocantra
