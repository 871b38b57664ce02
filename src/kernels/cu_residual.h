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

// Turns the prediction in `samples` into the reconstruction, and sets the CU's transform size and coded-block
// flags. Returns whether the result is known to be that of the matrix form.
template <SecondPass kPass>
bool encode_cu_residual(CodingUnit& cu, const QpState& qp, int log2_max_tu_size, const ConstYuvPixels& source,
                        const YuvPixels& samples, const std::array<std::int16_t*, kComponents>& levels);

}  // namespace qxhevc
