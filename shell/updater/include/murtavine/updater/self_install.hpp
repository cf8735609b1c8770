#pragma once
// Replacing the installed program with a signed package, in one atomic step.
#include <filesystem>
#include <string>

#include "murtavine/shell/result.hpp"

namespace murtavine::updater {

struct MinisignPublicKey;
struct MinisignSignature;

namespace detail {
struct TransferOptions;
}

// Executables are not expected to be larger than this.
inline constexpr std::size_t kMaxPackageBytes = std::size_t{1} << 30;

// The running program's file, read from /proc/self/exe. Take it at start: once the file is
// replaced, the link names the old, deleted file.
shell::Result<std::filesystem::path> current_executable_path();

// Downloads beside `target` are named this prefix and a random part.
std::string update_temp_prefix(const std::filesystem::path& target);
// Removes downloads beside `target` that an interrupted update left behind (not locked by a
// running download, older than the grace of temp_files.hpp); gives the number removed.
std::size_t remove_stale_update_downloads(const std::filesystem::path& target);

// Downloads `url` to a temporary file beside `target`, verifies it against `signature_b64`
// (base64 of a .minisig text) and `key`, gives it the target's permission bits and renames it
// over `target`. Any failure removes the temporary file and leaves `target` untouched.
shell::Result<void> install_over(const std::filesystem::path& target, const std::string& url,
                                 const std::string& signature_b64, const MinisignPublicKey& key,
                                 const detail::TransferOptions& transfer);

}  // namespace murtavine::updater
