/*
 * Converts between host settings and parameter sets, in both directions. Forward, the settings
 * become a VPS, an SPS and a PPS, in that order, since the SPS copies the profile, ordering and
 * timing of the VPS. Backward, adopted sets overwrite the coding settings and then shorten the B
 * picture run to what their buffers, reordering and POC bits can carry. Both ways end in the same
 * layout step, which reads the sets together with the settings and so has to come last.
 */
#include "bitstream/parameter_set_derivation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "bitstream/aspect_ratio.h"
#include "bitstream/levels.h"
#include "common/arithmetic.h"

namespace qxhevc {
namespace {

// From the last B picture of one run to the anchor of the next the POC rises by the run + 2, and a decoder
// follows only steps below half the range of the LSBs (clause 8.3.1).
constexpr int kPocStepBeyondRun = 2;

// Twice the longest step plus one is rounded up to a power of two, which puts the step strictly
// below half the range. With a gop_pattern_length of 1 and runs of 2 the step is max(3 * 3, 4) =
// 9, 2 * 9 + 1 = 19 needs 5 bits, and half of 32 is above 9.
int poc_lsb_bits(const EncoderSettings& settings) {
  const int pattern_duration = 3 * settings.gop_pattern_length;
  const int step =
      std::max(pattern_duration * (settings.longest_b_run + 1), settings.longest_b_run + kPocStepBeyondRun);
  // The SPS codes this number minus 4, so 4 bits are the least it can express.
  return std::clamp(ceil_log2(2 * step + 1), 4, kMaxPocLsbBits);
}

int choose_tile_rows(const EncoderSettings& settings) {
  const int height = settings.aligned_height();
  // An aligned height of 1088 asks for 4 rows, and the limit of the level may lower that.
  const int wanted = height >= 2048 ? 8 : height >= 720 ? 4 : 1;
  return std::min(wanted, max_tile_rows_for_level(settings.level));
}

// No timing information for a rate that its two 32-bit numbers cannot express.
TimingInfo make_timing(std::uint32_t num_units_in_tick, double time_scale) {
  // The range is tested before the cast, because converting a double that does not fit into 32
  // bits is undefined.
  if (time_scale < 1 || time_scale > std::numeric_limits<std::uint32_t>::max()) return {};
  return {true, num_units_in_tick, static_cast<std::uint32_t>(time_scale)};
}

TimingInfo derive_timing(float frame_rate) {
  struct UsualRate {
    float rate;
    int num_units_in_tick;
    int time_scale;
  };
  // The order counts where two windows overlap: 23.99 lies within 0.015 of both 23.976 and 24, and
  // the earlier entry wins with 24000 over 1001.
  static constexpr UsualRate kUsualRates[] = {
      {7.5F, 2, 15}, {15, 1, 15}, {23.976F, 1001, 24000}, {24, 1, 24}, {25, 1, 25}, {29.97F, 1001, 30000},
      {30, 1, 30},   {50, 1, 50}, {59.94F, 1001, 60000},  {60, 1, 60}, {12, 1, 12}, {10, 1, 10},
      {5, 1, 5},     {18, 1, 18},
  };
  const double rate = frame_rate;
  if (rate <= 0) return {};
  for (const UsualRate& usual : kUsualRates) {
    if (std::abs(rate - usual.rate) <= 0.015) return make_timing(usual.num_units_in_tick, usual.time_scale);
  }
  const double whole = std::round(rate);
  // A rate of 48 gives 48 over 1. A rate just above 0 rounds to 0 here, which make_timing turns
  // into no timing at all.
  if (std::abs(whole - rate) < 0.0001) return make_timing(1, whole);
  // Catches rates of the form n * 1000 / 1001. For 119.88 the rounding gives 120 and so 120000,
  // which is within 10 of 1001 * 119.88 = 119999.88, and the result is 120000 over 1001.
  const double ntsc = std::round(1.001 * rate) * 1000;
  if (ntsc > 0 && std::abs(ntsc - 1001 * rate) < 10) return make_timing(1001, ntsc);
  // Other rates keep four decimals: 12.5 becomes a time scale of 125000 with 10000 units in a
  // tick.
  return make_timing(10000, std::round(10000 * frame_rate));
}

ProfileTierLevel init_profile_tier_level(const EncoderSettings& settings) {
  ProfileTierLevel profile;
  profile.general_tier_flag = settings.high_tier;
  profile.general_profile_idc = settings.profile & 31;  // five bits
  auto& compatible = profile.general_profile_compatibility_flag;
  compatible[profile.general_profile_idc] = true;
  // A Main 10 decoder can also decode Main streams, so a Main stream announces both.
  if (compatible[kMainProfile]) compatible[kMain10Profile] = true;
  profile.general_progressive_source_flag = !settings.interlaced;
  profile.general_interlaced_source_flag = settings.interlaced;
  profile.general_level_idc = settings.level;
  return profile;
}

VideoParameterSet init_vps(const EncoderSettings& settings) {
  VideoParameterSet vps;
  vps.profile_tier_level = init_profile_tier_level(settings);
  // Runs of 0, 1 and 2 give 2, 3 and 4 buffers, the same thresholds at which limit_picture_types
  // allows P, B and hierarchical B pictures.
  vps.ordering.max_dec_pic_buffering = settings.longest_b_run + 2;
  if (settings.longest_b_run > 0) vps.ordering.max_num_reorder_pics = settings.hierarchical_b ? 2 : 1;
  vps.timing = derive_timing(settings.frame_rate);
  return vps;
}

// Fits the first B picture of a run. With runs of 2 and anchors at POC 0 and 3, the picture at POC
// 1 refers to -1 and +2. Without B pictures only the previous picture remains.
ShortTermRefPicSet init_sps_st_ref_pic_set(int longest_b_run) {
  ShortTermRefPicSet set;
  set.append(-1, /*used=*/true);
  if (longest_b_run > 0) set.append(longest_b_run, /*used=*/true);
  return set;
}

VuiParameters init_vui(const EncoderSettings& settings, const TimingInfo& timing) {
  VuiParameters vui;
  derive_sample_aspect_ratio(vui, settings.even_width(), settings.even_height(),
                             settings.display_aspect_ratio);
  const VuiSettings& wanted = settings.vui;
  if (wanted.video_signal_enabled) {
    vui.video_signal_type_present_flag = wanted.video_signal_type_present_flag;
    vui.video_format = wanted.video_format;
    vui.video_full_range_flag = wanted.video_full_range_flag;
  } else {
    // A colour description is nested in the video signal type, so asking for the first alone must
    // switch on the second. The format and range then keep their initial values.
    vui.video_signal_type_present_flag = wanted.colour_description_enabled;
  }
  if (vui.video_signal_type_present_flag) {
    vui.colour_description_present_flag = wanted.colour_description_present_flag;
    vui.colour_primaries = wanted.colour_primaries;
    vui.transfer_characteristics = wanted.transfer_characteristics;
    vui.matrix_coeffs = wanted.matrix_coeffs;
  }
  vui.frame_field_info_present_flag = false;  // the source is progressive or interlaced, never both
  vui.timing = timing;
  return vui;
}

SeqParameterSet init_sps(const EncoderSettings& settings, const VideoParameterSet& vps) {
  const CodingTreeSizes& tree = settings.tree;
  SeqParameterSet sps;
  sps.profile_tier_level = vps.profile_tier_level;

  // The standard wants both sides to be multiples of the smallest CU, and the conformance window
  // cuts off the padding. A height of 1080 with CUs of 16 is coded as 1088, and the bottom offset
  // is (1088 - 1080) / 2 = 4, as offsets count chroma rows in 4:2:0.
  sps.pic_width_in_luma_samples = round_up(settings.width, 1 << tree.log2_min_cu_size);
  sps.pic_height_in_luma_samples = round_up(settings.height, 1 << tree.log2_min_cu_size);
  Window& window = sps.conformance_window;
  window.right_offset = (sps.pic_width_in_luma_samples - settings.even_width()) / 2;
  window.bottom_offset = (sps.pic_height_in_luma_samples - settings.even_height()) / 2;
  window.present = window.right_offset > 0 || window.bottom_offset > 0;

  sps.log2_max_pic_order_cnt_lsb = poc_lsb_bits(settings);
  sps.ordering = vps.ordering;
  sps.log2_min_luma_coding_block_size = tree.log2_min_cu_size;
  sps.log2_diff_max_min_luma_coding_block_size = tree.max_depth();
  sps.log2_min_transform_block_size = tree.log2_min_tu_size;
  sps.log2_diff_max_min_transform_block_size = tree.log2_max_tu_size - tree.log2_min_tu_size;
  sps.scaling_list_enabled_flag = settings.scaling_lists;
  sps.amp_enabled_flag = settings.amp;
  sps.sample_adaptive_offset_enabled_flag = settings.sao;
  sps.st_ref_pic_set.push_back(init_sps_st_ref_pic_set(settings.longest_b_run));
  // The VUI hangs on the display aspect ratio alone. Without one, the colour settings are not
  // written and the timing stands only in the VPS.
  sps.vui_parameters_present_flag = settings.display_aspect_ratio > 0;
  if (sps.vui_parameters_present_flag) sps.vui = init_vui(settings, vps.timing);
  return sps;
}

// Each slice becomes one tile row. The caller passes 1 under the wavefront, so tiles and wavefront
// are not combined here.
PicParameterSet init_pps(const EncoderSettings& settings, int slice_count) {
  PicParameterSet pps;
  pps.entropy_coding_sync_enabled_flag = settings.wavefront;
  pps.tiles_enabled_flag = slice_count > 1;
  pps.num_tile_columns = 1;
  pps.num_tile_rows = slice_count;
  pps.loop_filter_across_tiles_enabled_flag = true;
  pps.pps_loop_filter_across_slices_enabled_flag = true;
  // The PPS carries the disabling flag only behind this control flag, so both follow the same
  // setting.
  pps.deblocking_filter_control_present_flag = !settings.deblocking;
  pps.pps_deblocking_filter_disabled_flag = !settings.deblocking;
  return pps;
}

// The coded size, the CTU grid and the slice table, from the sets and the settings that agree with them.
void lay_out_picture(SequenceContext& seq) {
  const PicParameterSet& pps = seq.sets.pps;
  seq.width = seq.sets.sps.pic_width_in_luma_samples;
  seq.height = seq.sets.sps.pic_height_in_luma_samples;
  seq.ctu_columns = ceil_div(seq.width, seq.ctu_size());
  seq.ctu_rows = ceil_div(seq.height, seq.ctu_size());

  SliceTable slices;
  if (pps.tiles_enabled_flag) {
    slices.count = pps.num_tile_rows;
  } else if (!seq.settings.wavefront) {
    // Without tiles or wavefront the picture is still cut into slices, but not into more than it
    // has CTU rows.
    slices.count = std::min(choose_tile_rows(seq.settings), seq.ctu_rows);
  }
  for (int slice = 1; slice < slices.count; ++slice) {
    // Uniform rows follow the rounding of the standard, so slices and tiles start together: 17 CTU
    // rows in 4 slices start at 0, 4, 8 and 12, and the last slice gets 5 rows. Otherwise the
    // starts add up the explicit heights.
    slices.first_row[slice] = pps.uniform_spacing_flag
                                  ? seq.ctu_rows * slice / slices.count
                                  : slices.first_row[slice - 1] + pps.row_heights[slice - 1];
  }
  // The entry past the last slice closes the table, so the rows of a slice run from its own entry
  // to the next one.
  slices.first_row[slices.count] = seq.ctu_rows;
  seq.slices = slices;
}

// Beside the picture being decoded, a P picture needs a buffer for one anchor, a B picture for two, and a
// hierarchical run one more for its middle picture.
void limit_picture_types(SequenceContext& seq, const OrderingInfo& ordering) {
  const int buffers = ordering.max_dec_pic_buffering;
  const int reorder = ordering.max_num_reorder_pics;
  if (buffers < 2) seq.intra_only = true;

  std::int64_t run = buffers >= 3 && reorder >= 1 ? seq.settings.longest_b_run : 0;
  // Keeps the POC step of run + 2 below half the LSB range. With 4 bits the run is at most 8 - 1 -
  // 2 = 5, a step of 7.
  run = std::min<std::int64_t>(run,
                               (1 << (seq.sets.sps.log2_max_pic_order_cnt_lsb - 1)) - 1 - kPocStepBeyondRun);
  if (const std::int64_t increase_plus1 = ordering.max_latency_increase_plus1; increase_plus1 != 0) {
    // The anchor is decoded before the run that is shown ahead of it, so the run is its latency in
    // pictures. With a reorder of 1 and a coded value of 2 the limit is 2. A coded 0 means no
    // limit.
    run = std::min(run, reorder + increase_plus1 - 1);  // SpsMaxLatencyPictures
  }
  seq.settings.longest_b_run = static_cast<int>(run);
  if (buffers < 4 || reorder < 2) seq.settings.hierarchical_b = false;
}

}  // namespace

void init_parameter_sets(SequenceContext& seq) {
  EncoderSettings& settings = seq.settings;
  // The level must be settled first, as both the profile information and the number of tile rows
  // depend on it.
  if (settings.level == kAutomaticLevel) {
    settings.level = select_level(settings.profile, settings.high_tier,
                                  {settings.aligned_width(), settings.aligned_height(), settings.frame_rate,
                                   settings.bit_rate, settings.max_bit_rate});
  }
  seq.sets.vps = init_vps(settings);
  seq.sets.sps = init_sps(settings, seq.sets.vps);
  seq.sets.pps = init_pps(settings, settings.wavefront ? 1 : choose_tile_rows(settings));
  lay_out_picture(seq);
}

bool derive_geometry_from_parameter_sets(SequenceContext& seq) {
  EncoderSettings& settings = seq.settings;
  const auto& [vps, sps, pps] = seq.sets;
  // All checks precede the first assignment, so a refusal leaves the context untouched. A picture
  // smaller than the host's passes.
  if (!seq.sets.sps_refers_to_vps() || !seq.sets.pps_refers_to_sps() ||
      sps.pic_width_in_luma_samples > settings.aligned_width() ||
      sps.pic_height_in_luma_samples > settings.aligned_height()) {
    return false;
  }
  settings.profile = vps.profile_tier_level.general_profile_idc;
  settings.high_tier = vps.profile_tier_level.general_tier_flag;
  settings.level = vps.profile_tier_level.general_level_idc;
  settings.tree = {.log2_ctu_size = sps.log2_ctb_size(),
                   .log2_min_cu_size = sps.log2_min_luma_coding_block_size,
                   .log2_min_tu_size = sps.log2_min_transform_block_size,
                   .log2_max_tu_size = sps.log2_max_transform_block_size()};
  settings.wavefront = pps.entropy_coding_sync_enabled_flag;
  // Without the wavefront the slices switch SAO off, whatever the SPS allows.
  settings.sao = sps.sample_adaptive_offset_enabled_flag && settings.wavefront;
  settings.amp = sps.amp_enabled_flag;
  settings.scaling_lists = sps.scaling_list_enabled_flag;
  settings.deblocking = !pps.pps_deblocking_filter_disabled_flag;
  // limit_picture_types can only take freedom away, so this flag is cleared first. The B run is
  // not reset: it starts from the value already in the settings, and the two calls narrow it in
  // turn.
  seq.intra_only = false;
  limit_picture_types(seq, sps.ordering);
  // An SPS may have been adopted although it promises more than its VPS, by which some decoders go.
  limit_picture_types(seq, vps.ordering);
  lay_out_picture(seq);
  return true;
}

}  // namespace qxhevc
