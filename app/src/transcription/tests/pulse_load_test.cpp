// A program of its own, so that nothing earlier in the process has opened the sound library.
#include <gtest/gtest.h>
#include <link.h>

#include <cstdlib>
#include <string_view>

#include "murtavine/app/transcription/audio.hpp"
#include "murtavine/app/transcription/state.hpp"

namespace murtavine::app::transcription {
namespace {

bool sound_library_mapped() {
  bool found = false;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        if (info->dlpi_name != nullptr && std::string_view(info->dlpi_name).find("libpulse") != std::string_view::npos)
          *static_cast<bool*>(data) = true;
        return 0;
      },
      &found);
  return found;
}

TEST(SoundLibrary, IsOpenedByTheFirstDeviceListingNotByTheProgramStart) {
  // No server answers: the listing still has to open the library to find that out.
  ::setenv("PULSE_SERVER", "unix:/nonexistent/murtavine-no-server", 1);
  auto state = make_transcription_state(make_pulse_host());
  ASSERT_NE(state, nullptr);
  EXPECT_FALSE(sound_library_mapped());

  auto host = make_pulse_host();
  auto devices = list_input_devices(*host);
  ASSERT_FALSE(devices.ok());
  EXPECT_EQ(devices.error().code, "audioError");
  // The library's own words, so its calls were reached.
  EXPECT_NE(devices.error().message.find("Failed to enumerate input devices: "), std::string::npos);
  EXPECT_EQ(devices.error().message.find("could not be loaded"), std::string::npos) << devices.error().message;
  EXPECT_TRUE(sound_library_mapped());
}

}  // namespace
}  // namespace murtavine::app::transcription
