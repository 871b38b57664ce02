// The residual of one transform block, from prediction error to reconstruction.
#pragma once

#include <cstdint>

#include "common/view.h"
#include "kernels/qp_state.h"
#include "kernels/transform.h"

namespace qxhevc {

struct TuResult {
  std::uint32_t level_sum = 0;  // of the magnitudes
  std::uint32_t sse = 0;        // of the reconstruction
  bool exact = true;            // known to be what the matrix form gives

  [[nodiscard]] bool cbf() const { return level_sum != 0; }
};

// Transforms and quantises source - samples into `levels` (dense, 16-byte aligned; undefined when all are
// zero), and turns `samples` from the prediction into what a decoder reconstructs.
TuResult tu_residual(const QpState& qp, TuKind kind, SecondPass pass, int log2_size, ConstPixels source,
                     Pixels samples, std::int16_t* levels);

}  // namespace qxhevc
