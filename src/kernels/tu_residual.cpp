/*
 * Codes one transform block in place: `samples` enters as the prediction and is overwritten only
 * if some level is nonzero. The squared error of the prediction is measured first and can end the
 * work at once. Otherwise the block is transformed, quantised, dequantised and transformed back,
 * and the error is measured again if the samples changed.
 */
#include "kernels/tu_residual.h"

#include <array>
#include <cstdlib>

#include "kernels/distortion_inline.h"
#include "kernels/quantisation.h"

namespace qxhevc {
namespace {

// These two leave the distortion to their caller.
template <bool kDst>
inline TuResult code_4x4(const BlockQuantiser& block, ConstPixels source, Pixels samples,
                         std::int16_t* levels) {
  constexpr Extent kWhole{4, 4};
  alignas(16) std::int16_t coeffs[4 * 4];
  (kDst ? fdst_4x4 : fdct_4x4)(source, samples, coeffs);
  // Only `level_sum` is set; `exact` keeps its default, as no butterfly is involved at this size.
  const TuResult result{quant<2>(coeffs, kWhole, block.quantiser, levels)};
  if (!result.cbf()) return result;

  dequant<2>(levels, kWhole, block.dequant_scale, block.qp, coeffs);
  (kDst ? idst_4x4_add : idct_4x4_add)(coeffs, samples, samples);
  return result;
}

template <int kLog2Size>
inline TuResult code_larger(const BlockQuantiser& block, SecondPass pass, ConstPixels source, Pixels samples,
                            std::int16_t* levels) {
  alignas(16) std::int16_t coeffs[1 << 2 * kLog2Size];
  const auto [extent, exact] = fdct<kLog2Size>(source, samples, pass, block.dead_zone, coeffs);
  // Nothing was quantised, so `levels` stays unwritten, but `exact` must still reach the caller.
  if (extent.empty()) return {.exact = exact};
  const TuResult result{.level_sum = quant<kLog2Size>(coeffs, extent, block.quantiser, levels),
                        .exact = exact};
  if (!result.cbf()) return result;

  dequant<kLog2Size>(levels, extent, block.dequant_scale, block.qp, coeffs);
  // The sum equals the DC magnitude only if all other levels are zero: -3 alone gives 3, while -3
  // and a 1 give 4.
  if (result.level_sum == static_cast<std::uint32_t>(std::abs(levels[0]))) {
    idct_dc_add<kLog2Size>(coeffs[0], samples, samples);
  } else {
    idct_add<kLog2Size>(coeffs, extent, samples, samples);
  }
  return result;
}

// Most blocks end up without levels. Their prediction error is then their distortion, and it often proves
// beforehand that there will be none.
template <int kLog2Size, bool kDst = false>
TuResult code_block(const BlockQuantiser& block, SecondPass pass, ConstPixels source, Pixels samples,
                    std::int16_t* levels) {
  constexpr int kSize = 1 << kLog2Size;
  const std::uint32_t prediction_sse = simd::sse<kSize>(source, samples, kSize);
  if (prediction_sse <= block.uncoded_sse) return {.sse = prediction_sse};

  TuResult result;
  if constexpr (kSize == 4) {
    result = code_4x4<kDst>(block, source, samples, levels);
  } else {
    result = code_larger<kLog2Size>(block, pass, source, samples, levels);
  }
  // Without levels `samples` is still the prediction, so the first measurement holds.
  result.sse = result.cbf() ? simd::sse<kSize>(source, samples, kSize) : prediction_sse;
  return result;
}

}  // namespace

TuResult tu_residual(const QpState& qp, TuKind kind, SecondPass pass, int log2_size, ConstPixels source,
                     Pixels samples, std::int16_t* levels) {
  // Indexed by log2_size - 2, so sizes must run from 2 to 5. The DST replaces the DCT just for 4x4
  // intra luma.
  static constexpr std::array kBySize = {code_block<2>, code_block<3>, code_block<4>, code_block<5>};
  const auto code =
      log2_size == 2 && kind == TuKind::LumaIntra ? code_block<2, true> : kBySize[log2_size - 2];
  return code(qp.blocks[static_cast<int>(kind)][log2_size - 2], pass, source, samples, levels);
}

}  // namespace qxhevc
