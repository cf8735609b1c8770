/*
 * Creates temporary files that stay locked while in use, and clears out ones left behind. A
 * LockedTempFile owns a descriptor and a path, and deletes the file when it goes away. The lock is
 * the signal between the two halves: the cleaner deletes a file only if it can take the lock
 * itself.
 */
#include "murtavine/shell/temp_files.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace murtavine::shell {
namespace {

constexpr int kCreateAttempts = 16;

// Gives 12 characters from the system's random source. An interrupted read is retried and a short
// one continued; on another error the result is empty and errno still tells why.
std::string random_suffix() {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char bytes[12] = {};
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {};
    }
    got += static_cast<std::size_t>(n);
  }
  std::string out;
  // The 1 taken off is the array's closing NUL, which leaves 62 characters: byte 61 gives '9',
  // byte 62 wraps round to 'a'.
  for (unsigned char b : bytes) out.push_back(kAlphabet[b % (sizeof kAlphabet - 1)]);
  return out;
}

}  // namespace

LockedTempFile::LockedTempFile(LockedTempFile&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) {
  // With no descriptor and no path, the source's destructor has nothing to close or delete.
  other.fd_ = -1;
  other.path_.clear();
}

LockedTempFile& LockedTempFile::operator=(LockedTempFile&& other) noexcept {
  if (this != &other) {
    // The file held so far is deleted first, then closed, in the same order as in the destructor.
    if (!path_.empty()) ::unlink(path_.c_str());
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
    other.path_.clear();
  }
  return *this;
}

LockedTempFile::~LockedTempFile() {
  // Removed while still locked, so a cleaner never sees it unlocked.
  if (!path_.empty()) ::unlink(path_.c_str());
  if (fd_ >= 0) ::close(fd_);
}

// Gives up the descriptor, and the lock with it, but keeps the path, so the destructor still
// deletes the file. fd_ is cleared first so that a failed close is not repeated.
bool LockedTempFile::close_fd() {
  const int fd = fd_;
  fd_ = -1;
  return fd < 0 || ::close(fd) == 0;
}

Result<LockedTempFile> create_locked_temp_file(const std::filesystem::path& folder, std::string_view prefix,
                                               unsigned mode) {
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    const std::string suffix = random_suffix();
    if (suffix.empty()) return Failure{std::string("no random name: ") + std::strerror(errno)};
    const std::filesystem::path path = folder / (std::string(prefix) + suffix);
    // O_EXCL makes the open fail if the name exists, even as a link, so an existing file is never
    // reused.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
      // Only a name clash leads to another attempt; other errors would recur.
      if (errno == EEXIST) continue;
      return Failure{std::strerror(errno)};
    }
    LockedTempFile file;
    file.fd_ = fd;
    file.path_ = path;
    if (::flock(fd, LOCK_EX) != 0) return Failure{std::strerror(errno)};  // file removes itself
    return file;
  }
  return Failure{"no free temporary name"};
}

// `grace` protects a file that its creator has opened but not yet locked. Returns the number
// deleted, 0 if the folder cannot be read.
std::size_t remove_stale_temp_files(const std::filesystem::path& folder, std::string_view prefix,
                                    std::chrono::seconds grace) {
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error);
  if (error) return 0;
  const std::time_t now = std::time(nullptr);
  std::size_t removed = 0;
  for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) break;
    const std::filesystem::path path = it->path();
    if (!path.filename().string().starts_with(prefix)) continue;
    // O_NONBLOCK keeps a FIFO with a matching name from blocking the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;  // a link, gone already, or not ours to read
    struct stat st {};
    // With a grace of 60 seconds, a file changed 59 seconds ago stays and one changed 60 seconds
    // ago may go.
    const bool old_regular_file =
        ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && now - st.st_mtime >= static_cast<std::time_t>(grace.count());
    // A live writer holds the lock; its file stays.
    if (old_regular_file && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      if (::unlink(path.c_str()) == 0) ++removed;
    }
    ::close(fd);
  }
  return removed;
}

}  // namespace murtavine::shell
