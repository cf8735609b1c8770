/*
 * Describes the speech models that can be installed and inspects their folders on disk. A
 * catalogue holds each model's labels and files; the status check looks for those files under the
 * app data directory, hashes any that have an expected digest, and reports a state that can be
 * written as JSON. The text ids double as folder names, and the enum value indexes both the id
 * table and the catalogue, so these must stay in step.
 */
#include "murtavine/app/transcription/models.hpp"

#include <sodium.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <system_error>

#include "murtavine/app/transcription/errors.hpp"

namespace murtavine::app::transcription {
namespace {

// Indexed by the value of ModelId, so the order must match the enum. The text in unknown_variant
// names these two entries by hand and needs changing with the table.
constexpr std::string_view kIdTexts[] = {"parakeet-tdt-0.6b-v2", "parakeet-tdt-0.6b-v3"};

constexpr ModelFileSpec kModelFiles[] = {
    {"encoder-model.int8.onnx", "", 652'000'000},
    {"decoder_joint-model.int8.onnx", "", 4'000'000},
    {"nemo128.onnx", "", 2'000'000},
    {"vocab.txt", "", 100'000},
};

// A figure kept by hand: the four sizes above add up to 658,100,000.
constexpr std::uint64_t kModelTotalBytes = 660'000'000;

// model_spec indexes this by ModelId, so the order matters here too. Both entries share one file
// list.
constexpr ModelSpec kCatalogue[] = {
    {"Parakeet TDT v2", "Best for English", "parakeet-tdt-0.6b-v2-onnx", kModelFiles, kModelTotalBytes,
     ModelId::ParakeetTdtV2},
    {"Parakeet TDT v3", "Best for multilingual", "parakeet-tdt-0.6b-v3-onnx", kModelFiles, kModelTotalBytes,
     ModelId::ParakeetTdtV3},
};

ReadError unknown_variant(std::string_view text) {
  return ReadError{"unknown variant `" + std::string(text) + "`, expected `" + std::string(kIdTexts[0]) + "` or `" +
                   std::string(kIdTexts[1]) + "`"};
}

// An optional f32 that is written as null when absent or not finite.
Codec<std::optional<float>> optional_f32_codec() {
  Codec<std::optional<float>> c;
  c.read = [](const nlohmann::json& v, const ReadContext&, std::optional<float>& out) -> std::optional<ReadError> {
    if (v.is_null()) {
      out.reset();
      return std::nullopt;
    }
    double d = 0;
    if (auto err = record_detail::read_double(v, d)) return err;
    out = static_cast<float>(d);
    return std::nullopt;
  };
  c.write = [](const std::optional<float>& v) {
    // JSON has no form for NaN or infinity, hence the null.
    if (!v || !std::isfinite(*v)) return nlohmann::ordered_json(nullptr);
    // Widening is exact but shows the float's rounding: 0.1f is written as 0.10000000149011612.
    return nlohmann::ordered_json(static_cast<double>(*v));
  };
  return c;
}

}  // namespace

std::string_view model_id_text(ModelId id) { return kIdTexts[static_cast<std::size_t>(id)]; }

std::optional<ModelId> model_id_from_text(std::string_view text) {
  for (ModelId id : kAllModels) {
    if (model_id_text(id) == text) return id;
  }
  return std::nullopt;
}

// Accepts an id either as a plain string or as an object with that id as its single key and null
// as the value, such as {"parakeet-tdt-0.6b-v2": null}.
Result<ModelId, ReadError> read_model_id(const nlohmann::json& value) {
  if (value.is_string()) {
    const auto& s = value.get_ref<const std::string&>();
    if (auto id = model_id_from_text(s)) return *id;
    return unknown_variant(s);
  }
  if (value.is_object()) {
    // Must come before begin() is read, since an empty object has no first entry.
    if (value.size() != 1) return ReadError{"invalid value: map, expected map with a single key"};
    const auto it = value.begin();
    auto id = model_id_from_text(it.key());
    if (!id) return unknown_variant(it.key());
    if (!it.value().is_null()) return invalid_type(it.value(), "unit variant");
    return *id;
  }
  return invalid_type(value, "string or map");
}

std::span<const ModelSpec> model_catalogue() { return kCatalogue; }

const ModelSpec& model_spec(ModelId id) { return kCatalogue[static_cast<std::size_t>(id)]; }

// The pointer is not read; its type alone selects this overload. The record is built once, on the
// first call.
const Record<SpeechModelInfo>& murtavine_record(const SpeechModelInfo*) {
  static const Record<SpeechModelInfo> r{"SpeechModelInfo",
                                         {
                                             field("id", &SpeechModelInfo::id),
                                             field("label", &SpeechModelInfo::label),
                                             field("sublabel", &SpeechModelInfo::sublabel),
                                             field("state", &SpeechModelInfo::state),
                                             field("progress", &SpeechModelInfo::progress, optional_f32_codec()),
                                             field("totalBytes", &SpeechModelInfo::total_bytes),
                                         }};
  return r;
}

// Only composes the path; nothing is created or checked on disk.
Result<std::filesystem::path> model_dir(const shell::Paths& paths, ModelId id) {
  ASSIGN_OR_RETURN(const auto base, paths.app_data_dir(),
                   [](const std::string& e) { return model_error("Could not resolve app data dir: " + e); });
  return base / std::string(kModelsFolder) / std::string(model_id_text(id));
}

std::optional<std::string> file_sha256_hex(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  crypto_hash_sha256_state st;
  crypto_hash_sha256_init(&st);
  // Reading in 64 KiB pieces keeps memory use flat even for the encoder file of several hundred
  // megabytes.
  std::vector<char> buf(1 << 16);
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    // The last, short read puts the stream in a failed state but still reports its bytes, so they
    // are hashed before the loop ends. A file of 100,000 bytes gives 65,536, then 34,464.
    const auto got = in.gcount();
    if (got > 0)
      crypto_hash_sha256_update(&st, reinterpret_cast<const unsigned char*>(buf.data()),
                                static_cast<unsigned long long>(got));
  }
  // Reaching the end does not set the bad bit, so this catches only real read errors.
  if (in.bad()) return std::nullopt;
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&st, digest);
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return std::string(hex);
}

// Starts out as ready and returns at the first file that fails, so with several damaged files the
// earliest in the list decides the state.
SpeechModelInfo model_status(const shell::Paths& paths, const ModelSpec& spec) {
  SpeechModelInfo info{std::string(model_id_text(spec.id)),
                       std::string(spec.label),
                       std::string(spec.sublabel),
                       std::string(kStateReady),
                       std::nullopt,
                       spec.total_bytes};
  auto dir = model_dir(paths, spec.id);
  if (!dir) {
    info.state = kStateNotDownloaded;
    return info;
  }
  for (const auto& file : spec.files) {
    const auto path = dir.value() / std::string(file.name);
    std::error_code ec;
    const auto st = std::filesystem::status(path, ec);
    // An error while looking at the file, such as a denied folder, counts as not downloaded.
    if (ec || !std::filesystem::exists(st)) {
      info.state = kStateNotDownloaded;
      return info;
    }
    if (!file.sha256.empty()) {
      auto digest = file_sha256_hex(path);
      // sodium_bin2hex writes lowercase, so an expected digest must be lowercase to match. A file
      // that cannot be read is also reported as corrupt.
      if (!digest || *digest != file.sha256) {
        info.state = kStateCorrupt;
        return info;
      }
    }
  }
  return info;
}

SpeechModelInfo model_status(const shell::Paths& paths, ModelId id) { return model_status(paths, model_spec(id)); }

std::vector<SpeechModelInfo> list_model_infos(const shell::Paths& paths) {
  std::vector<SpeechModelInfo> out;
  for (const auto& spec : model_catalogue()) out.push_back(model_status(paths, spec));
  return out;
}

nlohmann::ordered_json write_model_infos(const std::vector<SpeechModelInfo>& infos) {
  auto out = nlohmann::ordered_json::array();
  for (const auto& info : infos) out.push_back(write_record(murtavine_record(&info), info));
  return out;
}

// Removes files only. A model held by the cache stays in memory, but its readiness check refuses
// new jobs once the files are gone.
Result<void> delete_model_dir(const shell::Paths& paths, ModelId id) {
  ASSIGN_OR_RETURN(auto dir, model_dir(paths, id));
  std::error_code ec;
  const auto st = std::filesystem::status(dir, ec);
  // An absent folder is a success, so deleting twice does no harm.
  if (ec || !std::filesystem::exists(st)) return {};
  std::filesystem::remove_all(dir, ec);
  // Some files may already be gone when this error is returned.
  if (ec) return model_error("Failed to delete model dir: " + ec.message());
  return {};
}

}  // namespace murtavine::app::transcription
