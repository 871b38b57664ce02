/*
 * Builds, grows and compares pictures whose three planes lie in one vector. Copying and padding go
 * row by row through the plane views, while the comparison runs over the whole vector and then
 * works the index back to a plane and position.
 */
#include "support/picture.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace qxhevc::test {

// The offset one past the last plane is the total size: 5x3 gives 15 + 2 * (3 * 2) = 27. It reads
// width and height, which must therefore stay declared before samples.
Picture::Picture(int luma_width, int luma_height)
    : width(luma_width), height(luma_height), samples(offset(kComponents)) {}

Picture::Picture(int luma_width, int luma_height, const ConstYuvPixels& source)
    : Picture(luma_width, luma_height) {
  for (int c = 0; c < kComponents; ++c) {
    for (int y = 0; y < plane_height(c); ++y) std::copy_n(source[c].row(y), plane_width(c), plane(c).row(y));
  }
}

Picture padded(const Picture& picture, int width, int height) {
  Picture result(width, height);
  for (int c = 0; c < kComponents; ++c) {
    const int known = picture.plane_width(c);
    for (int y = 0; y < result.plane_height(c); ++y) {
      const std::uint8_t* row = picture.plane(c).row(std::min(y, picture.plane_height(c) - 1));
      std::uint8_t* margin = std::copy_n(row, known, result.plane(c).row(y));
      // The new size must not be below the old one in either direction. Growing 5 to 8 luma
      // columns takes chroma from 3 to 4, so one sample is filled.
      std::fill_n(margin, result.plane_width(c) - known, row[known - 1]);
    }
  }
  return result;
}

std::string first_difference(const Picture& a, const Picture& b) {
  std::ostringstream text;
  if (a.width != b.width || a.height != b.height) {
    text << "size " << a.width << "x" << a.height << " against " << b.width << "x" << b.height;
    return text.str();
  }
  if (a.samples == b.samples) return {};

  constexpr const char* kPlaneNames[] = {"Y", "Cb", "Cr"};
  const auto [in_a, in_b] = std::ranges::mismatch(a.samples, b.samples);
  // Walks back from the last plane to the one that starts at or before the sample. In a 4x4
  // picture index 18 lies behind Cb's start at 16 but before Cr's at 20, so it is Cb at (0, 1).
  int c = kCr;
  while (&*in_a < a.plane(c).data) --c;
  const auto position = &*in_a - a.plane(c).data;
  text << "plane " << kPlaneNames[c] << " at (" << position % a.plane_width(c) << ", "
       << position / a.plane_width(c) << "): " << int{*in_a} << " against " << int{*in_b};
  return text.str();
}

double luma_psnr(const Picture& source, const Picture& decoded) {
  std::int64_t squared_error = 0;
  for (int y = 0; y < source.height; ++y) {
    for (int x = 0; x < source.width; ++x) {
      const int error = source.plane(kY)(x, y) - decoded.plane(kY)(x, y);
      squared_error += error * error;
    }
  }
  return 10 * std::log10(255.0 * 255.0 * source.width * source.height / static_cast<double>(squared_error));
}

}  // namespace qxhevc::test
