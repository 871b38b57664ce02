/*
 * Copies planes row by row, extends an area by repeating its edge samples, and halves a plane in
 * both directions. The picture copy and the vertical half of the padding both go through the plain
 * row copy. Nothing is kept between calls, and the caller provides all memory, margins included.
 */
#include "kernels/plane_ops.h"

#include <cstring>

#include "kernels/simd.h"

namespace qxhevc {

void copy_plane_rows(Pixels dst, ConstPixels src, int width, int height) {
  for (int y = 0; y < height; ++y) std::memcpy(dst.row(y), src.row(y), width);
}

void copy_picture_rows(const YuvPixels& dst, const ConstYuvPixels& src, int width, int height) {
  for (int component = 0; component < kComponents; ++component) {
    const int shift = subsampling_shift(component);
    copy_plane_rows(dst[component], src[component], width >> shift, height >> shift);
  }
}

void pad_plane_borders(Pixels area, int width, int height, Margins margins) {
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = area.row(y);
    std::memset(row - margins.left, row[0], margins.left);
    std::memset(row + width, row[width - 1], margins.right);
  }
  // A source of stride 0 repeats its row.
  const Pixels padded = area.at(-margins.left, 0);
  // The sides must be filled before this point: the rows copied above and below include them,
  // which is how the corners get their values.
  const int padded_width = margins.left + width + margins.right;
  copy_plane_rows(padded.at(0, -margins.above), {padded.row(0), 0}, padded_width, margins.above);
  copy_plane_rows(padded.at(0, height), {padded.row(height - 1), 0}, padded_width, margins.below);
}

void downscale_luma_2to1(Pixels dst, ConstPixels src, int width, int height) {
  const auto eight_means = [](ConstPixels from) {
    const __m128i columns = _mm_avg_epu8(simd::load(from.row(0)), simd::load(from.row(1)));
    // Multiplying by 1 adds horizontal neighbours into 16 bits, and averaging with zero halves the
    // sum, rounding up. A square of 0, 1 over 0, 0 gives columns 0 and 1, then 1.
    return _mm_avg_epu16(_mm_maddubs_epi16(columns, _mm_set1_epi8(1)), _mm_setzero_si128());
  };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; x += 16) {
      const ConstPixels from = src.at(2 * x, 2 * y);
      simd::store(&dst(x, y), _mm_packus_epi16(eight_means(from), eight_means(from.at(16, 0))));
    }
  }
}

}  // namespace qxhevc
