#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "murtavine/client/settings.hpp"

namespace murtavine {
namespace {

namespace fs = std::filesystem;

// Settings sources with a private environment and temporary folders, independent of the real ones.
class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("murtavine-settings-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "cwd");
    fs::create_directories(dir_ / "build");
  }
  void TearDown() override { fs::remove_all(dir_); }

  SettingsSources sources() {
    SettingsSources s;
    s.getenv = [this](const char* name) -> std::optional<std::string> {
      auto it = env_.find(name);
      if (it == env_.end()) return std::nullopt;
      return it->second;
    };
    s.current_dir = dir_ / "cwd";
    s.build_config_dir = dir_ / "build";
    return s;
  }
  void write(const fs::path& where, const std::string& text) {
    std::ofstream(where / "murtavine.app.json", std::ios::binary) << text;
  }

  fs::path dir_;
  std::map<std::string, std::string> env_;
};

TEST_F(Settings, Defaults) {
  auto s = resolve_settings(sources());
  ASSERT_TRUE(s);
  EXPECT_EQ(s->base_url, "http://127.0.0.1:8000/v1");
  EXPECT_EQ(s->timeout_ms, 5000u);
  EXPECT_EQ(s->root, "");
}

TEST_F(Settings, EnvironmentBeatsFileBeatsDefaults) {
  write(dir_ / "cwd", R"({"murtavine":{"base_url":"http://file:1/v1","timeout_ms":7,"root":"from/file"}})");
  auto s = resolve_settings(sources());
  ASSERT_TRUE(s);
  EXPECT_EQ(s->base_url, "http://file:1/v1");
  EXPECT_EQ(s->timeout_ms, 7u);
  EXPECT_EQ(s->root, "from/file");

  env_ = {{"MURTAVINE_API_BASE_URL", "  https://b.example/api///  "},
          {"MURTAVINE_TIMEOUT_MS", "+250"},
          {"MURTAVINE_ROOT", "  a // b /"}};
  s = resolve_settings(sources());
  ASSERT_TRUE(s);
  EXPECT_EQ(s->base_url, "https://b.example/api");
  EXPECT_EQ(s->timeout_ms, 250u);
  EXPECT_EQ(s->root, "a/b");

  env_["API_BASE_URL"] = "http://a.example";
  env_["MURTAVINE_ROOT"] = "";
  s = resolve_settings(sources());
  ASSERT_TRUE(s);
  EXPECT_EQ(s->base_url, "http://a.example");
  EXPECT_EQ(s->root, "");
}

TEST_F(Settings, TimeoutVariableForms) {
  write(dir_ / "cwd", R"({"api":{"timeout_ms":2000}})");
  const std::vector<std::pair<std::string, std::uint64_t>> cases = {
      {"0", 0},
      {"+15", 15},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", 2000},
      {" 15", 2000},
      {"15ms", 2000},
      {"-1", 2000},
      {"", 2000},
      {"+", 2000},
      {"++1", 2000},
  };
  for (const auto& [value, expected] : cases) {
    env_["MURTAVINE_TIMEOUT_MS"] = value;
    auto s = resolve_settings(sources());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->timeout_ms, expected) << "'" << value << "'";
  }
}

TEST_F(Settings, BaseUrlPrefixFailures) {
  const std::string message = "API_BASE_URL/MURTAVINE_API_BASE_URL must start with http:// or https://";
  write(dir_ / "cwd", R"({"api":{"base_url":"http://good/v1"}})");
  env_["MURTAVINE_API_BASE_URL"] = "http://good/v1";
  for (const char* value : {"", "HTTP://x", "http://", "ftp://x", " //x"}) {
    env_["API_BASE_URL"] = value;
    auto s = resolve_settings(sources());
    ASSERT_FALSE(s) << value;
    EXPECT_EQ(s.error(), backend_error(message));
  }
  // A bad base URL is reported even when the root is also bad.
  env_["MURTAVINE_ROOT"] = "/abs";
  auto s = resolve_settings(sources());
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message, message);
}

TEST_F(Settings, RootFailures) {
  env_["MURTAVINE_ROOT"] = "/abs";
  auto s = resolve_settings(sources());
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), invalid_path("Absolute paths are not allowed"));
  env_["MURTAVINE_ROOT"] = "a/../b";
  s = resolve_settings(sources());
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), invalid_path("Dot path segments are not allowed"));
}

TEST_F(Settings, FileSectionsAndIgnoredFiles) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      // "api" wins and is never merged with "murtavine"
      {R"({"api":{"timeout_ms":2000},"murtavine":{"base_url":"http://m/v1"}})", "http://127.0.0.1:8000/v1|2000"},
      {R"({"api":null,"murtavine":{"base_url":"http://m/v1"}})", "http://m/v1|5000"},
      {R"({"extra":[1],"api":{"base_url":"http://x/v1","other":1}})", "http://x/v1|5000"},
      // the whole file is ignored
      {R"({"api":{"base_url":"http://x/v1","timeout_ms":"5"}})", "http://127.0.0.1:8000/v1|5000"},
      {R"({"api":{"base_url":"http://x/v1","timeout_ms":1.5}})", "http://127.0.0.1:8000/v1|5000"},
      {R"({"api":{"base_url":"http://x/v1","timeout_ms":-1}})", "http://127.0.0.1:8000/v1|5000"},
      {R"({"api":"http://x/v1"})", "http://127.0.0.1:8000/v1|5000"},
      {R"({"api":{"base_url":"http://x/v1","base_url":"http://y/v1"}})", "http://127.0.0.1:8000/v1|5000"},
      {R"({"api":{"base_url":"http://x/v1",}})", "http://127.0.0.1:8000/v1|5000"},
      {"\xEF\xBB\xBF{\"api\":{\"base_url\":\"http://x/v1\"}}", "http://127.0.0.1:8000/v1|5000"},
      {"{\"api\":{\"base_url\":\"http://x/\xFF\"}}", "http://127.0.0.1:8000/v1|5000"},
      {"not json", "http://127.0.0.1:8000/v1|5000"},
  };
  for (const auto& [text, expected] : cases) {
    write(dir_ / "cwd", text);
    auto s = resolve_settings(sources());
    ASSERT_TRUE(s) << text;
    EXPECT_EQ(s->base_url + "|" + std::to_string(s->timeout_ms), expected) << text;
  }
}

TEST_F(Settings, FileLocations) {
  write(dir_ / "build", R"({"api":{"base_url":"http://build/v1"}})");
  auto s = resolve_settings(sources());
  ASSERT_TRUE(s);
  EXPECT_EQ(s->base_url, "http://build/v1");

  // A directory of that name in the current folder: no file, the build-time folder is not tried.
  fs::create_directories(dir_ / "cwd" / "murtavine.app.json");
  s = resolve_settings(sources());
  ASSERT_TRUE(s);
  EXPECT_EQ(s->base_url, "http://127.0.0.1:8000/v1");

  auto no_cwd = sources();
  no_cwd.current_dir.reset();
  s = resolve_settings(no_cwd);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->base_url, "http://127.0.0.1:8000/v1");
}

TEST_F(Settings, LoadClientConfigUsesTheProcess) {
  for (const char* v : {"API_BASE_URL", "MURTAVINE_API_BASE_URL", "MURTAVINE_TIMEOUT_MS", "MURTAVINE_ROOT"})
    ::unsetenv(v);
  ::setenv("API_BASE_URL", "https://env.example/v1/", 1);
  ::setenv("MURTAVINE_TIMEOUT_MS", "1234", 1);
  const auto old = fs::current_path();
  fs::current_path(dir_ / "cwd");
  auto c = load_client_config();
  fs::current_path(old);
  for (const char* v : {"API_BASE_URL", "MURTAVINE_TIMEOUT_MS"}) ::unsetenv(v);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->base_url(), "https://env.example/v1");
  EXPECT_EQ(c->timeout_ms(), 1234u);
}

}  // namespace
}  // namespace murtavine
