/*
 * Deblocks one CTU row in place. The thresholds are worked out once per call for each possible QP,
 * then the CTUs are taken from left to right. For each of them find_edges names the candidate
 * blocks, EdgeExaminer turns a candidate into an edge with strength and QP, and filter_edge
 * applies the luma and chroma kernels.
 */
#include "filters/deblocking.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "common/qp_tables.h"
#include "filters/boundaries.h"
#include "filters/deblocking_edges.h"
#include "filters/edge_strength.h"
#include "kernels/deblocking_filters.h"

namespace qxhevc {
namespace {

// The values of bS.
constexpr int kInterStrength = 1;
constexpr int kIntraStrength = 2;

// Table 8-12.
constexpr int beta_for(int q) {
  // The slope doubles above 28: 28 gives 18, 29 gives 20 and 51 gives 64.
  q = std::min(q, kMaxQp);
  if (q < 16) return 0;
  return q <= 28 ? q - 10 : 2 * q - 38;
}

constexpr int tc_for(int q) {
  constexpr std::uint8_t kFrom18[] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 2,  2,  2,  2,  3,  3,  3,  3,  4,
                                      4, 4, 5, 5, 6, 6, 7, 8, 9, 10, 11, 13, 14, 16, 18, 20, 22, 24};
  // The index runs two past the highest QP because bS 2 adds 2 to it. The lower test also catches
  // values that a negative offset has pushed below zero.
  return q < 18 ? 0 : kFrom18[std::min(q, kMaxQp + 2) - 18];
}

// All that follows from the mean QP of an edge's two sides.
struct Thresholds {
  int beta = 0;
  int inter_tc = 0;  // at bS 1
  int intra_tc = 0;
  TcPair chroma_tc{};
};

using ThresholdTable = std::array<Thresholds, kMaxQp + 1>;

ThresholdTable make_thresholds(const SequenceContext& seq) {
  const auto& pps = seq.sets.pps;
  // Without an offset, QP 30 looks up 30 at bS 1 and gets 2, but looks up 32 at bS 2 and gets 3.
  const auto tc = [&](int qp, int strength) {
    return tc_for(qp + 2 * (strength - 1) + 2 * pps.pps_tc_offset_div2);
  };
  ThresholdTable table;
  for (int qp = 0; qp <= kMaxQp; ++qp) {
    table[qp] = {beta_for(qp + 2 * pps.pps_beta_offset_div2),
                 tc(qp, kInterStrength),
                 tc(qp, kIntraStrength),
                 {tc(chroma_qp_for(qp + pps.pps_cb_qp_offset), kIntraStrength),
                  tc(chroma_qp_for(qp + pps.pps_cr_qp_offset), kIntraStrength)}};
  }
  return table;
}

template <EdgeDir kDir>
void filter_edge(const YuvPixels& planes, const Edge& edge, const Thresholds& thresholds) {
  const int tc = edge.intra ? thresholds.intra_tc : thresholds.inter_tc;
  if (thresholds.beta != 0 && tc != 0) {
    // Each bit of segments switches one half of the edge, and a half that is off gets a tc of 0:
    // segments 2 gives {0, tc}.
    deblock_luma_edge<kDir>(planes[kY].at(edge.x, edge.y), thresholds.beta,
                            {tc * (edge.segments & 1), tc * (edge.segments >> 1)});
  }
  // Chroma has half the resolution, so its edge grid is twice as wide in luma samples. It is
  // decided apart from luma, which may have been skipped above, and needs bS 2.
  const bool on_chroma_grid = (kDir == EdgeDir::Vertical ? edge.x : edge.y) % (2 * kEdgeGrid) == 0;
  if (edge.intra && on_chroma_grid) {
    const YuvPixels at_edge = planes.at(edge.x, edge.y);
    deblock_chroma_edge<kDir>(at_edge[kCb], at_edge[kCr], thresholds.chroma_tc);
  }
}

template <EdgeDir kDir>
void filter_edges(const YuvPixels& planes, const ThresholdTable& thresholds,
                  const EdgeExaminer<kDir>& edges) {
  // Clearing the lowest set bit visits the candidates in ascending order: 0b1010 yields block 1,
  // then block 3.
  for (BlockSet blocks = edges.candidates(); blocks != 0; blocks &= blocks - 1) {
    const Edge edge = edges.examine(std::countr_zero(blocks));
    if (edge.segments != 0) filter_edge<kDir>(planes, edge, thresholds[edge.qp]);
  }
}

}  // namespace

void deblock_ctu_row(const PictureContext& picture, YuvPixels planes, int row) {
  const SequenceContext& seq = picture.seq;
  if (seq.sets.pps.pps_deblocking_filter_disabled_flag) return;
  const ThresholdTable thresholds = make_thresholds(seq);
  // Filtering the top boundary also changes the last lines of the row above, so the vertical edges
  // of that row must be finished before this call.
  const bool filter_top = filters_cross_top_of(seq, row);

  // Horizontal edges take samples whose vertical edges are done, and a CTU's right boundary belongs to the
  // next CTU, so they follow one CTU behind.
  const auto filter_horizontal = [&](int column, EdgeSets sets) {
    const CtuInfo* above = filter_top ? &picture.ctu(column, row - 1) : nullptr;
    filter_edges<EdgeDir::Horizontal>(planes, thresholds, {picture, picture.ctu(column, row), above, sets});
  };
  EdgeSets waiting;
  for (int column = 0; column < seq.ctu_columns; ++column) {
    const CtuInfo& ctu = picture.ctu(column, row);
    const CtuInfo* left = column > 0 ? &picture.ctu(column - 1, row) : nullptr;
    const auto [vertical, horizontal] = find_edges(ctu);
    filter_edges<EdgeDir::Vertical>(planes, thresholds, {picture, ctu, left, vertical});
    if (column > 0) filter_horizontal(column - 1, waiting);
    waiting = horizontal;
  }
  // The last CTU has no right neighbour to wait for, so its horizontal edges are still due after
  // the loop. In a picture one CTU wide this is the only horizontal pass.
  filter_horizontal(seq.ctu_columns - 1, waiting);
}

}  // namespace qxhevc
