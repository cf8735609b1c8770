// A program of its own, so that nothing earlier in the process has used the runtime.
#include <gtest/gtest.h>
#include <link.h>

#include <string_view>

#include "test_models.hpp"
#include "vocantra/model.hpp"

namespace vocantra {
namespace {

bool runtime_mapped() {
  bool found = false;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        if (info->dlpi_name != nullptr &&
            std::string_view(info->dlpi_name).find("libonnxruntime") != std::string_view::npos) {
          *static_cast<bool*>(data) = true;
        }
        return 0;
      },
      &found);
  return found;
}

TEST(SpeechRuntime, IsLoadedByTheFirstModelNotByTheProgramStart) {
  EXPECT_FALSE(runtime_mapped());
  auto model = load_speech_model(testing::good_models(), ModelQuantization::Int8);
  ASSERT_TRUE(model.ok()) << format_engine_error(model.error());
  EXPECT_TRUE(runtime_mapped());
  // A second model finds the runtime already there.
  auto again = load_speech_model(testing::good_models(), ModelQuantization::Int8);
  ASSERT_TRUE(again.ok()) << format_engine_error(again.error());
}

}  // namespace
}  // namespace vocantra
