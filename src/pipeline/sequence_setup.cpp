#include "pipeline/sequence_setup.h"

#include <algorithm>

#include "bitstream/parameter_set_derivation.h"
#include "common/arithmetic.h"
#include "pipeline/core.h"

namespace qxhevc {
namespace {

// Pictures this large give up small blocks for speed.
void apply_8k_rule(EncoderSettings& settings) {
  if (!settings.rule_8k || settings.aligned_width() * settings.aligned_height() < 7680 * 4320) return;
  settings.amp = false;
  settings.tree = {.log2_ctu_size = 6, .log2_min_cu_size = 4, .log2_min_tu_size = 3, .log2_max_tu_size = 5};
}

// The nearest sizes that the standard allows and that can be coded here: a transform tree is at most two
// levels deep, and the smallest CU must fit one transform to have an intra coding.
void make_legal(CodingTreeSizes& tree) {
  tree.log2_ctu_size = std::max(tree.log2_ctu_size, 4);
  tree.log2_min_cu_size = std::min(tree.log2_min_cu_size, 5);
  tree.log2_max_tu_size =
      std::clamp(tree.log2_max_tu_size, std::max(tree.log2_ctu_size - 2, tree.log2_min_cu_size),
                 std::min(tree.log2_ctu_size, 5));
  tree.log2_min_tu_size = std::min(tree.log2_min_tu_size, tree.log2_min_cu_size - 1);
}

void set_mv_limits(SequenceContext& seq) {
  // As log2 of quarter samples. Below 8 samples the search would have no window left.
  constexpr int kLog2Shortest = 5;
  constexpr int kLog2Longest = 13;
  const SeqParameterSet& sps = seq.sets.sps;
  int log2_length = kLog2Longest;
  if (sps.vui_parameters_present_flag && sps.vui.bitstream_restriction_flag) {
    log2_length =
        std::clamp(std::min(sps.vui.log2_max_mv_length_horizontal, sps.vui.log2_max_mv_length_vertical),
                   kLog2Shortest, kLog2Longest);
  }
  seq.mv_limit = std::min(1 << (log2_length - 2), seq.settings.aligned_width());

  // Pictures coded at once follow each other down the picture, each with an equal share of its height.
  const int frame_workers =
      map_thread_counts(seq.settings.thread_count, seq.settings.wavefront).frame_workers;
  const int share = (seq.settings.aligned_height() + 24) / frame_workers;
  const int down = std::max(round_up((share - 24) / 2, 16), 16);
  seq.mv_limit_down = frame_workers == 1 ? seq.mv_limit : std::min(down, seq.mv_limit);
}

// Clause 8.7.2.5.5 derives the chroma filter's strength from the QP plus the PPS's chroma offset, however
// large the sum. ffmpeg's decoder stops the sum at 57, which shows once a negative tc offset keeps the result
// from saturating. Such sums are not coded.
void set_qp_limit(SequenceContext& seq) {
  constexpr int kLargestAgreedSum = 57;
  const PicParameterSet& pps = seq.sets.pps;
  if (!seq.settings.deblocking || pps.pps_tc_offset_div2 >= 0) return;
  seq.max_qp = std::min(kMaxQp, kLargestAgreedSum - pps.pps_cb_qp_offset);
  for (int& qp : seq.settings.fixed_qps) qp = std::min(qp, seq.max_qp);
}

}  // namespace

std::optional<SequenceContext> make_sequence_context(const EncoderSettings& settings,
                                                     const HostParameterSets* adopted) {
  SequenceContext seq;
  seq.settings = settings;
  seq.settings.longest_b_run = std::min(settings.longest_b_run, kMaxBRun);
  if (adopted != nullptr) {
    seq.sets = adopted->sets;
    if (!derive_geometry_from_parameter_sets(seq)) return std::nullopt;
  } else {
    apply_8k_rule(seq.settings);
    make_legal(seq.settings.tree);
    init_parameter_sets(seq);
  }
  set_mv_limits(seq);
  set_qp_limit(seq);
  seq.quant_tables = init_quant_tables(seq.sets.sps.scaling_list_enabled_flag);
  seq.mv_cost_tables = build_mv_cost_tables();
  return seq;
}

}  // namespace qxhevc
