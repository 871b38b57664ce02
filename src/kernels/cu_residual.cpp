#include "kernels/cu_residual.h"

#include <algorithm>

namespace qxhevc {

template <SecondPass kPass>
bool encode_cu_residual(CodingUnit& cu, const QpState& qp, int log2_max_tu_size, const ConstYuvPixels& source,
                        const YuvPixels& samples, const std::array<std::int16_t*, kComponents>& levels) {
  const int log2_unsplit = cu.part_mode == PartMode::k2Nx2N ? cu.log2_size : cu.log2_size - 1;
  cu.log2_tu_size = static_cast<std::uint8_t>(std::min(log2_unsplit, log2_max_tu_size));

  bool exact = true;
  for (int component = 0; component < kComponents; ++component) {
    const auto code_block =
        component == kY ? tu_residual<TuKind::LumaInter, kPass> : tu_residual<TuKind::ChromaInter, kPass>;
    const int log2_size = cu.log2_block_size(component);
    const int blocks = cu.block_count(component);
    std::uint16_t cbf = 0;
    for (int block = 0; block < blocks; ++block) {
      const int x = z_scan_x(block) << log2_size;
      const int y = z_scan_y(block) << log2_size;
      const Pixels in_place = samples[component].at(x, y);
      const TuResult result = code_block(qp, log2_size, source[component].at(x, y), in_place, in_place,
                                         levels[component] + (block << 2 * log2_size));
      if (result.cbf()) cbf |= 1U << block;
      exact = exact && result.exact;
    }
    cu.cbf[component] = cbf;
  }
  return exact;
}

template bool encode_cu_residual<SecondPass::Matrix>(CodingUnit&, const QpState&, int, const ConstYuvPixels&,
                                                     const YuvPixels&,
                                                     const std::array<std::int16_t*, kComponents>&);
template bool encode_cu_residual<SecondPass::Butterfly>(CodingUnit&, const QpState&, int,
                                                        const ConstYuvPixels&, const YuvPixels&,
                                                        const std::array<std::int16_t*, kComponents>&);

}  // namespace qxhevc
