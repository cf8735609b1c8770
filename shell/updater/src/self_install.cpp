#include "murtavine/updater/self_install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "https.hpp"
#include "murtavine/updater/minisign.hpp"

namespace murtavine::updater {
namespace {

using shell::Failure;
using shell::Result;

constexpr std::string_view kDeletedSuffix = " (deleted)";

// Owns the temporary download until it is renamed into place.
class TempFile {
 public:
  explicit TempFile(const std::filesystem::path& target) {
    std::string pattern = (target.parent_path() / ("." + target.filename().string() + ".update-XXXXXX")).string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    fd_ = mkostemp(buf.data(), O_CLOEXEC);
    if (fd_ >= 0) path_ = buf.data();
  }
  ~TempFile() {
    if (fd_ >= 0) close(fd_);
    if (!path_.empty()) unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  bool close_fd() {
    const int fd = fd_;
    fd_ = -1;
    return close(fd) == 0;
  }
  void release() { path_.clear(); }  // renamed: nothing left to remove

 private:
  int fd_ = -1;
  std::string path_;
};

std::string errno_text() { return std::strerror(errno); }

void sync_folder(const std::filesystem::path& folder) {
  const int dfd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return;
  (void)fsync(dfd);
  close(dfd);
}

}  // namespace

Result<std::filesystem::path> current_executable_path() {
  std::vector<char> buf(4096);
  const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return Failure{"cannot find the running program's file: " + errno_text()};
  std::string path(buf.data(), static_cast<std::size_t>(n));
  if (path.ends_with(kDeletedSuffix)) path.resize(path.size() - kDeletedSuffix.size());
  return std::filesystem::path(path);
}

Result<void> install_over(const std::filesystem::path& target, const std::string& url, const std::string& signature_b64,
                          const MinisignPublicKey& key, const detail::TransferOptions& transfer) {
  auto signature = MinisignSignature::parse_base64(signature_b64);
  if (!signature) return Failure{signature.error()};

  struct stat st {};
  if (stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return Failure{"cannot find the installed program at " + target.string()};

  TempFile temp(target);
  if (temp.fd() < 0) return Failure{"cannot create the update file beside the program: " + errno_text()};

  if (auto r = detail::download_to_fd(url, transfer, temp.fd(), kMaxPackageBytes); !r) return r;
  if (fsync(temp.fd()) != 0) return Failure{"cannot write the downloaded update: " + errno_text()};
  if (auto r = verify_fd(key, signature.value(), temp.fd(), kMaxPackageBytes); !r) return r;

  // Only a verified file becomes executable.
  if (fchmod(temp.fd(), st.st_mode & 07777) != 0)
    return Failure{"cannot set the update's permissions: " + errno_text()};
  if (!temp.close_fd()) return Failure{"cannot write the downloaded update: " + errno_text()};
  if (rename(temp.path().c_str(), target.c_str()) != 0)
    return Failure{"cannot replace the installed program: " + errno_text()};
  temp.release();
  sync_folder(target.parent_path());
  return {};
}

}  // namespace murtavine::updater
