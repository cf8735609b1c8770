// The sound server's client library, opened on first use rather than linked: most runs never
// dictate, and it brings a dozen codec libraries with it.
#pragma once

#include <pulse/pulseaudio.h>

#include <string>

namespace murtavine::app::transcription::pulse {

// clang-format off: the formatter does not settle on a list macro.
#define MURTAVINE_PULSE_CALLS(X)  \
  X(context_connect)              \
  X(context_disconnect)           \
  X(context_errno)                \
  X(context_get_server_info)      \
  X(context_get_source_info_list) \
  X(context_get_state)            \
  X(context_new)                  \
  X(context_set_state_callback)   \
  X(context_unref)                \
  X(operation_cancel)             \
  X(operation_get_state)          \
  X(operation_unref)              \
  X(sample_size)                  \
  X(sample_spec_valid)            \
  X(stream_connect_record)        \
  X(stream_cork)                  \
  X(stream_disconnect)            \
  X(stream_drop)                  \
  X(stream_get_context)           \
  X(stream_get_state)             \
  X(stream_new)                   \
  X(stream_peek)                  \
  X(stream_set_read_callback)     \
  X(stream_set_state_callback)    \
  X(stream_unref)                 \
  X(strerror)                     \
  X(threaded_mainloop_free)       \
  X(threaded_mainloop_get_api)    \
  X(threaded_mainloop_lock)       \
  X(threaded_mainloop_new)        \
  X(threaded_mainloop_start)      \
  X(threaded_mainloop_stop)       \
  X(threaded_mainloop_unlock)     \
  X(usec_to_bytes)
// clang-format on

// The library's functions, named without their pa_ prefix.
struct Calls {
// The argument names a member: it cannot stand in parentheses.
#define MURTAVINE_PULSE_DECLARE(name) decltype(&::pa_##name) name = nullptr;  // NOLINT(bugprone-macro-parentheses)
  MURTAVINE_PULSE_CALLS(MURTAVINE_PULSE_DECLARE)
#undef MURTAVINE_PULSE_DECLARE
};

// Loads the library on the first call; null when it cannot be loaded, failure() then says why.
const Calls* calls() noexcept;
const std::string& failure() noexcept;

}  // namespace murtavine::app::transcription::pulse
