// Copying and filling rectangles. Nothing outside the rectangle is read or written.
#pragma once

#include <cstdint>
#include <cstring>

#include "common/view.h"

namespace qxhevc {

// width is 2, 4, 6, 8, 12, 16, 24, 32, 48 or 64; any other copies nothing.
void copy_block(Pixels dst, ConstPixels src, int width, int height);

// Inline because it mostly sets a few entries of a decision map, which costs less than a call.
inline void fill_rect_u8(View<std::uint8_t> dst, std::uint8_t value, int width, int height) {
  // Two fixed-size stores, one from each end of the row, cover every width up to twice their size.
  const auto fill_from_both_ends = [&](int bytes) {
    for (int y = 0; y < height; ++y) {
      std::memset(dst.row(y), value, bytes);
      std::memset(dst.row(y) + width - bytes, value, bytes);
    }
  };
  if (width > 16) {
    for (int y = 0; y < height; ++y) std::memset(dst.row(y), value, width);
  } else if (width == 16) {
    for (int y = 0; y < height; ++y) std::memset(dst.row(y), value, 16);
  } else if (width >= 8) {
    fill_from_both_ends(8);
  } else if (width >= 4) {
    fill_from_both_ends(4);
  } else if (width >= 1) {
    for (int y = 0; y < height; ++y) dst(0, y) = dst(width / 2, y) = dst(width - 1, y) = value;
  }
}

inline void fill_square_u8(View<std::uint8_t> dst, std::uint8_t value, int size) {
  fill_rect_u8(dst, value, size, size);
}

}  // namespace qxhevc
