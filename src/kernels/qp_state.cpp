#include "kernels/qp_state.h"

#include <algorithm>
#include <cmath>

#include "common/qp_tables.h"

namespace qxhevc {

void set_qp_state(QpState& state, const QuantTables& tables, int qp, int cb_qp_offset, PictureType slice_type,
                  double lambda_factor) {
  constexpr int kMaxChromaQpIndex = 57;  // qPi of clause 8.6.1
  constexpr int kIntraSliceRounding = 171;
  constexpr int kInterSliceRounding = 85;

  state.tables = &tables;
  state.qp = qp;
  state.chroma_qp = chroma_qp_for(std::clamp(qp + cb_qp_offset, 0, kMaxChromaQpIndex));
  state.rounding = slice_type == PictureType::I ? kIntraSliceRounding : kInterSliceRounding;
  state.lambda = lambda_factor * lambda_table[qp];
  state.chroma_lambda = lambda_factor * lambda_table[state.chroma_qp];
  state.variance_threshold = static_cast<float>(30.0 * std::sqrt(lambda_table[qp]));
}

}  // namespace qxhevc
