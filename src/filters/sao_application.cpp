/*
 * Writes the final samples of a CTU row: first a copy of the deblocked samples, then the offset
 * blocks over it. The copy must come first, or it would overwrite the offsets.
 */
#include "filters/boundaries.h"
#include "filters/sao.h"
#include "kernels/plane_ops.h"
#include "kernels/sao_offsets.h"

namespace qxhevc {

void sao_apply_ctu_row(const PictureContext& picture, YuvPixels output, int row) {
  const SequenceContext& seq = picture.seq;
  const int top = row * seq.ctu_size();
  // Whole rows copy fastest, and many CTUs need no more than that.
  copy_picture_rows(output.at(0, top), picture.deblocked.at(0, top), seq.width, seq.lines_in_row(row));
  for (int component = 0; component < kComponents; ++component) {
    for (int column = 0; column < seq.ctu_columns; ++column) {
      const CtuInfo& ctu = picture.ctu(column, row);
      const SaoComponent& sao = ctu.sao.components[component];
      // The copy has already given this component its output.
      if (sao.type == SaoType::Off) continue;
      sao_add_offsets(output.at(ctu.x, ctu.y)[component], sao_block_of(picture, ctu, component), sao);
    }
  }
}

}  // namespace qxhevc
