/*
 * Measures on a luma plane of half width and height how costly a picture is to code, and where its
 * motion searches should start. build_lowres must run first, for the picture and for its
 * reference, because the other two functions read the planes it writes. Blocks there have half the
 * CTU size, so each still stands for one CTU. The results go to the row costs, the returned total
 * and picture.start_mvs.
 */
#include "pipeline/lookahead.h"

#include <algorithm>
#include <limits>

#include "analysis/intra_search.h"
#include "analysis/motion_search.h"
#include "kernels/plane_ops.h"

namespace qxhevc {
namespace {

int lookahead_block_cost(ConstPixels block, int size) {
  constexpr int kOverhead = 5;  // no CTU is free
  return static_cast<int>(intra_cost_8x8_sum(block, size)) + kOverhead;
}

}  // namespace

void build_lowres(const SequenceContext& seq, StorablePicture& picture) {
  const int width = seq.settings.aligned_width() / 2;
  const int height = seq.settings.aligned_height() / 2;
  const Pixels lowres = picture.p_low_y_buf.pixels;
  downscale_luma_2to1(lowres, picture.source.pixels[kY], width, height);
  // Padding comes after the downscale because the border is made from the finished plane. It
  // matters once this picture serves as a reference, when vectors may point past the edge.
  pad_plane_borders(lowres, width, height,
                    {kLumaBorder + kRowSlack, kLumaBorder + kRowSlack, kLumaBorder, kLumaBorder});
}

int lookahead_frame_cost(const SequenceContext& seq, const StorablePicture& picture,
                         std::vector<RcRow>& rows) {
  const int size = seq.ctu_size() / 2;
  std::int64_t interior_cost = 0;
  for (int row = 0; row < seq.ctu_rows; ++row) {
    rows[row].cost = 0;
    for (int column = 0; column < seq.ctu_columns; ++column) {
      const int cost = lookahead_block_cost(picture.p_low_y_buf.pixels.at(column * size, row * size), size);
      rows[row].cost += cost;
      // The row costs include the rim but the total does not: with 5 rows of 4 CTUs, only 3 x 2 =
      // 6 CTUs count towards it.
      if (row > 0 && row + 1 < seq.ctu_rows && column > 0 && column + 1 < seq.ctu_columns)
        interior_cost += cost;
    }
  }
  // The sum is kept in 64 bits and capped here, so a huge picture saturates instead of wrapping to
  // a negative cost.
  return static_cast<int>(std::min<std::int64_t>(interior_cost, std::numeric_limits<int>::max()));
}

// A CTU starts from the vector of its first 8x8 block, so only that block is searched; for so few blocks,
// half samples are cheaper on demand than as planes.
void lookahead_start_vectors(const SequenceContext& seq, StorablePicture& picture,
                             const StorablePicture& reference) {
  constexpr int kBlockSize = 8;
  constexpr SearchRange kRange{64, 64, 64};
  constexpr std::array<Mv, 2> kZeroPredictors{};
  const int size = seq.ctu_size() / 2;
  const LumaPlanes planes{{reference.p_low_y_buf.pixels.data}, reference.p_low_y_buf.pixels.stride};
  MotionSearchState state{.effort = {.hex_steps = 12, .half_iters = 1, .quarter_iters = 0},
                          .window = {},
                          .mv_costs = seq.mv_cost_tables.for_qp(0),  // the picture has no QP yet
                          .quarter_metric = Metric::Sad};

  for (int row = 0; row < seq.ctu_rows; ++row) {
    for (int column = 0; column < seq.ctu_columns; ++column) {
      const int x = column * size;
      const int y = row * size;
      // The window is derived from the whole CTU's rectangle, although only its top left 8x8 block
      // is matched, because the vector will serve the entire CTU.
      state.window = search_window(state.effort, kRange, {x, y, size, size}, seq.settings.aligned_width() / 2,
                                   seq.settings.aligned_height() / 2);
      const Mv mv = motion_search(state, planes, picture.p_low_y_buf.pixels.at(x, y),
                                  {x, y, kBlockSize, kBlockSize}, kZeroPredictors)
                        .mv;
      // Doubling brings the vector to full resolution: a shift of 3 samples in the small plane is
      // one of 6 in the picture.
      picture.start_mvs[row * seq.ctu_columns + column] = mv + mv;
    }
  }
}

}  // namespace qxhevc
