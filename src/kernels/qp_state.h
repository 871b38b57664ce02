// Everything that follows from the QP of the CTU being coded.
#pragma once

#include <array>
#include <cstdint>

#include "common/picture_type.h"
#include "common/quant_tables.h"
#include "kernels/quantisation.h"

namespace qxhevc {

enum class TuKind { LumaIntra, LumaInter, ChromaIntra, ChromaInter };

// For the transform blocks of one kind and size.
struct BlockQuantiser {
  Quantiser quantiser;
  const std::int16_t* dequant_scale = nullptr;
  int qp = 0;
  int dead_zone = 0;
  std::uint32_t uncoded_sse = 0;  // a prediction error up to this gives no level, whatever its shape
};

struct QpState {
  const QuantTables* tables = nullptr;
  int qp = 0;
  int chroma_qp = 0;  // the same for Cb and Cr
  int rounding = 0;   // in 1/512 of a quantisation step; follows the slice type, not the CU
  double lambda = 0;  // squared error per bit
  double chroma_lambda = 0;
  float variance_threshold = 0;                         // a source block below it counts as smooth
  std::array<std::array<BlockQuantiser, 4>, 4> blocks;  // by TuKind and by log2 size - 2
};

void set_qp_state(QpState& state, const QuantTables& tables, int qp, int cb_qp_offset, PictureType slice_type,
                  double lambda_factor);

}  // namespace qxhevc
