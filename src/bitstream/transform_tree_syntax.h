// transform_tree() and transform_unit() of clauses 7.3.8.8 and 7.3.8.10.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "bitstream/bin_sink.h"
#include "bitstream/cabac_contexts.h"
#include "bitstream/residual_syntax.h"
#include "common/coding_unit.h"
#include "common/sequence_context.h"

namespace qxhevc {

// Clause 9.3.3.10.
template <BinSink Sink>
void code_cu_qp_delta(Sink& sink, int delta) {
  // The prefix is cut off at five ones, the first bin having its own context. A delta of 3 gives
  // 1110 and a sign; -7 gives 11111, the suffix 2 and a sign; 0 gives a lone 0.
  constexpr int kLargestPrefix = 5;
  const int magnitude = std::abs(delta);
  for (int i = 0; i < std::min(magnitude + 1, kLargestPrefix); ++i) {
    sink.bin(ctx::kCuQpDeltaAbs + (i > 0 ? 1 : 0), i < magnitude);
  }
  if (magnitude >= kLargestPrefix) code_exp_golomb_bypass(sink, magnitude - kLargestPrefix, 0);
  if (delta != 0) sink.bypass(delta < 0 ? 1 : 0, 1);
}

template <BinSink Sink>
void code_cbf_luma(Sink& sink, int depth, bool cbf) {
  sink.bin(ctx::kCbfLuma + (depth == 0 ? 1 : 0), cbf);
}

// Luma block `block` of a CU; `levels` are those of the whole CU.
template <BinSink Sink>
void code_luma_residual(Sink& sink, const CodingUnit& cu, const std::int16_t* levels, int block) {
  Scan scan = kDiagonalScan;
  if (cu.intra) {
    // Blocks are numbered quarter by quarter, so the shift drops the number within a quarter. In a
    // 16x16 CU of 4x4 blocks it is 2, and block 13 lies in quarter 3.
    const int quarter =
        cu.part_mode == PartMode::kNxN ? block >> 2 * (cu.log2_size - 1 - cu.log2_tu_size) : 0;
    scan = intra_scan(cu.intra_luma_modes[quarter], cu.log2_tu_size, false);
  }
  code_residual<false>(sink, levels + (block << 2 * cu.log2_tu_size), cu.log2_tu_size, scan);
}

// Walks the tree recursively down to blocks of one size, that of the CU's `log2_tu_size`. An
// object serves one call of code(), because the pending QP delta is used up on the way, and its
// arguments must outlive it.
template <BinSink Sink>
class TransformTreeCoder {
 public:
  TransformTreeCoder(Sink& sink, const SequenceContext& seq, const CodingUnit& cu, const CuLevels& levels)
      : sink_(sink), seq_(seq), cu_(cu), levels_(levels), qp_delta_pending_(cu.codes_qp_delta) {}

  // The root has no parent, so both chroma flags start as true and get coded.
  void code() { code_node<0>(0, true, true); }

 private:
  static constexpr int kDeepest = 2;  // 16 blocks

  // The node whose first luma block is `block`. The chroma flags come in as the parent's.
  template <int kDepth>
  void code_node(int block, bool cbf_cb, bool cbf_cr) {
    const int log2_size = cu_.log2_size - kDepth;
    const int blocks = 1 << 2 * (log2_size - cu_.log2_tu_size);
    const bool split = blocks > 1;
    // Estimates leave this flag out.
    if (!Sink::kEstimates && has_split_flag(log2_size, kDepth)) {
      // The context goes by size: 0 for 32x32, 1 for 16x16, 2 for 8x8.
      sink_.bin(ctx::kSplitTransformFlag + 5 - log2_size, split);
    }
    // 4x4 luma nodes have no chroma flags and keep the parent's. A cleared parent flag clears the
    // whole subtree without further bins.
    if (log2_size > 2) {
      cbf_cb = cbf_cb && code_cbf_chroma(kCb, kDepth, block, blocks);
      cbf_cr = cbf_cr && code_cbf_chroma(kCr, kDepth, block, blocks);
    }
    if constexpr (kDepth < kDeepest) {
      if (split) {
        // The children of a node with 16 blocks start 0, 4, 8 and 12 blocks further on.
        for (int i = 0; i < 4; ++i) code_node<kDepth + 1>(block + i * blocks / 4, cbf_cb, cbf_cr);
        return;
      }
    }
    const bool cbf_luma = (cu_.cbf[kY] >> block & 1) != 0;
    // For an unsplit inter CU without chroma levels the decoder infers a set flag, so a CU without
    // levels must not come here.
    if (cu_.intra || kDepth > 0 || cbf_cb || cbf_cr) code_cbf_luma(sink_, kDepth, cbf_luma);
    if (cbf_luma || cbf_cb || cbf_cr) code_transform_unit(block, cbf_luma, cbf_cb, cbf_cr);
  }

  [[nodiscard]] bool has_split_flag(int log2_size, int depth) const {
    // An intra NxN CU always splits at its root, so that flag is implied and the depth limit grows
    // by one.
    const int intra_split = cu_.intra && cu_.part_mode == PartMode::kNxN ? 1 : 0;
    const int max_depth = cu_.intra ? seq_.sets.sps.max_transform_hierarchy_depth_intra + intra_split
                                    : seq_.sets.sps.max_transform_hierarchy_depth_inter;
    return log2_size <= seq_.tree().log2_max_tu_size && log2_size > seq_.tree().log2_min_tu_size &&
           depth >= intra_split && depth < max_depth;
  }

  // Luma blocks to chroma blocks: four 4x4 luma blocks share one.
  [[nodiscard]] int chroma_blocks(int luma_blocks) const {
    return cu_.log2_tu_size == 2 ? luma_blocks >> 2 : luma_blocks;
  }

  bool code_cbf_chroma(int component, int depth, int block, int blocks) {
    // Tests the bits of all chroma blocks under the node: luma blocks 4 to 7 of size 4x4 become
    // bit 1 alone.
    const bool cbf = (cu_.cbf[component] >> chroma_blocks(block) & low_bits(chroma_blocks(blocks))) != 0;
    sink_.bin(ctx::kCbfChroma + depth, cbf);
    return cbf;
  }

  void code_transform_unit(int block, bool cbf_luma, bool cbf_cb, bool cbf_cr) {
    // Sent once, ahead of the first levels. Inherited chroma flags bring even a 4x4 block without
    // luma levels here.
    if (qp_delta_pending_) {
      code_cu_qp_delta(sink_, cu_.qp_delta);
      qp_delta_pending_ = false;
    }
    if (cbf_luma) code_luma_residual(sink_, cu_, levels_[kY], block);
    if (cu_.log2_tu_size == 2 && (block & 3) != 3) return;  // shared chroma follows the last of the four
    if (cbf_cb) code_chroma_residual(kCb, chroma_blocks(block));
    if (cbf_cr) code_chroma_residual(kCr, chroma_blocks(block));
  }

  void code_chroma_residual(int component, int block) {
    const int log2_size = cu_.log2_block_size(component);
    Scan scan = kDiagonalScan;
    if (cu_.intra) {
      // One chroma mode serves the CU, derived from the first luma mode even with NxN.
      scan = intra_scan(chroma_prediction_mode(cu_.intra_chroma_pred_mode, cu_.intra_luma_modes[0]),
                        log2_size, true);
    }
    code_residual<true>(sink_, levels_[component] + (block << 2 * log2_size), log2_size, scan);
  }

  Sink& sink_;
  const SequenceContext& seq_;
  const CodingUnit& cu_;
  const CuLevels& levels_;
  bool qp_delta_pending_;
};

}  // namespace qxhevc
