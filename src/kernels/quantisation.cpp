/*
 * Turns coefficients into levels and levels back into coefficients, eight at a time in 16-bit
 * lanes. Both directions walk the block through the same visitor, which covers the extent in whole
 * vectors and so may also process entries just outside it. Quantisation clears the rest of the
 * block, whereas scaling leaves it untouched. The input arrays must therefore hold valid values up
 * to the rounded extent.
 */
#include "kernels/quantisation.h"

#include <algorithm>

#include "kernels/simd.h"

namespace qxhevc {
namespace {

// Calls visit(position) for every run of eight entries that the extent touches.
template <int kSize, class Visit>
inline void for_each_vector(Extent extent, Visit visit) {
  // A row of these sizes fits one vector, so only the number of rows matters. Each step takes 16
  // entries: the whole 4x4 block, or two rows of an 8x8 one.
  if constexpr (kSize <= 8) {
    for (int i = 0; i < extent.rows * kSize; i += 16) {
      visit(i);
      visit(i + 8);
    }
  } else {
    for (int u = 0; u < extent.columns; u += 8) {
      for (int v = 0; v < extent.rows; v += 4) {
        for (int i = 0; i < 4; ++i) visit((v + i) * kSize + u);
      }
    }
  }
}

inline __m128i splat16(int value) { return _mm_set1_epi16(static_cast<std::int16_t>(value)); }

}  // namespace

template <int kLog2Size>
std::uint32_t quant(const std::int16_t* coeffs, Extent extent, const Quantiser& quantiser,
                    std::int16_t* levels) {
  constexpr int kSize = 1 << kLog2Size;
  // Levels outside the extent must read as zero. A 4x4 block needs no clearing, since any extent
  // with a row visits both of its vectors. As this runs first, levels must not share memory with
  // coeffs.
  if constexpr (kSize > 4) std::fill_n(levels, kSize * kSize, 0);

  // The shift drops the low half of the 32-bit sum, so only its carry matters. That is the top bit of the
  // halves' average, which adds a 1 of its own.
  const __m128i offset_low = splat16(quantiser.offset - 1);
  // Both halves come from offset - 1, so a borrow is handled too. For an offset of 0x20000 they
  // are 0xFFFF and 1; the carry is then 1 for every product, and the high half again gains 2.
  const __m128i offset_high = splat16((quantiser.offset - 1) >> 16);
  const __m128i shift = _mm_cvtsi32_si128(quantiser.shift - 16);
  const std::int16_t* quant_coeff = quantiser.quant_coeff;
  __m128i sum = _mm_setzero_si128();
  for_each_vector<kSize>(extent, [&](int i) {
    const __m128i coeff = simd::load_aligned(coeffs + i);
    const __m128i magnitude = _mm_abs_epi16(coeff);
    const __m128i factor = simd::load_aligned(quant_coeff + i);
    const __m128i carry = _mm_srli_epi16(_mm_avg_epu16(_mm_mullo_epi16(magnitude, factor), offset_low), 15);
    const __m128i high = _mm_add_epi16(_mm_mulhi_epu16(magnitude, factor), offset_high);
    const __m128i level = _mm_srl_epi16(_mm_add_epi16(high, carry), shift);
    // The magnitudes are summed before the sign returns. The multiplication by 1 adds neighbours
    // as signed words, which relies on levels fitting 15 bits.
    sum = _mm_add_epi32(sum, _mm_madd_epi16(level, splat16(1)));
    simd::store_aligned(levels + i, _mm_sign_epi16(level, coeff));
  });
  return simd::sum_lanes32(sum);
}

template <int kLog2Size>
void dequant(const std::int16_t* levels, Extent extent, const std::int16_t* dequant_scale, int qp,
             std::int16_t* coeffs) {
  // A net left shift goes into the scale, which up to QP 51 still fits 15 bits.
  const int net_shift = qp / 6 - kLog2Size - 3;
  // At most one of the two shifts is nonzero. QP 30 in a 32x32 block gives a net shift of -3:
  // right by 3 with rounding 4. QP 51 in a 4x4 block gives left by 3, and the rounding becomes 0.
  const int right_shift = std::max(-net_shift, 0);
  const __m128i left = _mm_cvtsi32_si128(std::max(net_shift, 0));
  const __m128i right = _mm_cvtsi32_si128(right_shift);
  const __m128i rounding = _mm_set1_epi32((1 << right_shift) >> 1);
  for_each_vector<1 << kLog2Size>(extent, [&](int i) {
    const __m128i level = simd::load_aligned(levels + i);
    const __m128i scale = _mm_sll_epi16(simd::load_aligned(dequant_scale + i), left);
    const __m128i low = _mm_mullo_epi16(level, scale);
    const __m128i high = _mm_mulhi_epi16(level, scale);
    const auto rounded = [&](__m128i product) {
      return _mm_sra_epi32(_mm_add_epi32(product, rounding), right);
    };
    // Interleaving the low and high halves restores the 32-bit products, and the pack saturates
    // the results to 16 bits.
    simd::store_aligned(coeffs + i, _mm_packs_epi32(rounded(_mm_unpacklo_epi16(low, high)),
                                                    rounded(_mm_unpackhi_epi16(low, high))));
  });
}

template std::uint32_t quant<2>(const std::int16_t*, Extent, const Quantiser&, std::int16_t*);
template std::uint32_t quant<3>(const std::int16_t*, Extent, const Quantiser&, std::int16_t*);
template std::uint32_t quant<4>(const std::int16_t*, Extent, const Quantiser&, std::int16_t*);
template std::uint32_t quant<5>(const std::int16_t*, Extent, const Quantiser&, std::int16_t*);
template void dequant<2>(const std::int16_t*, Extent, const std::int16_t*, int, std::int16_t*);
template void dequant<3>(const std::int16_t*, Extent, const std::int16_t*, int, std::int16_t*);
template void dequant<4>(const std::int16_t*, Extent, const std::int16_t*, int, std::int16_t*);
template void dequant<5>(const std::int16_t*, Extent, const std::int16_t*, int, std::int16_t*);

}  // namespace qxhevc
