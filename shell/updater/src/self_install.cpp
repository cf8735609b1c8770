/*
 * Replaces the installed program with a downloaded one, and finds the path of the running program.
 * The download goes to a temporary file beside the target, is synced, verified through the same
 * descriptor, given the old file's mode, and renamed over the target. The target keeps its old
 * content until that rename, so a failure before it leaves the program as it was.
 */
#include "murtavine/updater/self_install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "https.hpp"
#include "murtavine/shell/temp_files.hpp"
#include "murtavine/updater/minisign.hpp"

namespace murtavine::updater {
namespace {

using shell::Failure;
using shell::Result;

// Linux appends this to the /proc/self/exe link once the running file has been unlinked or
// replaced, as after an install_over of the running program.
constexpr std::string_view kDeletedSuffix = " (deleted)";

std::string errno_text() { return std::strerror(errno); }

// Makes the rename itself durable. Errors are ignored because the new program is already in place
// by then.
void sync_folder(const std::filesystem::path& folder) {
  const int dfd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return;
  (void)fsync(dfd);
  close(dfd);
}

}  // namespace

std::string update_temp_prefix(const std::filesystem::path& target) {
  return "." + target.filename().string() + ".update-";
}

std::size_t remove_stale_update_downloads(const std::filesystem::path& target) {
  return shell::remove_stale_temp_files(target.parent_path(), update_temp_prefix(target));
}

Result<std::filesystem::path> current_executable_path() {
  // readlink adds no terminating NUL, so the string is built from the returned length.
  std::vector<char> buf(4096);
  const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return Failure{"cannot find the running program's file: " + errno_text()};
  std::string path(buf.data(), static_cast<std::size_t>(n));
  if (path.ends_with(kDeletedSuffix)) path.resize(path.size() - kDeletedSuffix.size());
  return std::filesystem::path(path);
}

Result<void> install_over(const std::filesystem::path& target, const std::string& url, const std::string& signature_b64,
                          const MinisignPublicKey& key, const detail::TransferOptions& transfer) {
  // Parsed before any file or network work, so a malformed signature costs no download.
  ASSIGN_OR_RETURN(auto signature, MinisignSignature::parse_base64(signature_b64));

  struct stat st {};
  if (stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return Failure{"cannot find the installed program at " + target.string()};

  // Locked while it exists, so another instance's next check leaves it alone.
  ASSIGN_OR_RETURN(shell::LockedTempFile temp,
                   shell::create_locked_temp_file(target.parent_path(), update_temp_prefix(target)),
                   [](const std::string& e) { return "cannot create the update file beside the program: " + e; });

  if (auto r = detail::download_to_fd(url, transfer, temp.fd(), kMaxPackageBytes); !r) return r;
  // The data must reach the disk before the rename; otherwise a crash could leave the new name on
  // incomplete content.
  if (fsync(temp.fd()) != 0) return Failure{"cannot write the downloaded update: " + errno_text()};
  if (auto r = verify_fd(key, signature, temp.fd(), kMaxPackageBytes); !r) return r;

  // Only a verified file becomes executable.
  if (fchmod(temp.fd(), st.st_mode & 07777) != 0)
    return Failure{"cannot set the update's permissions: " + errno_text()};
  // Closed before the rename, since Linux refuses to execute a file that is still open for
  // writing.
  if (!temp.close_fd()) return Failure{"cannot write the downloaded update: " + errno_text()};
  if (rename(temp.path().c_str(), target.c_str()) != 0)
    return Failure{"cannot replace the installed program: " + errno_text()};
  temp.keep();
  sync_folder(target.parent_path());
  return {};
}

}  // namespace murtavine::updater
