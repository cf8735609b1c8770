#include <algorithm>
#include <cmath>

#include "murtavine/packaging/context.hpp"

namespace murtavine::packaging {

// Drawn rather than stored: a rounded green square with a light "M", so the build needs no
// image tools and the bytes are the same on every machine.
shell::WindowIcon default_window_icon() {
  shell::WindowIcon icon;
  icon.width = icon.height = kIconSize;
  icon.rgba.resize(static_cast<std::size_t>(kIconSize) * kIconSize * 4);
  const double n = kIconSize, r = 48;
  for (unsigned y = 0; y < kIconSize; ++y) {
    for (unsigned x = 0; x < kIconSize; ++x) {
      const double cx = std::clamp(x + 0.5, r, n - r), cy = std::clamp(y + 0.5, r, n - r);
      const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
      const double alpha = std::clamp(r - d + 0.5, 0.0, 1.0);
      // "M": two posts and a V between them.
      const double u = (x + 0.5) / n, v = (y + 0.5) / n;
      const bool in_band = v > 0.28 && v < 0.74;
      const bool post = in_band && ((u > 0.26 && u < 0.36) || (u > 0.64 && u < 0.74));
      const double vy = 0.28 + std::abs(u - 0.5) * -0.9 + 0.3;
      const bool vee = in_band && u > 0.3 && u < 0.7 && std::abs(v - (0.58 - std::abs(u - 0.5) * 0.9)) < 0.06 && vy > 0;
      const bool mark = post || vee;
      uint8_t* p = &icon.rgba[(static_cast<std::size_t>(y) * kIconSize + x) * 4];
      p[0] = mark ? 0xF4 : 0x2E;
      p[1] = mark ? 0xF7 : 0x6B;
      p[2] = mark ? 0xF2 : 0x4F;
      p[3] = static_cast<uint8_t>(std::lround(alpha * 255));
    }
  }
  return icon;
}

}  // namespace murtavine::packaging
