// The boundary strength of an edge (clause 8.7.2.4).
#pragma once

#include "common/picture_context.h"
#include "filters/deblocking_edges.h"
#include "kernels/simd.h"

namespace qxhevc {

// One side of an 8x8 block: two segments of four lines. No CU is smaller, so both have the same prediction
// modes and QPs on their two sides.
struct Edge {
  int x = 0;  // luma position in the picture
  int y = 0;
  int segments = 0;    // bit i: segment i has a strength above 0
  bool intra = false;  // that strength is 2, not 1
  int qp = 0;          // qPL
};

// A list names its reference picture, so vectors are only ever compared within a list.
inline bool motion_differs(const Motion& p, const Motion& q) {
  const __m128i distances =
      _mm_abs_epi16(_mm_subs_epi16(simd::load<8>(p.mv.data()), simd::load<8>(q.mv.data())));
  const bool within_a_sample = _mm_testz_si128(distances, _mm_set1_epi16(~3)) != 0;
  return !within_a_sample || p.inter_dir != q.inter_dir;
}

// For the edges of one CTU in one direction. The bordered maps say nothing about another slice, so units
// outside the CTU are looked up in their own CTU.
template <EdgeDir kDir>
class EdgeExaminer {
 public:
  // `neighbour` is the CTU to the left or above, or null if that boundary is not filtered.
  EdgeExaminer(const PictureContext& picture, const CtuInfo& ctu, const CtuInfo* neighbour, EdgeSets sets)
      : ctu_(ctu),
        neighbour_(neighbour != nullptr ? *neighbour : ctu),
        left_out_(neighbour != nullptr ? 0 : kCtuBoundary<kDir>),
        sets_(sets),
        motion_(picture.picture->motion.at(ctu.x / kUnitSize, ctu.y / kUnitSize)),
        ctu_units_(picture.seq.ctu_size() / kUnitSize) {}

  [[nodiscard]] BlockSet candidates() const { return (sets_.transform | sets_.prediction) & ~left_out_; }

  // `block` is the number of a bit of candidates().
  [[nodiscard]] Edge examine(int block) const {
    const int x = (block & 7) * kEdgeGrid;
    const int y = (block >> 3) * kEdgeGrid;
    const bool on_boundary = (kVertical ? x : y) == 0;
    const CtuInfo& p_ctu = on_boundary ? neighbour_ : ctu_;
    const int q = bordered_index(x, y);
    const int p = q + (on_boundary ? ctu_units_ - 1 : -1) * kAcross;

    Edge edge{.x = ctu_.x + x, .y = ctu_.y + y, .qp = (p_ctu.qp_map[p] + ctu_.qp_map[q] + 1) >> 1};
    if (p_ctu.pred_mode_map[p] != kInter || ctu_.pred_mode_map[q] != kInter) {
      edge.intra = true;
      edge.segments = kBothSegments;
      return edge;
    }
    if ((sets_.transform >> block & 1) != 0) {
      edge.segments = segments_where(
          [&](int i) { return (p_ctu.cbf_y_map[p + i * kAlong] | ctu_.cbf_y_map[q + i * kAlong]) != 0; });
    }
    if ((sets_.prediction >> block & 1) != 0) {
      const View<const Motion> motion = motion_.at(x / kUnitSize, y / kUnitSize);
      edge.segments |= segments_where([motion](int i) {
        return kVertical ? motion_differs(motion(-1, i), motion(0, i))
                         : motion_differs(motion(i, -1), motion(i, 0));
      });
    }
    return edge;
  }

 private:
  static constexpr bool kVertical = kDir == EdgeDir::Vertical;
  static constexpr int kAcross = kVertical ? 1 : kMapStride;  // steps in a map
  static constexpr int kAlong = kVertical ? kMapStride : 1;
  static constexpr int kBothSegments = 3;

  template <class Test>
  static int segments_where(Test test) {
    return int{test(0)} | int{test(1)} << 1;
  }

  const CtuInfo& ctu_;
  const CtuInfo& neighbour_;
  BlockSet left_out_;
  EdgeSets sets_;
  View<const Motion> motion_;  // from the CTU's corner
  int ctu_units_;
};

}  // namespace qxhevc
