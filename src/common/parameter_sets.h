// The parameter sets as plain values, their fields in the order of the syntax (clause 7.3.2).
//
// A field named without its element's "_minus1" or like suffix holds the value that the element codes. A
// stream has one layer and one sub-layer, so what the standard gives per sub-layer is a scalar here.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace qxhevc {

inline constexpr int kMaxDpbSize = 16;
inline constexpr int kMaxPocLsbBits = 16;
inline constexpr int kMaxDeltaPoc = (1 << 15) - 1;  // either way (clause 8.3.1)
inline constexpr int kExtendedSar = 255;  // the aspect_ratio_idc that sar_width and sar_height follow

// Clause 7.3.3.
struct ProfileTierLevel {
  int general_profile_space = 0;
  bool general_tier_flag = false;
  int general_profile_idc = 0;
  std::array<bool, 32> general_profile_compatibility_flag{};
  bool general_progressive_source_flag = false;
  bool general_interlaced_source_flag = false;
  bool general_non_packed_constraint_flag = false;
  bool general_frame_only_constraint_flag = false;
  int general_level_idc = 0;
};

// One coded picture buffer of clause E.2.3.
struct SubLayerHrdParameters {
  std::uint32_t bit_rate_value_minus1 = 0;
  std::uint32_t cpb_size_value_minus1 = 0;
  std::uint32_t cpb_size_du_value_minus1 = 0;
  std::uint32_t bit_rate_du_value_minus1 = 0;
  bool cbr_flag = false;
};

// Clause E.2.2.
struct HrdParameters {
  static constexpr int kMaxCpbCount = 32;

  bool nal_hrd_parameters_present_flag = false;
  bool vcl_hrd_parameters_present_flag = false;
  bool sub_pic_hrd_params_present_flag = false;
  int tick_divisor_minus2 = 0;
  int du_cpb_removal_delay_increment_length_minus1 = 0;
  bool sub_pic_cpb_params_in_pic_timing_sei_flag = false;
  int dpb_output_delay_du_length_minus1 = 0;
  int bit_rate_scale = 0;
  int cpb_size_scale = 0;
  int cpb_size_du_scale = 0;
  int initial_cpb_removal_delay_length_minus1 = 23;
  int au_cpb_removal_delay_length_minus1 = 23;
  int dpb_output_delay_length_minus1 = 23;
  bool fixed_pic_rate_general_flag = false;
  bool fixed_pic_rate_within_cvs_flag = false;  // implied by the general flag
  int elemental_duration_in_tc_minus1 = 0;
  bool low_delay_hrd_flag = false;
  int cpb_cnt_minus1 = 0;
  std::array<SubLayerHrdParameters, kMaxCpbCount> nal_cpbs{};
  std::array<SubLayerHrdParameters, kMaxCpbCount> vcl_cpbs{};
};

// The vps_ and sps_ elements that size the decoded picture buffer.
struct OrderingInfo {
  bool sub_layer_ordering_info_present_flag = false;
  int max_dec_pic_buffering = 1;  // pictures, the one being decoded included
  int max_num_reorder_pics = 0;
  std::uint32_t max_latency_increase_plus1 = 0;  // 0: no limit
};

// The vps_ and vui_ elements that give the picture rate.
struct TimingInfo {
  bool timing_info_present_flag = false;
  std::uint32_t num_units_in_tick = 0;
  std::uint32_t time_scale = 0;
  bool poc_proportional_to_timing_flag = false;
  std::uint32_t num_ticks_poc_diff_one_minus1 = 0;
};

// The conformance window or the default display window. The offsets count chroma samples.
struct Window {
  bool present = false;
  int left_offset = 0;
  int right_offset = 0;
  int top_offset = 0;
  int bottom_offset = 0;

  // Of luma.
  [[nodiscard]] int cut_columns() const { return 2 * (left_offset + right_offset); }
  [[nodiscard]] int cut_rows() const { return 2 * (top_offset + bottom_offset); }
};

struct VideoParameterSet {
  int vps_video_parameter_set_id = 0;
  int vps_reserved_three_2bits = 3;
  int vps_max_layers = 1;
  int vps_max_sub_layers = 1;
  bool vps_temporal_id_nesting_flag = true;
  int vps_reserved_0xffff_16bits = 0xFFFF;
  ProfileTierLevel profile_tier_level;
  OrderingInfo ordering;
  int vps_max_layer_id = 0;
  int vps_num_layer_sets = 1;
  TimingInfo timing;
  int vps_num_hrd_parameters = 0;
  int hrd_layer_set_idx = 0;
  HrdParameters hrd_parameters;
  bool vps_extension_flag = false;
};

// What a predicted reference picture set makes of one picture of the set that it is predicted from.
enum class RpsEntryCode : std::uint8_t { Dropped = 0, Used = 1, Kept = 2 };

// Clause 7.3.7, with the lists that clause 7.4.8 derives.
struct ShortTermRefPicSet {
  bool inter_ref_pic_set_prediction_flag = false;
  int delta_idx = 1;  // how many sets back the reference set lies
  int delta_rps = 0;
  int reference_num_delta_pocs = 0;
  // One for each entry of the reference set, then one for that set's own picture.
  std::array<RpsEntryCode, kMaxDpbSize + 1> entry_codes{};

  int num_negative_pics = 0;
  int num_positive_pics = 0;
  std::array<int, kMaxDpbSize> delta_poc{};  // the negative ones downwards, then the positive ones upwards
  std::array<bool, kMaxDpbSize> used_by_curr_pic{};

  [[nodiscard]] int num_delta_pocs() const { return num_negative_pics + num_positive_pics; }

  // Entries are appended in the order of `delta_poc`.
  void append(int delta, bool used) {
    delta_poc[num_delta_pocs()] = delta;
    used_by_curr_pic[num_delta_pocs()] = used;
    ++(delta < 0 ? num_negative_pics : num_positive_pics);
  }

  // A set predicted from this one shifts its entries and, as one more entry at 0, its own picture.
  [[nodiscard]] int prediction_point(int entry) const {
    return entry < num_delta_pocs() ? delta_poc[entry] : 0;
  }
  // Those entries by rising POC; `rank` goes up to num_delta_pocs().
  [[nodiscard]] int entry_by_rank(int rank) const {
    if (rank == num_negative_pics) return num_delta_pocs();
    return rank < num_negative_pics ? num_negative_pics - 1 - rank : rank - 1;
  }
};

// Clause E.2.1. The defaults of an optional group are what the standard infers when the group is absent.
struct VuiParameters {
  bool aspect_ratio_info_present_flag = true;
  int aspect_ratio_idc = 1;
  int sar_width = 1;
  int sar_height = 1;
  bool overscan_info_present_flag = false;
  bool overscan_appropriate_flag = false;
  bool video_signal_type_present_flag = false;
  int video_format = 5;
  bool video_full_range_flag = false;
  bool colour_description_present_flag = false;
  int colour_primaries = 2;
  int transfer_characteristics = 2;
  int matrix_coeffs = 2;
  bool chroma_loc_info_present_flag = false;
  int chroma_sample_loc_type_top_field = 0;
  int chroma_sample_loc_type_bottom_field = 0;
  bool neutral_chroma_indication_flag = false;
  bool field_seq_flag = false;
  bool frame_field_info_present_flag = true;
  Window default_display_window;
  TimingInfo timing;
  bool vui_hrd_parameters_present_flag = false;
  HrdParameters hrd_parameters;
  bool bitstream_restriction_flag = false;
  bool tiles_fixed_structure_flag = false;
  bool motion_vectors_over_pic_boundaries_flag = true;
  bool restricted_ref_pic_lists_flag = false;
  int min_spatial_segmentation_idc = 0;
  int max_bytes_per_pic_denom = 2;
  int max_bits_per_min_cu_denom = 1;
  int log2_max_mv_length_horizontal = 15;
  int log2_max_mv_length_vertical = 15;
};

// Scaling-list data, PCM and listed long-term pictures are neither written nor accepted, so only the
// elements that announce them have fields.
struct SeqParameterSet {
  int sps_video_parameter_set_id = 0;
  int sps_max_sub_layers = 1;
  bool sps_temporal_id_nesting_flag = true;
  ProfileTierLevel profile_tier_level;
  int sps_seq_parameter_set_id = 0;
  int chroma_format_idc = 1;
  int pic_width_in_luma_samples = 0;
  int pic_height_in_luma_samples = 0;
  Window conformance_window;
  int bit_depth_luma = 8;
  int bit_depth_chroma = 8;
  int log2_max_pic_order_cnt_lsb = 4;
  OrderingInfo ordering;
  int log2_min_luma_coding_block_size = 3;
  int log2_diff_max_min_luma_coding_block_size = 3;
  int log2_min_transform_block_size = 2;
  int log2_diff_max_min_transform_block_size = 3;
  int max_transform_hierarchy_depth_inter = 0;
  int max_transform_hierarchy_depth_intra = 0;
  bool scaling_list_enabled_flag = false;
  bool sps_scaling_list_data_present_flag = false;
  bool amp_enabled_flag = true;
  bool sample_adaptive_offset_enabled_flag = false;
  bool pcm_enabled_flag = false;
  std::vector<ShortTermRefPicSet> st_ref_pic_set;  // at most 64
  bool long_term_ref_pics_present_flag = false;
  int num_long_term_ref_pics_sps = 0;
  bool sps_temporal_mvp_enabled_flag = true;
  bool strong_intra_smoothing_enabled_flag = true;
  bool vui_parameters_present_flag = false;
  VuiParameters vui;
  bool sps_extension_flag = false;

  [[nodiscard]] int num_short_term_ref_pic_sets() const { return static_cast<int>(st_ref_pic_set.size()); }
  [[nodiscard]] int log2_ctb_size() const {
    return log2_min_luma_coding_block_size + log2_diff_max_min_luma_coding_block_size;
  }
  [[nodiscard]] int log2_max_transform_block_size() const {
    return log2_min_transform_block_size + log2_diff_max_min_transform_block_size;
  }

  // In luma samples, within both windows.
  [[nodiscard]] int displayed_width() const {
    return pic_width_in_luma_samples - conformance_window.cut_columns() -
           vui.default_display_window.cut_columns();
  }
  [[nodiscard]] int displayed_height() const {
    return pic_height_in_luma_samples - conformance_window.cut_rows() - vui.default_display_window.cut_rows();
  }
};

struct PicParameterSet {
  int pps_pic_parameter_set_id = 0;
  int pps_seq_parameter_set_id = 0;
  bool dependent_slice_segments_enabled_flag = false;
  bool output_flag_present_flag = false;
  int num_extra_slice_header_bits = 0;
  bool sign_data_hiding_enabled_flag = false;
  bool cabac_init_present_flag = false;
  int num_ref_idx_l0_default_active = 1;
  int num_ref_idx_l1_default_active = 1;
  int init_qp = 26;
  bool constrained_intra_pred_flag = false;
  bool transform_skip_enabled_flag = false;
  bool cu_qp_delta_enabled_flag = true;
  int diff_cu_qp_delta_depth = 0;
  int pps_cb_qp_offset = 0;
  int pps_cr_qp_offset = 0;
  bool pps_slice_chroma_qp_offsets_present_flag = false;
  bool weighted_pred_flag = false;
  bool weighted_bipred_flag = false;
  bool transquant_bypass_enabled_flag = false;
  bool tiles_enabled_flag = false;
  bool entropy_coding_sync_enabled_flag = true;
  int num_tile_columns = 0;
  int num_tile_rows = 0;
  bool uniform_spacing_flag = true;
  std::vector<int> row_heights;  // in CTBs, without uniform spacing; the last row takes what is left
  bool loop_filter_across_tiles_enabled_flag = false;
  bool pps_loop_filter_across_slices_enabled_flag = false;
  bool deblocking_filter_control_present_flag = false;
  bool deblocking_filter_override_enabled_flag = false;
  bool pps_deblocking_filter_disabled_flag = false;
  int pps_beta_offset_div2 = 0;
  int pps_tc_offset_div2 = 0;
  bool pps_scaling_list_data_present_flag = false;
  bool lists_modification_present_flag = false;
  int log2_parallel_merge_level = 2;
  bool slice_segment_header_extension_present_flag = false;
  bool pps_extension_flag = false;
};

struct ParameterSets {
  VideoParameterSet vps;
  SeqParameterSet sps;
  PicParameterSet pps;

  [[nodiscard]] bool sps_refers_to_vps() const {
    return sps.sps_video_parameter_set_id == vps.vps_video_parameter_set_id;
  }
  [[nodiscard]] bool pps_refers_to_sps() const {
    return pps.pps_seq_parameter_set_id == sps.sps_seq_parameter_set_id;
  }
};

}  // namespace qxhevc
