#pragma once
// Temporary files of the program's own naming, written whole and renamed over their target.
//
// Each is created under an unpredictable name and holds an exclusive lock for as long as its
// writer lives; the lock goes with the process, also after kill -9. A later run removes what
// such a writer left behind: files of the same naming that nobody holds locked and that are
// older than a short grace (which covers the moment between creating a file and locking it).
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "murtavine/shell/result.hpp"

namespace murtavine::shell {

// Leftovers younger than this are never removed.
inline constexpr std::chrono::seconds kStaleTempGrace{60};

// An open, locked temporary file: `<folder>/<prefix><random>`. The destructor closes it and,
// unless it was kept (renamed into place), removes it.
class LockedTempFile {
 public:
  LockedTempFile() = default;
  LockedTempFile(LockedTempFile&& other) noexcept;
  LockedTempFile& operator=(LockedTempFile&& other) noexcept;
  LockedTempFile(const LockedTempFile&) = delete;
  LockedTempFile& operator=(const LockedTempFile&) = delete;
  ~LockedTempFile();

  int fd() const { return fd_; }
  const std::filesystem::path& path() const { return path_; }
  // Closes the descriptor (the lock goes with it); false when the close reported an error.
  bool close_fd();
  // The file was renamed into place: nothing left to remove.
  void keep() { path_.clear(); }

 private:
  friend Result<LockedTempFile> create_locked_temp_file(const std::filesystem::path&, std::string_view, unsigned);
  int fd_ = -1;
  std::filesystem::path path_;
};

// Creates the file with O_CREAT | O_EXCL | O_NOFOLLOW (never through a link, never an existing
// file) with `mode` (less the umask) and locks it.
Result<LockedTempFile> create_locked_temp_file(const std::filesystem::path& folder, std::string_view prefix,
                                               unsigned mode = 0600);

// Removes the regular files in `folder` whose names start with `prefix`, that no live writer
// holds locked and that were last changed at least `grace` ago. Links and folders are left
// alone; errors are ignored. Gives the number removed.
std::size_t remove_stale_temp_files(const std::filesystem::path& folder, std::string_view prefix,
                                    std::chrono::seconds grace = kStaleTempGrace);

}  // namespace murtavine::shell
