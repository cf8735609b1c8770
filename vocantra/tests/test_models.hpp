#pragma once

// Helpers for tests that run the generated models (tests/models/generate.py).

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace vocantra::testing {

inline constexpr std::size_t kHop = 1280;     // samples per frame of the test models
inline constexpr std::size_t kChannels = 14;  // frame identity + 13 script codes
inline constexpr std::int32_t kBlank = 31;    // "<blk>" in the test vocabulary
inline constexpr std::size_t kVocabSize = 32;

// Script codes read by the test decoder, one per step at a frame.
inline constexpr float kBlankCode = 0.0F;
inline constexpr float kEchoCode = -1.0F;   // previous target + 1
inline constexpr float kCountCode = -2.0F;  // tokens emitted so far
inline constexpr float token(float id) { return id + 1.0F; }

inline std::filesystem::path models_root() { return VOCANTRA_TEST_MODELS; }
inline std::filesystem::path good_models() { return models_root() / "good"; }
inline std::filesystem::path part(const std::string& name) { return models_root() / "parts" / name; }

struct Frame {
  std::vector<float> codes;  // script codes after the identity channel
};

// Audio whose frame t carries (in its block's last samples) identity t + 1 and the frame's codes; a
// frame without codes is silent. `offset` shifts the layout left, for audio that will get `offset`
// samples of silence in front.
inline std::vector<float> script_audio(const std::vector<Frame>& frames, std::size_t offset = 0) {
  std::vector<float> padded(frames.size() * kHop, 0.0F);
  for (std::size_t t = 0; t < frames.size(); ++t) {
    if (frames[t].codes.empty()) {
      continue;
    }
    const std::size_t base = t * kHop + (kHop - kChannels);
    padded[base] = static_cast<float>(t + 1);
    for (std::size_t c = 0; c < frames[t].codes.size() && c + 1 < kChannels; ++c) {
      padded[base + 1 + c] = frames[t].codes[c];
    }
  }
  return std::vector<float>(padded.begin() + static_cast<std::ptrdiff_t>(offset), padded.end());
}

// A model folder in a fresh temporary directory, removed at the end of the test.
class TempModelDir {
 public:
  TempModelDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vocantra-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) {
      path_ = pattern;
    }
  }
  ~TempModelDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempModelDir(const TempModelDir&) = delete;
  TempModelDir& operator=(const TempModelDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Copies the good model's four files, then lets the caller replace some.
  TempModelDir& with_good_files() {
    for (const auto& entry : std::filesystem::directory_iterator(good_models())) {
      std::filesystem::copy_file(entry.path(), path_ / entry.path().filename());
    }
    return *this;
  }
  TempModelDir& put(const std::filesystem::path& source, const std::string& name) {
    std::filesystem::copy_file(source, path_ / name, std::filesystem::copy_options::overwrite_existing);
    return *this;
  }
  TempModelDir& remove(const std::string& name) {
    std::filesystem::remove(path_ / name);
    return *this;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace vocantra::testing
