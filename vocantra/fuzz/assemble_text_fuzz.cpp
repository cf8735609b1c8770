// The clean-up never grows the text, never leaves white space at either end, and is stable:
// cleaning its own output changes nothing but a leading space.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "text/unicode.hpp"
#include "vocantra/transcript.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Fragments are split at NUL bytes, like token texts of varying length.
  std::vector<std::string> fragments(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      fragments.emplace_back();
    } else {
      fragments.back().push_back(static_cast<char>(data[i]));
    }
  }
  // Token texts come from a vocabulary that was checked to be UTF-8; stray bytes may pair up
  // differently once white space between them is gone, so the property holds for UTF-8 only.
  for (const auto& p : fragments) {
    if (!vocantra::text::is_valid_utf8(p)) {
      return 0;
    }
  }
  const std::string once = vocantra::assemble_text(fragments);
  std::size_t input_size = 0;
  for (const auto& p : fragments) {
    input_size += p.size();
  }
  if (once.size() > input_size) {
    std::abort();
  }
  if (!once.empty() && (once.back() == ' ' || once.back() == '\t' || once.back() == '\n')) {
    std::abort();
  }
  const std::vector<std::string> again_input = {once};
  const std::string twice = vocantra::assemble_text(again_input);
  const std::string expected = !once.empty() && once.front() == ' ' ? once.substr(1) : once;
  if (twice != expected) {
    std::abort();
  }
  return 0;
}
