/*
 * Copies a rectangle of samples row by row with memcpy, so a source row must not overlap its
 * destination. The switch in copy_block turns the run-time width into a template argument, while
 * the height stays variable.
 */
#include "kernels/block_ops.h"

namespace qxhevc {
namespace {

// A copy of constant size compiles to the widest moves that fit.
template <int kWidth>
void copy_rows(Pixels dst, ConstPixels src, int height) {
  int y = 0;
  // Takes the rows in pairs: a height of 5 does rows 0 to 3 here and row 4 below, and a height of
  // 0 does none.
  for (; y + 1 < height; y += 2) {
    std::memcpy(dst.row(y), src.row(y), kWidth);
    std::memcpy(dst.row(y + 1), src.row(y + 1), kWidth);
  }
  if (y < height) std::memcpy(dst.row(y), src.row(y), kWidth);
}

}  // namespace

void copy_block(Pixels dst, ConstPixels src, int width, int height) {
  switch (width) {
    case 2:
      return copy_rows<2>(dst, src, height);
    case 4:
      return copy_rows<4>(dst, src, height);
    case 6:
      return copy_rows<6>(dst, src, height);
    case 8:
      return copy_rows<8>(dst, src, height);
    case 12:
      return copy_rows<12>(dst, src, height);
    case 16:
      return copy_rows<16>(dst, src, height);
    case 24:
      return copy_rows<24>(dst, src, height);
    case 32:
      return copy_rows<32>(dst, src, height);
    case 48:
      return copy_rows<48>(dst, src, height);
    case 64:
      return copy_rows<64>(dst, src, height);
    default:
      return;
  }
}

}  // namespace qxhevc
