// Fills a picture's CTUs with random decisions that the syntax can express.
#pragma once

#include <algorithm>
#include <cstring>
#include <random>

#include "common/picture_context.h"

namespace qxhevc {

// Draws decisions CTU by CTU and records the CUs in bordered maps, from which CtuParser later
// takes its contexts and most probable modes. The CTUs are filled in stored order, so start_maps()
// finds the left and upper neighbours complete. The picture is held by reference and must outlive
// the object.
class RandomCtus {
 public:
  // Magnitudes of levels, vector differences and QP deltas reach the limits of the standard.
  RandomCtus(PictureContext& picture, unsigned seed) : picture_(picture), seq_(picture.seq), random_(seed) {}

  void fill() {
    for (CtuInfo& ctu : picture_.ctus) {
      start_maps(ctu);
      choose_sao(ctu);
      ctu.cu_count = 0;
      // Set again for each CTU, so at most one CU in a CTU codes a QP delta: the first with a
      // residual.
      qp_delta_pending_ = seq_.sets.pps.cu_qp_delta_enabled_flag;
      choose_quadtree(ctu, 0, 0, seq_.tree().log2_ctu_size);
    }
  }

 private:
  int below(int limit) { return static_cast<int>(random_() % limit); }
  int with_sign(int magnitude) { return below(2) != 0 ? magnitude : -magnitude; }
  // The result is never 0. With most_bits 8 the shift is 0 to 7, so magnitudes reach (2 << 7) - 1
  // = 255, and small ones are as frequent as large ones. With 15 bits the limit is 32767, which is
  // why INT16_MIN has a draw of its own.
  std::int16_t any_magnitude(int most_bits) {
    if (most_bits == 15 && below(50) == 0) return INT16_MIN;
    return static_cast<std::int16_t>(with_sign(1 + below((2 << below(most_bits)) - 1)));
  }

  // Row -1 and column -1 of a map hold copies of the neighbouring CTUs' last row and column.
  // Without a neighbour they keep depth 0, not skipped and DC.
  void start_maps(CtuInfo& ctu) {
    const int size = seq_.ctu_size();
    std::memset(ctu.depth_map, 0, bordered_map_size(size));
    std::memset(ctu.skip_map, 0, bordered_map_size(size));
    std::memset(ctu.intra_mode_map, kIntraDc, bordered_map_size(size));
    for (const auto map : {&CtuInfo::depth_map, &CtuInfo::skip_map, &CtuInfo::intra_mode_map}) {
      for (int i = 0; i < size; i += kUnitSize) {
        if (ctu.has_left) (ctu.*map)[bordered_index(-1, i)] = ((&ctu - 1)->*map)[bordered_index(size - 1, i)];
        // The intra modes of the CTU above stay DC, since HEVC derives the most probable modes
        // without looking across the upper CTU border.
        if (ctu.has_above && map != &CtuInfo::intra_mode_map) {
          (ctu.*map)[bordered_index(i, -1)] = ((&ctu - seq_.ctu_columns)->*map)[bordered_index(i, size - 1)];
        }
      }
    }
  }

  void choose_sao(CtuInfo& ctu) {
    SaoParams& sao = ctu.sao = {};
    // The two merge flags exclude each other, because the upper one is not coded after a left
    // merge. The parameters below are drawn in any case, but a merged CTU does not code them.
    sao.merge_left = ctu.has_left && below(4) == 0;
    sao.merge_up = ctu.has_above && !sao.merge_left && below(4) == 0;
    for (int component = 0; component < kComponents; ++component) {
      SaoComponent& params = sao.components[component];
      // Cr has no type or edge class of its own in the syntax, so it repeats those of Cb.
      params.type = component == kCr ? sao.components[kCb].type : static_cast<SaoType>(below(3));
      params.eo_class = component == kCr ? sao.components[kCb].eo_class : below(4);
      params.band_position = below(32);
      for (int i = 0; i < 4; ++i) {
        // Band offsets carry a sign. Edge offsets have theirs implied by position: the first two
        // are not negative, the last two not positive.
        params.offsets[i] = params.type == SaoType::Band ? with_sign(below(8)) : (i < 2 ? 1 : -1) * below(8);
      }
    }
  }

  void choose_quadtree(CtuInfo& ctu, int x, int y, int log2_size) {
    const int size = 1 << log2_size;
    if (ctu.x + x >= seq_.width || ctu.y + y >= seq_.height) return;
    // A block that crosses the picture's edge is split without a flag. This ends at the smallest
    // CU size only if the picture's sides are multiples of it.
    const bool crosses_edge = ctu.x + x + size > seq_.width || ctu.y + y + size > seq_.height;
    if (crosses_edge || (log2_size > seq_.tree().log2_min_cu_size && below(5) < 3)) {
      for (int i = 0; i < 4; ++i)
        choose_quadtree(ctu, x + i % 2 * size / 2, y + i / 2 * size / 2, log2_size - 1);
      return;
    }
    CodingUnit& cu = ctu.cus[ctu.cu_count++] = {};
    cu.x = x;
    cu.y = y;
    cu.log2_size = log2_size;
    cu.intra = picture_.slice.type == PictureType::I || below(4) == 0;
    cu.intra ? choose_intra(cu) : choose_inter(cu);
    // The residual needs the partition, which sets the transform size, and the maps need the
    // finished CU.
    choose_residual(ctu, cu);
    store_in_maps(ctu, cu);
  }

  void choose_intra(CodingUnit& cu) {
    // Intra NxN can be coded only at the smallest CU size.
    if (cu.log2_size == seq_.tree().log2_min_cu_size && below(2) == 0) cu.part_mode = PartMode::kNxN;
    for (std::uint8_t& mode : cu.intra_luma_modes) mode = below(2) == 0 ? below(kIntraModes) : below(4);
    cu.intra_chroma_pred_mode = below(5);
  }

  void choose_inter(CodingUnit& cu) {
    const bool amp = seq_.sets.sps.amp_enabled_flag && cu.log2_size > seq_.tree().log2_min_cu_size;
    cu.part_mode = static_cast<PartMode>(below(3) == 0 ? 0 : below(amp ? 8 : 3));
    // Value 3 can come up among the eight AMP choices, but an inter CU here is never NxN.
    if (cu.part_mode == PartMode::kNxN) cu.part_mode = PartMode::k2Nx2N;
    for (PredictionUnit& pu : cu.pu) {
      pu.merge_flag = below(2) == 0;
      pu.merge_idx = below(kMaxNumMergeCand);
      // HEVC forbids bi-prediction for 8x4 and 4x8 blocks. Both halves of such a CU have the same
      // size, so the first one decides for the CU.
      const int directions = allows_bi_prediction(pu_rect(cu.part_mode, cu.size(), 0)) ? 3 : 2;
      pu.motion.inter_dir =
          static_cast<InterDir>(1 + below(picture_.slice.type == PictureType::B ? directions : 1));
      for (const RefList list : {kL0, kL1}) {
        const auto difference = [this] { return below(3) == 0 ? 0 : any_magnitude(below(2) == 0 ? 2 : 15); };
        pu.mvp[list] = {any_magnitude(8), any_magnitude(8)};
        // The vector follows from the predictor and a drawn difference, so zero, tiny and huge
        // differences all turn up.
        pu.motion.mv[list] = pu.mvp[list] - Mv{static_cast<std::int16_t>(difference()),
                                               static_cast<std::int16_t>(difference())};
        pu.mvp_idx[list] = below(2);
      }
    }
  }

  void choose_residual(CtuInfo& ctu, CodingUnit& cu) {
    // The CU has one transform size: a partitioned CU splits once, and the maximum caps the
    // result. A 64x64 CU in 2NxN gives min(6 - 1, 5) = 5 when the largest transform is 32x32.
    cu.log2_tu_size =
        std::min(cu.log2_size - (cu.part_mode != PartMode::k2Nx2N), seq_.tree().log2_max_tu_size);
    if (below(3) == 0) return;
    for (int component = 0; component < kComponents; ++component) {
      if (below(3) == 0) continue;
      const int size = 1 << cu.log2_block_size(component);
      for (int block = 0; block < cu.block_count(component); ++block) {
        // The levels of a block without cbf must not matter.
        choose_levels(ctu.levels_at(cu, component) + block * size * size, size);
        cu.cbf[component] |= below(2) << block;
      }
    }
    cu.codes_qp_delta = qp_delta_pending_ && cu.root_cbf();
    // Half of the draws span -26 to 25, the others -6 to 6, around the value 5 where the prefix of
    // the binarization ends.
    if (cu.codes_qp_delta) cu.qp_delta = below(2) == 0 ? below(52) - 26 : with_sign(below(7));
    qp_delta_pending_ &= !cu.codes_qp_delta;
  }

  // Non-zero levels lie in a random rectangle at the top left, so the last position varies. On
  // average one place in `sparseness` is filled, from 1 up to 1 << 9 = 512.
  void choose_levels(std::int16_t* levels, int size) {
    const int width = below(3) == 0 ? size : 1 + below(size);
    const int height = below(3) == 0 ? size : 1 + below(size);
    const int sparseness = 1 << below(4) * below(4);
    const int most_bits = below(4) == 0 ? 15 : 1 + below(4);
    std::fill_n(levels, size * size, 0);
    for (int i = 0; i < width * height; ++i) {
      if (below(sparseness) == 0) levels[i / width * size + i % width] = any_magnitude(most_bits);
    }
    // A coded block needs at least one non-zero level, for the syntax starts with the last one's
    // position.
    levels[below(height) * size + below(width)] = any_magnitude(most_bits);
  }

  void store_in_maps(CtuInfo& ctu, const CodingUnit& cu) {
    for (int y = 0; y < cu.size(); y += kUnitSize) {
      for (int x = 0; x < cu.size(); x += kUnitSize) {
        const int unit = bordered_index(cu.x + x, cu.y + y);
        // An NxN CU has a mode for each quarter: place (4, 4) in an 8x8 CU gives 1 + 2 * 1 = 3.
        const int quarter = cu.part_mode == PartMode::kNxN ? 2 * x / cu.size() + 2 * (2 * y / cu.size()) : 0;
        ctu.depth_map[unit] = seq_.tree().log2_ctu_size - cu.log2_size;
        ctu.skip_map[unit] = cu.skip();
        // Inter CUs count as DC when a neighbour derives its most probable modes.
        ctu.intra_mode_map[unit] = cu.intra ? cu.intra_luma_modes[quarter] : kIntraDc;
      }
    }
  }

  PictureContext& picture_;
  const SequenceContext& seq_;
  std::mt19937 random_;
  bool qp_delta_pending_ = false;
};

}  // namespace qxhevc
