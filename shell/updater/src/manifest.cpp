/*
 * Turns the JSON text of an update manifest into a version, optional notes and date, and package
 * data, then picks the package that matches the caller's platform keys. Parsing checks a single
 * top-level package at once but keeps a platform table as it came; its entries are checked only
 * when select_package reaches them. So a broken entry for another platform does not fail the
 * update.
 */
#include "murtavine/updater/manifest.hpp"

namespace murtavine::updater {
namespace {

using nlohmann::json;
using shell::Failure;
using shell::Result;

// An optional text key: absent or null gives none, another type is a failure.
Result<std::optional<std::string>> optional_text(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string()) return Failure{std::string("the update manifest's \"") + key + "\" is not a text"};
  return std::optional<std::string>(it->get<std::string>());
}

Result<PackageEntry> read_entry(const json& obj, std::string_view where) {
  if (!obj.is_object()) return Failure{"the update manifest's " + std::string(where) + " is not an object"};
  auto url = optional_text(obj, "url");
  auto sig = optional_text(obj, "signature");
  if (!url || !sig || !url.value() || !sig.value())
    return Failure{"the update manifest's " + std::string(where) + R"( lacks a "url" or "signature" text)"};
  return PackageEntry{*url.value(), *sig.value()};
}

}  // namespace

Result<UpdateManifest> parse_manifest(std::string_view body) {
  // With exceptions turned off, bad JSON comes back as a discarded value, which the next check
  // turns into a Failure.
  json doc = json::parse(body, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return Failure{"the update manifest is not a JSON object"};
  UpdateManifest m;
  ASSIGN_OR_RETURN(auto version, optional_text(doc, "version"));
  if (!version) {
    // `name` is read only when `version` is absent or null; a `version` of another type has
    // already failed above.
    ASSIGN_OR_RETURN(version, optional_text(doc, "name"));
  }
  if (!version) return Failure{"the update manifest has no \"version\""};
  auto parsed = shell::SemVer::parse(*version);
  if (!parsed) return Failure{"the update manifest's version is not a semantic version"};
  m.version = std::move(parsed).value();

  auto notes = optional_text(doc, "notes");
  auto date = optional_text(doc, "pub_date");
  RETURN_IF_ERROR(notes);
  RETURN_IF_ERROR(date);
  m.notes = notes.value();
  m.pub_date = date.value();

  if (auto it = doc.find("platforms"); it != doc.end() && !it->is_null()) {
    if (!it->is_object()) return Failure{"the update manifest's \"platforms\" is not an object"};
    m.platforms = *it;
  } else if (doc.contains("url") || doc.contains("signature")) {
    ASSIGN_OR_RETURN(m.single, read_entry(doc, "package"));
  }
  // Moved last, because each step above still reads from `doc`.
  m.raw = std::move(doc);
  return m;
}

Result<PackageEntry> select_package(const UpdateManifest& manifest, std::span<const std::string> keys) {
  if (manifest.platforms) {
    // The caller's key order decides, not the manifest's: with keys c, b and entries b, a, the
    // miss on c leads to b. A matching entry that is malformed fails at once, and later keys are
    // not tried.
    for (const auto& key : keys) {
      auto it = manifest.platforms->find(key);
      if (it != manifest.platforms->end()) return read_entry(*it, "entry for " + key);
    }
    std::string names;
    for (const auto& key : keys) names += (names.empty() ? "" : ", ") + key;
    return Failure{"the update manifest has no package for this platform (" + names + ")"};
  }
  if (manifest.single) return *manifest.single;
  return Failure{"the update manifest names no package"};
}

}  // namespace murtavine::updater
