/*
 * Derives from one QP all that coding a CTU needs: the chroma QP, the Lagrange multipliers, the
 * rounding and a quantiser for each kind and size of block. The chroma QP and the rounding come
 * first, because the quantisers are built from them. The state keeps the address of the tables,
 * which must outlive it.
 */
#include "kernels/qp_state.h"

#include <algorithm>
#include <cmath>

#include "common/qp_tables.h"

namespace qxhevc {
namespace {

// The QP is split here: its remainder by 6 picks the matrices, while the quotient goes into the
// shift inside make_quantiser.
BlockQuantiser make_block_quantiser(const QuantTables& tables, int log2_size, bool intra, int qp,
                                    int rounding) {
  const QuantMatrices matrices = tables.matrices(log2_size, intra, qp % 6);
  const Quantiser quantiser = make_quantiser(matrices, log2_size, qp, rounding);
  const int dead_zone = quantiser.dead_zone();
  return {quantiser, matrices.dequant_scale, qp, dead_zone, largest_sse_within(log2_size, dead_zone)};
}

}  // namespace

void set_qp_state(QpState& state, const QuantTables& tables, int qp, int cb_qp_offset, PictureType slice_type,
                  double lambda_factor) {
  constexpr int kMaxChromaQpIndex = 57;  // qPi of clause 8.6.1
  constexpr int kIntraSliceRounding = 171;
  constexpr int kInterSliceRounding = 85;

  state.tables = &tables;
  state.qp = qp;
  state.chroma_qp = chroma_qp_for(std::clamp(qp + cb_qp_offset, 0, kMaxChromaQpIndex));
  // 171/512 is about a third of a step and 85/512 about a sixth, so inter slices round more
  // coefficients to zero.
  state.rounding = slice_type == PictureType::I ? kIntraSliceRounding : kInterSliceRounding;
  state.lambda = lambda_factor * lambda_table[qp];
  state.chroma_lambda = lambda_factor * lambda_table[state.chroma_qp];
  // lambda_factor is left out on purpose of scale: the threshold depends on the QP alone.
  state.variance_threshold = static_cast<float>(30.0 * std::sqrt(lambda_table[qp]));

  for (const TuKind kind : {TuKind::LumaIntra, TuKind::LumaInter, TuKind::ChromaIntra, TuKind::ChromaInter}) {
    const bool luma = kind == TuKind::LumaIntra || kind == TuKind::LumaInter;
    const bool intra = kind == TuKind::LumaIntra || kind == TuKind::ChromaIntra;
    for (int log2_size = 2; log2_size <= 5; ++log2_size) {
      state.blocks[static_cast<int>(kind)][log2_size - 2] =
          make_block_quantiser(tables, log2_size, intra, luma ? qp : state.chroma_qp, state.rounding);
    }
  }
}

}  // namespace qxhevc
