#include "murtavine/app/printing/local_files.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "murtavine/client/text.hpp"

namespace murtavine::app::printing {

namespace {

namespace fs = std::filesystem;

constexpr int kMaxSaveLinkHops = 40;  // as the kernel allows
constexpr std::string_view kSaveFilePrefix = ".murtavine-save-";
constexpr std::size_t kSaveFileRandomChars = 8;
constexpr int kSaveFileAttempts = 16;

// Decodes one UTF-8 scalar; invalid bytes count as one character each.
char32_t next_char(std::string_view s, std::size_t& i, std::size_t& len) {
  const auto b = static_cast<unsigned char>(s[i]);
  len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
  if (i + len > s.size()) len = 1;
  char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return c;
}

bool is_ascii_alnum(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

std::string trim_chars(std::string_view s, std::string_view chars) {
  const auto b = s.find_first_not_of(chars);
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(chars);
  return std::string(s.substr(b, e - b + 1));
}

// The first `n` characters (Unicode scalars) of UTF-8 text.
std::string take_chars(std::string_view s, std::size_t n) {
  std::size_t i = 0, count = 0, len = 0;
  while (i < s.size() && count < n) {
    next_char(s, i, len);
    i += len;
    ++count;
  }
  return std::string(s.substr(0, i));
}

std::string ascii_lower(std::string s) {
  for (auto& ch : s) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return s;
}

std::string clean_extension(std::string_view extension) {
  std::string e(text::trim_unicode(extension));
  const auto first = e.find_first_not_of('.');
  return first == std::string::npos ? std::string() : e.substr(first);
}

std::string os_text(int err) { return std::system_category().message(err); }

// The file a save changes: symbolic links followed to their target (which may not exist yet).
shell::Result<fs::path> resolve_save_target(fs::path path) {
  for (int hop = 0; hop < kMaxSaveLinkHops; ++hop) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::error_code ec;
    const fs::path next = fs::read_symlink(path, ec);
    if (ec) return shell::Failure{ec.message()};
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  return shell::Failure{os_text(ELOOP)};
}

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now, for the error that a delayed write failure reports there.
  int close() {
    const int rc = ::close(std::exchange(fd_, -1));
    return rc == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

// 0 or the error number.
int write_all(int fd, std::string_view contents) {
  for (std::size_t off = 0; off < contents.size();) {
    const ssize_t n = ::write(fd, contents.data() + off, contents.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    off += static_cast<std::size_t>(n);
  }
  return 0;
}

// Overwrites the file and then cuts it to the new length, so that a failed write of shorter text
// has not already thrown the old text away.
shell::Result<void> write_in_place(const fs::path& path, std::string_view contents) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
  if (fd.get() < 0) return shell::Failure{os_text(errno)};
  if (const int err = write_all(fd.get(), contents); err != 0) return shell::Failure{os_text(err)};
  if (::ftruncate(fd.get(), static_cast<off_t>(contents.size())) != 0) return shell::Failure{os_text(errno)};
  if (::fsync(fd.get()) != 0 && errno != EINVAL) return shell::Failure{os_text(errno)};
  if (const int err = fd.close(); err != 0) return shell::Failure{os_text(err)};
  return {};
}

bool is_save_file_name(std::string_view name) {
  if (name.size() != kSaveFilePrefix.size() + kSaveFileRandomChars ||
      name.substr(0, kSaveFilePrefix.size()) != kSaveFilePrefix)
    return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(kSaveFilePrefix.size()), name.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

// ".<name>.saving-<digits>", the naming of earlier versions.
bool is_old_save_file_name(std::string_view name) {
  constexpr std::string_view kMark = ".saving-";
  const auto at = name.rfind(kMark);
  if (name.size() < 2 || name[0] != '.' || at == std::string_view::npos || at < 2) return false;
  const auto digits = name.substr(at + kMark.size());
  return !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
}

// Temporary files of interrupted saves in `dir`. A live save holds a lock on its file, so only
// files that nobody holds are removed; failures are left for the next save.
void remove_stale_save_files(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!is_save_file_name(name) && !is_old_save_file_name(name)) continue;
    const Fd fd(::open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat held {};
    if (fd.get() < 0 || ::fstat(fd.get(), &held) != 0 || !S_ISREG(held.st_mode)) continue;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
    // The name may have been renamed away and made anew meanwhile: remove only the file locked.
    struct stat now {};
    if (::lstat(it->path().c_str(), &now) == 0 && now.st_dev == held.st_dev && now.st_ino == held.st_ino) {
      ::unlink(it->path().c_str());
    }
  }
}

struct SaveFile {
  fs::path path;
  Fd fd;
};

// A new, locked temporary file in `dir` with a short name of its own (a target's name may already
// be near the file system's limit); none, with `error` set, when none can be made.
std::optional<SaveFile> create_save_file(const fs::path& dir, int& error) {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
  error = EEXIST;
  for (int attempt = 0; attempt < kSaveFileAttempts; ++attempt) {
    std::string name(kSaveFilePrefix);
    for (std::size_t i = 0; i < kSaveFileRandomChars; ++i) name.push_back(kAlphabet[pick(random)]);
    SaveFile file{dir / name,
                  Fd(::open((dir / name).c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666))};
    if (file.fd.get() < 0) {
      error = errno;
      if (error == EEXIST) continue;
      return std::nullopt;
    }
    struct stat st {};
    // Another save's clean-up may have taken the file between its creation and the lock.
    if (::flock(file.fd.get(), LOCK_EX) == 0 && ::fstat(file.fd.get(), &st) == 0 && st.st_nlink > 0) return file;
    ::unlink(file.path.c_str());
  }
  return std::nullopt;
}
}  // namespace

const Record<SaveTextFileRequest>& murtavine_record(const SaveTextFileRequest*) {
  static const Record<SaveTextFileRequest> r{"SaveTextFileRequest",
                                             {
                                                 field("contents", &SaveTextFileRequest::contents),
                                                 field("extension", &SaveTextFileRequest::extension),
                                                 field("filename", &SaveTextFileRequest::filename),
                                             }};
  return r;
}

std::string default_save_file_name(std::string_view filename, std::string_view extension) {
  std::string cleaned;
  for (std::size_t i = 0, len = 0; i < filename.size(); i += len) {
    const char32_t c = next_char(filename, i, len);
    if (is_ascii_alnum(c) || c == '-' || c == '.' || c == '_') {
      cleaned.push_back(static_cast<char>(c));
    } else if (len > 0 && text::is_unicode_white_space(c)) {
      cleaned.push_back(' ');
    } else {
      cleaned.push_back('-');
    }
  }
  cleaned = trim_chars(cleaned, " -.");
  if (!cleaned.empty()) return take_chars(cleaned, kSaveNameMaxChars);
  const std::string ext = clean_extension(extension);
  return ext.empty() ? "document" : "document." + ext;
}

std::optional<shell::FileFilter> save_filter(std::string_view extension) {
  // Lower-casing of the filter names that matter (ASCII) is enough to pick a filter.
  const std::string ext = ascii_lower(clean_extension(extension));
  if (ext == "md" || ext == "markdown") return shell::FileFilter{"Markdown", {"md", "markdown"}};
  if (ext == "html" || ext == "htm") return shell::FileFilter{"HTML", {"html", "htm"}};
  return std::nullopt;
}

shell::Result<void> write_text_file(const std::filesystem::path& target, std::string_view contents) {
  ASSIGN_OR_RETURN(const fs::path path, resolve_save_target(target));
  const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
  remove_stale_save_files(dir);

  struct stat existing {};
  const bool exists = ::stat(path.c_str(), &existing) == 0;
  // A file the user may not write is refused as writing in place would refuse it.
  if (exists && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return shell::Failure{os_text(errno)};
  // Other names of the file (hard links) and special files must see the new text: keep the inode.
  if (exists && (!S_ISREG(existing.st_mode) || existing.st_nlink > 1)) return write_in_place(path, contents);

  int create_error = 0;
  auto temp = create_save_file(dir, create_error);
  if (!temp) {
    // No file can be made beside it (a folder the user may not write): change the file itself.
    if (create_error == EACCES || create_error == EPERM) return write_in_place(path, contents);
    return shell::Failure{os_text(create_error)};
  }
  SaveFile& file = *temp;
  auto fail = [&](int err) -> shell::Result<void> {
    ::unlink(file.path.c_str());
    return shell::Failure{os_text(err)};
  };
  if (const int err = write_all(file.fd.get(), contents); err != 0) return fail(err);
  if (exists) {
    // The owner only where the process may change it; the mode after it, as a change of owner
    // clears set-id bits.
    if (::fchown(file.fd.get(), existing.st_uid, existing.st_gid) != 0) {
      (void)!::fchown(file.fd.get(), static_cast<uid_t>(-1), existing.st_gid);
    }
    if (::fchmod(file.fd.get(), existing.st_mode & 07777) != 0) return fail(errno);
  }
  if (::fsync(file.fd.get()) != 0) return fail(errno);
  if (::rename(file.path.c_str(), path.c_str()) != 0) return fail(errno);
  return {};
}

std::string slugify_title(std::string_view title) {
  std::string slug;
  for (std::size_t i = 0, len = 0; i < title.size(); i += len) {
    const char32_t c = next_char(title, i, len);
    slug.push_back(is_ascii_alnum(c) || c == '_' ? static_cast<char>(c) : '-');
  }
  slug = trim_chars(slug, "-");
  return slug.empty() ? "document" : slug.substr(0, kPrintSlugMaxChars);
}

std::string print_window_title(std::string_view title) {
  const std::string trimmed(text::trim_unicode(title));
  return trimmed.empty() ? "Document" : trimmed;
}

std::string unique_print_stamp(std::uint64_t epoch_ms) {
  static std::mutex mutex;
  static std::uint64_t last_ms = 0;
  static std::uint64_t sequence = 0;
  std::lock_guard lock(mutex);
  if (epoch_ms == last_ms) return std::to_string(epoch_ms) + "-" + std::to_string(++sequence);
  last_ms = epoch_ms;
  sequence = 0;
  return std::to_string(epoch_ms);
}

}  // namespace murtavine::app::printing
