// Where the in-loop filters stop.
#pragma once

#include <algorithm>

#include "common/picture_context.h"
#include "kernels/sao_block.h"

namespace qxhevc {

// Whether the filters work across the boundary between CTU rows `row` - 1 and `row`. Tiles never stop them: a
// PPS that says so is refused.
inline bool filters_cross_top_of(const SequenceContext& seq, int row) {
  if (row == 0 || row == seq.ctu_rows) return false;
  return seq.sets.pps.pps_loop_filter_across_slices_enabled_flag || !seq.slices.starts_slice(row);
}

// The deblocked samples of a CTU that lie in the picture.
inline SaoBlock sao_block_of(const PictureContext& picture, const CtuInfo& ctu, int component) {
  const SequenceContext& seq = picture.seq;
  const int size = seq.ctu_size();
  const int row = ctu.y >> seq.tree().log2_ctu_size;
  const int shift = subsampling_shift(component);
  return {.deblocked = picture.deblocked.at(ctu.x, ctu.y)[component],
          .width = std::min(size, seq.width - ctu.x) >> shift,
          .height = seq.lines_in_row(row) >> shift,
          .has_left = ctu.x > 0,
          .has_right = ctu.x + size < seq.width,
          .has_above = filters_cross_top_of(seq, row),
          .has_below = filters_cross_top_of(seq, row + 1)};
}

}  // namespace qxhevc
