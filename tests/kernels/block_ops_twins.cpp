/*
 * Works sample by sample in row order, so any width will do, and a width or height of zero or less
 * writes nothing.
 */
#include "kernels/block_ops_twins.h"

namespace qxhevc::twin {

void copy_block(Pixels dst, ConstPixels src, int width, int height) {
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) dst(x, y) = src(x, y);
  }
}

void fill_rect_u8(View<std::uint8_t> dst, std::uint8_t value, int width, int height) {
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) dst(x, y) = value;
  }
}

}  // namespace qxhevc::twin
