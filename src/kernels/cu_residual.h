// The residual of a whole inter CU. (An intra CU codes its blocks one by one, as each predicts from the
// last.)
#pragma once

#include <array>
#include <cstdint>

#include "common/coding_unit.h"
#include "common/view.h"
#include "kernels/qp_state.h"
#include "kernels/tu_residual.h"

namespace qxhevc {

using CuSse = std::array<std::uint32_t, kComponents>;

struct CuResidual {
  CuSse sse{};        // of the reconstruction
  bool exact = true;  // known to be what the matrix form gives
};

// Turns the prediction in `samples` into the reconstruction, and sets the CU's transform size and coded-block
// flags.
CuResidual encode_cu_residual(CodingUnit& cu, const QpState& qp, SecondPass pass, int log2_max_tu_size,
                              const ConstYuvPixels& source, const YuvPixels& samples,
                              const std::array<std::int16_t*, kComponents>& levels);

}  // namespace qxhevc
