// The residual of one transform block, from prediction error to reconstruction.
#pragma once

#include <cstdint>

#include "common/view.h"
#include "kernels/qp_state.h"
#include "kernels/transform.h"

namespace qxhevc {

enum class TuKind { LumaIntra, LumaInter, ChromaIntra, ChromaInter };

struct TuResult {
  std::uint32_t level_sum = 0;  // of the magnitudes
  bool exact = true;            // known to be what the matrix form gives

  [[nodiscard]] bool cbf() const { return level_sum != 0; }
};

// Transforms and quantises source - prediction into `levels` (dense, 16-byte aligned; undefined when all are
// zero) and writes what a decoder reconstructs. `reconstruction` may be the prediction itself.
template <TuKind kKind, SecondPass kPass>
TuResult tu_residual(const QpState& qp, int log2_size, ConstPixels source, ConstPixels prediction,
                     Pixels reconstruction, std::int16_t* levels);

}  // namespace qxhevc
