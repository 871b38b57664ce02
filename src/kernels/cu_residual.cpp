/*
 * Codes the residual of an inter CU block by block, one component after another. It picks the
 * transform size, hands each block to tu_residual with its source, its prediction and the place
 * for its levels, and gathers the flags, squared errors and exactness that come back.
 */
#include "kernels/cu_residual.h"

#include <algorithm>

namespace qxhevc {

CuResidual encode_cu_residual(CodingUnit& cu, const QpState& qp, SecondPass pass, int log2_max_tu_size,
                              const ConstYuvPixels& source, const YuvPixels& samples,
                              const std::array<std::int16_t*, kComponents>& levels) {
  // With a large enough maximum, a CU of 32 gets transforms of 32 if it is uncut, and of 16
  // otherwise.
  const int log2_unsplit = cu.part_mode == PartMode::k2Nx2N ? cu.log2_size : cu.log2_size - 1;
  cu.log2_tu_size = static_cast<std::uint8_t>(std::min(log2_unsplit, log2_max_tu_size));

  CuResidual residual;
#pragma GCC unroll 3
  for (int component = 0; component < kComponents; ++component) {
    const TuKind kind = component == kY ? TuKind::LumaInter : TuKind::ChromaInter;
    const int log2_size = cu.log2_block_size(component);
    const int blocks = cu.block_count(component);
    unsigned cbf = 0;
    for (int block = 0; block < blocks; ++block) {
      const int x = z_scan_x(block) << log2_size;
      const int y = z_scan_y(block) << log2_size;
      // The levels of the blocks lie one after another: block 2 of size 8 starts at 2 << 6 = 128.
      const TuResult result =
          tu_residual(qp, kind, pass, log2_size, source[component].at(x, y), samples[component].at(x, y),
                      levels[component] + (block << 2 * log2_size));
      cbf |= static_cast<unsigned>(result.cbf()) << block;
      residual.sse[component] += result.sse;
      // One inexact block makes the whole CU inexact.
      residual.exact = residual.exact && result.exact;
    }
    cu.cbf[component] = static_cast<std::uint16_t>(cbf);
  }
  return residual;
}

}  // namespace qxhevc
