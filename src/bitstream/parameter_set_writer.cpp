/*
 * Turns the VPS, SPS and PPS structs into NAL units in an output buffer. Nothing in the bitstream
 * names an element, so the order of the writes and the conditions around them are the format
 * itself. Each set is built in a fresh RbspWriter, closed with trailing bits and handed on as a
 * NAL unit. Where the host's sets are adopted, their stored bytes are copied instead. The
 * short-term reference picture set and the deblocking elements are shared with slice headers.
 */
#include "bitstream/parameter_set_writer.h"

#include <cstdlib>
#include <span>

namespace qxhevc {
namespace {

// Writes a flag and hands it back, for the many groups of elements that stand under one.
bool announce(RbspWriter& writer, bool flag) {
  writer.write_flag(flag);
  return flag;
}

// Nothing is written for sub-layers after the general level, which completes the structure only
// for a set with one temporal sub-layer.
void write_profile_tier_level(RbspWriter& writer, const ProfileTierLevel& profile) {
  writer.write_bits(2, profile.general_profile_space);
  writer.write_flag(profile.general_tier_flag);
  writer.write_bits(5, profile.general_profile_idc);
  for (const bool compatible : profile.general_profile_compatibility_flag) writer.write_flag(compatible);
  writer.write_flag(profile.general_progressive_source_flag);
  writer.write_flag(profile.general_interlaced_source_flag);
  writer.write_flag(profile.general_non_packed_constraint_flag);
  writer.write_flag(profile.general_frame_only_constraint_flag);
  // Reserved zeros that keep the level at its place: 2 + 1 + 5 + 32 + 4 + 44 + 8 bits make 12
  // bytes.
  writer.write_bits(44, 0);
  writer.write_bits(8, profile.general_level_idc);
}

// One group of three values serves a single sub-layer, whichever way the flag stands.
// max_dec_pic_buffering is the count itself and must be at least 1, as write_ue takes an unsigned
// value.
void write_ordering_info(RbspWriter& writer, const OrderingInfo& ordering) {
  writer.write_flag(ordering.sub_layer_ordering_info_present_flag);
  writer.write_ue(ordering.max_dec_pic_buffering - 1);
  writer.write_ue(ordering.max_num_reorder_pics);
  writer.write_ue(ordering.max_latency_increase_plus1);
}

// Returns the present flag, under which the HRD parameters follow.
bool write_timing_info(RbspWriter& writer, const TimingInfo& timing) {
  if (!announce(writer, timing.timing_info_present_flag)) return false;
  writer.write_bits(32, timing.num_units_in_tick);
  writer.write_bits(32, timing.time_scale);
  if (announce(writer, timing.poc_proportional_to_timing_flag)) {
    writer.write_ue(timing.num_ticks_poc_diff_one_minus1);
  }
  return true;
}

void write_window(RbspWriter& writer, const Window& window) {
  if (!announce(writer, window.present)) return;
  for (const int offset :
       {window.left_offset, window.right_offset, window.top_offset, window.bottom_offset}) {
    writer.write_ue(offset);
  }
}

// A cpb_cnt_minus1 of 0 still writes one entry. The span must hold at least cpb_cnt_minus1 + 1 of
// them, or first() is undefined.
void write_sub_layer_hrd_parameters(RbspWriter& writer, const HrdParameters& hrd,
                                    std::span<const SubLayerHrdParameters> cpbs) {
  for (const SubLayerHrdParameters& cpb : cpbs.first(hrd.cpb_cnt_minus1 + 1)) {
    writer.write_ue(cpb.bit_rate_value_minus1);
    writer.write_ue(cpb.cpb_size_value_minus1);
    if (hrd.sub_pic_hrd_params_present_flag) {
      writer.write_ue(cpb.cpb_size_du_value_minus1);
      writer.write_ue(cpb.bit_rate_du_value_minus1);
    }
    writer.write_flag(cpb.cbr_flag);
  }
}

// Fields that the syntax leaves out must still hold the value a decoder infers, because later
// conditions test the struct and not what was written.
void write_hrd_parameters(RbspWriter& writer, const HrdParameters& hrd) {
  writer.write_flag(hrd.nal_hrd_parameters_present_flag);
  writer.write_flag(hrd.vcl_hrd_parameters_present_flag);
  if (hrd.nal_hrd_parameters_present_flag || hrd.vcl_hrd_parameters_present_flag) {
    if (announce(writer, hrd.sub_pic_hrd_params_present_flag)) {
      writer.write_bits(8, hrd.tick_divisor_minus2);
      writer.write_bits(5, hrd.du_cpb_removal_delay_increment_length_minus1);
      writer.write_flag(hrd.sub_pic_cpb_params_in_pic_timing_sei_flag);
      writer.write_bits(5, hrd.dpb_output_delay_du_length_minus1);
    }
    writer.write_bits(4, hrd.bit_rate_scale);
    writer.write_bits(4, hrd.cpb_size_scale);
    if (hrd.sub_pic_hrd_params_present_flag) writer.write_bits(4, hrd.cpb_size_du_scale);
    writer.write_bits(5, hrd.initial_cpb_removal_delay_length_minus1);
    writer.write_bits(5, hrd.au_cpb_removal_delay_length_minus1);
    writer.write_bits(5, hrd.dpb_output_delay_length_minus1);
  }
  // The within-CVS flag is written only if the general flag is 0, as it is otherwise inferred to
  // be 1. So the bits are 1 or 01 before the duration, and 00 before low_delay_hrd_flag.
  if (announce(writer, hrd.fixed_pic_rate_general_flag) ||
      announce(writer, hrd.fixed_pic_rate_within_cvs_flag)) {
    writer.write_ue(hrd.elemental_duration_in_tc_minus1);
  } else {
    writer.write_flag(hrd.low_delay_hrd_flag);
  }
  // With low delay set, a decoder infers a count of 0, so cpb_cnt_minus1 must be 0 then, or the
  // lists below would hold more than it reads.
  if (!hrd.low_delay_hrd_flag) writer.write_ue(hrd.cpb_cnt_minus1);
  if (hrd.nal_hrd_parameters_present_flag) write_sub_layer_hrd_parameters(writer, hrd, hrd.nal_cpbs);
  if (hrd.vcl_hrd_parameters_present_flag) write_sub_layer_hrd_parameters(writer, hrd, hrd.vcl_cpbs);
}

void write_vui_parameters(RbspWriter& writer, const VuiParameters& vui) {
  if (announce(writer, vui.aspect_ratio_info_present_flag)) {
    writer.write_bits(8, vui.aspect_ratio_idc);
    if (vui.aspect_ratio_idc == kExtendedSar) {
      writer.write_bits(16, vui.sar_width);
      writer.write_bits(16, vui.sar_height);
    }
  }
  if (announce(writer, vui.overscan_info_present_flag)) writer.write_flag(vui.overscan_appropriate_flag);
  if (announce(writer, vui.video_signal_type_present_flag)) {
    writer.write_bits(3, vui.video_format);
    writer.write_flag(vui.video_full_range_flag);
    if (announce(writer, vui.colour_description_present_flag)) {
      writer.write_bits(8, vui.colour_primaries);
      writer.write_bits(8, vui.transfer_characteristics);
      writer.write_bits(8, vui.matrix_coeffs);
    }
  }
  if (announce(writer, vui.chroma_loc_info_present_flag)) {
    writer.write_ue(vui.chroma_sample_loc_type_top_field);
    writer.write_ue(vui.chroma_sample_loc_type_bottom_field);
  }
  writer.write_flag(vui.neutral_chroma_indication_flag);
  writer.write_flag(vui.field_seq_flag);
  writer.write_flag(vui.frame_field_info_present_flag);
  write_window(writer, vui.default_display_window);
  // The HRD flag belongs to the timing info, so write_timing_info must run first and return true
  // before it is written.
  if (write_timing_info(writer, vui.timing) && announce(writer, vui.vui_hrd_parameters_present_flag)) {
    write_hrd_parameters(writer, vui.hrd_parameters);
  }
  if (announce(writer, vui.bitstream_restriction_flag)) {
    writer.write_flag(vui.tiles_fixed_structure_flag);
    writer.write_flag(vui.motion_vectors_over_pic_boundaries_flag);
    writer.write_flag(vui.restricted_ref_pic_lists_flag);
    writer.write_ue(vui.min_spatial_segmentation_idc);
    writer.write_ue(vui.max_bytes_per_pic_denom);
    writer.write_ue(vui.max_bits_per_min_cu_denom);
    writer.write_ue(vui.log2_max_mv_length_horizontal);
    writer.write_ue(vui.log2_max_mv_length_vertical);
  }
}

// In an SPS or PPS, eight flags follow that say which extensions are present: none.
void write_extension_flags(RbspWriter& writer, bool extension_flag) {
  if (announce(writer, extension_flag)) writer.write_bits(8, 0);
}

void write_vps_rbsp(RbspWriter& writer, const VideoParameterSet& vps) {
  writer.write_bits(4, vps.vps_video_parameter_set_id);
  writer.write_bits(2, vps.vps_reserved_three_2bits);
  writer.write_bits(6, vps.vps_max_layers - 1);
  writer.write_bits(3, vps.vps_max_sub_layers - 1);
  writer.write_flag(vps.vps_temporal_id_nesting_flag);
  writer.write_bits(16, vps.vps_reserved_0xffff_16bits);
  write_profile_tier_level(writer, vps.profile_tier_level);
  write_ordering_info(writer, vps.ordering);
  writer.write_bits(6, vps.vps_max_layer_id);
  writer.write_ue(vps.vps_num_layer_sets - 1);
  // Layer set 0 is implied, so the loop starts at 1. Each further set contains layer 0 alone: with
  // vps_max_layer_id 2 its flags are 1, 0, 0.
  for (int set = 1; set < vps.vps_num_layer_sets; ++set) {
    for (int layer = 0; layer <= vps.vps_max_layer_id; ++layer) writer.write_flag(layer == 0);
  }
  if (write_timing_info(writer, vps.timing)) {
    writer.write_ue(vps.vps_num_hrd_parameters);
    for (int i = 0; i < vps.vps_num_hrd_parameters; ++i) {
      // The entries name consecutive layer sets and share one hrd_parameters. The first has its
      // cprms_present_flag inferred as 1; the others must say 1, because write_hrd_parameters
      // repeats the common part each time.
      writer.write_ue(vps.hrd_layer_set_idx + i);
      if (i > 0) writer.write_flag(true);  // cprms_present_flag
      write_hrd_parameters(writer, vps.hrd_parameters);
    }
  }
  // No presence bits follow as in the SPS and PPS: after this flag a VPS has plain extension data,
  // which may be empty.
  writer.write_flag(vps.vps_extension_flag);
}

// These elements make up a whole SPS only if chroma_format_idc is not 3, no scaling list data is
// present, PCM is off and num_long_term_ref_pics_sps is 0, since each of these would call for
// further elements.
void write_sps_rbsp(RbspWriter& writer, const SeqParameterSet& sps) {
  writer.write_bits(4, sps.sps_video_parameter_set_id);
  writer.write_bits(3, sps.sps_max_sub_layers - 1);
  writer.write_flag(sps.sps_temporal_id_nesting_flag);
  write_profile_tier_level(writer, sps.profile_tier_level);
  writer.write_ue(sps.sps_seq_parameter_set_id);
  writer.write_ue(sps.chroma_format_idc);
  writer.write_ue(sps.pic_width_in_luma_samples);
  writer.write_ue(sps.pic_height_in_luma_samples);
  write_window(writer, sps.conformance_window);
  // The fields hold real sizes and the elements count from the smallest lawful one: a bit depth of
  // 10 is coded as 2. A field below its base would wrap to a huge value.
  writer.write_ue(sps.bit_depth_luma - 8);
  writer.write_ue(sps.bit_depth_chroma - 8);
  writer.write_ue(sps.log2_max_pic_order_cnt_lsb - 4);
  write_ordering_info(writer, sps.ordering);
  writer.write_ue(sps.log2_min_luma_coding_block_size - 3);
  writer.write_ue(sps.log2_diff_max_min_luma_coding_block_size);
  writer.write_ue(sps.log2_min_transform_block_size - 2);
  writer.write_ue(sps.log2_diff_max_min_transform_block_size);
  writer.write_ue(sps.max_transform_hierarchy_depth_inter);
  writer.write_ue(sps.max_transform_hierarchy_depth_intra);
  if (announce(writer, sps.scaling_list_enabled_flag))
    writer.write_flag(sps.sps_scaling_list_data_present_flag);
  writer.write_flag(sps.amp_enabled_flag);
  writer.write_flag(sps.sample_adaptive_offset_enabled_flag);
  writer.write_flag(sps.pcm_enabled_flag);
  writer.write_ue(sps.num_short_term_ref_pic_sets());
  for (int i = 0; i < sps.num_short_term_ref_pic_sets(); ++i) {
    // Outside a slice header the reference is the set just before this one, so no delta_idx is
    // coded.
    write_st_ref_pic_set(writer, sps.st_ref_pic_set[i], i, /*in_slice_header=*/false);
  }
  if (announce(writer, sps.long_term_ref_pics_present_flag)) writer.write_ue(sps.num_long_term_ref_pics_sps);
  writer.write_flag(sps.sps_temporal_mvp_enabled_flag);
  writer.write_flag(sps.strong_intra_smoothing_enabled_flag);
  if (announce(writer, sps.vui_parameters_present_flag)) write_vui_parameters(writer, sps.vui);
  write_extension_flags(writer, sps.sps_extension_flag);
}

// Without uniform spacing num_tile_columns must be 1. The last row has no coded height, since it
// takes what is left of the picture: three rows give two heights.
void write_tiles(RbspWriter& writer, const PicParameterSet& pps) {
  writer.write_ue(pps.num_tile_columns - 1);
  writer.write_ue(pps.num_tile_rows - 1);
  if (!announce(writer, pps.uniform_spacing_flag)) {
    // The one column has no coded width.
    for (int row = 0; row < pps.num_tile_rows - 1; ++row) writer.write_ue(pps.row_heights[row] - 1);
  }
  writer.write_flag(pps.loop_filter_across_tiles_enabled_flag);
}

void write_pps_rbsp(RbspWriter& writer, const PicParameterSet& pps) {
  writer.write_ue(pps.pps_pic_parameter_set_id);
  writer.write_ue(pps.pps_seq_parameter_set_id);
  writer.write_flag(pps.dependent_slice_segments_enabled_flag);
  writer.write_flag(pps.output_flag_present_flag);
  writer.write_bits(3, pps.num_extra_slice_header_bits);
  writer.write_flag(pps.sign_data_hiding_enabled_flag);
  writer.write_flag(pps.cabac_init_present_flag);
  writer.write_ue(pps.num_ref_idx_l0_default_active - 1);
  writer.write_ue(pps.num_ref_idx_l1_default_active - 1);
  writer.write_se(pps.init_qp - 26);
  writer.write_flag(pps.constrained_intra_pred_flag);
  writer.write_flag(pps.transform_skip_enabled_flag);
  if (announce(writer, pps.cu_qp_delta_enabled_flag)) writer.write_ue(pps.diff_cu_qp_delta_depth);
  writer.write_se(pps.pps_cb_qp_offset);
  writer.write_se(pps.pps_cr_qp_offset);
  writer.write_flag(pps.pps_slice_chroma_qp_offsets_present_flag);
  writer.write_flag(pps.weighted_pred_flag);
  writer.write_flag(pps.weighted_bipred_flag);
  writer.write_flag(pps.transquant_bypass_enabled_flag);
  writer.write_flag(pps.tiles_enabled_flag);
  writer.write_flag(pps.entropy_coding_sync_enabled_flag);
  // The tile elements stand after entropy_coding_sync_enabled_flag, which is why their own flag is
  // written apart from them and not through announce.
  if (pps.tiles_enabled_flag) write_tiles(writer, pps);
  writer.write_flag(pps.pps_loop_filter_across_slices_enabled_flag);
  if (announce(writer, pps.deblocking_filter_control_present_flag)) {
    writer.write_flag(pps.deblocking_filter_override_enabled_flag);
    write_deblocking_parameters(writer, pps);
  }
  writer.write_flag(pps.pps_scaling_list_data_present_flag);
  writer.write_flag(pps.lists_modification_present_flag);
  writer.write_ue(pps.log2_parallel_merge_level - 2);
  writer.write_flag(pps.slice_segment_header_extension_present_flag);
  write_extension_flags(writer, pps.pps_extension_flag);
}

// The trailing bits must be written before bytes() is taken, as a reader finds the end of the data
// by the stop bit.
template <class Set>
void write_set_nal(OutputBuffer& output, NalUnitType type, void (*write_rbsp)(RbspWriter&, const Set&),
                   const Set& set) {
  RbspWriter writer;
  write_rbsp(writer, set);
  writer.write_rbsp_trailing_bits();
  // The byte stream format asks for a zero_byte ahead of each parameter set, hence the true.
  write_nal_unit(output, type, writer.bytes(), /*zero_byte=*/true);
}

}  // namespace

void write_vps_nal(OutputBuffer& output, const VideoParameterSet& vps) {
  write_set_nal(output, NalUnitType::Vps, write_vps_rbsp, vps);
}

void write_sps_nal(OutputBuffer& output, const SeqParameterSet& sps) {
  write_set_nal(output, NalUnitType::Sps, write_sps_rbsp, sps);
}

void write_pps_nal(OutputBuffer& output, const PicParameterSet& pps) {
  write_set_nal(output, NalUnitType::Pps, write_pps_rbsp, pps);
}

void write_parameter_set_nals(OutputBuffer& output, const ParameterSets& sets,
                              const HostParameterSets* adopted) {
  if (adopted == nullptr) {
    write_vps_nal(output, sets.vps);
    write_sps_nal(output, sets.sps);
    write_pps_nal(output, sets.pps);
    return;
  }
  nal_writer_append_bytes(output, adopted->vps_bytes);
  nal_writer_append_bytes(output, adopted->sps_bytes);
  nal_writer_append_bytes(output, adopted->pps_bytes);
  // This comes after the host's PPS, because a later PPS with the same id replaces the earlier
  // one.
  if (adopted->regenerate_pps) write_pps_nal(output, sets.pps);
}

// Codes a set either by prediction from an earlier one or by listing its POC deltas. The predicted
// form does not look at delta_poc, so the prediction fields must already describe the set.
void write_st_ref_pic_set(RbspWriter& writer, const ShortTermRefPicSet& set, int index,
                          bool in_slice_header) {
  // Index 0 has no earlier set to predict from, so the flag is not written and the set is listed
  // in full, whatever the field says.
  if (index != 0 && announce(writer, set.inter_ref_pic_set_prediction_flag)) {
    if (in_slice_header) writer.write_ue(set.delta_idx - 1);
    // Sign, then magnitude less one: -3 gives 1 and 2. A delta_rps of 0 cannot be coded.
    writer.write_flag(set.delta_rps < 0);
    writer.write_ue(std::abs(set.delta_rps) - 1);
    // One code for each picture of the reference set and a last one for the reference itself,
    // hence the + 1. Used goes out as 1, Kept as 01 and anything else as 00.
    for (const RpsEntryCode code : std::span(set.entry_codes).first(set.reference_num_delta_pocs + 1)) {
      if (!announce(writer, code == RpsEntryCode::Used)) writer.write_flag(code == RpsEntryCode::Kept);
    }
    return;
  }
  writer.write_ue(set.num_negative_pics);
  writer.write_ue(set.num_positive_pics);
  for (int i = 0; i < set.num_delta_pocs(); ++i) {
    // Each delta is coded as a step from the one before, starting again from 0 at the first
    // positive one. With -1, -3, 2 and two negatives the values are 0, 1, 1. Both groups must run
    // outwards without repeats, or the steps cannot be added up again.
    const int previous = i == 0 || i == set.num_negative_pics ? 0 : set.delta_poc[i - 1];
    writer.write_ue(std::abs(set.delta_poc[i] - previous) - 1);
    writer.write_flag(set.used_by_curr_pic[i]);
  }
}

void write_deblocking_parameters(RbspWriter& writer, const PicParameterSet& pps) {
  // A disabled filter has no offsets, so nothing may follow the flag.
  if (announce(writer, pps.pps_deblocking_filter_disabled_flag)) return;
  writer.write_se(pps.pps_beta_offset_div2);
  writer.write_se(pps.pps_tc_offset_div2);
}

}  // namespace qxhevc
