#include "analysis/mv_prediction.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>

namespace qxhevc {
namespace {

using Neighbourhood = std::initializer_list<const Motion*>;

// The collocated picture is always the first of list 0.
const Motion& collocated_motion(const PictureContext& picture, int x, int y) {
  constexpr int kStorageMask = ~15;  // a decoder keeps one vector per 16x16 block
  return picture.references[kL0]->motion((x & kStorageMask) / kUnitSize, (y & kStorageMask) / kUnitSize);
}

// Clause 8.5.3.2.9, for every list of the slice.
Motion get_collocated_mv(const PictureContext& picture, const Motion& collocated) {
  // A B picture always has a later reference, so it takes the list opposite to the collocated picture's.
  const bool b_slice = picture.slice.type == PictureType::B;
  const int preferred = b_slice ? kL1 : kL0;
  const int taken = collocated.uses(preferred) ? preferred : 1 - preferred;
  const auto scaled_for = [&](int list) {
    return scale_mv(collocated.mv[taken], picture.picture->poc_distance[list],
                    picture.references[kL0]->poc_distance[taken]);
  };
  return b_slice ? Motion{{scaled_for(kL0), scaled_for(kL1)}, InterDir::Bi}
                 : Motion{{scaled_for(kL0)}, InterDir::L0};
}

// Clause 8.5.3.2.8.
Motion get_temporal_mv_candidate(const PictureContext& picture, Rect area) {
  const SequenceContext& seq = picture.seq;
  if (!seq.sets.sps.sps_temporal_mvp_enabled_flag || picture.references[kL0]->type == PictureType::I)
    return {};

  const int right = area.x + area.width;
  const int bottom = area.y + area.height;
  const int log2_ctu_size = seq.tree().log2_ctu_size;
  if (bottom >> log2_ctu_size == area.y >> log2_ctu_size && right < seq.width && bottom < seq.height) {
    const Motion& corner = collocated_motion(picture, right, bottom);
    if (corner.inter()) return get_collocated_mv(picture, corner);
  }
  const Motion& centre = collocated_motion(picture, area.x + area.width / 2, area.y + area.height / 2);
  return centre.inter() ? get_collocated_mv(picture, centre) : Motion{};
}

// One side's spatial predictor: the vector of a neighbour, and the list in which the neighbour has it.
struct SpatialPredictor {
  const Motion* neighbour = nullptr;
  int list = kL0;

  explicit operator bool() const { return neighbour != nullptr; }
};

// The first neighbour that predicts from the list's own reference.
SpatialPredictor find_unscaled(Neighbourhood neighbours, int list) {
  for (const Motion* motion : neighbours) {
    if (motion->uses(list)) return {motion, list};
  }
  return {};
}

// The first neighbour at all.
SpatialPredictor find_scaled(Neighbourhood neighbours, int list) {
  for (const Motion* motion : neighbours) {
    if (motion->inter()) return {motion, motion->uses(list) ? list : 1 - list};
  }
  return {};
}

// Neighbours in the unit's own merge estimation region are not yet known to a parallel encoder.
PuNeighbours outside_merge_region(PuNeighbours neighbours, int log2_level) {
  const Rect area = neighbours.area;
  const auto drop_if_inside = [&](Motion& neighbour, int dx, int dy) {
    if ((area.x + dx) >> log2_level == area.x >> log2_level &&
        (area.y + dy) >> log2_level == area.y >> log2_level) {
      neighbour = {};
    }
  };
  drop_if_inside(neighbours.a0, -1, area.height);
  drop_if_inside(neighbours.a1, -1, area.height - 1);
  drop_if_inside(neighbours.b0, area.width, -1);
  drop_if_inside(neighbours.b1, area.width - 1, -1);
  drop_if_inside(neighbours.b2, -1, -1);
  return neighbours;
}

// Clause 8.5.3.2.3.
void add_spatial_candidates(MergeList& list, const PuNeighbours& n) {
  const auto is_new = [](const Motion& candidate, const Motion& earlier) {
    return static_cast<int>(candidate.inter()) & static_cast<int>(candidate != earlier);
  };
  list.push_if(n.a1.inter(), n.a1);
  list.push_if(is_new(n.b1, n.a1) != 0, n.b1);
  list.push_if(is_new(n.b0, n.b1) != 0, n.b0);
  list.push_if(is_new(n.a0, n.a1) != 0, n.a0);
  if (list.size() < 4) list.push_if((is_new(n.b2, n.a1) & is_new(n.b2, n.b1)) != 0, n.b2);
}

// Clause 8.5.3.2.4. The two lists never hold the same picture, so every pair of halves is a candidate.
void add_combined_candidates(MergeList& list) {
  constexpr std::array<std::array<int, 2>, 12> kPairs = {
      {{0, 1}, {1, 0}, {0, 2}, {2, 0}, {1, 2}, {2, 1}, {0, 3}, {3, 0}, {1, 3}, {3, 1}, {2, 3}, {3, 2}}};
  const int pairs = list.size() * (list.size() - 1);
  for (int pair = 0; pair < pairs && !list.full(); ++pair) {
    const Motion& first = list[kPairs[pair][0]];
    const Motion& second = list[kPairs[pair][1]];
    list.push_if(first.uses(kL0) && second.uses(kL1), {{first.mv[kL0], second.mv[kL1]}, InterDir::Bi});
  }
}

}  // namespace

Mv scale_mv(Mv mv, int tb, int td) {
  if (tb == td) return mv;
  tb = std::clamp(tb, -128, 127);
  td = std::clamp(td, -128, 127);
  const int tx = (16384 + std::abs(td) / 2) / td;
  const int factor = std::clamp((tb * tx + 32) >> 6, -4096, 4095);
  const auto scale = [factor](int component) {
    const int product = factor * component;
    const int magnitude = (std::abs(product) + 127) >> 8;
    return std::clamp(product < 0 ? -magnitude : magnitude, -32768, 32767);
  };
  return make_mv(scale(mv.x), scale(mv.y));
}

PuNeighbours locate_pu_neighbours(const PictureContext& picture, const CtuInfo& ctu, Rect area) {
  const auto motion_at = [&](int dx, int dy) {
    const int x = area.x + dx;
    const int y = area.y + dy;
    const bool inter = ctu.pred_mode_map[bordered_index(x, y)] == kInter;
    return inter ? picture.picture->motion((ctu.x + x) >> 2, (ctu.y + y) >> 2) : Motion{};
  };
  const Rect in_picture{ctu.x + area.x, ctu.y + area.y, area.width, area.height};
  return {.area = in_picture,
          .a0 = motion_at(-1, area.height),
          .a1 = motion_at(-1, area.height - 1),
          .b0 = motion_at(area.width, -1),
          .b1 = motion_at(area.width - 1, -1),
          .b2 = motion_at(-1, -1),
          .temporal = get_temporal_mv_candidate(picture, in_picture)};
}

// Clauses 8.5.3.2.6 and 8.5.3.2.7.
AmvpList build_amvp_list(const PictureContext& picture, const PuNeighbours& neighbours, int list) {
  const Neighbourhood left_side = {&neighbours.a0, &neighbours.a1};
  const Neighbourhood above_side = {&neighbours.b0, &neighbours.b1, &neighbours.b2};
  SpatialPredictor left = find_unscaled(left_side, list);
  if (!left) left = find_scaled(left_side, list);
  SpatialPredictor above = find_unscaled(above_side, list);
  if (!left) {
    // Only one spatial candidate may be scaled; without left neighbours it is the above one.
    left = above;
    above = find_scaled(above_side, list);
  }

  const auto& distance = picture.picture->poc_distance;
  SmallList<Mv, 2> found;
  for (const SpatialPredictor side : {left, above}) {
    if (side) found.push_unique(scale_mv(side.neighbour->mv[side.list], distance[list], distance[side.list]));
  }
  if (!found.full() && neighbours.temporal.uses(list)) found.push_back(neighbours.temporal.mv[list]);
  while (!found.full()) found.push_back({});
  return {found[0], found[1]};
}

// Clause 8.5.3.2.2. With one entry in list 0, every zero candidate has reference index 0.
void build_merge_list(MergeList& list, const PictureContext& picture, const PuNeighbours& neighbours) {
  const bool b_slice = picture.slice.type == PictureType::B;
  const InterDir all_lists = b_slice ? InterDir::Bi : InterDir::L0;
  const int log2_merge_level = picture.seq.sets.pps.log2_parallel_merge_level;

  list.clear();
  if (log2_merge_level > 2) {
    add_spatial_candidates(list, outside_merge_region(neighbours, log2_merge_level));
  } else {
    add_spatial_candidates(list, neighbours);
  }
  list.push_if(neighbours.temporal.inter(), neighbours.temporal);
  if (b_slice) add_combined_candidates(list);
  while (!list.full()) list.push_back({{}, all_lists});
}

}  // namespace qxhevc
