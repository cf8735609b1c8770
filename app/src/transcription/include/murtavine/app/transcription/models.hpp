#pragma once
// The two catalogued speech models, where their files live and whether they are ready.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "murtavine/client/error.hpp"
#include "murtavine/client/record.hpp"
#include "murtavine/client/result.hpp"
#include "murtavine/shell/paths.hpp"

namespace murtavine::app::transcription {

enum class ModelId : std::uint8_t { ParakeetTdtV2 = 0, ParakeetTdtV3 = 1 };

inline constexpr std::array<ModelId, 2> kAllModels{ModelId::ParakeetTdtV2, ModelId::ParakeetTdtV3};

// "parakeet-tdt-0.6b-v2" / "parakeet-tdt-0.6b-v3": JSON form and folder name.
std::string_view model_id_text(ModelId id);
std::optional<ModelId> model_id_from_text(std::string_view text);

// Reads a ModelId from JSON: the exact string, or an object whose one key is an identifier with
// a null value. Anything else gives the reader's text ("unknown variant ..." / "invalid type ...").
Result<ModelId, ReadError> read_model_id(const nlohmann::json& value);

struct ModelFileSpec {
  std::string_view name;
  std::string_view sha256;  // 64 lower-case hex digits; empty: content not verified
  std::uint64_t size;       // approximate, as catalogued
};

struct ModelSpec {
  std::string_view label;
  std::string_view sublabel;
  std::string_view repository_name;  // the hub owner is a setting (download)
  std::span<const ModelFileSpec> files;
  std::uint64_t total_bytes;
  ModelId id;
};

std::span<const ModelSpec> model_catalogue();
const ModelSpec& model_spec(ModelId id);

inline constexpr std::string_view kModelsFolder = "speech-models";

// Model states; the page adds "downloading" of its own.
inline constexpr std::string_view kStateNotDownloaded = "not-downloaded";
inline constexpr std::string_view kStateCorrupt = "corrupt";
inline constexpr std::string_view kStateReady = "ready";

struct SpeechModelInfo {
  std::string id;
  std::string label;
  std::string sublabel;
  std::string state;
  std::optional<float> progress;  // never set here
  std::uint64_t total_bytes = 0;
};
const Record<SpeechModelInfo>& murtavine_record(const SpeechModelInfo*);

// <app data>/speech-models/<id>; creates nothing. modelError "Could not resolve app data dir: ...".
Result<std::filesystem::path> model_dir(const shell::Paths& paths, ModelId id);

// Never fails: every problem is a state.
SpeechModelInfo model_status(const shell::Paths& paths, ModelId id);
// Same, against a given catalogue entry (tests give entries with digests).
SpeechModelInfo model_status(const shell::Paths& paths, const ModelSpec& spec);
std::vector<SpeechModelInfo> list_model_infos(const shell::Paths& paths);
nlohmann::ordered_json write_model_infos(const std::vector<SpeechModelInfo>& infos);

// Removes the model's folder; a folder that does not exist is success.
Result<void> delete_model_dir(const shell::Paths& paths, ModelId id);

// SHA-256 of a whole file as 64 lower-case hex digits; nullopt when it cannot be read.
std::optional<std::string> file_sha256_hex(const std::filesystem::path& path);

}  // namespace murtavine::app::transcription
