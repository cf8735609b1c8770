#include "murtavine/app/printing/local_files.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <system_error>

#include <unistd.h>

#include "murtavine/client/text.hpp"

namespace murtavine::app::printing {

namespace {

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
  // A rename would replace a file the user may not write, and would give it the default
  // permissions: refuse the first as writing in place would, and keep the file's own mode.
  std::error_code ec;
  const auto existing = std::filesystem::status(target, ec);
  const bool exists = !ec && std::filesystem::is_regular_file(existing);
  if (exists && ::access(target.c_str(), W_OK) != 0) return shell::Failure{std::strerror(errno)};
  std::random_device random;
  const auto temp = target.parent_path() / ("." + target.filename().string() + ".saving-" + std::to_string(random()));
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return shell::Failure{std::strerror(errno)};
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    out.flush();
    if (!out) {
      const std::string error = std::strerror(errno);
      std::error_code ignored;
      std::filesystem::remove(temp, ignored);
      return shell::Failure{error};
    }
  }
  if (exists) std::filesystem::permissions(temp, existing.permissions(), ec);
  std::filesystem::rename(temp, target, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    return shell::Failure{ec.message()};
  }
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
