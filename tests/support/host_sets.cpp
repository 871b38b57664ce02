/*
 * Draws a random VPS, SPS and PPS, each from the one before it so that ids, buffer limits and
 * block sizes fit together, and writes them as NAL units. A second group of draws makes one extra
 * unit with an id other than the chosen set's, in a wider choice of formats and now and then
 * outside the lawful ranges, to stand before or after the chosen unit in its string. All draws
 * take from one generator, so adding or moving one changes what follows for the same seed. The
 * last function checks a coded stream against the ordering limits of its SPS.
 */
#include "support/host_sets.h"

#include <algorithm>
#include <array>
#include <functional>
#include <map>

#include "bitstream/parameter_set_writer.h"
#include "support/random_stream.h"

namespace qxhevc::test {
namespace {

// Flags are drawn in the order of the list, so changing that order changes the sets a seed gives.
void draw_flags(Random& random, int one_in_how_many, std::initializer_list<bool*> flags) {
  for (bool* flag : flags) *flag = one_in(random, one_in_how_many);
}

// The ends of a range are where faults live.
int with_extremes(Random& random, int low, int high) {
  return one_in(random, 4) ? one_of(random, {low, high}) : random_int(random, low, high);
}

OrderingInfo random_ordering(Random& random) {
  OrderingInfo ordering;
  ordering.sub_layer_ordering_info_present_flag = one_in(random, 2);
  // Values listed more than once are drawn more often.
  ordering.max_dec_pic_buffering = one_of(random, {1, 2, 3, 3, 4, 4, 4, 5, 6, 6, kMaxDpbSize});
  // Reordering must stay below the buffer size: a draw of 15 with a buffer of 4 becomes 3, and a
  // buffer of 1 allows none.
  ordering.max_num_reorder_pics =
      std::min(one_of(random, {0, 1, 2, 2, 2, 3, 15}), ordering.max_dec_pic_buffering - 1);
  if (one_in(random, 4)) ordering.max_latency_increase_plus1 = random_int(random, 1, 5);
  return ordering;
}

// Cuts at most half of `width` and `height`.
Window random_window(Random& random, int width, int height) {
  if (!one_in(random, 3)) return {};
  // With 4:2:0 an offset counts two luma samples. At a width of 200 each side gets at most 25, so
  // both together cut at most 100.
  return {true, random_int(random, 0, width / 8), random_int(random, 0, width / 8),
          random_int(random, 0, height / 8), random_int(random, 0, height / 8)};
}

// All sizes are log2, and each draw bounds the next: the smallest transform block stays below the
// smallest coding block, and the largest lies between that coding block and the smaller of the CTB
// and 32. For a CTB of 6 and a coding block of 3, the transform blocks run from 2 up to 4 or 5.
void draw_block_sizes(Random& random, SeqParameterSet& sps) {
  const int ctb = random_int(random, 4, 6);
  const int min_cb = one_in(random, 2) ? 3 : random_int(random, 3, std::min(ctb, 5));
  const int min_tb = random_int(random, 2, min_cb - 1);
  const int max_tb = random_int(random, std::max(ctb - 2, min_cb), std::min(ctb, 5));
  sps.log2_min_luma_coding_block_size = min_cb;
  sps.log2_diff_max_min_luma_coding_block_size = ctb - min_cb;
  sps.log2_min_transform_block_size = min_tb;
  sps.log2_diff_max_min_transform_block_size = max_tb - min_tb;
  // The transform tree can split no deeper than from the CTB down to the smallest transform block.
  sps.max_transform_hierarchy_depth_inter = random_int(random, 0, ctb - min_tb);
  sps.max_transform_hierarchy_depth_intra = random_int(random, 0, ctb - min_tb);
}

// Close to the sets that our pictures need, so that slices find them, nearly find them, or predict from them.
ShortTermRefPicSet random_ref_pic_set(Random& random, const SeqParameterSet& sps) {
  // The current picture takes one buffer, so a set may keep one picture fewer than there are
  // buffers; with a single buffer the set is empty.
  const auto room = std::min(sps.ordering.max_dec_pic_buffering - 1, one_of(random, {1, 2, 2, 3, 4, 15}));
  ShortTermRefPicSet set;
  // The map sorts the deltas and merges repeats, so a set may end up with fewer entries than there
  // is room for.
  std::map<int, bool> used;  // by delta POC
  if (sps.st_ref_pic_set.empty() || !one_in(random, 3)) {
    for (int i = 0; i < room; ++i) {
      // Alternates between earlier and later pictures: the first delta lies in -3 to -1, the
      // second in 1 to 4. A repeated delta overwrites the flag drawn before.
      used[(i % 2 == 0 ? -1 : 1) * random_int(random, 1, 3 + i)] = !one_in(random, 4);
    }
  } else {
    // Prediction is from the set just before this one, which is why the caller must add each set
    // before it draws the next.
    const ShortTermRefPicSet& reference = sps.st_ref_pic_set.back();
    set.inter_ref_pic_set_prediction_flag = true;
    set.delta_rps = one_of(random, {-3, -2, -1, 1, 2, 3});
    set.reference_num_delta_pocs = reference.num_delta_pocs();
    // Runs one entry past the reference's deltas, since a predicted set also codes an entry for
    // the reference itself.
    for (int entry = 0; entry <= reference.num_delta_pocs(); ++entry) {
      const int delta_poc = reference.prediction_point(entry) + set.delta_rps;
      // A delta of 0 would be the current picture: a point of -2 moved by 2 is dropped. Dropped
      // entries keep their default code and stay out of the map, so codes and deltas agree.
      if (delta_poc == 0 || std::ssize(used) == room || one_in(random, 4)) continue;
      used[delta_poc] = !one_in(random, 4);
      set.entry_codes[entry] = used[delta_poc] ? RpsEntryCode::Used : RpsEntryCode::Kept;
    }
  }
  // Splits the map at 0, which is never a key, and appends each side from the nearest picture
  // outwards: -3, -1 and 2 go in as -1, -3, 2.
  const auto later = used.upper_bound(0);
  const auto append = [&](const auto& entry) { set.append(entry.first, entry.second); };
  std::for_each(std::reverse_iterator(later), used.rend(), append);
  std::for_each(later, used.end(), append);
  return set;
}

HrdParameters random_hrd(Random& random) {
  HrdParameters hrd;
  draw_flags(random, 2,
             {&hrd.nal_hrd_parameters_present_flag, &hrd.vcl_hrd_parameters_present_flag,
              &hrd.sub_pic_hrd_params_present_flag, &hrd.fixed_pic_rate_general_flag,
              &hrd.fixed_pic_rate_within_cvs_flag});
  hrd.cpb_cnt_minus1 = random_int(random, 0, 1);
  // Both entries are filled whatever count was drawn, and NAL and VCL share their values.
  hrd.nal_cpbs[0] = hrd.vcl_cpbs[0] = {90'000, 300'000, 30'000, 90'000};
  hrd.nal_cpbs[1] = hrd.vcl_cpbs[1] = {150'000, 200'000, 20'000, 150'000};
  return hrd;
}

void draw_vui(Random& random, SeqParameterSet& sps, const TimingInfo& timing) {
  VuiParameters& vui = sps.vui;
  // If set, it would promise a picture timing SEI message with every picture.
  vui.frame_field_info_present_flag = false;
  draw_flags(random, 2,
             {&vui.aspect_ratio_info_present_flag, &vui.overscan_info_present_flag,
              &vui.video_signal_type_present_flag, &vui.video_full_range_flag,
              &vui.colour_description_present_flag, &vui.chroma_loc_info_present_flag,
              &vui.vui_hrd_parameters_present_flag, &vui.bitstream_restriction_flag});
  vui.aspect_ratio_idc = one_of(random, {1, kExtendedSar});
  vui.default_display_window = random_window(random, sps.displayed_width(), sps.displayed_height());
  // The same timing as in the VPS, so that the two cannot contradict each other.
  vui.timing = timing;
  vui.hrd_parameters = random_hrd(random);
  vui.log2_max_mv_length_horizontal = random_int(random, 0, 15);
  vui.log2_max_mv_length_vertical = random_int(random, 0, 15);
}

VideoParameterSet random_vps(Random& random) {
  VideoParameterSet vps;
  vps.vps_video_parameter_set_id = with_extremes(random, 0, 15);
  ProfileTierLevel& profile = vps.profile_tier_level;
  profile.general_profile_idc = kMainProfile;
  profile.general_profile_compatibility_flag[kMainProfile] = true;
  profile.general_progressive_source_flag = true;
  // The code is 30 times the level, so these are levels 4, 5.1 and 6.2.
  profile.general_level_idc = one_of(random, {120, 153, 186});
  vps.ordering = random_ordering(random);
  if (one_in(random, 2)) vps.timing = {true, 1001, 30000, one_in(random, 2)};
  vps.vps_num_hrd_parameters = random_int(random, 0, 1);
  vps.hrd_parameters = random_hrd(random);
  return vps;
}

SeqParameterSet random_sps(Random& random, const VideoParameterSet& vps, int width, int height) {
  SeqParameterSet sps;
  sps.sps_video_parameter_set_id = vps.vps_video_parameter_set_id;
  sps.sps_seq_parameter_set_id = with_extremes(random, 0, 15);
  sps.profile_tier_level = vps.profile_tier_level;
  // Must be set before the reference picture sets are drawn, as they take their room from it.
  sps.ordering = vps.ordering;
  // One draw in three takes the shortest field, whose values repeat after only 16 pictures.
  sps.log2_max_pic_order_cnt_lsb = one_in(random, 3) ? 4 : random_int(random, 5, kMaxPocLsbBits);

  // Comes before the picture size, which must be a multiple of the smallest coding block: 200
  // samples with blocks of 16 become 208.
  draw_block_sizes(random, sps);
  sps.pic_width_in_luma_samples = round_up(width, 1 << sps.log2_min_luma_coding_block_size);
  sps.pic_height_in_luma_samples = round_up(height, 1 << sps.log2_min_luma_coding_block_size);
  sps.conformance_window = random_window(random, width, height);

  draw_flags(
      random, 2,
      {&sps.amp_enabled_flag, &sps.sample_adaptive_offset_enabled_flag, &sps.sps_temporal_mvp_enabled_flag,
       &sps.strong_intra_smoothing_enabled_flag, &sps.vui_parameters_present_flag});
  draw_flags(random, 4,
             {&sps.scaling_list_enabled_flag, &sps.long_term_ref_pics_present_flag, &sps.sps_extension_flag});
  // Each set is added at once, so that the next can predict from it; the first finds none and is
  // coded in full.
  for (int count = one_of(random, {0, 1, 2, 3, 5, 8, 17, 64}); count > 0; --count) {
    sps.st_ref_pic_set.push_back(random_ref_pic_set(random, sps));
  }
  if (sps.vui_parameters_present_flag) draw_vui(random, sps, vps.timing);
  return sps;
}

// Where the picture has room: a tile is at least 256x64 luma samples.
void draw_tiles(Random& random, PicParameterSet& pps, const SeqParameterSet& sps) {
  const int ctb_size = 1 << sps.log2_ctb_size();
  const int ctb_rows = ceil_div(sps.pic_height_in_luma_samples, ctb_size);
  // The CTB rows in 64 luma samples: 4 with CTBs of 16, 1 with CTBs of 64.
  const int lowest = 64 / ctb_size;
  // Returning here leaves the PPS without tiles. With CTBs of 16 the picture needs at least 8 CTB
  // rows, enough for two tiles.
  if (round_up(sps.pic_width_in_luma_samples, ctb_size) < 256 || ctb_rows < 2 * lowest) return;

  pps.tiles_enabled_flag = true;
  pps.num_tile_columns = 1;
  pps.num_tile_rows = random_int(random, 2, std::min(ctb_rows / lowest, kMaxSlices));
  pps.loop_filter_across_tiles_enabled_flag = true;
  pps.uniform_spacing_flag = one_in(random, 2);
  // Each tile starts at the lowest height and the spare rows are dealt out one by one, so the
  // heights add up to the picture: 9 rows in two tiles of at least 4 give 5 and 4. They are filled
  // in even when spacing is uniform.
  pps.row_heights.assign(pps.num_tile_rows, lowest);
  for (int spare = ctb_rows - pps.num_tile_rows * lowest; spare > 0; --spare) {
    ++pps.row_heights[random_int(random, 0, pps.num_tile_rows - 1)];
  }
}

PicParameterSet random_pps(Random& random, const SeqParameterSet& sps) {
  PicParameterSet pps;
  pps.pps_pic_parameter_set_id = with_extremes(random, 0, 63);
  pps.pps_seq_parameter_set_id = sps.sps_seq_parameter_set_id;
  draw_flags(random, 2,
             {&pps.dependent_slice_segments_enabled_flag, &pps.output_flag_present_flag,
              &pps.cabac_init_present_flag, &pps.pps_slice_chroma_qp_offsets_present_flag,
              &pps.pps_loop_filter_across_slices_enabled_flag, &pps.deblocking_filter_control_present_flag,
              &pps.deblocking_filter_override_enabled_flag, &pps.lists_modification_present_flag,
              &pps.slice_segment_header_extension_present_flag});
  draw_flags(random, 6,
             {&pps.sign_data_hiding_enabled_flag, &pps.transform_skip_enabled_flag, &pps.weighted_pred_flag,
              &pps.weighted_bipred_flag, &pps.pps_deblocking_filter_disabled_flag, &pps.pps_extension_flag});
  pps.num_extra_slice_header_bits = one_of(random, {0, 1, 2, 7});
  for (int* count : {&pps.num_ref_idx_l0_default_active, &pps.num_ref_idx_l1_default_active}) {
    *count = std::min(one_of(random, {1, 1, 2, 15}), sps.ordering.max_dec_pic_buffering);
  }

  pps.init_qp = with_extremes(random, 0, kMaxQp);
  pps.cu_qp_delta_enabled_flag = !one_in(random, 4);
  // Bounded by the SPS's block sizes, so a quantization group is no smaller than the smallest
  // coding block.
  pps.diff_cu_qp_delta_depth = random_int(random, 0, sps.log2_diff_max_min_luma_coding_block_size);
  pps.pps_cb_qp_offset = with_extremes(random, -12, 12);
  // Mostly equal to the Cb offset; one draw in six is made on its own.
  pps.pps_cr_qp_offset = one_in(random, 6) ? with_extremes(random, -12, 12) : pps.pps_cb_qp_offset;
  pps.pps_beta_offset_div2 = with_extremes(random, -6, 6);
  pps.pps_tc_offset_div2 = with_extremes(random, -6, 6);
  pps.log2_parallel_merge_level = random_int(random, 2, sps.log2_ctb_size());

  pps.entropy_coding_sync_enabled_flag = one_in(random, 3);
  // The wavefront and tiles exclude each other here, but draw_any_tiles() may still add tiles to
  // an extra PPS that has the wavefront.
  if (!pps.entropy_coding_sync_enabled_flag && !one_in(random, 3)) draw_tiles(random, pps, sps);
  return pps;
}

// Of the extra units. Most draws are lawful, so that most strings are adopted and their streams judged.

constexpr int kKnownLevels[] = {30, 60, 63, 90, 93, 120, 123, 150, 153, 156, 180, 183, 186};
// Ids run from 0 up to one below these counts.
constexpr int kVpsIds = 16;
constexpr int kSpsIds = 16;
constexpr int kPpsIds = 64;

// Draws among the other ids without retrying, by skipping over `id`: for id 5 of 16 the draw is 0
// to 14, where 4 stays 4, 5 becomes 6 and 14 becomes 15. `id` itself must be below the count.
int other_id(Random& random, int id, int id_count) {
  const int other = random_int(random, 0, id_count - 2);
  return other < id ? other : other + 1;
}

void draw_profile(Random& random, ProfileTierLevel& profile, ReservedProfileBits& reserved) {
  if (one_in(random, 3)) {
    // Three draws in four take a level from the table, the rest a value that may be no level at
    // all. Outside this branch the level already in the profile stays.
    profile.general_level_idc = !one_in(random, 4)
                                    ? kKnownLevels[random_int(random, 0, std::ssize(kKnownLevels) - 1)]
                                    : one_of(random, {0, 121, 255, random_int(random, 0, 255)});
  }
  // Sets a single one of the 44 reserved bits; otherwise `reserved` is left as it came.
  if (one_in(random, 16)) reserved = std::uint64_t{1} << random_int(random, 0, 43);
}

// ScalingList entries are above 0, but now and then one.
ScalingListData random_scaling_lists(Random& random) {
  ScalingListData data;
  // Points into the lists of `data`. That holds because each list gets its final size before its
  // addresses are taken, and none grows afterwards.
  std::vector<int*> values;
  for (int size = 0; size < std::ssize(data); ++size) {
    // Of the 32x32 matrices only 0 and 3 are drawn; those between keep their defaults.
    const int step = size == 3 ? 3 : 1;
    for (int matrix = 0; matrix < std::ssize(data[size]); matrix += step) {
      ScalingList& list = data[size][matrix];
      if (one_in(random, 3)) {
        // Counted in steps and bounded by the matrix's own place, so a reference cannot reach
        // before matrix 0: 32x32 matrix 3 gets 0 or 1.
        list.reference_delta = random_int(random, 0, matrix / step);
        continue;
      }
      list.dc = random_int(random, 1, 255);
      // Larger blocks are scaled up from 8x8 values, so 64 are enough for them.
      list.values.resize(size == 0 ? 16 : 64);
      const int base = random_int(random, 1, 255);
      for (int& value : list.values) {
        // Most values stay within 8 of the list's base and one in four is free, all between 1 and
        // 255.
        value = one_in(random, 4) ? random_int(random, 1, 255)
                                  : std::clamp(base + random_int(random, -8, 8), 1, 255);
        values.push_back(&value);
      }
    }
  }
  // Puts a single unlawful 0 into one of the lists. There may be no value to change, when every
  // list was drawn as a reference.
  if (!values.empty() && one_in(random, 8)) *values[random_int(random, 0, std::ssize(values) - 1)] = 0;
  return data;
}

RawVps random_extra_vps(Random& random, const ParameterSets& chosen) {
  RawVps raw{random_vps(random)};
  raw.vps.vps_video_parameter_set_id = other_id(random, chosen.vps.vps_video_parameter_set_id, kVpsIds);
  draw_profile(random, raw.vps.profile_tier_level, raw.profile_reserved_bits);
  return raw;
}

// Without chroma, the chroma depth only bounds PCM's.
void draw_sample_format(Random& random, RawSps& raw) {
  SeqParameterSet& sps = raw.sps;
  sps.chroma_format_idc = one_in(random, 2) ? 1 : random_int(random, 0, 3);
  // Separate colour planes exist only in 4:4:4, which is format 3.
  raw.separate_colour_plane_flag = sps.chroma_format_idc == 3 && one_in(random, 2);
  if (one_in(random, 2)) {
    // Both depths move together, and stay as they were in half of the draws; the line after may
    // then part them.
    sps.bit_depth_luma = sps.bit_depth_chroma =
        one_in(random, 6) ? random_int(random, 8, 16) : one_of(random, {9, 10, 12});
  }
  if (one_in(random, sps.chroma_format_idc == 0 ? 2 : 10)) sps.bit_depth_chroma = random_int(random, 8, 16);
}

// Within the ranges of clause 7.4.3.2.1, but now and then with more bits than the samples have.
PcmParameters random_pcm(Random& random, const SeqParameterSet& sps) {
  PcmParameters pcm;
  const int largest = std::min(sps.log2_ctb_size(), 5);
  // Runs from the smallest coding block to the CTB, at most 32x32, and the largest PCM size is
  // then drawn from the smallest one up.
  pcm.log2_min_size = random_int(random, std::min(sps.log2_min_luma_coding_block_size, 5), largest);
  pcm.log2_max_size = random_int(random, pcm.log2_min_size, largest);
  pcm.luma_bits = random_int(random, 1, sps.bit_depth_luma);
  pcm.chroma_bits = random_int(random, 1, sps.bit_depth_chroma);
  // Redrawn from the present value up to 16, so it can only grow, possibly past the depth of the
  // samples.
  if (one_in(random, 6)) pcm.luma_bits = random_int(random, pcm.luma_bits, 16);
  if (one_in(random, 6)) pcm.chroma_bits = random_int(random, pcm.chroma_bits, 16);
  // Without chroma, its depths are coded all the same, and PCM's may lie between the luma and chroma depths.
  if (sps.chroma_format_idc == 0 && sps.bit_depth_chroma > sps.bit_depth_luma && one_in(random, 2)) {
    // With luma at 8 bits and chroma at 12, this gives 9 to 12.
    pcm.chroma_bits = random_int(random, sps.bit_depth_luma + 1, sps.bit_depth_chroma);
  }
  pcm.loop_filter_disabled_flag = one_in(random, 2);
  return pcm;
}

RawSps random_extra_sps(Random& random, const ParameterSets& chosen) {
  const SeqParameterSet& own = chosen.sps;
  // Five draws in six ask for the chosen SPS's picture size, which random_sps() may still round up
  // to its own smallest coding block.
  const bool same_size = !one_in(random, 6);
  RawSps raw{random_sps(random, chosen.vps,
                        same_size ? own.pic_width_in_luma_samples : random_int(random, 8, 1920),
                        same_size ? own.pic_height_in_luma_samples : random_int(random, 8, 1088))};
  SeqParameterSet& sps = raw.sps;
  sps.sps_seq_parameter_set_id = other_id(random, own.sps_seq_parameter_set_id, kSpsIds);
  if (one_in(random, 16))
    sps.sps_video_parameter_set_id = other_id(random, chosen.vps.vps_video_parameter_set_id, kVpsIds);
  draw_profile(random, sps.profile_tier_level, raw.profile_reserved_bits);
  draw_sample_format(random, raw);
  if (one_in(random, 12)) {  // 8x8 CTBs
    // Overwrites sizes after the picture was rounded to the drawn coding block. That block was at
    // least 8x8, so the picture is still a multiple of 8.
    sps.log2_min_luma_coding_block_size = 3;
    sps.log2_diff_max_min_luma_coding_block_size = 0;
    sps.log2_min_transform_block_size = 2;
    sps.log2_diff_max_min_transform_block_size = 1;
    sps.max_transform_hierarchy_depth_inter = random_int(random, 0, 1);
    sps.max_transform_hierarchy_depth_intra = random_int(random, 0, 1);
  }
  sps.sps_scaling_list_data_present_flag = sps.scaling_list_enabled_flag && one_in(random, 2);
  if (sps.sps_scaling_list_data_present_flag) raw.scaling_lists = random_scaling_lists(random);
  sps.pcm_enabled_flag = one_in(random, sps.chroma_format_idc == 0 ? 2 : 5);
  // Drawn after the block sizes and bit depths have their final values, since the PCM ranges come
  // from them.
  if (sps.pcm_enabled_flag) raw.pcm = random_pcm(random, sps);
  const int long_term_pictures = random_int(random, 0, one_in(random, 4) ? 32 : 3);
  for (int count = sps.long_term_ref_pics_present_flag ? long_term_pictures : 0; count > 0; --count) {
    // The first value must fit the POC LSB field: 0 to 15 when it has 4 bits.
    raw.long_term_pictures.push_back(
        {random_int(random, 0, (1 << sps.log2_max_pic_order_cnt_lsb) - 1), one_in(random, 2)});
  }
  if (one_in(random, 4)) sps.vui.aspect_ratio_idc = random_int(random, 0, 255);
  return raw;
}

// In CTBs: `count` sizes of at least 1 that add up to `total`, or all 1 where they cannot.
std::vector<int> random_split(Random& random, int total, int count) {
  // Each size starts at 1, and what is left is dealt out one by one. A total of 5 in 3 parts has 2
  // to deal; a total of 3 in 4 parts has none, so the sizes add up to 4.
  std::vector<int> sizes(count, 1);
  for (int spare = total - count; spare > 0; --spare) ++sizes[random_int(random, 0, count - 1)];
  return sizes;
}

// Any grid that the picture holds, and now and then one that it does not.
void draw_any_tiles(Random& random, RawPps& raw, const SeqParameterSet& sps) {
  PicParameterSet& pps = raw.pps;
  const int ctb_size = 1 << sps.log2_ctb_size();
  const int ctb_columns = ceil_div(sps.pic_width_in_luma_samples, ctb_size);
  const int ctb_rows = ceil_div(sps.pic_height_in_luma_samples, ctb_size);
  // A single CTB cannot be divided, and the PPS keeps what random_pps() gave it.
  if (ctb_columns * ctb_rows < 2) return;
  const auto count = [&](int most) {
    // Two counts in three are held to 10, so that large pictures do not mostly get huge grids.
    return random_int(random, 1, one_in(random, 3) ? most : std::min(most, 10));
  };
  // Enabled tiles need at least two in the picture. The loop can end because two CTBs or more
  // allow such a grid.
  do {
    pps.num_tile_columns = count(ctb_columns);
    pps.num_tile_rows = count(ctb_rows);
  } while (pps.num_tile_columns * pps.num_tile_rows < 2);
  // The added column or row goes beyond the picture only if its count was already the largest. It
  // must come before the splits, whose lengths follow the counts.
  if (one_in(random, 20)) ++(one_in(random, 2) ? pps.num_tile_columns : pps.num_tile_rows);

  pps.tiles_enabled_flag = true;
  pps.uniform_spacing_flag = one_in(random, 2);
  raw.column_widths = random_split(random, ctb_columns, pps.num_tile_columns);
  pps.row_heights = random_split(random, ctb_rows, pps.num_tile_rows);
  pps.loop_filter_across_tiles_enabled_flag = one_in(random, 2);
}

RawPps random_extra_pps(Random& random, const ParameterSets& chosen) {
  RawPps raw{random_pps(random, chosen.sps)};
  PicParameterSet& pps = raw.pps;
  pps.pps_pic_parameter_set_id = other_id(random, chosen.pps.pps_pic_parameter_set_id, kPpsIds);
  // Now and then the PPS refers to an SPS id other than the chosen one, though its other values
  // were drawn for the chosen SPS.
  if (one_in(random, 16))
    pps.pps_seq_parameter_set_id = other_id(random, chosen.sps.sps_seq_parameter_set_id, kSpsIds);
  draw_flags(random, 6, {&pps.constrained_intra_pred_flag, &pps.transquant_bypass_enabled_flag});
  if (one_in(random, 4)) pps.num_extra_slice_header_bits = random_int(random, 0, 7);
  // Replaces any tiles that random_pps() drew, and the grid need not keep to its least tile size.
  if (one_in(random, 2)) draw_any_tiles(random, raw, chosen.sps);
  pps.pps_scaling_list_data_present_flag = one_in(random, 5);
  if (pps.pps_scaling_list_data_present_flag) raw.scaling_lists = random_scaling_lists(random);
  return raw;
}

}  // namespace

HostSetBytes written(const ParameterSets& sets) {
  HostSetBytes bytes;
  write_vps_nal(bytes.vps, sets.vps);
  write_sps_nal(bytes.sps, sets.sps);
  write_pps_nal(bytes.pps, sets.pps);
  return bytes;
}

ParameterSets random_host_sets(Random& random, int width, int height) {
  ParameterSets sets;
  sets.vps = random_vps(random);
  // The order matters: the SPS copies its VPS's id, profile and ordering, and the PPS takes its
  // ranges from the SPS.
  sets.sps = random_sps(random, sets.vps, width, height);
  sets.pps = random_pps(random, sets.sps);
  return sets;
}

ExtraUnit random_extra_unit(Random& random, const ParameterSets& chosen) {
  ExtraUnit extra;
  // Of five equally likely values one gives a VPS, two an SPS and two a PPS.
  switch (random_int(random, 0, 4)) {
    case 0:
      extra.set = random_extra_vps(random, chosen);
      break;
    case 1:
    case 2:
      extra.set = random_extra_sps(random, chosen);
      break;
    default:
      extra.set = random_extra_pps(random, chosen);
  }
  extra.before = one_in(random, 2);
  return extra;
}

HostSetBytes with_extra_unit(HostSetBytes sets, const ExtraUnit& extra) {
  const OutputBuffer unit = std::visit([](const auto& raw) { return unit_of(raw); }, extra.set);
  // The index of the variant's alternative picks the string, so the alternatives must stay in the
  // order VPS, SPS, PPS.
  std::vector<std::uint8_t>& string = *std::array{&sets.vps, &sets.sps, &sets.pps}[extra.set.index()];
  string.insert(extra.before ? string.begin() : string.end(), unit.begin(), unit.end());
  return sets;
}

std::ostream& operator<<(std::ostream& out, const ExtraUnit& extra) {
  std::visit([&](const auto& raw) { out << raw; }, extra.set);
  return out << (extra.before ? ", before" : ", after") << " the chosen one";
}

// Walks the pictures in coding order and fails at the first that breaks a limit. For display
// numbers coded as 0, 4, 2, 1, 3, picture 1 overtakes 4 and 2, and picture 4 waits for 2, 1 and 3.
testing::AssertionResult keeps_to_ordering_limits(const Stream& stream, const SeqParameterSet& sps) {
  const OrderingInfo& limits = sps.ordering;
  const auto& pictures = stream.pictures;
  for (auto picture = pictures.begin(); picture != pictures.end(); ++picture) {
    const auto shown_later = [&](const auto& other) {
      return other.display_number > picture->display_number;
    };
    const std::int64_t reordered = std::count_if(pictures.begin(), picture, shown_later);
    const std::int64_t latency = std::count_if(picture + 1, pictures.end(), std::not_fn(shown_later));
    const int kept = picture->slice.ref_pic_set.set.num_delta_pocs();
    // The field holds the increase plus one, so a 0 there gives -1 here, which means no latency
    // limit.
    const std::int64_t increase = std::int64_t{limits.max_latency_increase_plus1} - 1;

    // The pictures kept must leave a buffer for the current one, so a count equal to the buffer
    // size already fails.
    if (reordered > limits.max_num_reorder_pics || kept >= limits.max_dec_pic_buffering ||
        (increase >= 0 && latency > limits.max_num_reorder_pics + increase)) {
      return testing::AssertionFailure()
             << "picture " << picture->display_number << " overtakes " << reordered << " pictures, waits for "
             << latency << " and keeps " << kept << "\n  from " << stream.origin;
    }
  }
  return testing::AssertionSuccess();
}

}  // namespace qxhevc::test
