// Quantisation coefficients and dequantisation scales by block shape, QP % 6 and coefficient position.
#pragma once

#include <cstdint>

#include "common/memory.h"

namespace qxhevc {

// Both are dense blocks in raster order, 16-byte aligned. No position is quantised more finely than DC.
struct QuantMatrices {
  const std::int16_t* quant_coeff = nullptr;
  const std::int16_t* dequant_scale = nullptr;
};

struct QuantTables {
  AlignedArray<std::int16_t> entries;

  [[nodiscard]] QuantMatrices matrices(int log2_size, bool intra, int qp_mod6) const;
};

// Flat, or from the default scaling lists (Tables 7-5 and 7-6).
QuantTables init_quant_tables(bool scaling_lists_on);

}  // namespace qxhevc
