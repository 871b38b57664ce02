/*
 * Pads a plane by repeating its nearest edge sample and halves a picture by averaging 2x2 squares,
 * one sample at a time.
 */
#include "kernels/plane_ops_twins.h"

#include <algorithm>

namespace qxhevc::twin {

void pad_plane_borders(Pixels area, int width, int height, Margins margins) {
  for (int y = -margins.above; y < height + margins.below; ++y) {
    for (int x = -margins.left; x < width + margins.right; ++x) {
      // Inside the area this assigns a sample to itself, so the sources of the padding never
      // change.
      area(x, y) = area(std::clamp(x, 0, width - 1), std::clamp(y, 0, height - 1));
    }
  }
}

void downscale_luma_2to1(Pixels dst, ConstPixels src, int width, int height) {
  const auto mean = [](int a, int b) { return static_cast<std::uint8_t>((a + b + 1) >> 1); };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const ConstPixels square = src.at(2 * x, 2 * y);
      // Columns are averaged first, rounding up at each step: 0 over 1 beside 0 over 0 gives 1 and
      // 0, then 1, where a single rounded mean would give 0.
      dst(x, y) = mean(mean(square(0, 0), square(0, 1)), mean(square(1, 0), square(1, 1)));
    }
  }
}

}  // namespace qxhevc::twin
