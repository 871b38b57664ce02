/*
 * Carries chosen CUs from their candidates into the CTU record and the picture, and supplies the
 * neighbour data that decisions read. prepare_ctu_info comes first: it empties the CU list and
 * fills the map borders from CTUs already decided. store_cu_decisions then runs for each chosen
 * node, and may overwrite the quadrants of a split that lost. store_ctu_qps closes the CTU by
 * walking the final list in coding order.
 */
#include "analysis/cu_store.h"

#include <algorithm>
#include <cstring>

#include "kernels/block_ops.h"

namespace qxhevc {
namespace {

// x, y and size in luma samples.
void fill_map(std::uint8_t* map, int x, int y, int size, int value) {
  // Maps hold one byte per unit of kUnitSize samples, so the side shrinks by that factor.
  fill_square_u8({map + bordered_index(x, y), kMapStride}, static_cast<std::uint8_t>(value),
                 size / kUnitSize);
}

void copy_left_border(std::uint8_t* map, const std::uint8_t* left_map, int ctu_size) {
  for (int y = 0; y < ctu_size; y += kUnitSize)
    map[bordered_index(-1, y)] = left_map[bordered_index(ctu_size - 1, y)];
}

void copy_above_border(std::uint8_t* map, const std::uint8_t* above_map, int ctu_size) {
  std::memcpy(map + bordered_index(0, -1), above_map + bordered_index(0, ctu_size - 1), ctu_size / kUnitSize);
}

void store_maps(CtuInfo& ctu, const CodingUnit& cu, int depth) {
  const int size = cu.size();
  fill_map(ctu.depth_map, cu.x, cu.y, size, depth);
  fill_map(ctu.skip_map, cu.x, cu.y, size, cu.skip() ? 1 : 0);
  fill_map(ctu.pred_mode_map, cu.x, cu.y, size, cu.intra ? kIntraOrUnavailable : kInter);

  if (cu.part_mode == PartMode::kNxN) {
    const int half = size / 2;
    for (int block = 0; block < 4; ++block) {
      fill_map(ctu.intra_mode_map, cu.x + z_scan_x(block) * half, cu.y + z_scan_y(block) * half, half,
               cu.intra_luma_modes[block]);
    }
  } else {
    // An inter CU is entered as DC, so the map holds a usable mode for every unit.
    fill_map(ctu.intra_mode_map, cu.x, cu.y, size, cu.intra ? cu.intra_luma_modes[0] : kIntraDc);
  }

  const int tu_size = 1 << cu.log2_tu_size;
  for (int block = 0; block < cu.block_count(kY); ++block) {
    // Bit `block` of the mask belongs to that transform block in z-order: a mask of 4 marks only
    // block 2, the lower left.
    fill_map(ctu.cbf_y_map, cu.x + z_scan_x(block) * tu_size, cu.y + z_scan_y(block) * tu_size, tu_size,
             cu.cbf[kY] >> block & 1);
  }
}

// `area` in luma samples from the corner of `map`.
void fill_motion(View<Motion> map, Rect area, const Motion& motion) {
  const View<Motion> units = map.at(area.x / kUnitSize, area.y / kUnitSize);
  // Three vectors hold four units; the compiler finds that only for a run of fixed length.
  const std::array<Motion, 4> run = {motion, motion, motion, motion};
  const int width = area.width / kUnitSize;
  for (int y = 0; y < area.height / kUnitSize; ++y) {
    Motion* unit = units.row(y);
    int x = 0;
    for (; x + 4 <= width; x += 4) std::memcpy(unit + x, run.data(), sizeof run);
    for (; x < width; ++x) unit[x] = motion;
  }
}

void store_motion(View<Motion> cu_map, const CodingUnit& cu) {
  if (cu.intra) {
    // Written even though intra has no motion, since the area may still hold vectors from a split
    // that lost.
    fill_motion(cu_map, {0, 0, cu.size(), cu.size()}, Motion{});
    return;
  }
  for (int index = 0; index < cu.pu_count(); ++index) {
    fill_motion(cu_map, pu_rect(cu.part_mode, cu.size(), index), cu.pu[index].motion.normalised());
  }
}

// qPY_PRED of the quantisation group at (x, y): neighbours count only inside the CTU.
int predict_qp(const CtuInfo& ctu, int x, int y, int previous_qp) {
  const int left = x > 0 ? ctu.qp_map[bordered_index(x - 1, y)] : previous_qp;
  const int above = y > 0 ? ctu.qp_map[bordered_index(x, y - 1)] : previous_qp;
  // Rounds the mean up: 30 and 33 give 32.
  return (left + above + 1) >> 1;
}

}  // namespace

// Starts from "unavailable" and DC and overwrites only the borders whose CTUs exist, so readers
// can look one unit past the left and top edges without testing for the picture's edge.
void prepare_ctu_info(PictureContext& picture, int column, int row) {
  CtuInfo& ctu = picture.ctu(column, row);
  const int size = picture.seq.ctu_size();
  const int map_size = bordered_map_size(size);
  ctu.cu_count = 0;
  std::memset(ctu.depth_map, 0, map_size);
  std::memset(ctu.skip_map, 0, map_size);
  std::memset(ctu.pred_mode_map, kIntraOrUnavailable, map_size);
  std::memset(ctu.intra_mode_map, kIntraDc, map_size);

  if (ctu.has_left) {
    const CtuInfo& left = picture.ctu(column - 1, row);
    for (const auto map :
         {&CtuInfo::depth_map, &CtuInfo::skip_map, &CtuInfo::pred_mode_map, &CtuInfo::intra_mode_map}) {
      copy_left_border(ctu.*map, left.*map, size);
    }
  }
  if (!ctu.has_above) return;

  // Not the intra modes: above the CTU they count as DC (clause 8.4.2).
  const CtuInfo& above = picture.ctu(column, row - 1);
  for (const auto map : {&CtuInfo::depth_map, &CtuInfo::skip_map, &CtuInfo::pred_mode_map}) {
    copy_above_border(ctu.*map, above.*map, size);
  }
  if (ctu.has_left) {
    ctu.pred_mode_map[bordered_index(-1, -1)] =
        picture.ctu(column - 1, row - 1).pred_mode_map[bordered_index(size - 1, size - 1)];
  }
  if (column + 1 < picture.seq.ctu_columns) {
    // One unit beyond the top right corner is enough to tell whether the CTU above right offers an
    // inter neighbour.
    ctu.pred_mode_map[bordered_index(size, -1)] =
        picture.ctu(column + 1, row - 1).pred_mode_map[bordered_index(0, size - 1)];
  }
}

void store_cu_decisions(const CtuWorkspace& workspace, const CuSite& site, CuCandidate& candidate) {
  CtuInfo& ctu = *workspace.ctu;
  const CodingUnit& cu = candidate.cu;
  // Rewinding cu_count is what drops the CUs of a losing split; the next CU stored takes over
  // their entries.
  ctu.cus[ctu.cu_count++] = cu;
  store_maps(ctu, cu, site.depth);
  if (workspace.slice_type() != PictureType::I) {
    store_motion(
        workspace.picture->picture->motion.at((ctu.x + cu.x) / kUnitSize, (ctu.y + cu.y) / kUnitSize), cu);
  }

  const YuvPixels samples = candidate.samples();
  const auto levels = candidate.levels();
  for (int component = 0; component < kComponents; ++component) {
    const int size = cu.size() >> subsampling_shift(component);
    copy_block(site.reconstruction[component], samples[component], size, size);
    // Levels of a component without residual are not copied, so its cbf must be checked before
    // they are read.
    if (cu.cbf[component] != 0) std::copy_n(levels[component], size * size, ctu.levels_at(cu, component));
  }
}

int store_ctu_qps(const SequenceContext& seq, CtuInfo& ctu, int qp, int previous_qp) {
  const PicParameterSet& pps = seq.sets.pps;
  // For a 64x64 CTU and a depth of 1 the mask is 31: a CU at x = 32, y = 0 opens a group, one at x
  // = 40 does not.
  const int group_mask = (seq.ctu_size() >> pps.diff_cu_qp_delta_depth) - 1;
  int cu_qp = previous_qp;
  bool delta_coded = false;
  for (CodingUnit& cu : ctu.coding_units()) {
    if (((cu.x | cu.y) & group_mask) == 0) {
      // Here cu_qp still belongs to the previous CU in coding order, which stands in for
      // neighbours outside the CTU. The map entries read were filled by earlier turns of this
      // loop.
      cu_qp = predict_qp(ctu, cu.x, cu.y, cu_qp);
      delta_coded = false;
    }
    // Until a CU of the group has residual, the group keeps the predicted QP.
    if (!delta_coded && cu.root_cbf()) {
      cu.codes_qp_delta = pps.cu_qp_delta_enabled_flag;
      // A predicted 32 and a `qp` of 30 give -2. Later CUs of the group then keep 30 without a
      // delta of their own.
      cu.qp_delta = static_cast<std::int8_t>(qp - cu_qp);
      cu_qp = qp;
      delta_coded = true;
    }
    fill_map(ctu.qp_map, cu.x, cu.y, cu.size(), cu_qp);
  }
  return cu_qp;
}

}  // namespace qxhevc
