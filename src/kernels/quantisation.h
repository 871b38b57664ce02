// From coefficients to levels and back. All blocks are dense and 16-byte aligned.
#pragma once

#include <cstdint>

#include "common/quant_tables.h"
#include "kernels/transform.h"

namespace qxhevc {

// level = sign(c) * ((|c| * quant_coeff + offset) >> shift)
struct Quantiser {
  const std::int16_t* quant_coeff = nullptr;
  int shift = 0;  // 16 or more, so every level fits 15 bits
  int offset = 0;

  // The largest magnitude that gives level 0 at every position.
  [[nodiscard]] int dead_zone() const { return ((1 << shift) - offset - 1) / quant_coeff[0]; }
};

// `rounding` is in 1/512 of a step, and above 0.
inline Quantiser make_quantiser(QuantMatrices matrices, int log2_size, int qp, int rounding) {
  const int shift = 21 + qp / 6 - log2_size;
  return {matrices.quant_coeff, shift, rounding << (shift - 9)};
}

// Writes the levels of the whole block and returns the sum of their magnitudes.
template <int kLog2Size>
std::uint32_t quant(const std::int16_t* coeffs, Extent extent, const Quantiser& quantiser,
                    std::int16_t* levels);

// The scaling process of clause 8.6.3, within the extent.
template <int kLog2Size>
void dequant(const std::int16_t* levels, Extent extent, const std::int16_t* dequant_scale, int qp,
             std::int16_t* coeffs);

}  // namespace qxhevc
