// Everything that follows from the QP of the CTU being coded.
#pragma once

#include "common/picture_type.h"
#include "common/quant_tables.h"

namespace qxhevc {

struct QpState {
  const QuantTables* tables = nullptr;
  int qp = 0;
  int chroma_qp = 0;  // the same for Cb and Cr
  int rounding = 0;   // in 1/512 of a quantisation step; follows the slice type, not the CU
  double lambda = 0;  // squared error per bit
  double chroma_lambda = 0;
  float variance_threshold = 0;  // a source block below it counts as smooth
};

void set_qp_state(QpState& state, const QuantTables& tables, int qp, int cb_qp_offset, PictureType slice_type,
                  double lambda_factor);

}  // namespace qxhevc
