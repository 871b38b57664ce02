// split_cu_flag, and coding_unit() with its prediction data (clauses 7.3.8.4 to 7.3.8.9).
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>

#include "bitstream/bin_sink.h"
#include "bitstream/cabac_contexts.h"
#include "bitstream/transform_tree_syntax.h"
#include "common/ctu_info.h"
#include "common/limits.h"
#include "common/picture_context.h"

namespace qxhevc {

// The context counts the left and upper neighbours that are split deeper than this node: at depth
// 1, with depths 2 and 1 beside it, the flag takes kSplitCuFlag + 1. At x or y of 0 the map's
// border is read, so it must be filled first.
template <BinSink Sink>
void code_split_cu_flag(Sink& sink, const CtuInfo& ctu, int x, int y, int depth, bool split) {
  const std::uint8_t* unit = ctu.depth_map + bordered_index(x, y);
  sink.bin(ctx::kSplitCuFlag + (unit[-1] > depth ? 1 : 0) + (unit[-kMapStride] > depth ? 1 : 0), split);
}

// The map's entries are added to the index as they are, so they must be 0 or 1 to stay within the
// three skip contexts.
template <BinSink Sink>
void code_cu_skip_flag(Sink& sink, const CtuInfo& ctu, const CodingUnit& cu) {
  const std::uint8_t* unit = ctu.skip_map + bordered_index(cu.x, cu.y);
  sink.bin(ctx::kCuSkipFlag + unit[-1] + unit[-kMapStride], cu.skip());
}

// The part_mode of an inter CU (clause 9.3.3.5).
template <BinSink Sink>
void code_inter_part_mode(Sink& sink, const SequenceContext& seq, const CodingUnit& cu) {
  const PartMode mode = cu.part_mode;
  sink.bin(ctx::kPartMode, mode == PartMode::k2Nx2N);
  if (mode == PartMode::k2Nx2N) return;

  const bool stacked = is_stacked(mode);
  sink.bin(ctx::kPartMode + 1, stacked);
  // At the smallest size asymmetric modes have no code, and an 8x8 CU needs no third bin because
  // it has no inter NxN to tell apart.
  if (cu.log2_size == seq.tree().log2_min_cu_size) {
    if (!stacked && cu.log2_size > 3) sink.bin(ctx::kPartMode + 2, true);  // Nx2N, not NxN
  } else if (seq.sets.sps.amp_enabled_flag) {
    const bool symmetric = mode == PartMode::k2NxN || mode == PartMode::kNx2N;
    sink.bin(ctx::kPartMode + 3, symmetric);
    if (!symmetric) sink.bypass(mode == PartMode::k2NxnD || mode == PartMode::knRx2N ? 1 : 0, 1);
  }
}

// A luma mode as it is signalled (clause 8.4.2).
struct IntraModeCode {
  bool probable = false;  // prev_intra_luma_pred_flag
  int index = 0;          // mpm_idx or rem_intra_luma_pred_mode
};

// Each probable mode below `mode` lowers the remainder by one, which closes the gaps they leave.
// With probable modes 0, 1 and 26, mode 10 gives 8. The probable modes must be distinct, or the
// remainder drops too far.
constexpr IntraModeCode intra_mode_code(const MostProbableModes& mpm, int mode) {
  int remainder = mode;
  for (int i = 0; i < std::ssize(mpm); ++i) {
    if (mpm[i] == mode) return {true, i};
    remainder -= mpm[i] < mode ? 1 : 0;
  }
  return {false, remainder};
}

template <BinSink Sink>
void code_intra_mode_index(Sink& sink, IntraModeCode code) {
  if (code.probable) {
    code_truncated_unary_bypass(sink, code.index, 2);
  } else {
    sink.bypass(code.index, 5);
  }
}

template <BinSink Sink>
void code_intra_luma_modes(Sink& sink, const CtuInfo& ctu, const CodingUnit& cu) {
  const int blocks = cu.part_mode == PartMode::kNxN ? 4 : 1;
  std::array<IntraModeCode, 4> codes;
  // The flags of all blocks come before the first index, so the codes are kept for a second loop.
  for (int i = 0; i < blocks; ++i) {
    codes[i] = intra_mode_code(ctu.most_probable_modes(cu, i), cu.intra_luma_modes[i]);
    sink.bin(ctx::kPrevIntraLumaPredFlag, codes[i].probable);
  }
  for (int i = 0; i < blocks; ++i) code_intra_mode_index(sink, codes[i]);
}

// The bypass bins carry `mode` itself, so an explicit mode has to be the syntax value, 0 to 3, not
// a prediction direction.
template <BinSink Sink>
void code_intra_chroma_pred_mode(Sink& sink, int mode) {
  sink.bin(ctx::kIntraChromaPredMode, mode != kChromaFromLuma);
  if (mode != kChromaFromLuma) sink.bypass(mode, 2);
}

// Only the first bin has a context. With five candidates, index 2 gives 1, then bypass 10; index 4
// gives 1, then 111 without a closing zero.
template <BinSink Sink>
void code_merge_idx(Sink& sink, int index) {
  sink.bin(ctx::kMergeIdx, index > 0);
  if (index > 0) code_truncated_unary_bypass(sink, index - 1, kMaxNumMergeCand - 2);
}

template <BinSink Sink>
void code_inter_pred_idc(Sink& sink, InterDir direction, Rect pu, int cu_depth) {
  // A block that may not use two lists gets no first bin, so its direction must not be Bi, or
  // nothing would be coded.
  if (allows_bi_prediction(pu)) sink.bin(ctx::kInterPredIdc + cu_depth, direction == InterDir::Bi);
  if (direction != InterDir::Bi) sink.bin(ctx::kInterPredIdc + 4, direction == InterDir::L1);
}

// For (-3, 0) the first run holds 1, 0 and the second a single 1; then come bypass 01 for the
// remaining 1 and the sign bit 1. Two zero components leave greater1 at kNoBins, which codes
// nothing.
template <BinSink Sink>
void code_mvd(Sink& sink, Mv mvd) {
  const std::array<int, 2> components = {mvd.x, mvd.y};
  BinRun greater0 = kNoBins;
  BinRun greater1 = kNoBins;
  for (const int value : components) {
    greater0 = append_bin(greater0, value != 0);
    if (value != 0) greater1 = append_bin(greater1, std::abs(value) > 1);
  }
  sink.bin_run(ctx::kAbsMvdGreater0Flag, greater0);
  sink.bin_run(ctx::kAbsMvdGreater1Flag, greater1);
  for (const int value : components) {
    if (std::abs(value) > 1) code_exp_golomb_bypass(sink, std::abs(value) - 2, 1);
    if (value != 0) sink.bypass(value < 0 ? 1 : 0, 1);
  }
}

template <BinSink Sink>
void code_prediction_unit(Sink& sink, const PictureContext& picture, const CodingUnit& cu, int index) {
  const PredictionUnit& pu = cu.pu[index];
  sink.bin(ctx::kMergeFlag, pu.merge_flag);
  if (pu.merge_flag) {
    code_merge_idx(sink, pu.merge_idx);
    return;
  }
  if (picture.slice.type == PictureType::B) {
    code_inter_pred_idc(sink, pu.motion.inter_dir, pu_rect(cu.part_mode, cu.size(), index),
                        picture.seq.tree().log2_ctu_size - cu.log2_size);
  }
  for (const RefList list : {kL0, kL1}) {
    if (!pu.motion.uses(list)) continue;
    if (picture.slice.ref_count[list] > 1) sink.bin(ctx::kRefIdx, false);  // always the first entry
    // The predictor must be the one that mvp_idx names, as the decoder adds it back. The L1
    // difference is sent for bi-prediction too, which needs mvd_l1_zero_flag to be 0.
    code_mvd(sink, pu.motion.mv[list] - pu.mvp[list]);
    sink.bin(ctx::kMvpFlag, pu.mvp_idx[list] != 0);
  }
}

// Reads the CTU's maps for the neighbours only.
template <BinSink Sink>
void code_coding_unit(Sink& sink, const PictureContext& picture, const CtuInfo& ctu, const CodingUnit& cu,
                      const CuLevels& levels) {
  if (picture.slice.type != PictureType::I) {
    code_cu_skip_flag(sink, ctu, cu);
    if (cu.skip()) {
      code_merge_idx(sink, cu.pu[0].merge_idx);
      return;
    }
    sink.bin(ctx::kPredModeFlag, cu.intra);
  }

  const bool whole = cu.part_mode == PartMode::k2Nx2N;
  if (cu.intra) {
    // Larger intra CUs send no part_mode and must be k2Nx2N.
    if (cu.log2_size == picture.seq.tree().log2_min_cu_size) sink.bin(ctx::kPartMode, whole);
    code_intra_luma_modes(sink, ctu, cu);
    code_intra_chroma_pred_mode(sink, cu.intra_chroma_pred_mode);
  } else {
    code_inter_part_mode(sink, picture.seq, cu);
    for (int i = 0; i < cu.pu_count(); ++i) code_prediction_unit(sink, picture, cu, i);
    // A CU merged as a whole has residual, or it would have been skipped.
    if (!whole || !cu.pu[0].merge_flag) sink.bin(ctx::kRqtRootCbf, cu.root_cbf());
    if (!cu.root_cbf()) return;
  }
  // An intra CU has no root flag, so it gets here even when all its levels are zero.
  TransformTreeCoder<Sink>(sink, picture.seq, cu, levels).code();
}

}  // namespace qxhevc
