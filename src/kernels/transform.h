// From prediction error to coefficients and back. Coefficient blocks are dense (row = vertical frequency) and
// 16-byte aligned; sample blocks need no alignment, and nothing outside them is read or written.
#pragma once

#include <algorithm>
#include <cstdint>

#include "common/view.h"

namespace qxhevc {

// How 16x16 and 32x32 blocks take their vertical pass. The butterfly form serves trials: its 16-bit sums
// saturate on very large residuals, where the matrix form takes the time to get them right.
enum class SecondPass { Matrix, Butterfly };

// The top-left corner of a block, outside which every coefficient counts as zero; both sides are multiples
// of 4. Kernels read and write its rows in whole vectors, so they hold zeros up to a multiple of 8 columns.
// The rest of the block is undefined.
struct Extent {
  int columns = 0;
  int rows = 0;

  [[nodiscard]] bool empty() const { return columns == 0; }
};

struct ForwardResult {
  Extent extent;
  bool exact = true;  // no butterfly sum was left saturated
};

// A residual whose sum of squares is at most this has no coefficient larger than `magnitude`, and saturates
// no butterfly. The transforms are orthonormal but for a gain of 128 / size, so one coefficient can at worst
// gather all the energy. Their integer matrices add under 1%, and their roundings less than 2.
constexpr std::uint32_t largest_sse_within(int log2_size, int magnitude) {
  const std::int64_t root_q7 = std::int64_t{std::max(magnitude - 2, 0)} << log2_size;
  return static_cast<std::uint32_t>(std::min<std::int64_t>(root_q7 * root_q7 * 49 / 50 >> 14, 1 << 16));
}

// The forward transforms of source - prediction, horizontal pass first.
void fdst_4x4(ConstPixels source, ConstPixels prediction, std::int16_t* coeffs);
void fdct_4x4(ConstPixels source, ConstPixels prediction, std::int16_t* coeffs);

// For 8x8 to 32x32. A coefficient whose magnitude is at most `dead_zone` may come out as zero, which saves
// most of the vertical pass in most blocks.
template <int kLog2Size>
ForwardResult fdct(ConstPixels source, ConstPixels prediction, SecondPass pass, int dead_zone,
                   std::int16_t* coeffs);

// The inverse transforms of clause 8.6.4.2, added to the prediction. `reconstruction` may be the prediction.
void idst_4x4_add(const std::int16_t* coeffs, ConstPixels prediction, Pixels reconstruction);
void idct_4x4_add(const std::int16_t* coeffs, ConstPixels prediction, Pixels reconstruction);

// For 8x8 to 32x32; the extent is not empty.
template <int kLog2Size>
void idct_add(const std::int16_t* coeffs, Extent extent, ConstPixels prediction, Pixels reconstruction);

// The same for a block whose only coefficient is DC.
template <int kLog2Size>
void idct_dc_add(int dc, ConstPixels prediction, Pixels reconstruction);

}  // namespace qxhevc
