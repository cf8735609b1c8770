#pragma once
// The packaged application context: built once at start, read-only afterwards.
#include <cstddef>
#include <string>
#include <string_view>

#include "murtavine/shell/context.hpp"
#include "murtavine/shell/result.hpp"

namespace murtavine::packaging {

inline constexpr std::string_view kProductName = "Murtavine";
inline constexpr std::string_view kIdentifier = "com.murtavine.murtavine-app";
inline constexpr std::string_view kPackageName = "murtavine-app";
inline constexpr std::string_view kDeepLinkScheme = "murtavine";
inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::size_t kContextThreadStack = std::size_t{8} * 1024 * 1024;  // 8 MiB
inline constexpr unsigned kIconSize = 256;

std::string_view version_text();      // "1.7.1"
std::string_view updater_endpoint();  // the build setting
std::string_view updater_pubkey();    // the build setting

// The window's permission set: one grant for "main", own content only.
shell::PermissionSet main_window_permissions();
// The 256 x 256 RGBA window icon.
shell::WindowIcon default_window_icon();
// Every value of the packaged configuration, with the embedded assets attached. No side effects;
// fails when a fixed value does not parse.
shell::Result<shell::Context> build_generated_context(const shell::AssetTable& assets);
// The body of the builder thread: builds the context for the thread that joins it.
shell::Result<shell::Context> run_context_builder(const shell::AssetTable& assets);
// Runs run_context_builder on a thread with an 8 MiB stack and waits for it. Failures carry the
// start-up texts ("unable to create thread with 8MiB stack", or the builder's).
enum class ContextFailure { None, Thread, Build };
struct ContextOutcome {
  ContextFailure failure = ContextFailure::None;
  std::string error;
  shell::Context context;
};
ContextOutcome build_context_on_thread(const shell::AssetTable& assets);

}  // namespace murtavine::packaging
