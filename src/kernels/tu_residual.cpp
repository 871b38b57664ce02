#include "kernels/tu_residual.h"

#include <cstdlib>

#include "kernels/block_ops.h"
#include "kernels/quantisation.h"

namespace qxhevc {
namespace {

struct Block {
  int qp;  // of its component
  QuantMatrices matrices;
  Quantiser quantiser;
  ConstPixels source;
  ConstPixels prediction;
  Pixels reconstruction;
  std::int16_t* levels;
};

// These two write the reconstruction only if there is a level.
template <bool kDst>
inline TuResult code_4x4(const Block& block) {
  constexpr Extent kWhole{4, 4};
  alignas(16) std::int16_t coeffs[4 * 4];
  (kDst ? fdst_4x4 : fdct_4x4)(block.source, block.prediction, coeffs);
  const TuResult result{quant<2>(coeffs, kWhole, block.quantiser, block.levels)};
  if (!result.cbf()) return result;

  dequant<2>(block.levels, kWhole, block.matrices.dequant_scale, block.qp, coeffs);
  (kDst ? idst_4x4_add : idct_4x4_add)(coeffs, block.prediction, block.reconstruction);
  return result;
}

template <int kLog2Size>
inline TuResult code_larger(const Block& block, SecondPass pass) {
  alignas(16) std::int16_t coeffs[1 << 2 * kLog2Size];
  const auto [extent, exact] =
      fdct<kLog2Size>(block.source, block.prediction, pass, block.quantiser.dead_zone(), coeffs);
  if (extent.empty()) return {0, exact};
  const TuResult result{quant<kLog2Size>(coeffs, extent, block.quantiser, block.levels), exact};
  if (!result.cbf()) return result;

  dequant<kLog2Size>(block.levels, extent, block.matrices.dequant_scale, block.qp, coeffs);
  if (result.level_sum == static_cast<std::uint32_t>(std::abs(block.levels[0]))) {
    idct_dc_add<kLog2Size>(coeffs[0], block.prediction, block.reconstruction);
  } else {
    idct_add<kLog2Size>(coeffs, extent, block.prediction, block.reconstruction);
  }
  return result;
}

}  // namespace

template <TuKind kKind, SecondPass kPass>
TuResult tu_residual(const QpState& qp, int log2_size, ConstPixels source, ConstPixels prediction,
                     Pixels reconstruction, std::int16_t* levels) {
  constexpr bool kLuma = kKind == TuKind::LumaIntra || kKind == TuKind::LumaInter;
  constexpr bool kIntra = kKind == TuKind::LumaIntra || kKind == TuKind::ChromaIntra;
  const int block_qp = kLuma ? qp.qp : qp.chroma_qp;
  const QuantMatrices matrices = qp.tables->matrices(log2_size, kIntra, block_qp % 6);
  const Quantiser quantiser = make_quantiser(matrices, log2_size, block_qp, qp.rounding);
  const Block block{block_qp, matrices, quantiser, source, prediction, reconstruction, levels};

  const TuResult result = log2_size == 2   ? code_4x4<kKind == TuKind::LumaIntra>(block)
                          : log2_size == 3 ? code_larger<3>(block, kPass)
                          : log2_size == 4 ? code_larger<4>(block, kPass)
                                           : code_larger<5>(block, kPass);
  if (reconstruction.data != prediction.data && !result.cbf()) {
    copy_block(reconstruction, prediction, 1 << log2_size, 1 << log2_size);
  }
  return result;
}

using TuFunction = TuResult(const QpState&, int, ConstPixels, ConstPixels, Pixels, std::int16_t*);
template TuFunction tu_residual<TuKind::LumaIntra, SecondPass::Matrix>;
template TuFunction tu_residual<TuKind::LumaInter, SecondPass::Matrix>;
template TuFunction tu_residual<TuKind::ChromaIntra, SecondPass::Matrix>;
template TuFunction tu_residual<TuKind::ChromaInter, SecondPass::Matrix>;
template TuFunction tu_residual<TuKind::LumaIntra, SecondPass::Butterfly>;
template TuFunction tu_residual<TuKind::LumaInter, SecondPass::Butterfly>;
template TuFunction tu_residual<TuKind::ChromaIntra, SecondPass::Butterfly>;
template TuFunction tu_residual<TuKind::ChromaInter, SecondPass::Butterfly>;

}  // namespace qxhevc
