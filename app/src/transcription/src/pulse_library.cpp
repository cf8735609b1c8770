/*
 * Loads the PulseAudio client library once per process and fills a table with its functions. The
 * first call to either accessor does the work, and the outcome, good or bad, is kept for later
 * callers.
 */
#include "pulse_library.hpp"

#include <dlfcn.h>

namespace murtavine::app::transcription::pulse {
namespace {

constexpr const char* kLibrary = "libpulse.so.0";

struct Loaded {
  Calls calls;
  bool ok = false;
  std::string failure;
};

const Loaded& loaded() noexcept {
  // Never unloaded: its threads and callbacks may outlive any one user.
  static const Loaded library = [] {
    Loaded out;
    // RTLD_LOCAL keeps the library's symbols out of the lookups of others.
    void* handle = ::dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* reason = ::dlerror();
      out.failure =
          "the PulseAudio client library could not be loaded: " + std::string(reason != nullptr ? reason : kLibrary);
      return out;
    }
// The entry context_new is looked up as pa_context_new. One missing function fails the whole load.
#define MURTAVINE_PULSE_RESOLVE(name)                                                        \
  out.calls.name = reinterpret_cast<decltype(out.calls.name)>(::dlsym(handle, "pa_" #name)); \
  if (out.calls.name == nullptr) {                                                           \
    out.failure = "the PulseAudio client library lacks pa_" #name;                           \
    return out;                                                                              \
  }
    MURTAVINE_PULSE_CALLS(MURTAVINE_PULSE_RESOLVE)
#undef MURTAVINE_PULSE_RESOLVE
    out.ok = true;
    return out;
  }();
  return library;
}

}  // namespace

// A partly filled table is not handed out.
const Calls* calls() noexcept { return loaded().ok ? &loaded().calls : nullptr; }

const std::string& failure() noexcept { return loaded().failure; }

}  // namespace murtavine::app::transcription::pulse
